// Folder listings and file attributes on device paths (backslashes, mapped
// to Linux paths with the case-insensitive fallback of plat::ToNativePath).
// A listing is kept open between the slices of a background job.
//
// Entries come in byte order of their names, without "." and "..". Names
// beginning with '.' are hidden. Symbolic links are followed; a link whose
// target is gone is not listed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class FolderListingCache;

struct FileFindEntry {
  std::wstring name;
  uint32_t attributes = 0;
  // Identity of the file (device, inode): the same folder reached through
  // two paths has the same identity.
  uint64_t device = 0;
  uint64_t inode = 0;

  bool IsDirectory() const;
  bool IsHidden() const;
};

class FileFind {
 public:
  static constexpr uint32_t kAttributeHidden = 0x2;
  static constexpr uint32_t kAttributeDirectory = 0x10;
  static constexpr uint32_t kAttributeNormal = 0x80;

  // A name as the folder listing gave it, with the type the listing knew
  // (DT_UNKNOWN when it did not say) and its inode.
  struct Listed {
    std::string name;
    unsigned char type;
    uint64_t inode;
  };
  // A folder's names in byte order.
  using Listing = std::vector<Listed>;

  FileFind() = default;
  ~FileFind() = default;
  FileFind(const FileFind&) = delete;
  FileFind& operator=(const FileFind&) = delete;

  // Lists `folder` (a trailing backslash is allowed); with
  // `directoriesOnly` only sub-folders are returned. False when the folder
  // cannot be listed. With `kept`, a listing it keeps of the unchanged
  // folder is taken instead of reading the folder, and one read is kept.
  bool Open(const std::wstring& folder, bool directoriesOnly = false, FolderListingCache* kept = nullptr);
  // The next entry; false at the end.
  bool Next(FileFindEntry* entry);
  void Close();
  bool IsOpen() const { return m_open; }

  // The attributes of a file or folder; false when it does not exist.
  static bool GetAttributes(const std::wstring& path, FileFindEntry* entry);

 private:
  std::string m_folder;  // native, with a trailing '/'
  uint64_t m_device = 0;  // the folder's device
  std::shared_ptr<const Listing> m_names;  // shared with the cache that keeps it
  size_t m_next = 0;
  bool m_directoriesOnly = false;
  bool m_open = false;
};

// False for an empty path, else whether the file or folder exists.
bool FileExistsW(const std::wstring& path);
