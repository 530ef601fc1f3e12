// Where the library lives: its folder, through the last separator. Every file
// beside the library is found from it.
#pragma once

#include <string>

#include "Platform/Core/Sync.h"

class ModulePaths {
 public:
  static ModulePaths* GetInstance();
  static void Destroy();

  // A folder given without a trailing separator gets one, so that names
  // appended to it never run into its last component.
  void SetModuleFolder(const std::wstring& folder);
  // The module folder, ending in a separator (empty when not set).
  std::wstring GetModuleFolder();
  // Where the system writes its own files: the host's data folder when it
  // gave one, else the module folder; ends in a separator.
  std::wstring GetDataFolder();
  // A path below the module folder, joined with one separator.
  std::wstring GetModuleFile(const std::wstring& relative);

  // The folder part of a full path: everything through its last separator
  // (backslash, or slash for Linux paths); empty without a separator.
  static std::wstring FolderOf(const std::wstring& path);
  // `folder` and `name` with exactly one backslash between them, whatever
  // separators (backslash or slash) either brings at the join; `name` alone
  // when `folder` is empty.
  static std::wstring Join(const std::wstring& folder, const std::wstring& name);

 private:
  ModulePaths() = default;
  plat::CriticalSection m_lock;
  std::wstring m_moduleFolder;
};
