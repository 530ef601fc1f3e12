// Places shared by the shell's pages, from the application's screen layout.
#pragma once

#include "Source/Engine/MxpFixed.h"

struct PageArea {
  MxpFixed x = 0;  // left edge (the page node's position, alignment left-top)
  MxpFixed y = 0;  // top edge
  MxpFixed width = 0;
  MxpFixed height = 0;
};

// The content area beside the tab bar, where the tab pages and the loading
// page stand: above the bar in portrait, right of it in landscape.
PageArea TabContentArea(bool landscape);
// The whole content area, the tab bar's place included.
PageArea FullContentArea(bool landscape);
