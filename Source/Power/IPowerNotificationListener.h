// Told on the render thread when the display backlight goes on or off.
#pragma once

class IPowerNotificationListener {
 public:
  virtual ~IPowerNotificationListener() = default;
  virtual void OnPowerNotification(bool backlightOn) = 0;
};
