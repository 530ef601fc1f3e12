#include "Platform/Core/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "Platform/Core/PlatformLog.h"

namespace plat {
namespace {

const char* KindOf(mode_t mode) {
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

// Refuses a file that is not a regular one: -1 with errno set.
int Refuse(const std::string& nativePath, mode_t mode) {
  if (S_ISDIR(mode)) {
    errno = EISDIR;
    return -1;
  }
  PlatformLog("file: \"%s\" is %s, not opened", nativePath.c_str(), KindOf(mode));
  errno = EINVAL;
  return -1;
}

}  // namespace

int OpenRegularFile(const std::string& nativePath, int flags, mode_t mode) {
  struct stat st{};
  return OpenRegularFile(nativePath, flags, mode, &st);
}

int OpenRegularFile(const std::string& nativePath, int flags, mode_t mode, struct stat* info) {
  // A device is not even opened (opening one may act on it); the check after
  // the open covers a file replaced in between.
  struct stat& st = *info;
  if (::stat(nativePath.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return Refuse(nativePath, st.st_mode);
  int fd;
  do {
    fd = ::open(nativePath.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  if (::fstat(fd, &st) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return Refuse(nativePath, st.st_mode);
  }
  // Reads and writes of a regular file wait as usual.
  const int status = ::fcntl(fd, F_GETFL);
  if (status >= 0) ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
  return fd;
}

FILE* OpenRegularFileForReading(const std::string& nativePath) {
  const int fd = OpenRegularFile(nativePath, O_RDONLY);
  if (fd < 0) return nullptr;
  FILE* file = ::fdopen(fd, "rb");
  if (file == nullptr) {
    const int error = errno;
    ::close(fd);
    errno = error;
  }
  return file;
}

bool IsRegularFile(const std::string& nativePath) {
  struct stat st{};
  if (::stat(nativePath.c_str(), &st) != 0) return false;
  if (S_ISREG(st.st_mode)) return true;
  Refuse(nativePath, st.st_mode);
  return false;
}

}  // namespace plat
