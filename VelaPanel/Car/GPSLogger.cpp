/*
 * Keeps one track log for the derived loggers: it creates the folder and file, appends entries,
 * closes or deletes the log, and queues the address lookups for its ends. File handle, log id,
 * state and listener are shared between threads under m_lock, while file work, lookups and
 * listener calls run on copies taken under that lock. CreateLog has to succeed before entries can
 * be written, and the log id it sets stays valid until CloseLog or DeleteLog clears it. The
 * address lookup is process-wide and has a lock of its own.
 */
#include "VelaPanel/Car/GPSLogger.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "Platform/Core/Clock.h"
#include "Platform/Core/Paths.h"
#include "Source/Runtime/MxpLog.h"

namespace {
// The installed lookup; held while it is used, so that once it has been
// replaced nobody uses the old one any more.
std::recursive_mutex g_addressLookupLock;
IAddressLookup* g_addressLookup = nullptr;
// Folder names tried for a new log: the Unix time and up to four seconds on.
constexpr int kCreateTries = 5;
}  // namespace

GPSLogger::GPSLogger(IGPSLoggerStateListener* listener) : m_listener(listener) {}

GPSLogger::~GPSLogger() {
  if (m_file != kInvalidLogFile) LogfileHelper::CloseLogFile(m_file);
}

// Waits for the lock that both Fetch methods hold during their whole use of the lookup. The mutex
// is recursive, so a thread already inside a lookup call can come here without deadlocking on
// itself.
void GPSLogger::SetAddressLookup(IAddressLookup* lookup) {
  std::lock_guard<std::recursive_mutex> lock(g_addressLookupLock);
  g_addressLookup = lookup;
}

GPSLoggerState GPSLogger::GetState() {
  plat::Lock lock(m_lock);
  return m_state;
}

// Old state, new state and listener are taken in one locked step, so the pair reported is a change
// that really took place. Setting the current state again reports nothing.
void GPSLogger::SetState(GPSLoggerState state) {
  GPSLoggerState old;
  IGPSLoggerStateListener* listener;
  {
    plat::Lock lock(m_lock);
    if (state == m_state) return;
    old = m_state;
    m_state = state;
    listener = m_listener;
  }
  if (listener != nullptr) listener->LoggerStateChanged(state, old);
}

void GPSLogger::SetListener(IGPSLoggerStateListener* listener) {
  plat::Lock lock(m_lock);
  m_listener = listener;
}

HRESULT GPSLogger::GetLogId(int32_t& logId) {
  plat::Lock lock(m_lock);
  // Outside a track the id is no use to a caller, so logId is left untouched.
  if (m_state == kLoggerIdle || m_state == kLoggerStopped) return E_FAIL;
  logId = m_logId;
  return S_OK;
}

