// The playlist readers, as the music library opens a playlist: the input is
// written below the device root as an M3U, a PLS, an ASX and a WPL file and
// read through VelaPlaylistParser::ParsePlaylist for each.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Platform/Core/Paths.h"
#include "Source/Runtime/RefPtr.h"
#include "VelaPanel/Music/PlaylistDataItem.h"
#include "VelaPanel/Music/VelaPlaylistParser.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  plat::Environment::SetDeviceRoot(fuzz::DevicePath(fuzz::InputFolder()));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const char* const kNames[] = {"list.m3u", "list.pls", "list.asx", "list.wpl"};
  for (const char* name : kNames) {
    const std::wstring path = fuzz::DevicePath(fuzz::WriteInputFile(name, data, size));
    RefPtr<PlaylistDataItem> item(new PlaylistDataItem(L"list", path, PlaylistDataItem::kKindPlaylist));
    std::vector<std::wstring> entries;
    VelaPlaylistParser::ParsePlaylist(item.Get(), entries, 0);
    if (entries.size() > VelaPlaylistParser::kMaxEntries) __builtin_trap();
  }
  return 0;
}
