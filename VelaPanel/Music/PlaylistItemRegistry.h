// One PlaylistDataItem per path in the whole process, so that a track count
// computed by any job shows on every row that displays that path. A path
// given in other letters than an item's has that item when both name the
// same file (a file system that folds case, a spelling the case-insensitive
// lookup maps to it) or when there is no file to tell them apart; on a file
// system that keeps case, "Clash.m3u" and "clash.m3u" are two items.
#pragma once

#include <cstdint>
#include <string>

#include "Source/Runtime/RefPtr.h"
#include "VelaPanel/Music/PlaylistDataItem.h"

class PlaylistItemRegistry {
 public:
  PlaylistItemRegistry() = delete;

  // The item of `path`; made with `name` and `kind` on the first request,
  // returned unchanged (first name and kind) on later ones. The file system
  // is asked only when an item's path differs from `path` in letter case
  // alone.
  static RefPtr<PlaylistDataItem> GetItem(const std::wstring& name, const std::wstring& path, int32_t kind);
  // Releases every entry; a later GetItem starts a new map.
  static void Clear();
  static size_t GetCount();

  // The key of the map's buckets: djb2 over the lower-cased characters,
  // unsigned 32-bit, so that paths differing only in case share a bucket.
  static uint32_t HashPath(const std::wstring& path);
};
