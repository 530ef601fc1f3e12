#include "Source/Host/ModulePaths.h"

#include "Platform/Core/Paths.h"

namespace {
plat::CriticalSection g_instanceLock;
ModulePaths* g_instance = nullptr;
}  // namespace

ModulePaths* ModulePaths::GetInstance() {
  plat::Lock lock(g_instanceLock);
  if (g_instance == nullptr) g_instance = new ModulePaths();
  return g_instance;
}

void ModulePaths::Destroy() {
  plat::Lock lock(g_instanceLock);
  delete g_instance;
  g_instance = nullptr;
}

void ModulePaths::SetModuleFolder(const std::wstring& folder) {
  plat::Lock lock(m_lock);
  m_moduleFolder = folder;
}

std::wstring ModulePaths::GetModuleFolder() {
  plat::Lock lock(m_lock);
  return m_moduleFolder;
}

std::wstring ModulePaths::GetDataFolder() {
  std::wstring data = plat::Environment::DataFolder();
  if (data.empty()) return GetModuleFolder();
  if (data.back() != L'\\' && data.back() != L'/') data.push_back(L'\\');
  return data;
}

std::wstring ModulePaths::FolderOf(const std::wstring& path) {
  const size_t separator = path.find_last_of(L"\\/");
  return separator == std::wstring::npos ? std::wstring() : path.substr(0, separator + 1);
}
