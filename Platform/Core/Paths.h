// Device paths (which may keep backslashes where they are stored or shown)
// mapped to Linux paths at the file-API boundary, and the folders the host
// configures: the data folder and the device root.
#pragma once

#include <string>

namespace plat {

// Maps a device path to a Linux path: backslashes become slashes, and when
// the exact path does not exist each component is matched case-insensitively.
std::string ToNativePath(const std::wstring& devicePath);
std::string ToNativePath(const std::string& devicePath);

// The folders of the running device. Set by the host before the panel loads.
class Environment {
 public:
  // Where the system writes what it keeps beside its library (drive logs,
  // caches, the registry file). Empty means the module folder.
  static std::wstring DataFolder();
  static void SetDataFolder(const std::wstring& folder);
  // Root under which device folders (storage card, My Documents) live.
  static std::wstring DeviceRoot();
  static void SetDeviceRoot(const std::wstring& folder);
};

// Writes a file atomically: a temporary beside it, fsync, rename over the
// target, fsync of the folder. False (and nothing replaced, errno set) on
// any error. A symbolic link is written through: its target is replaced the
// same way (the temporary beside the target) and the link stays. A link
// whose target does not exist, or one that loops, is logged and not
// written (ENOENT, ELOOP).
bool WriteFileAtomically(const std::string& path, const void* data, size_t size);
// The file that WriteFileAtomically(path) replaces: `path`, or where the
// link `path` leads. False (logged, errno set) for a link that leads
// nowhere or round in a loop.
bool ResolveWriteTarget(const std::string& path, std::string* target);
// Makes the names created, renamed or removed in a folder reach the disk
// (fsync of the folder); false when it cannot be opened or synced.
bool SyncFolder(const std::string& folder);
// SyncFolder of the folder that holds `path` ("." for a bare name).
bool SyncFolderOf(const std::string& path);
// Reads a whole regular file; false when it cannot be opened or read, or is
// not a regular file (plat::OpenRegularFile).
bool ReadWholeFile(const std::string& path, std::string* contents);

}  // namespace plat
