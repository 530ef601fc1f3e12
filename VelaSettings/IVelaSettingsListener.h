// Told by the settings store when one of the tracking settings changed, on
// the thread of the setter, after the new value was stored and written.
#pragma once

#include <cstdint>

class IVelaSettingsListener {
 public:
  // Setting ids.
  static constexpr int32_t kSettingAutoTrack = 2;
  static constexpr int32_t kSettingDistanceUnits = 3;
  static constexpr int32_t kSettingStopTimeout = 4;

  virtual ~IVelaSettingsListener() = default;
  virtual void OnSettingChanged(int32_t settingId) = 0;
};
