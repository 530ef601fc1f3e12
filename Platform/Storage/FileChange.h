// What the system tells a window when a storage card comes or goes or files
// change: the message and the kinds of change, numbered as the shell numbers
// its change events. The kinds travel in the message's LPARAM.
#pragma once

#include <cstdint>

namespace plat {

constexpr uint32_t WM_FILECHANGEINFO = 0x8101;

constexpr uint32_t kFileChangeRenameItem = 0x00000001u;
constexpr uint32_t kFileChangeCreate = 0x00000002u;
constexpr uint32_t kFileChangeDelete = 0x00000004u;
constexpr uint32_t kFileChangeMakeFolder = 0x00000008u;
constexpr uint32_t kFileChangeRemoveFolder = 0x00000010u;
constexpr uint32_t kFileChangeDriveRemoved = 0x00000080u;
constexpr uint32_t kFileChangeDriveAdded = 0x00000100u;
constexpr uint32_t kFileChangeUpdateFolder = 0x00001000u;
constexpr uint32_t kFileChangeUpdateItem = 0x00002000u;
constexpr uint32_t kFileChangeRenameFolder = 0x00020000u;

// The storage-card kinds, and every kind a folder watch reports.
constexpr uint32_t kFileChangeCardEvents = kFileChangeDriveAdded | kFileChangeDriveRemoved;
constexpr uint32_t kFileChangeFolderEvents = kFileChangeRenameItem | kFileChangeCreate | kFileChangeDelete |
                                             kFileChangeMakeFolder | kFileChangeRemoveFolder |
                                             kFileChangeUpdateFolder | kFileChangeUpdateItem |
                                             kFileChangeRenameFolder;

}  // namespace plat
