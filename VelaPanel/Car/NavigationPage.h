// The page "navigation". The car tab: GPS speed and signal, clock and recording.
// A stand-in until the page itself is built: a titled placeholder that
// takes part in the tab transitions.
#pragma once

#include "VelaPanel/Shell/PlaceholderPage.h"

class NavigationPage : public PlaceholderPage<OverlayPage> {
 public:
  explicit NavigationPage(MxpUIEngine* engine) : PlaceholderPage(engine, L"Navigation") {}

 protected:
  ~NavigationPage() override = default;
};
