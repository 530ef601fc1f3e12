// Where the library lives: its folder, through the last separator. Every file
// beside the library is found from it.
#pragma once

#include <string>

#include "Platform/Core/Sync.h"

class ModulePaths {
 public:
  static ModulePaths* GetInstance();
  static void Destroy();

  void SetModuleFolder(const std::wstring& folder);
  std::wstring GetModuleFolder();
  // Where the system writes its own files: the host's data folder when it
  // gave one, else the module folder.
  std::wstring GetDataFolder();

  // The folder part of a full path: everything through its last separator
  // (backslash, or slash for Linux paths); empty without a separator.
  static std::wstring FolderOf(const std::wstring& path);

 private:
  ModulePaths() = default;
  plat::CriticalSection m_lock;
  std::wstring m_moduleFolder;
};
