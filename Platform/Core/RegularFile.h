// Opening files that come from the device or the data folder. Any such path
// may name a FIFO, a device, a socket or a folder (a user's music folder, a
// storage card, a copied data folder): open(2) on a FIFO blocks until a
// writer comes, and a device such as /dev/zero never ends. Every reader opens
// through these functions, which refuse anything but a regular file at once.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdio>
#include <string>

namespace plat {

// Opens `nativePath` (symbolic links followed) with `flags` (O_RDONLY,
// O_RDWR, O_WRONLY | O_APPEND...; close-on-exec is added) when it is a
// regular file. The open itself never waits: it runs with O_NONBLOCK, and
// fstat then decides. Returns the descriptor, in blocking mode, or -1 with
// errno set: EISDIR for a folder, EINVAL for any other file that is not a
// regular file (logged), or the error of open(2) (ENOENT for a missing file
// or a dangling link).
int OpenRegularFile(const std::string& nativePath, int flags, mode_t mode = 0644);
// The same, giving the open file's attributes in `info` (its size...).
int OpenRegularFile(const std::string& nativePath, int flags, mode_t mode, struct stat* info);

// The same as a stdio stream for reading ("rb"); null with errno set.
FILE* OpenRegularFileForReading(const std::string& nativePath);

// True when `nativePath` names a regular file now (stat, never an open; a
// special file is logged as by OpenRegularFile). For readers whose library
// opens the file itself.
bool IsRegularFile(const std::string& nativePath);

}  // namespace plat
