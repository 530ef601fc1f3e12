// One PlaylistDataItem per path in the whole process, so that a track count
// computed by any job shows on every row that displays that path. Paths are
// compared without regard to letter case.
#pragma once

#include <cstdint>
#include <string>

#include "Source/Runtime/RefPtr.h"
#include "VelaPanel/Music/PlaylistDataItem.h"

class PlaylistItemRegistry {
 public:
  PlaylistItemRegistry() = delete;

  // The item of `path`; made with `name` and `kind` on the first request,
  // returned unchanged (first name and kind) on later ones.
  static RefPtr<PlaylistDataItem> GetItem(const std::wstring& name, const std::wstring& path, int32_t kind);
  // Releases every entry; a later GetItem starts a new map.
  static void Clear();
  static size_t GetCount();

  // The key of the map's buckets: djb2 over the lower-cased characters,
  // unsigned 32-bit, so that paths differing only in case share a bucket.
  static uint32_t HashPath(const std::wstring& path);
};
