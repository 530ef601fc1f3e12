// Told by a scrollable list, every frame, where its content stands: the
// height of its view, the height of its content and the scroll position (the
// content y shown at the top of the view), all in 16.16 pixels.
#pragma once

#include <cstdint>

#include "Source/Engine/MxpFixed.h"

class IUIListMovementListener {
 public:
  virtual void OnListMoved(MxpFixed viewHeight, int64_t contentHeight, int64_t position) = 0;

 protected:
  virtual ~IUIListMovementListener() = default;
};
