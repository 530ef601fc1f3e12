// The trigger ids of the settings rows (a row's component id) and the
// auto-stop choices, shared by the settings page and its sub-page.
#pragma once

#include <cstdint>

namespace SettingsTrigger {
constexpr uint32_t kAutoTrack = 0x7B056;        // toggle
constexpr uint32_t kDisplayUnits = 0x7B057;     // opens the sub-page
constexpr uint32_t kKilometres = 0x7B058;       // sub-page choice
constexpr uint32_t kMiles = 0x7B059;            // sub-page choice
constexpr uint32_t kMapApplication = 0x7B05A;   // opens the sub-page
constexpr uint32_t kNavigatorChoice = 0x7B05B;  // sub-page choice, by its name
constexpr uint32_t kDeleteAllTracks = 0x7B05C;  // asks first
constexpr uint32_t kEmailAddress = 0x7B05D;     // edit box
constexpr uint32_t kNightMode = 0x7B05E;        // toggle
constexpr uint32_t kAutoStop = 0x7B05F;         // opens the sub-page
constexpr uint32_t kAutoStopFirst = 0x7B060;    // sub-page choices 0x7B060-0x7B064
constexpr uint32_t kAutoStopLast = 0x7B064;
constexpr uint32_t kLegalNotice = 0x7B065;      // opens the terms page

struct AutoStopChoice {
  uint32_t triggerId;
  int32_t minutes;
};
inline constexpr AutoStopChoice kAutoStopChoices[] = {
    {0x7B060, 1}, {0x7B061, 3}, {0x7B062, 5}, {0x7B063, 10}, {0x7B064, 15}};
}  // namespace SettingsTrigger
