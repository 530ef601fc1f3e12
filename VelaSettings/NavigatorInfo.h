// One map application the settings store knows: where it was found, the
// name shown for it and the file that starts it. A default-made record is
// the "none" record (kind 0, name and path "0").
#pragma once

#include <cstdint>
#include <string>

struct NavigatorInfo {
  static constexpr int32_t kKindNone = 0;
  // An application found in the program-files folder.
  static constexpr int32_t kKindProgramFiles = 2;
  // An entry of the start menu's programs folder.
  static constexpr int32_t kKindStartMenu = 3;

  int32_t kind = kKindNone;
  std::wstring name = L"0";
  std::wstring path = L"0";

  bool operator==(const NavigatorInfo&) const = default;
};
