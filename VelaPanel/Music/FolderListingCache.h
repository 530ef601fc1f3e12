// Folder listings kept for a short while, so that browsing down a music tree
// reads each folder once: the listing made to count a folder's tracks when
// its parent is shown serves again when the folder itself is entered.
//
// A listing is handed out only while the folder is unchanged: the same
// device and inode, modification and change times as when it was read. A
// listing read while the folder's modification time was recent is not kept,
// since a file system with coarse timestamps would give a change right after
// it the same time. Listings older than kMaxAgeMs are dropped, at most
// kMaxListings (and kMaxNames names in all) are kept, the oldest going
// first. Safe from any thread.
#pragma once

#include <sys/stat.h>
#include <time.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "VelaPanel/Music/FileFind.h"

class FolderListingCache {
 public:
  static constexpr size_t kMaxListings = 256;
  static constexpr size_t kMaxNames = 65536;
  static constexpr int64_t kMaxAgeMs = 10000;
  // A folder modified less than this before its listing was read is not
  // kept (FAT stamps times in steps of 2 s).
  static constexpr int64_t kRecentMs = 3000;

  using Listing = FileFind::Listing;

  // The one the browsing jobs share.
  static FolderListingCache& Shared();

  // The listing kept for `folder` (native, as FileFind keys it) if the
  // folder, as `now` describes it, is unchanged since; else null.
  std::shared_ptr<const Listing> Find(const std::string& folder, const struct stat& now);
  // Keeps a listing of `folder`, described by `before` (read before the
  // listing), read from `readStart` (the wall clock, which the file system
  // stamps its times with) on.
  void Keep(const std::string& folder, const struct stat& before, const struct timespec& readStart,
            std::shared_ptr<const Listing> listing);
  // Drops every listing (files changed somewhere).
  void Clear();

 private:
  struct Kept {
    std::string folder;
    uint64_t device;
    uint64_t inode;
    struct timespec modified;
    struct timespec changed;
    std::chrono::steady_clock::time_point taken;
    std::shared_ptr<const Listing> listing;
  };

  void DropExpired(std::chrono::steady_clock::time_point now);
  void Drop(std::list<Kept>::iterator kept);

  std::mutex m_lock;
  std::list<Kept> m_kept;  // oldest first
  std::unordered_map<std::string, std::list<Kept>::iterator> m_byFolder;
  size_t m_names = 0;  // names in all kept listings
};
