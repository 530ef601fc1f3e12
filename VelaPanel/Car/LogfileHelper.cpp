#include "VelaPanel/Car/LogfileHelper.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <string>
#include <cwctype>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>

#include "Platform/Core/Clock.h"
#include "Platform/Core/Paths.h"
#include "Platform/Core/RegularFile.h"
#include "Platform/Core/TextCodec.h"
#include "Source/Host/ModulePaths.h"
#include "Source/Runtime/MxpLog.h"
#include "Source/Runtime/NeverDestroyed.h"
#include "Source/Util/MxpStringUtils.h"
#include "VelaPanel/Car/DriveLogObserverRegistry.h"
#include "VelaPanel/Car/LogfileEntry.h"
#include "VelaPanel/Car/ToWString.h"

namespace {
constexpr const wchar_t* kLogFileName = L"log.dat";
constexpr const wchar_t* kNameFileName = L"name.txt";
constexpr const wchar_t* kAddressesFileName = L"addresses.txt";
constexpr const wchar_t* kMapFileName = L"map.png";
// Text files are read up to this size; their lines are short.
constexpr size_t kMaxTextFileBytes = 64 * 1024;
// A new log.dat before it is in place: "log.dat.new-<pid>-<n>".
constexpr const char* kNewLogInfix = ".new-";
// A deleted log's folder while its files are removed, in the logs folder:
// ".deleted-<log id>-<pid>-<n>", a name the list never reads.
constexpr const char* kDeletedPrefix = ".deleted-";

std::atomic<void (*)(const std::wstring&)> g_createHook{nullptr};
std::atomic<void (*)(int32_t)> g_deleteHook{nullptr};

// Making a log file and taking a log folder away for deletion take turns: a
// deletion that found no log being recorded or made moves the folder before
// a logger can put its log.dat there, and a logger that made its log.dat
// first is seen recording it.
std::recursive_mutex& FolderChangeLock() {
  static NeverDestroyed<std::recursive_mutex> lock;
  return lock.Get();
}

std::string NativeFile(int32_t logId, const wchar_t* file) {
  return plat::ToNativePath(LogfileHelper::GetLogFolder(logId) + L"\\" + file);
}

bool WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Reads exactly `size` bytes; false on an error or an early end.
bool ReadAll(int fd, uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::read(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool LockFile(int fd, int operation) {
  for (;;) {
    if (::flock(fd, operation) == 0) return true;
    if (errno != EINTR) return false;
  }
}

// Opens log.dat without sharing it: -1 when it is missing or held.
int OpenLogExclusive(const std::string& path, int flags, int lockOperation) {
  const int fd = plat::OpenRegularFile(path, flags);
  if (fd < 0) return -1;
  if (!LockFile(fd, lockOperation | LOCK_NB)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Takes a lock of an open log.dat (exclusive, or shared to read). A logger
// keeps its lock for the whole recording, a reader only while it reads: a
// lock that stays taken for a while is a recording. False when it stays
// taken.
bool LockUnlessRecorded(int fd, int operation = LOCK_EX) {
  constexpr int kTries = 20;
  for (int i = 0; i < kTries; ++i) {
    if (LockFile(fd, operation | LOCK_NB)) return true;
    if (errno != EWOULDBLOCK) return false;
    if (i + 1 < kTries) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Opens log.dat to read its entries: readers share it, and one that finds
// it held waits a little (bounded, since a logger holds it for the whole
// recording). -1 when it is missing or being recorded.
int OpenLogToRead(const std::string& path) {
  // Writable: a partial entry at the end is cut off.
  const int fd = plat::OpenRegularFile(path, O_RDWR);
  if (fd < 0) return -1;
  if (!LockUnlessRecorded(fd, LOCK_SH)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Opens and locks log.dat (or a new one not yet in place) to remove it: -1
// with `recorded` set when a logger holds it, and -1 when there is nothing
// to hold (a special file in the track's place, which no logger can hold,
// is removed).
int HoldUnrecordedLog(const std::string& path, bool* recorded) {
  *recorded = false;
  const int fd = plat::OpenRegularFile(path, O_RDONLY);
  if (fd < 0) {
    if (errno == EINVAL) ::unlink(path.c_str());
    return -1;
  }
  if (!LockUnlessRecorded(fd)) {
    ::close(fd);
    *recorded = true;
    return -1;
  }
  return fd;
}

// Makes the locked temporary log.dat: a link, so that an existing log.dat is
// never replaced; a rename that does not replace where the file system has
// no links.
bool Publish(const std::string& temporary, const std::string& path) {
  if (::link(temporary.c_str(), path.c_str()) == 0) return true;
  if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK) return false;
  return ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0;
}

// Up to the first two lines of a text file (without "\n" and the carriage
// returns before it), read as every text file the user brings: UTF-8 or
// 8-bit text, or UTF-16 after its byte-order mark, as Windows editors save
// "Unicode" text.
bool ReadLines(const std::string& path, std::vector<std::wstring>& lines) {
  FILE* file = plat::OpenRegularFileForReading(path);
  if (file == nullptr) return false;
  std::string bytes(kMaxTextFileBytes, '\0');
  const size_t n = std::fread(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
  bytes.resize(n);
  const std::wstring text = plat::DecodeTextFile(bytes);
  lines.clear();
  size_t start = 0;
  while (lines.size() < 2 && start <= text.size()) {
    size_t end = text.find(L'\n', start);
    if (end == std::wstring::npos) {
      if (start == text.size()) break;
      end = text.size();
    }
    std::wstring line = text.substr(start, end - start);
    // The text ends at a NUL; stray carriage returns at its end are part of
    // the line end: a line reads the same when written back.
    line.resize(std::min(line.size(), line.find(L'\0')));
    while (!line.empty() && line.back() == L'\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return true;
}

std::wstring Trimmed(const std::wstring& text) {
  std::vector<wchar_t> buffer(text.begin(), text.end());
  buffer.push_back(L'\0');
  MxpStringUtils::TrimWhitespace(buffer.data());
  return std::wstring(buffer.data());
}

// A log folder's name is its id in plain decimal digits: a name that reads
// as a number but is not the id's own name ("-5", "+8", " 77", "007",
// "12abc") belongs to no log, as its id would name another folder.
bool ParseLogFolderName(const std::string& name, int32_t* logId) {
  uint32_t value = 0;
  const char* end = name.data() + name.size();
  const std::from_chars_result parsed = std::from_chars(name.data(), end, value);
  if (name.empty() || name[0] < '0' || name[0] > '9' || parsed.ec != std::errc() || parsed.ptr != end ||
      ToWString(value) != plat::Utf8ToWide(name)) {
    return false;
  }
  *logId = static_cast<int32_t>(value);
  return true;
}

// Reads entry `index` of an open log.dat: S_OK for a good entry, S_FALSE for
// bad check words, E_FAIL when the seek or the read fails; each but a good
// entry logged with its message.
HRESULT ReadEntryAt(int fd, int64_t index, GPSWaypoint& waypoint, const char* seekFailed, const char* readFailed,
                    const char* badEntry) {
  constexpr off_t kEntrySize = static_cast<off_t>(LogfileEntry::kSize);
  const off_t offset = static_cast<off_t>(LogfileEntry::kHeaderSize) + kEntrySize * static_cast<off_t>(index);
  if (::lseek(fd, offset, SEEK_SET) < 0) {
    MXP_LOG_ERROR("LogfileHelper::GetRouteWaypointsV1(): %s\n", seekFailed);
    return E_FAIL;
  }
  const HRESULT hr = LogfileHelper::ReadEntry(fd, waypoint);
  if (FAILED(hr)) {
    MXP_LOG_ERROR("LogfileHelper::GetRouteWaypointsV1(): %s\n", readFailed);
    return E_FAIL;
  }
  if (hr == S_FALSE) MXP_LOG_ERROR("LogfileHelper::GetRouteWaypointsV1(): %s\n", badEntry);
  return hr;
}

HRESULT GetRouteWaypointsV1(int fd, int64_t size, std::vector<GPSWaypoint>& waypoints, uint32_t maxCount) {
  waypoints.clear();
  const int64_t payload = size - static_cast<int64_t>(LogfileEntry::kHeaderSize);
  const int64_t entrySize = static_cast<int64_t>(LogfileEntry::kSize);
  if (payload < entrySize) {
    MXP_LOG_ERROR("LogfileHelper::GetRouteWaypointsV1(): Logfile does not even contain one entry. Aborting!\n");
    return E_FAIL;
  }
  const int64_t n = payload / entrySize;
  const int64_t end = static_cast<int64_t>(LogfileEntry::kHeaderSize) + entrySize * n;
  if (payload % entrySize != 0) {
    // A partial entry at the end is what an interrupted write leaves.
    MXP_LOG_WARNING("LogfileHelper::GetRouteWaypointsV1(): cutting %lld bytes of a partial entry\n",
                    static_cast<long long>(payload % entrySize));
    if (::lseek(fd, end, SEEK_SET) < 0) {
      MXP_LOG_ERROR("LogfileHelper::GetRouteWaypointsV1(): Could not set file pointer. Aborting!\n");
      return E_FAIL;
    }
    if (::ftruncate(fd, end) != 0) {
      MXP_LOG_ERROR("LogfileHelper::GetRouteWaypointsV1(): Could not set end of file. Aborting!\n");
      return E_FAIL;
    }
    if (::lseek(fd, static_cast<off_t>(LogfileEntry::kHeaderSize), SEEK_SET) < 0) {
      MXP_LOG_ERROR("LogfileHelper::GetRouteWaypointsV1(): Could not reset file pointer. Aborting!\n");
      return E_FAIL;
    }
  }

  GPSWaypoint waypoint;
  if (n <= static_cast<int64_t>(maxCount)) {
    for (int64_t i = 0; i < n; ++i) {
      const HRESULT hr = LogfileHelper::ReadEntry(fd, waypoint);
      if (FAILED(hr)) {
        MXP_LOG_ERROR("LogfileHelper::GetRouteWaypointsV1(): Could not read entry. Aborting!\n");
        return E_FAIL;
      }
      if (hr == S_FALSE) {
        MXP_LOG_ERROR("LogfileHelper::GetRouteWaypointsV1(): Could not parse waypointitem. skipping!\n");
        continue;
      }
      waypoints.push_back(waypoint);
    }
    return S_OK;
  }

  // Thinning: maxCount - 1 entries spread from the first, then the last good
  // one. A bad entry at a spread position gives way to the next good one
  // before the following position, so that damage at the start does not
  // cost the route its first point (an undamaged log reads exactly the
  // spread positions).
  const float step = static_cast<float>(n) / static_cast<float>(maxCount - 1);
  float position = 0.0f;
  int64_t index = 0;
  int64_t lastTaken = -1;
  uint32_t taken = 0;
  while (index < n - 1) {
    position = position + step;
    const int64_t next = std::min(std::max(static_cast<int64_t>(position), index + 1), n - 1);
    for (int64_t i = index; i < next; ++i) {
      const HRESULT hr = ReadEntryAt(fd, i, waypoint, "Could not set file pointer to current entry. Aborting!",
                                     "Could not extract entry. Aborting!", "Could not parse entry. Skipping!");
      if (FAILED(hr)) return E_FAIL;
      if (hr == S_FALSE) continue;
      waypoints.push_back(waypoint);
      lastTaken = i;
      ++taken;
      break;
    }
    index = next;
    if (taken >= maxCount) break;
  }
  // The last good entry after those taken.
  for (int64_t i = n - 1; i > lastTaken; --i) {
    const HRESULT hr = ReadEntryAt(fd, i, waypoint, "Could not set file pointer to last entry. Aborting!",
                                   "Could not get last entry. Aborting!", "last entry failed checksum. skipping!");
    if (FAILED(hr)) return E_FAIL;
    if (hr == S_FALSE) continue;
    waypoints.push_back(waypoint);
    return S_OK;
  }
  // No good entry after the last one taken: the route ends there.
  if (waypoints.empty()) {
    MXP_LOG_ERROR("LogfileHelper::GetRouteWaypointsV1(): no entry passes its check. Aborting!\n");
    return E_FAIL;
  }
  return S_OK;
}

// True when a logger holds a new log file of the folder: a log being made.
bool HasLogBeingMade(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return false;
  const std::string newLog = plat::WideToUtf8(kLogFileName) + kNewLogInfix;
  std::vector<std::string> made;
  while (struct dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.compare(0, newLog.size(), newLog) == 0) made.push_back(folder + "/" + name);
  }
  ::closedir(dir);
  for (const std::string& path : made) {
    bool making = false;
    const int fd = HoldUnrecordedLog(path, &making);
    if (fd >= 0) ::close(fd);
    if (making) return true;
  }
  return false;
}

// Removes a deleted log's folder with everything in it. A writer that looked
// its path up before the folder went aside may still make or rename its file
// there (the kernel finds the folder first, then changes the name in it)
// while the removal runs: the removal then finds the folder not empty, or a
// name it listed gone, and goes again. Such a writer changes a name there
// once or twice at most (its later paths lead nowhere), so a few rounds end
// it; a lasting failure is logged.
void RemoveDeletedFolder(const std::string& folder) {
  constexpr int kRounds = 5;
  std::error_code error;
  for (int round = 0; round < kRounds; ++round) {
    error.clear();
    std::filesystem::remove_all(folder, error);
    if (!error) break;
  }
  if (error) {
    MXP_LOG_ERROR("LogfileHelper::DeleteLog(): %s could not be removed whole (%s)\n", folder.c_str(),
                  error.message().c_str());
  }
}

// True for a deleted log's folder that a process which no longer runs left
// behind (it was killed while it removed the files): ".deleted-<log
// id>-<pid>-<n>".
bool IsLeftoverOfDeletion(const std::string& name) {
  const size_t prefix = std::char_traits<char>::length(kDeletedPrefix);
  if (name.compare(0, prefix, kDeletedPrefix) != 0) return false;
  const size_t pidStart = name.find('-', prefix);
  if (pidStart == std::string::npos) return false;
  long pid = 0;
  const char* end = name.data() + name.size();
  const std::from_chars_result parsed = std::from_chars(name.data() + pidStart + 1, end, pid);
  if (parsed.ec != std::errc() || pid <= 0 || pid == static_cast<long>(::getpid())) return false;
  // A process that still runs (or one this process may not signal) may be
  // removing it.
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}
}  // namespace

std::wstring LogfileHelper::GetLogsFolder() { return ModulePaths::GetInstance()->GetDataFolder() + L"logs"; }

std::wstring LogfileHelper::GetLogFolder(int32_t logId) {
  return GetLogsFolder() + L"\\" + ToWString(static_cast<uint32_t>(logId));
}

LogFileHandle LogfileHelper::CreateLogFile(const std::wstring& folder) {
  const std::string path = plat::ToNativePath(folder + L"\\" + kLogFileName);
  // The file is made under a name of its own and locked before it appears
  // as log.dat: a deletion of the folder in between (deleting all logs) must
  // not take a track from its logger, and finds a log.dat only once it is
  // locked. The temporary keeps the folder from being removed meanwhile.
  static std::atomic<uint32_t> counter{0};
  const std::string temporary = path + kNewLogInfix + std::to_string(::getpid()) + "-" +
                                std::to_string(counter.fetch_add(1));
  int fd;
  int error = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(FolderChangeLock());
    fd = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
      error = errno;
    } else {
      if (!LockFile(fd, LOCK_EX)) error = errno;
      if (auto hook = g_createHook.load(); error == 0 && hook != nullptr) hook(folder);
      if (error == 0 && !Publish(temporary, path)) error = errno;
      ::unlink(temporary.c_str());
    }
  }
  if (error != 0) {
    if (fd >= 0) ::close(fd);
    errno = error;
    return kInvalidLogFile;
  }
  // The new names reach the disk: the file in its folder, the folder in
  // the logs folder.
  const std::string nativeFolder = plat::ToNativePath(folder);
  plat::SyncFolder(nativeFolder);
  plat::SyncFolderOf(nativeFolder);
  return fd;
}

void LogfileHelper::SetCreateHookForTesting(void (*hook)(const std::wstring& folder)) { g_createHook = hook; }

void LogfileHelper::SetDeleteHookForTesting(void (*hook)(int32_t logId)) { g_deleteHook = hook; }

bool LogfileHelper::CloseLogFile(LogFileHandle file) {
  if (file < 0) return false;
  bool ok = ::fsync(file) == 0;
  if (::close(file) != 0) ok = false;
  if (!ok) MXP_LOG_ERROR("LogfileHelper::CloseLogFile(): the log file could not be synced and closed\n");
  return ok;
}

HRESULT LogfileHelper::WriteHeader(LogFileHandle file) {
  if (file < 0) return E_HANDLE;
  uint8_t header[LogfileEntry::kHeaderSize];
  LogfileEntry::EncodeHeader(header);
  if (!WriteAll(file, header, sizeof header) || ::fdatasync(file) != 0) return E_FAIL;
  return S_OK;
}

HRESULT LogfileHelper::WriteEntry(LogFileHandle file, double latitude, double longitude, double distance,
                                  uint32_t time) {
  if (file < 0) return E_HANDLE;
  uint8_t entry[LogfileEntry::kSize];
  LogfileEntry::Encode(latitude, longitude, distance, time, entry);
  const off_t before = ::lseek(file, 0, SEEK_CUR);
  if (before < 0) return E_FAIL;
  if (!WriteAll(file, entry, sizeof entry)) {
    // Keep whole entries only: a torn entry would shift every later one.
    if (::ftruncate(file, before) != 0 || ::lseek(file, before, SEEK_SET) < 0) {
      MXP_LOG_ERROR("LogfileHelper::WriteEntry(): a partial entry could not be removed\n");
    }
    return E_FAIL;
  }
  if (::fdatasync(file) != 0) return E_FAIL;
  return S_OK;
}

HRESULT LogfileHelper::ReadEntry(LogFileHandle file, GPSWaypoint& waypoint) {
  if (file < 0) return E_HANDLE;
  uint8_t entry[LogfileEntry::kSize];
  if (!ReadAll(file, entry, sizeof entry)) return E_FAIL;
  if (!LogfileEntry::Decode(entry, &waypoint)) {
    MXP_LOG_ERROR("LogfileHelper::ReadEntry() Checksum mismatch. This entry is not valid.\n");
    return S_FALSE;
  }
  return S_OK;
}

HRESULT LogfileHelper::GetRouteWaypoints(int32_t logId, std::vector<GPSWaypoint>& waypoints, uint32_t maxCount) {
  // One point cannot hold both ends of a thinned route.
  if (maxCount < 2) return E_INVALIDARG;
  const std::wstring devicePath = GetLogFolder(logId) + L"\\" + kLogFileName;
  const int fd = OpenLogToRead(plat::ToNativePath(devicePath));
  if (fd < 0) {
    MXP_LOG_ERROR("LogfileHelper::GetRouteWaypoints(): Could not open log file (%ls). Aborting!\n",
                  devicePath.c_str());
    return E_HANDLE;
  }
  struct stat st{};
  if (::fstat(fd, &st) != 0 || st.st_size < static_cast<off_t>(LogfileEntry::kHeaderSize)) {
    MXP_LOG_ERROR("LogfileHelper::GetRouteWaypoints(): Could not get file size for log file. Aborting!\n");
    ::close(fd);
    return E_FAIL;
  }
  uint8_t header[LogfileEntry::kHeaderSize];
  if (!ReadAll(fd, header, sizeof header)) {
    MXP_LOG_ERROR("LogfileHelper::GetRouteWaypoints(): Could not extract version of log file. Aborting!\n");
    ::close(fd);
    return E_FAIL;
  }
  if (!LogfileEntry::IsHeader(header)) {
    MXP_LOG_ERROR("LogfileHelper::GetRouteWaypoints(): Unrecognized version. Aborting!\n");
    ::close(fd);
    return E_FAIL;
  }
  const HRESULT hr = GetRouteWaypointsV1(fd, static_cast<int64_t>(st.st_size), waypoints, maxCount);
  ::close(fd);
  return hr;
}

HRESULT LogfileHelper::GetEndpoints(int32_t logId, std::vector<GPSWaypoint>& waypoints) {
  return GetRouteWaypoints(logId, waypoints, 2);
}

bool LogfileHelper::HasLogData(int32_t logId) {
  const int fd = OpenLogExclusive(NativeFile(logId, kLogFileName), O_RDONLY, LOCK_SH);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool LogfileHelper::IsBeingRecorded(int32_t logId) {
  if (HasLogData(logId)) return false;
  const int fd = plat::OpenRegularFile(NativeFile(logId, kLogFileName), O_RDONLY);
  if (fd < 0) return false;  // no track at all, nothing is recording it
  const bool recorded = !LockUnlessRecorded(fd);
  ::close(fd);
  return recorded;
}

HRESULT LogfileHelper::HasMap(int32_t logId, std::wstring& path, bool& exists) {
  path = GetLogFolder(logId) + L"\\" + kMapFileName;
  struct stat st{};
  exists = ::stat(plat::ToNativePath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
  return S_OK;
}

bool LogfileHelper::DeleteMap(int32_t logId) {
  const std::string path = NativeFile(logId, kMapFileName);
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return true;
  MXP_LOG_ERROR("LogfileHelper::DeleteMap(): map.png of log %d could not be removed (%d)\n", logId, errno);
  return false;
}

void LogfileHelper::ReadName(int32_t logId, std::wstring& name) {
  std::vector<std::wstring> lines;
  if (!ReadLines(NativeFile(logId, kNameFileName), lines)) {
    FormatLogTime(logId, name);
    return;
  }
  // Read as WriteName writes it: trimmed. A first line that holds no text
  // (blanks, tabs, a NUL first, nothing) names the log as a missing file does.
  const std::wstring line = lines.empty() ? std::wstring() : Trimmed(lines[0]);
  if (line.empty()) {
    FormatLogTime(logId, name);
    return;
  }
  name = line;
}

// A file of a log that was deleted (its folder is gone) is not written, as
// it would bring the log back; any other failure is an error.
static void LogWriteFailure(const char* function, const char* file, int32_t logId) {
  const int error = errno;
  if (error == ENOENT) {
    MXP_LOG_INFO("LogfileHelper::%s(): log %d has no folder (deleted); %s is not written\n", function, logId, file);
  } else {
    MXP_LOG_ERROR("LogfileHelper::%s(): %s of log %d could not be written (%d)\n", function, file, logId, error);
  }
}

// name.txt holds one line: line breaks and other control characters inside
// a name would cut it short when read back, so each run of them becomes one
// blank.
static std::wstring OneLine(const std::wstring& text) {
  std::wstring line;
  bool broken = false;
  for (wchar_t c : text) {
    if (std::iswcntrl(static_cast<wint_t>(c))) {
      broken = true;
      continue;
    }
    if (broken) line.push_back(L' ');
    broken = false;
    line.push_back(c);
  }
  return line;
}

void LogfileHelper::WriteName(int32_t logId, const std::wstring& name) {
  const std::wstring trimmed = Trimmed(OneLine(name));
  if (trimmed.empty()) return;
  const std::string text = plat::EncodeTextFile(trimmed + L"\n");
  if (!plat::WriteFileAtomically(NativeFile(logId, kNameFileName), text.data(), text.size())) {
    LogWriteFailure("WriteName", "name.txt", logId);
    return;
  }
  DriveLogObserverRegistry::Notify(logId, kDriveLogNameWritten);
}

HRESULT LogfileHelper::ReadAddresses(int32_t logId, std::wstring& departure, std::wstring& destination) {
  departure.clear();
  destination.clear();
  std::vector<std::wstring> lines;
  if (!ReadLines(NativeFile(logId, kAddressesFileName), lines) || lines.empty()) return E_FAIL;
  // A first line that holds no text (a NUL first) is an empty one: a
  // destination without a departure is no address.
  departure = lines[0];
  if (departure.empty()) return E_FAIL;
  if (lines.size() > 1) destination = lines[1];
  return S_OK;
}

bool LogfileHelper::WriteAddresses(int32_t logId, const std::wstring& departure, const std::wstring& destination) {
  if (departure.empty()) return false;
  const std::string text = plat::EncodeTextFile(departure + L"\n" + (destination.empty() ? L"" : destination + L"\n"));
  if (!plat::WriteFileAtomically(NativeFile(logId, kAddressesFileName), text.data(), text.size())) {
    LogWriteFailure("WriteAddresses", "addresses.txt", logId);
    return false;
  }
  DriveLogObserverRegistry::Notify(logId, destination.empty() ? kDriveLogDepartureWritten : kDriveLogAddressesWritten);
  return true;
}

void LogfileHelper::DeleteLog(int32_t logId) {
  // The folder goes aside in one rename, under a name the list never reads,
  // and its files are removed there: a crash leaves the whole log or none,
  // and a name, an address or a map written meanwhile either goes with the
  // others or fails (its folder is gone), so a deleted log stays deleted.
  const std::string logs = plat::ToNativePath(GetLogsFolder());
  const std::string folder = logs + "/" + std::to_string(static_cast<uint32_t>(logId));
  std::string aside;
  {
    std::lock_guard<std::recursive_mutex> lock(FolderChangeLock());
    struct stat st{};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
    // A log that a logger records or makes keeps all its files: its name
    // and addresses belong to the track that goes on. Its log.dat stays
    // locked until the folder is aside, so that no logger can take it
    // meanwhile.
    bool recorded = false;
    const int held = HoldUnrecordedLog(folder + "/" + plat::WideToUtf8(kLogFileName), &recorded);
    if (recorded || HasLogBeingMade(folder)) {
      if (held >= 0) ::close(held);
      MXP_LOG_ERROR("LogfileHelper::DeleteLog(): log %d is being recorded; it is kept\n", logId);
      return;
    }
    static std::atomic<uint32_t> counter{0};
    aside = logs + "/" + kDeletedPrefix + std::to_string(static_cast<uint32_t>(logId)) + "-" +
            std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
    const bool moved = ::rename(folder.c_str(), aside.c_str()) == 0;
    const int error = errno;
    if (held >= 0) ::close(held);
    if (!moved) {
      if (error != ENOENT) {
        MXP_LOG_ERROR("LogfileHelper::DeleteLog(): log %d could not be deleted (%d)\n", logId, error);
      }
      return;
    }
  }
  // Deleted for good, also when the power goes now.
  plat::SyncFolder(logs);
  if (auto hook = g_deleteHook.load(); hook != nullptr) hook(logId);
  RemoveDeletedFolder(aside);
}

HRESULT LogfileHelper::GetLogList(std::vector<DriveLogInfo>& list, bool timeOnly) {
  list.clear();
  const std::string folder = plat::ToNativePath(GetLogsFolder());
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return S_OK;
  std::vector<std::string> names;
  // Deleted logs whose removal a crash cut short: finished now.
  std::vector<std::string> leftovers;
  while (struct dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (name.compare(0, std::char_traits<char>::length(kDeletedPrefix), kDeletedPrefix) == 0) {
      if (IsLeftoverOfDeletion(name)) leftovers.push_back(folder + "/" + name);
      continue;
    }
    bool isFolder = entry->d_type == DT_DIR;
    if (entry->d_type == DT_UNKNOWN) {
      struct stat st{};
      isFolder = ::stat((folder + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    if (isFolder) names.push_back(name);
  }
  ::closedir(dir);
  for (const std::string& leftover : leftovers) RemoveDeletedFolder(leftover);
  for (const std::string& name : names) {
    DriveLogInfo info;
    if (!ParseLogFolderName(name, &info.logId)) {
      MXP_LOG_ERROR("Found a folder that is not a timestamp. Skipping.\n");
      continue;
    }
    if (timeOnly) {
      FormatLogTime(info.logId, info.name);
    } else {
      ReadName(info.logId, info.name);
      std::wstring destination;
      ReadAddresses(info.logId, info.departure, destination);
    }
    list.push_back(std::move(info));
  }
  std::stable_sort(list.begin(), list.end(),
                   [](const DriveLogInfo& a, const DriveLogInfo& b) { return a.logId > b.logId; });
  return S_OK;
}

void LogfileHelper::FormatLogTime(int32_t logId, std::wstring& text) {
  const plat::LocalTime local = plat::Clock::Get().ToLocal(static_cast<int64_t>(logId) * 1000);
  const int hour12 = local.hour % 12 == 0 ? 12 : local.hour % 12;
  wchar_t buffer[64];
  std::swprintf(buffer, sizeof buffer / sizeof buffer[0], L"%d/%d/%d_%d:%02d%ls", local.month, local.day,
                local.year, hour12, local.minute, local.hour < 12 ? L"AM" : L"PM");
  text.clear();
  for (const wchar_t* p = buffer; *p != L'\0'; ++p) {
    if (!std::iswspace(static_cast<wint_t>(*p))) text.push_back(*p);
  }
}
