#include "Platform/Core/Paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

#include "Platform/Core/CharClass.h"
#include "Platform/Core/PlatformLog.h"
#include "Platform/Core/RegularFile.h"
#include "Platform/Core/TextCodec.h"

namespace plat {
namespace {
std::mutex g_envLock;
std::wstring g_dataFolder;
std::wstring g_deviceRoot;

bool Exists(const std::string& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0;
}

// Finds an entry of `folder` whose name matches `name` case-insensitively.
bool FindNoCase(const std::string& folder, const std::string& name, std::string* found) {
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return false;
  const std::wstring wanted = Utf8ToWide(name);
  bool ok = false;
  while (struct dirent* entry = ::readdir(dir)) {
    if (EqualsNoCase(Utf8ToWide(entry->d_name), wanted)) {
      *found = entry->d_name;
      ok = true;
      break;
    }
  }
  ::closedir(dir);
  return ok;
}
}  // namespace

std::string ToNativePath(const std::string& devicePath) {
  std::string path(devicePath);
  for (auto& c : path) {
    if (c == '\\') c = '/';
  }
  if (path.empty() || Exists(path)) return path;

  // Resolve one component at a time, keeping exact matches where they exist.
  std::string resolved;
  size_t pos = 0;
  if (path[0] == '/') {
    resolved = "/";
    pos = 1;
  }
  while (pos <= path.size()) {
    size_t next = path.find('/', pos);
    if (next == std::string::npos) next = path.size();
    const std::string component = path.substr(pos, next - pos);
    if (!component.empty()) {
      std::string candidate = resolved + component;
      std::string match;
      if (!Exists(candidate) && FindNoCase(resolved, component, &match)) candidate = resolved + match;
      resolved = candidate;
      if (next < path.size()) resolved += '/';
    } else if (next < path.size() && !resolved.empty() && resolved.back() != '/') {
      resolved += '/';
    }
    pos = next + 1;
  }
  return resolved;
}

std::string ToNativePath(const std::wstring& devicePath) { return ToNativePath(WideToUtf8(devicePath)); }

std::wstring Environment::DataFolder() {
  std::lock_guard<std::mutex> lock(g_envLock);
  return g_dataFolder;
}

void Environment::SetDataFolder(const std::wstring& folder) {
  std::lock_guard<std::mutex> lock(g_envLock);
  g_dataFolder = folder;
}

std::wstring Environment::DeviceRoot() {
  std::lock_guard<std::mutex> lock(g_envLock);
  return g_deviceRoot;
}

void Environment::SetDeviceRoot(const std::wstring& folder) {
  std::lock_guard<std::mutex> lock(g_envLock);
  g_deviceRoot = folder;
}

namespace {
// Holds a path for one atomic replacement; another thread replacing the same
// path waits for its turn.
class PathWriteTurn {
 public:
  explicit PathWriteTurn(const std::string& path) : m_path(path) {
    std::unique_lock<std::mutex> lock(Lock());
    Done().wait(lock, [&] { return Busy().count(m_path) == 0; });
    Busy().insert(m_path);
  }
  ~PathWriteTurn() {
    {
      std::lock_guard<std::mutex> lock(Lock());
      Busy().erase(m_path);
    }
    Done().notify_all();
  }
  PathWriteTurn(const PathWriteTurn&) = delete;
  PathWriteTurn& operator=(const PathWriteTurn&) = delete;

 private:
  static std::mutex& Lock() {
    static std::mutex lock;
    return lock;
  }
  static std::condition_variable& Done() {
    static std::condition_variable done;
    return done;
  }
  static std::set<std::string>& Busy() {
    static std::set<std::string> busy;
    return busy;
  }
  std::string m_path;
};

// A replacement writes "<name>.tmp-<pid>" beside the file first.
constexpr const char* kTemporaryMark = ".tmp-";

// The folder part of a Linux path ("." for a bare name).
std::string FolderPart(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

// Removes the temporaries of `path` that processes which no longer run left
// behind (killed half-way through a replacement), so that crashes do not
// pile them up. This process's own name is reused by its next write.
void RemoveStaleTemporaries(const std::string& path) {
  const std::string folder = FolderPart(path);
  const std::string prefix = path.substr(path.rfind('/') + 1) + kTemporaryMark;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> stale;
  while (struct dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.size() <= prefix.size() || name.size() > prefix.size() + 9) continue;
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string digits = name.substr(prefix.size());
    if (digits.find_first_not_of("0123456789") != std::string::npos || digits[0] == '0') continue;
    const long pid = std::stol(digits);
    if (pid == static_cast<long>(::getpid())) continue;
    // A process that still runs (or one this process may not signal) may
    // be writing its temporary.
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    stale.push_back(folder + "/" + name);
  }
  ::closedir(dir);
  for (const std::string& file : stale) ::unlink(file.c_str());
}
}  // namespace

bool ResolveWriteTarget(const std::string& path, std::string* target) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
    *target = path;
    return true;
  }
  // A link (a dotfile kept on another disk): the file it leads to is the one
  // replaced, so the link stays a link. Its folder's links are resolved too,
  // which the rename does not mind.
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved != nullptr) {
    *target = resolved;
    std::free(resolved);
    return true;
  }
  const int error = errno;
  if (error == ENOENT) {
    // Written as it leads, the link would make a file where its target was
    // meant to be (an unmounted disk's folder) or fail half-way.
    char leads[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), leads, sizeof leads - 1);
    leads[n > 0 ? n : 0] = '\0';
    PlatformLog("file: \"%s\" is a link to \"%s\", which does not exist; not written", path.c_str(), leads);
  } else if (error == ELOOP) {
    PlatformLog("file: \"%s\" is a link that leads round in a loop; not written", path.c_str());
  } else {
    PlatformLog("file: \"%s\" is a link that cannot be followed (%s); not written", path.c_str(),
                std::strerror(error));
  }
  errno = error;
  return false;
}

bool WriteFileAtomically(const std::string& linkOrPath, const void* data, size_t size) {
  std::string path;
  if (!ResolveWriteTarget(linkOrPath, &path)) return false;
  // Two threads replacing the same file would share its temporary: one
  // replacement of a path runs at a time.
  PathWriteTurn turn(path);
  RemoveStaleTemporaries(path);
  const std::string temp = path + kTemporaryMark + std::to_string(::getpid());
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const char* p = static_cast<const char*>(data);
  size_t left = size;
  bool ok = true;
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (ok && ::fsync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  if (ok && ::rename(temp.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) {
    const int error = errno;  // the failure's, not the clean-up's
    ::unlink(temp.c_str());
    errno = error;
    return false;
  }
  SyncFolderOf(path);
  return true;
}

bool SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  return ::close(fd) == 0 && ok;
}

bool SyncFolderOf(const std::string& path) { return SyncFolder(FolderPart(path)); }

bool ReadWholeFile(const std::string& path, std::string* contents) {
  FILE* file = OpenRegularFileForReading(path);
  if (file == nullptr) return false;
  std::string data;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) data.append(buffer, n);
  const bool ok = std::ferror(file) == 0;
  std::fclose(file);
  if (ok && contents != nullptr) *contents = std::move(data);
  return ok;
}

}  // namespace plat
