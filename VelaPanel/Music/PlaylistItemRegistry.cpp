#include "VelaPanel/Music/PlaylistItemRegistry.h"

#include <memory>
#include <unordered_map>
#include <vector>

#include "Platform/Core/CharClass.h"
#include "VelaPanel/Music/FileFind.h"

namespace {

// The lock lives for the whole process; the map is made on first use.
plat::CriticalSection g_lock;

// Buckets by hash; within a bucket the paths are compared in full, so two
// different paths that share a hash keep their own items.
using Bucket = std::vector<RefPtr<PlaylistDataItem>>;
std::unique_ptr<std::unordered_map<uint32_t, Bucket>> g_map;

// Whether two paths that differ only in letter case name one file. A path
// is looked up with the case-insensitive fallback of the file layer, so a
// file system that folds case, or a path that only matches in other
// letters, gives the same file; two names that both exist on a file system
// that keeps case are two files. When either names nothing, nothing tells
// them apart and they are taken as one.
bool SameFile(const std::wstring& a, const std::wstring& b) {
  FileFindEntry first, second;
  if (!FileFind::GetAttributes(a, &first) || !FileFind::GetAttributes(b, &second)) return true;
  return first.device == second.device && first.inode == second.inode;
}

}  // namespace

uint32_t PlaylistItemRegistry::HashPath(const std::wstring& path) {
  uint32_t hash = 5381;
  for (wchar_t c : path) hash = hash * 33u + static_cast<uint32_t>(plat::ToLowerChar(c));
  return hash;
}

RefPtr<PlaylistDataItem> PlaylistItemRegistry::GetItem(const std::wstring& name, const std::wstring& path,
                                                       int32_t kind) {
  plat::Lock lock(g_lock);
  if (!g_map) g_map = std::make_unique<std::unordered_map<uint32_t, Bucket>>();
  Bucket& bucket = (*g_map)[HashPath(path)];
  for (const RefPtr<PlaylistDataItem>& item : bucket) {
    if (item->GetPath() == path) return item;
  }
  for (const RefPtr<PlaylistDataItem>& item : bucket) {
    if (plat::EqualsNoCase(item->GetPath(), path) && SameFile(item->GetPath(), path)) return item;
  }
  RefPtr<PlaylistDataItem> item(new PlaylistDataItem(name, path, kind));
  bucket.push_back(item);
  return item;
}

void PlaylistItemRegistry::Clear() {
  std::unique_ptr<std::unordered_map<uint32_t, Bucket>> old;
  {
    plat::Lock lock(g_lock);
    old = std::move(g_map);
  }
  // Items are released outside the lock: a last reference deletes an item,
  // which may take its own dispatcher lock.
  old.reset();
}

size_t PlaylistItemRegistry::GetCount() {
  plat::Lock lock(g_lock);
  size_t count = 0;
  if (g_map) {
    for (const auto& entry : *g_map) count += entry.second.size();
  }
  return count;
}
