// The drive-log folders: logs\<log id>\ under the data folder, each holding
// log.dat (the track, see LogfileEntry), name.txt (the user's name for the
// track), addresses.txt (departure, optional destination) and map.png.
//
// A logger holds log.dat open with an exclusive lock for the whole
// recording; readers also take it exclusively without waiting, so a log
// being recorded cannot be read (HasLogData is false). Every entry is
// written whole and synced to the disk before the next one, so a pulled
// cable loses at most the entry being written; a torn tail is cut off when
// the log is next read. name.txt and addresses.txt are replaced atomically,
// written as UTF-8, and read as UTF-8 (or 8-bit text) or as UTF-16 after its
// byte-order mark, as other editors may have saved them.
//
// A deletion renames the folder aside in one step before it removes the
// files: a crash leaves the whole log or none, and a writer of name.txt,
// addresses.txt or map.png either finishes first (its file goes with the
// rest) or finds no folder, so a deleted log never comes back. Making
// log.dat and putting a folder aside take turns under one lock, so a
// deletion never takes the log a logger has just made.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Platform/Core/Result.h"
#include "VelaPanel/Car/DriveLogInfo.h"
#include "VelaPanel/Car/GPSWaypoint.h"

// An open log.dat (a file descriptor holding the file's lock).
using LogFileHandle = int;
constexpr LogFileHandle kInvalidLogFile = -1;

class LogfileHelper {
 public:
  LogfileHelper() = delete;

  // The folder of all logs and of one log, device form, no trailing
  // backslash.
  static std::wstring GetLogsFolder();
  static std::wstring GetLogFolder(int32_t logId);

  // Creates log.dat in the folder (it must not exist), locked for writing
  // before it appears under its name, and syncs the folder and its parent;
  // kInvalidLogFile on failure, with errno (ENOENT when the folder is gone).
  static LogFileHandle CreateLogFile(const std::wstring& folder);
  // Tests: called inside CreateLogFile once the new file is locked, before
  // it appears as log.dat (null: none).
  static void SetCreateHookForTesting(void (*hook)(const std::wstring& folder));
  // Syncs and closes; false when either failed.
  static bool CloseLogFile(LogFileHandle file);

  // E_HANDLE for an invalid handle, E_FAIL when the write fails.
  static HRESULT WriteHeader(LogFileHandle file);
  // Appends one whole entry and syncs it. A failed write leaves the file as
  // it was (whole entries only). E_HANDLE, or E_FAIL on failure.
  static HRESULT WriteEntry(LogFileHandle file, double latitude, double longitude, double distance, uint32_t time);
  // S_OK for a good entry, S_FALSE (1) for bad check words (logged), E_FAIL
  // when the read fails or ends early, E_HANDLE for an invalid handle.
  static HRESULT ReadEntry(LogFileHandle file, GPSWaypoint& waypoint);

  // The log's good entries, at most `maxCount`: all of them when they fit,
  // else maxCount - 1 spread evenly from the first plus the last good one
  // (a bad entry at a spread position gives way to the next good one, so the
  // route starts at the first good entry). Bad entries are left out. A
  // partial entry at the end is cut off the file.
  // E_HANDLE when log.dat cannot be opened (also while it is recorded),
  // E_FAIL when it is not a readable log, E_INVALIDARG for a maxCount below
  // 2.
  static HRESULT GetRouteWaypoints(int32_t logId, std::vector<GPSWaypoint>& waypoints, uint32_t maxCount);
  // The first and the last good entry (one when only one is good).
  static HRESULT GetEndpoints(int32_t logId, std::vector<GPSWaypoint>& waypoints);
  // True when log.dat can be opened (false while a logger records it).
  static bool HasLogData(int32_t logId);
  // True while a logger records log.dat; false for a closed log, and for a
  // folder without log.dat, which no logger will ever close.
  static bool IsBeingRecorded(int32_t logId);
  // S_OK always: the path of map.png and whether it exists.
  static HRESULT HasMap(int32_t logId, std::wstring& path, bool& exists);
  // Removes map.png (one that cannot be shown); false when it stays.
  static bool DeleteMap(int32_t logId);

  // The first line of name.txt when it is not empty; an empty first line
  // leaves `name` as it is; without the file, the log's local time.
  static void ReadName(int32_t logId, std::wstring& name);
  // Stores the name trimmed of white space (an empty result writes nothing)
  // and tells the observers (code 2).
  static void WriteName(int32_t logId, const std::wstring& name);
  // S_OK with the departure (and the destination when there is a second
  // line) when addresses.txt has a non-empty first line; else E_FAIL. Both
  // outputs are emptied first.
  static HRESULT ReadAddresses(int32_t logId, std::wstring& departure, std::wstring& destination);
  // Stores the departure and, when not empty, the destination and tells the
  // observers (code 5 for both, 4 for the departure only). False for an
  // empty departure or a failed write (the old file then stays).
  static bool WriteAddresses(int32_t logId, const std::wstring& departure, const std::wstring& destination);

  // Deletes the log: its folder is renamed aside (".deleted-..." in the
  // logs folder, never listed) and then removed with every file in it. A
  // crash leaves the whole log or none, and a file written at the same time
  // goes with the others or fails. A log being recorded or made keeps every
  // file. Failures are logged.
  static void DeleteLog(int32_t logId);
  // Tests: called inside DeleteLog once the folder is aside, before its
  // files are removed (null: none).
  static void SetDeleteHookForTesting(void (*hook)(int32_t logId));
  // Every folder under logs named by a log id, newest first, with its name
  // and departure (timeOnly: the local time and no departure). Deleted
  // logs that a killed process left aside are removed. Returns 0.
  static HRESULT GetLogList(std::vector<DriveLogInfo>& list, bool timeOnly);
  // The log id as local short date and time without seconds, white space
  // removed: "11/14/2023_10:13PM".
  static void FormatLogTime(int32_t logId, std::wstring& text);
};