bool GPSLogger::MakeLogsFolder(int* error) {
  const std::string folder = plat::ToNativePath(LogfileHelper::GetLogsFolder());
  // Creating first and examining the error afterwards leaves no gap between a check and the
  // creation. EEXIST counts as success only if the existing entry is a directory; a plain file of
  // that name is reported as ENOTDIR.
  if (::mkdir(folder.c_str(), 0755) == 0) return true;
  *error = errno;
  struct stat st{};
  if (*error == EEXIST && ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
  if (*error == EEXIST) *error = ENOTDIR;
  return false;
}

bool GPSLogger::EnsureLogsFolder() {
  int error = 0;
  if (MakeLogsFolder(&error)) return true;
  MXP_LOG_ERROR("GPSLogger::EnsureLogsFolder(): the logs folder could not be created (%d)\n", error);
  return false;
}

// The cause is the pair of step and error code. If mkdir fails with ENOSPC at three fixes in a
// row, the first call returns true and the next two false; a different code at the fourth returns
// true again.
bool GPSLogger::NoteCreateFailure(CreateStep step, int error) {
  plat::Lock lock(m_lock);
  m_failureRepeated = step == m_failedStep && error == m_failedError;
  m_failedStep = step;
  m_failedError = error;
  return !m_failureRepeated;
}

bool GPSLogger::CreateFailureRepeated() {
  plat::Lock lock(m_lock);
  return m_failureRepeated;
}

bool GPSLogger::CreateLog() {
  // The logs folder made at the start may have gone since.
  int error = 0;
  if (!MakeLogsFolder(&error)) {
    if (NoteCreateFailure(CreateStep::LogsFolder, error)) {
      MXP_LOG_ERROR("GPSLogger::CreateLog(): the logs folder could not be created (%d)\n", error);
    }
    return false;
  }
  int32_t logId = static_cast<int32_t>(plat::Clock::Get().UnixTime());
  LogFileHandle file = kInvalidLogFile;
  // With Unix time 1000 and folders 1000 and 1001 taken, the log becomes 1002. A break skips the
  // increment, so logId still names the folder just made when the loop ends.
  for (int i = 0; i < kCreateTries; ++i, ++logId) {
    const std::wstring folder = LogfileHelper::GetLogFolder(logId);
    const std::string native = plat::ToNativePath(folder);
    struct stat st{};
    // Any existing entry of that name means the id is taken. error is not set here, so if all five
    // are taken the log line shows the code left by an earlier step.
    if (::stat(native.c_str(), &st) == 0) continue;
    if (::mkdir(native.c_str(), 0755) != 0) {
      error = errno;
      continue;
    }
    file = LogfileHelper::CreateLogFile(folder);
    if (file != kInvalidLogFile) break;
    // Saved at once, because the rmdir that follows may overwrite errno.
    error = errno;
    ::rmdir(native.c_str());
    // The new folder was removed under it (all logs deleted at that
    // moment): another folder is tried.
    if (error != ENOENT) {
      if (NoteCreateFailure(CreateStep::LogFile, error)) {
        MXP_LOG_ERROR("GPSLogger::CreateLog(): the log file of log %d could not be created (%d)\n", logId, error);
      }
      return false;
    }
    MXP_LOG_WARNING("GPSLogger::CreateLog(): the folder of log %d went while it was made; trying again\n", logId);
  }
  if (file == kInvalidLogFile) {
    if (NoteCreateFailure(CreateStep::LogFolder, error)) {
      MXP_LOG_ERROR("GPSLogger::CreateLog(): no free log folder (%d)\n", error);
    }
    return false;
  }
  if (FAILED(LogfileHelper::WriteHeader(file))) {
    // No error code is at hand for the header, so 0 is noted and repeated header failures count as
    // one cause.
    if (NoteCreateFailure(CreateStep::Header, 0)) {
      MXP_LOG_ERROR("GPSLogger::CreateLog(): the header of log %d could not be written\n", logId);
    }
    // The members are not set yet, so the local handle and id are cleaned up here; the file is
    // closed before its folder is deleted.
    LogfileHelper::CloseLogFile(file);
    LogfileHelper::DeleteLog(logId);
    return false;
  }
  // Handle and id are published together only once the header is written, so other methods never
  // see a half-made log.
  plat::Lock lock(m_lock);
  m_file = file;
  m_logId = logId;
  m_failedStep = CreateStep::None;
  m_failedError = 0;
  m_failureRepeated = false;
  return true;
}

bool GPSLogger::HasOpenLog() {
  plat::Lock lock(m_lock);
  return m_file != kInvalidLogFile;
}

bool GPSLogger::WriteEntry(double latitude, double longitude, double distance, uint32_t time) {
  LogFileHandle file;
  {
    plat::Lock lock(m_lock);
    file = m_file;
  }
  // Written outside the lock, so that slow storage does not hold up callers asking for state or
  // statistics.
  const HRESULT hr = LogfileHelper::WriteEntry(file, latitude, longitude, distance, time);
  if (FAILED(hr)) MXP_LOG_ERROR("GPSLogger::WriteEntry(): the entry could not be written (0x%X)\n", static_cast<uint32_t>(hr));
  return SUCCEEDED(hr);
}

bool GPSLogger::FlushPending(std::vector<GPSWaypoint> pending) {
  if (!HasOpenLog()) return false;
  for (const GPSWaypoint& waypoint : pending) {
    // Entries written before the failure stay in the file.
    if (!WriteEntry(waypoint.latitude, waypoint.longitude, waypoint.distance, waypoint.time)) return false;
  }
  return true;
}

// The handle is taken out of the member under the lock, so HasOpenLog answers false before the
// file is closed. The id must last longer: FetchEndAddress reads m_logId, which is therefore
// cleared last.
void GPSLogger::CloseLog(bool fetchEndAddress) {
  LogFileHandle file;
  {
    plat::Lock lock(m_lock);
    file = m_file;
    m_file = kInvalidLogFile;
  }
  if (file != kInvalidLogFile) {
    LogfileHelper::CloseLogFile(file);
    if (fetchEndAddress) FetchEndAddress();
  }
  plat::Lock lock(m_lock);
  m_logId = 0;
}

void GPSLogger::DeleteLog() {
  LogFileHandle file;
  int32_t logId;
  {
    plat::Lock lock(m_lock);
    file = m_file;
    logId = m_logId;
    m_file = kInvalidLogFile;
    m_logId = 0;
  }
  if (file != kInvalidLogFile) LogfileHelper::CloseLogFile(file);
  // The id was copied before being cleared; 0 means that no log was made and there is no folder to
  // delete.
  if (logId != 0) LogfileHelper::DeleteLog(logId);
}

void GPSLogger::FetchStartAddress(double latitude, double longitude) {
  int32_t logId;
  {
    plat::Lock lock(m_lock);
    logId = m_logId;
  }
  // Taken after m_lock has been released, so the two locks are not nested here. It stays held
  // through the queueing call, which keeps SetAddressLookup from returning while this lookup is in
  // use.
  std::lock_guard<std::recursive_mutex> lookupLock(g_addressLookupLock);
  IAddressLookup* lookup = g_addressLookup;
  if (logId < 1 || lookup == nullptr || lookup->IsRoaming()) return;
  if (!lookup->QueueDepartureLookup(logId, latitude, longitude)) {
    MXP_LOG_ERROR("GPSLogger::FetchStartAddress(): the lookup for log %d was not queued\n", logId);
  }
}

void GPSLogger::FetchEndAddress() {
  int32_t logId;
  {
    plat::Lock lock(m_lock);
    logId = m_logId;
  }
  std::lock_guard<std::recursive_mutex> lookupLock(g_addressLookupLock);
  IAddressLookup* lookup = g_addressLookup;
  if (logId < 1 || lookup == nullptr || lookup->IsRoaming()) return;
  if (!lookup->QueueEndpointsLookup(logId)) {
    MXP_LOG_ERROR("GPSLogger::FetchEndAddress(): the lookup for log %d was not queued\n", logId);
  }
}
