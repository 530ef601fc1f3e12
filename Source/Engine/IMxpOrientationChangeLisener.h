// Told by the render engine when the screen changes between landscape and
// portrait (and once after start-up), on the render thread.
#pragma once

class IMxpOrientationChangeLisener {
 public:
  virtual void OnOrientationChanged(bool landscape) = 0;

 protected:
  virtual ~IMxpOrientationChangeLisener() = default;
};
