/*
 * Keeps folder listings in a list ordered by age, with a map from folder name to list node for
 * lookup. Keep stores the folder's details as they were before the reading, so a change made
 * during the reading shows as a difference at the next Find. The list, the map and the count of
 * names change together under one lock. A listing handed out is shared, so it outlives its removal
 * from here.
 */
#include "VelaPanel/Music/FolderListingCache.h"

#include <utility>

namespace {

bool SameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

int64_t Milliseconds(const struct timespec& t) {
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

}  // namespace

FolderListingCache& FolderListingCache::Shared() {
  // Lives as long as the library: unloading the panel frees the listings
  // (the background workers have stopped by then).
  static FolderListingCache shared;
  return shared;
}

// Needs m_lock held. The node goes last, as the count and the map key are read from it.
void FolderListingCache::Drop(std::list<Kept>::iterator kept) {
  m_names -= kept->listing->size();
  m_byFolder.erase(kept->folder);
  m_kept.erase(kept);
}

void FolderListingCache::DropExpired(std::chrono::steady_clock::time_point now) {
  while (!m_kept.empty() && now - m_kept.front().taken > std::chrono::milliseconds(kMaxAgeMs)) Drop(m_kept.begin());
}

std::shared_ptr<const FolderListingCache::Listing> FolderListingCache::Find(const std::string& folder,
                                                                            const struct stat& now) {
  std::lock_guard<std::mutex> lock(m_lock);
  DropExpired(std::chrono::steady_clock::now());
  auto found = m_byFolder.find(folder);
  if (found == m_byFolder.end()) return nullptr;
  const Kept& kept = *found->second;
  const bool unchanged = kept.device == static_cast<uint64_t>(now.st_dev) &&
                         kept.inode == static_cast<uint64_t>(now.st_ino) && SameTime(kept.modified, now.st_mtim) &&
                         SameTime(kept.changed, now.st_ctim);
  if (unchanged) return kept.listing;
  Drop(found->second);
  return nullptr;
}

void FolderListingCache::Keep(const std::string& folder, const struct stat& before, const struct timespec& readStart,
                              std::shared_ptr<const Listing> listing) {
  // A listing over kMaxNames could not fit even in an empty cache, so it must not push the others
  // out.
  if (!listing || listing->size() > kMaxNames) return;
  // Modified at 10000 ms and read from 12500 ms on gives 2500, under kRecentMs, so it is not kept.
  // A modification time in the future gives a negative difference and is refused too.
  if (Milliseconds(readStart) - Milliseconds(before.st_mtim) < kRecentMs) return;
  std::lock_guard<std::mutex> lock(m_lock);
  const auto now = std::chrono::steady_clock::now();
  DropExpired(now);
  auto same = m_byFolder.find(folder);
  if (same != m_byFolder.end()) Drop(same->second);
  while (!m_kept.empty() && (m_kept.size() >= kMaxListings || m_names + listing->size() > kMaxNames)) {
    Drop(m_kept.begin());
  }
  // Counted before the move below leaves the pointer null.
  m_names += listing->size();
  m_kept.push_back({folder, static_cast<uint64_t>(before.st_dev), static_cast<uint64_t>(before.st_ino),
                    before.st_mtim, before.st_ctim, now, std::move(listing)});
  m_byFolder[folder] = std::prev(m_kept.end());
}

void FolderListingCache::Clear() {
  std::lock_guard<std::mutex> lock(m_lock);
  m_kept.clear();
  m_byFolder.clear();
  m_names = 0;
}
