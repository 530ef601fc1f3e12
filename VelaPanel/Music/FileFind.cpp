#include "VelaPanel/Music/FileFind.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "Platform/Core/Paths.h"
#include "Platform/Core/TextCodec.h"

namespace {

bool StatEntry(const std::string& native, const std::wstring& name, FileFindEntry* entry) {
  struct stat st{};
  if (::stat(native.c_str(), &st) != 0) return false;
  entry->name = name;
  entry->attributes = S_ISDIR(st.st_mode) ? FileFind::kAttributeDirectory : FileFind::kAttributeNormal;
  if (!name.empty() && name[0] == L'.') entry->attributes |= FileFind::kAttributeHidden;
  entry->device = static_cast<uint64_t>(st.st_dev);
  entry->inode = static_cast<uint64_t>(st.st_ino);
  return true;
}

}  // namespace

bool FileFindEntry::IsDirectory() const { return (attributes & FileFind::kAttributeDirectory) != 0; }
bool FileFindEntry::IsHidden() const { return (attributes & FileFind::kAttributeHidden) != 0; }

bool FileFind::Open(const std::wstring& folder, bool directoriesOnly) {
  Close();
  std::string native = plat::ToNativePath(folder);
  if (native.empty()) return false;
  DIR* dir = ::opendir(native.c_str());
  if (dir == nullptr) return false;
  while (struct dirent* item = ::readdir(dir)) {
    const std::string name = item->d_name;
    if (name == "." || name == "..") continue;
    m_names.push_back(name);
  }
  ::closedir(dir);
  std::sort(m_names.begin(), m_names.end());
  if (native.back() != '/') native.push_back('/');
  m_folder = native;
  m_directoriesOnly = directoriesOnly;
  m_next = 0;
  m_open = true;
  return true;
}

bool FileFind::Next(FileFindEntry* entry) {
  if (!m_open || entry == nullptr) return false;
  while (m_next < m_names.size()) {
    const std::string& name = m_names[m_next++];
    if (!StatEntry(m_folder + name, plat::Utf8ToWide(name), entry)) continue;
    if (m_directoriesOnly && !entry->IsDirectory()) continue;
    return true;
  }
  return false;
}

void FileFind::Close() {
  m_names.clear();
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
  if (separator != std::wstring::npos) name = name.substr(separator + 1);
  FileFindEntry scratch;
  return StatEntry(native, name, entry != nullptr ? entry : &scratch);
}

bool FileExistsW(const std::wstring& path) { return FileFind::GetAttributes(path, nullptr); }
