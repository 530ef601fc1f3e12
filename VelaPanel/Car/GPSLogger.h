// Base of the track loggers: the open log file, the log id, the state and
// the state listener. The log file is created, written, closed and deleted
// on the GPS thread (from updates) or on the caller's thread (Stop, after
// the logger has left the GPS listener set). The logger's lock guards the
// state, the log id and the statistics; the listener is called outside it.
#pragma once

#include <cstdint>
#include <vector>

#include "Platform/Core/Result.h"
#include "Platform/Core/Sync.h"
#include "VelaPanel/Car/GPSLoggerState.h"
#include "VelaPanel/Car/GPSWaypoint.h"
#include "VelaPanel/Car/IAddressLookup.h"
#include "VelaPanel/Car/IGPSLoggerStateListener.h"
#include "VelaPanel/Car/LogfileHelper.h"

class GPSLogger {
 public:
  // km to miles.
  static constexpr double kMilesPerKm = 0.621371192;

  explicit GPSLogger(IGPSLoggerStateListener* listener);
  GPSLogger(const GPSLogger&) = delete;
  GPSLogger& operator=(const GPSLogger&) = delete;

  // Statistics of the current track, in miles when the GPS object's
  // DistanceUnits is non-zero.
  virtual float GetAverageSpeed() = 0;
  virtual double GetDistance() = 0;
  virtual uint32_t GetElapsedSeconds() = 0;
  // Closes a log that is still open.
  virtual ~GPSLogger();

  GPSLoggerState GetState();
  void SetListener(IGPSLoggerStateListener* listener);
  // E_FAIL in states 0 and 1; else the log id.
  HRESULT GetLogId(int32_t& logId);

  // The address lookup the loggers queue their lookups with (not owned;
  // null: none). Process-wide; the application installs one at start-up.
  // Returns once no logger uses the lookup it replaces, which may then be
  // deleted.
  static void SetAddressLookup(IAddressLookup* lookup);

 protected:
  // Stores the state and, when it changed, tells the listener (outside the
  // lock).
  void SetState(GPSLoggerState state);
  // Creates the logs folder; true when created or already there.
  bool EnsureLogsFolder();
  // Creates the log's folder (named by the Unix time now, raised by up to 4
  // on a collision) and log.dat with its header. A failure is logged unless
  // it has the cause of the failure before it, so that a logger trying at
  // every fix logs a lasting cause once; a log made forgets the cause.
  bool CreateLog();
  // True when the last CreateLog failed for the cause of the failure before
  // it (and logged nothing).
  bool CreateFailureRepeated();
  bool WriteEntry(double latitude, double longitude, double distance, uint32_t time);
  // Writes the waypoints in order, stopping at the first failure; false at
  // once without an open log.
  bool FlushPending(std::vector<GPSWaypoint> pending);
  // Closes an open log and then, when asked and not roaming, queues the
  // lookup of both ends; the log id is cleared in every case.
  void CloseLog(bool fetchEndAddress);
  // Closes the log and deletes its folder.
  void DeleteLog();
  void FetchStartAddress(double latitude, double longitude);
  void FetchEndAddress();
  bool HasOpenLog();

  plat::CriticalSection m_lock;

 private:
  // Where making a log failed.
  enum class CreateStep { None, LogsFolder, LogFolder, LogFile, Header };
  // Makes the logs folder; false with the system's error code.
  static bool MakeLogsFolder(int* error);
  // Notes a failure of CreateLog: true when its cause differs from the last
  // one's (it is to be logged).
  bool NoteCreateFailure(CreateStep step, int error);

  LogFileHandle m_file = kInvalidLogFile;
  int32_t m_logId = 0;
  GPSLoggerState m_state = kLoggerIdle;
  IGPSLoggerStateListener* m_listener;
  // The cause of the last failed CreateLog since a log was made.
  CreateStep m_failedStep = CreateStep::None;
  int m_failedError = 0;
  bool m_failureRepeated = false;
};
