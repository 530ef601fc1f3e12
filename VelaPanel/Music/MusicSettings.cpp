/*
 * Reads and writes the player's lasting choices as values under one registry key. A failed read
 * gives an empty or zero default, or false for the shuffle seed, and E_FAIL is taken as a value
 * that is not set, so it is not logged. Nothing is cached or locked here, so values that belong
 * together must be kept in step by the caller.
 */
#include "VelaPanel/Music/MusicSettings.h"

#include "Platform/Core/TextCodec.h"
#include "Source/Runtime/MxpLog.h"
#include "Source/Util/MxpRegistryUtils.h"

std::vector<std::wstring> MusicSettings::GetPlayFromFolderRoots() {
  std::vector<std::wstring> roots;
  std::vector<uint8_t> bytes(kRootsLimitBytes);
  uint32_t size = kRootsLimitBytes;
  if (const HRESULT read = MxpRegistryUtils::QueryRawValue(kKey, kPlayFromFolderRoot, bytes.data(), &size); read != 0) {
    // Not set: no folders of the user's own.
    if (read != E_FAIL) MXP_LOG_ERROR("RegistryGetString failed while setting %ls\n", kPlayFromFolderRoot);
    return roots;
  }
  bytes.resize(size < kRootsLimitBytes ? size : kRootsLimitBytes);
  const std::wstring all = plat::Utf16LeToWide(bytes.data(), bytes.size(), false);
  size_t start = 0;
  // With the text A, null, B, C, null, null, the first pass takes "A" and moves to 2, the second
  // takes "BC" and moves to 5, and the null found at 5 itself ends the list.
  while (start < all.size()) {
    size_t end = all.find(L'\0', start);
    if (end == std::wstring::npos) end = all.size();
    if (end == start) break;  // the empty string that ends the list
    roots.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return roots;
}

std::wstring MusicSettings::GetCurrentTrack() {
  std::vector<wchar_t> buffer(kTrackChars, L'\0');
  uint32_t size = kTrackChars;
  if (const HRESULT read = MxpRegistryUtils::QueryValue(kKey, kCurrentTrack, buffer.data(), &size); read != 0) {
    if (read != E_FAIL) MXP_LOG_ERROR("RegistryGetString failed while setting %ls\n", kCurrentTrack);
    return std::wstring();
  }
  // Text that fills the buffer could lack its end, and the string built below would then read past
  // it.
  buffer[kTrackChars - 1] = L'\0';
  return std::wstring(buffer.data());
}

bool MusicSettings::SetCurrentTrack(const std::wstring& path) {
  if (MxpRegistryUtils::SetString(kKey, kCurrentTrack, path.c_str()) != 0) {
    MXP_LOG_ERROR("RegistrySetString failed while setting %ls\n", kCurrentTrack);
    return false;
  }
  return true;
}

int32_t MusicSettings::GetCurrentTrackNumber() {
  uint32_t value = 0;
  if (const HRESULT read = MxpRegistryUtils::GetInteger(kKey, kCurrentTrackNumber, &value); read != 0) {
    if (read != E_FAIL) MXP_LOG_ERROR("RegistryGetInteger failed while setting %ls\n", kCurrentTrackNumber);
    return 0;
  }
  // The cast undoes the one made when storing: -1 is written as 0xFFFFFFFF and comes back as -1.
  return static_cast<int32_t>(value);
}

bool MusicSettings::SetCurrentTrackNumber(int32_t number) {
  if (MxpRegistryUtils::SetInteger(kKey, kCurrentTrackNumber, static_cast<uint32_t>(number)) != 0) {
    MXP_LOG_ERROR("RegistrySetInteger failed while setting %ls\n", kCurrentTrackNumber);
    return false;
  }
  return true;
}

bool MusicSettings::GetShuffleSeed(uint32_t* seed) {
  return MxpRegistryUtils::GetInteger(kKey, kShuffleSeed, seed) == 0;
}

bool MusicSettings::SetShuffleSeed(uint32_t seed) {
  if (MxpRegistryUtils::SetInteger(kKey, kShuffleSeed, seed) != 0) {
    MXP_LOG_ERROR("RegistrySetInteger failed while setting %ls\n", kShuffleSeed);
    return false;
  }
  return true;
}
