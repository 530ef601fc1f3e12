// The user settings the music library reads and writes, straight from the
// panel's registry key (HKEY_LOCAL_MACHINE). Each call reads or writes the
// registry at once, so what is written survives a crash.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class MusicSettings {
 public:
  MusicSettings() = delete;

  static constexpr const wchar_t* kKey = L"\\Software\\Valmora\\DozadOdiroru\\Panels\\Valmora Kestrel Panel\\";
  static constexpr const wchar_t* kPlayFromFolderRoot = L"PlayFromFolderRoot";
  static constexpr const wchar_t* kCurrentTrack = L"CurrentTrack";
  static constexpr const wchar_t* kCurrentTrackNumber = L"CurrentTrackNumber";
  static constexpr const wchar_t* kShuffleSeed = L"ShuffleSeed";
  // The most bytes of "PlayFromFolderRoot" that are read.
  static constexpr uint32_t kRootsLimitBytes = 5200;
  // Track paths saved by earlier starts carry the device root in front, so
  // they may be longer than the device's own 260 characters.
  static constexpr uint32_t kTrackChars = 4096;

  // The strings of "PlayFromFolderRoot" (REG_MULTI_SZ) up to the empty one
  // that ends it; empty, with a log line, when it cannot be read.
  static std::vector<std::wstring> GetPlayFromFolderRoots();
  // "CurrentTrack" (REG_SZ): a device path (MusicState keeps it without
  // the device root); empty when unset.
  static std::wstring GetCurrentTrack();
  static bool SetCurrentTrack(const std::wstring& path);
  // "CurrentTrackNumber" (REG_DWORD); 0 when unset.
  static int32_t GetCurrentTrackNumber();
  static bool SetCurrentTrackNumber(int32_t number);
  // "ShuffleSeed" (REG_DWORD): where the shuffle of the current order
  // started. False when unset.
  static bool GetShuffleSeed(uint32_t* seed);
  static bool SetShuffleSeed(uint32_t seed);
};
