/*
 * Keeps one folder string for the whole process and builds file paths from it. One lock guards
 * creating and deleting the shared instance, another the string, which is handed out as a copy.
 */
#include "Source/Host/ModulePaths.h"

#include "Platform/Core/Paths.h"

namespace {
plat::CriticalSection g_instanceLock;
ModulePaths* g_instance = nullptr;

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

std::wstring WithSeparator(std::wstring folder) {
  // An empty folder stays empty, since a lone backslash would make names appended to it start at
  // the root.
  if (!folder.empty() && !IsSeparator(folder.back())) folder.push_back(L'\\');
  return folder;
}
}  // namespace

ModulePaths* ModulePaths::GetInstance() {
  plat::Lock lock(g_instanceLock);
  if (g_instance == nullptr) g_instance = new ModulePaths();
  return g_instance;
}

// Pointers obtained earlier dangle after this; a later GetInstance starts over with no folder set.
void ModulePaths::Destroy() {
  plat::Lock lock(g_instanceLock);
  delete g_instance;
  g_instance = nullptr;
}

void ModulePaths::SetModuleFolder(const std::wstring& folder) {
  plat::Lock lock(m_lock);
  m_moduleFolder = WithSeparator(folder);
}

std::wstring ModulePaths::GetModuleFolder() {
  plat::Lock lock(m_lock);
  return m_moduleFolder;
}

std::wstring ModulePaths::GetDataFolder() {
  std::wstring data = plat::Environment::DataFolder();
  return data.empty() ? GetModuleFolder() : WithSeparator(data);
}

std::wstring ModulePaths::GetModuleFile(const std::wstring& relative) { return Join(GetModuleFolder(), relative); }

std::wstring ModulePaths::FolderOf(const std::wstring& path) {
  const size_t separator = path.find_last_of(L"\\/");
  return separator == std::wstring::npos ? std::wstring() : path.substr(0, separator + 1);
}

std::wstring ModulePaths::Join(const std::wstring& folder, const std::wstring& name) {
  if (folder.empty()) return name;
  size_t end = folder.size();
  while (end > 0 && IsSeparator(folder[end - 1])) --end;
  size_t start = 0;
  while (start < name.size() && IsSeparator(name[start])) ++start;
  // Separators elsewhere stay as given: "C:\app\" and "/img/a.png" give "C:\app\img/a.png". A
  // folder of separators only is trimmed to nothing, so "/" and "a" give "\a".
  return folder.substr(0, end) + L'\\' + name.substr(start);
}
