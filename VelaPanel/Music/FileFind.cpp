/*
 * Lists folders and reads file attributes through POSIX calls. Open takes the whole listing at
 * once, from the cache or from the directory, and closes the directory before it returns, so a
 * FileFind kept open holds names and no descriptor. Next then walks that snapshot and calls stat
 * only where the listing's type is not enough. GetAttributes and FileExistsW work on a single path
 * and need no Open.
 */
#include "VelaPanel/Music/FileFind.h"

#include <dirent.h>
#include <sys/stat.h>

#include <time.h>

#include <algorithm>
#include <utility>

#include "Platform/Core/Paths.h"
#include "Platform/Core/TextCodec.h"
#include "VelaPanel/Music/FolderListingCache.h"

namespace {

bool StatEntry(const std::string& native, const std::wstring& name, FileFindEntry* entry) {
  struct stat st{};
  // stat follows links, so a link without a target fails here and `entry` stays untouched.
  if (::stat(native.c_str(), &st) != 0) return false;
  entry->name = name;
  entry->attributes = S_ISDIR(st.st_mode) ? FileFind::kAttributeDirectory : FileFind::kAttributeNormal;
  // The flag is added to the type: a folder named ".x" gets 0x10 | 0x2 = 0x12.
  if (!name.empty() && name[0] == L'.') entry->attributes |= FileFind::kAttributeHidden;
  entry->device = static_cast<uint64_t>(st.st_dev);
  entry->inode = static_cast<uint64_t>(st.st_ino);
  return true;
}

}  // namespace

bool FileFindEntry::IsDirectory() const { return (attributes & FileFind::kAttributeDirectory) != 0; }
bool FileFindEntry::IsHidden() const { return (attributes & FileFind::kAttributeHidden) != 0; }

bool FileFind::Open(const std::wstring& folder, bool directoriesOnly, FolderListingCache* kept) {
  // Closing first means that a failed Open leaves the object closed rather than on its former
  // folder.
  Close();
  std::string native = plat::ToNativePath(folder);
  if (native.empty()) return false;
  DIR* dir = ::opendir(native.c_str());
  if (dir == nullptr) return false;
  if (native.back() != '/') native.push_back('/');
  struct stat self{};
  // Taken before the names are read, so what is kept with a listing never describes a later state
  // of the folder than the listing does.
  const bool known = ::fstat(::dirfd(dir), &self) == 0;
  m_device = known ? static_cast<uint64_t>(self.st_dev) : 0;
  if (known && kept != nullptr) m_names = kept->Find(native, self);
  if (!m_names) {
    struct timespec readStart{};
    ::clock_gettime(CLOCK_REALTIME, &readStart);
    auto names = std::make_shared<Listing>();
    while (struct dirent* item = ::readdir(dir)) {
      const char* name = item->d_name;
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
      names->push_back({name, item->d_type, static_cast<uint64_t>(item->d_ino)});
    }
    // Byte order puts "B" before "a".
    std::sort(names->begin(), names->end(), [](const Listed& a, const Listed& b) { return a.name < b.name; });
    m_names = std::move(names);
    if (known && kept != nullptr) kept->Keep(native, self, readStart, m_names);
  }
  ::closedir(dir);
  m_folder = native;
  m_directoriesOnly = directoriesOnly;
  m_next = 0;
  m_open = true;
  return true;
}

bool FileFind::Next(FileFindEntry* entry) {
  if (!m_open || entry == nullptr) return false;
  while (m_next < m_names->size()) {
    const Listed& listed = (*m_names)[m_next++];
    // A file the listing typed needs no stat; folders are read for their
    // own identity (a mount point differs from its entry), links are
    // followed, and an entry of unknown type is asked about.
    const bool typed = listed.type != DT_UNKNOWN && listed.type != DT_LNK && listed.type != DT_DIR;
    if (typed) {
      // Typed entries are never folders, as DT_DIR is left out of `typed`.
      if (m_directoriesOnly) continue;
      entry->name = plat::Utf8ToWide(listed.name);
      entry->attributes = kAttributeNormal;
      if (listed.name[0] == '.') entry->attributes |= kAttributeHidden;
      entry->device = m_device;
      entry->inode = listed.inode;
      return true;
    }
    if (!StatEntry(m_folder + listed.name, plat::Utf8ToWide(listed.name), entry)) continue;
    // `entry` has been filled by now even if it is skipped, so its content means nothing once Next
    // returns false.
    if (m_directoriesOnly && !entry->IsDirectory()) continue;
    return true;
  }
  return false;
}

void FileFind::Close() {
  // Drops only this object's share; a cache that keeps the listing still has it.
  m_names.reset();
  m_device = 0;
  m_folder.clear();
  m_next = 0;
  m_open = false;
}

bool FileFind::GetAttributes(const std::wstring& path, FileFindEntry* entry) {
  if (path.empty()) return false;
  const std::string native = plat::ToNativePath(path);
  std::wstring name = path;
  while (!name.empty() && (name.back() == L'\\' || name.back() == L'/')) name.pop_back();
  const size_t separator = name.find_last_of(L"\\/");
  // "\MUSIC\" gives the name "MUSIC". A path of separators alone gives an empty name, which
  // StatEntry does not count as hidden.
  if (separator != std::wstring::npos) name = name.substr(separator + 1);
  FileFindEntry scratch;
  return StatEntry(native, name, entry != nullptr ? entry : &scratch);
}

bool FileExistsW(const std::wstring& path) { return FileFind::GetAttributes(path, nullptr); }
