// The phone of the simulated device. Its call log lives in a text file
// (Platform/Phone/CallLogFile.h), by default "Phone/CallLog.txt" under the
// device root, listed newest first and rewritten atomically after every
// call. The file is read again whenever it changed on disk (its identity,
// size or modification time) before the log is read or written, so lines
// another program or a hand edit added while the phone runs are kept.
// Calls placed through MakeCall are recorded; the host and tests
// inject incoming and missed calls, answer and end calls, switch roaming,
// and read back what the panel dialled.
//
// The phone state reaches the panel as the platform publishes it: the
// "Status" word (calling, incoming, talking and roaming bits) under
// HKEY_LOCAL_MACHINE and the missed call count under HKEY_CURRENT_USER
// (Platform/Phone/PhoneService.h). When a call is answered the talking bit
// is set before the calling or incoming bit clears, and a finished call is
// in the log before its bits clear, so watchers of each bit see a whole call.
//
// What the phone's own call screen would show is there for the host to
// show in its place: the call going on, and how the last call ended or
// that placing one failed (GetCallScreen), with a listener told of every
// change.
//
// Simulated calls move on by themselves when Poll runs (the host calls it
// from its loop; tests after moving the fake clock): a placed call is
// answered after the answer time and ends after the talk time, and an
// incoming call that rings for the ring time is missed. A time of 0 waits
// to be told.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/Phone/CallLogFile.h"
#include "Platform/Phone/PhoneService.h"

namespace plat {

class SimulatedPhone : public PhoneService {
 public:
  enum class CallState { Idle, Dialling, Ringing, Talking };

  static constexpr int kMaxOpenLogs = 256;

  SimulatedPhone();
  ~SimulatedPhone() override;
  SimulatedPhone(const SimulatedPhone&) = delete;
  SimulatedPhone& operator=(const SimulatedPhone&) = delete;

  // The process's own simulator: in force unless a test installed another.
  // Call bits left in the registry by an earlier run are cleared when it is
  // made.
  static SimulatedPhone& Instance();

  uint32_t OpenCallLog(CallLogHandle* handle) override;
  uint32_t ReadCallLogRecord(CallLogHandle handle, CallLogRecord* record) override;
  uint32_t CloseCallLog(CallLogHandle handle) override;
  uint32_t SeekCallLog(CallLogHandle handle, uint32_t seekKind, uint32_t index, uint32_t* reached) override;
  // Fails with kErrorInvalidParameter for an empty number and kErrorBusy
  // while another call is active.
  uint32_t MakeCall(const std::wstring& number) override;

  // Control: the call log.
  // Reads the log from this Linux path now; an empty path keeps the log in
  // memory only. A file that exists but cannot be read is never replaced.
  void SetCallLogFile(const std::string& path);
  // The file in use (after the first use of the log without SetCallLogFile,
  // the default one); empty when the log is kept in memory.
  std::string CallLogFilePath();
  // Adds a call to the log (by its start time) and writes the file.
  void AddCallRecord(const CallLogRecord& record);
  std::vector<CallLogRecord> CallLogRecords();

  // Control: calls. Each returns false when the call is not in a state for it.
  void SetCallTimings(uint32_t answerMs, uint32_t talkMs, uint32_t ringMs);
  // An incoming call rings; without a name, the name of the contact with
  // that number is logged.
  bool InjectIncomingCall(const std::wstring& number, const std::wstring& name);
  // A call rings and is missed at once.
  bool InjectMissedCall(const std::wstring& number, const std::wstring& name);
  // The ringing call, or the call being placed, is answered.
  bool AnswerCall();
  // The active call ends; a ringing call ends missed.
  bool EndCall();
  // The ringing call is missed: logged, and the missed call count rises.
  bool MissCall();
  // The user has seen the missed calls: the count goes back to 0.
  void ClearMissedCallCount();
  void SetRoaming(bool roaming);
  // While nonzero, MakeCall fails with this error code.
  void SetMakeCallError(uint32_t error);
  // Moves calls on by the call timings at the clock's current tick.
  void Poll();
  // Milliseconds until Poll would move a call on; kNoStep when no call
  // waits for a timing.
  static constexpr uint32_t kNoStep = UINT32_MAX;
  uint32_t MsUntilNextStep();

  // A control line for the host's script: "incoming NUMBER [NAME]",
  // "missed NUMBER [NAME]", "dial NUMBER", "answer", "end", "miss",
  // "clear-missed", "roaming on|off". False with a message for anything else.
  bool Control(const std::string& line, std::string* error);

  CallState GetCallState();

  // The call screen: the call going on (state Idle: none), and the last
  // call that ended, was missed, or failed to be placed, with the tick it
  // happened at (outcome None: none yet).
  enum class CallOutcome { None, Ended, Missed, Failed };
  struct CallScreen {
    CallState state = CallState::Idle;
    std::wstring number;
    std::wstring name;  // empty when the phone does not know it
    CallOutcome outcome = CallOutcome::None;
    std::wstring outcomeNumber;
    std::wstring outcomeName;
    uint32_t outcomeError = 0;  // the error code of a failed call
    uint32_t outcomeTick = 0;
  };
  CallScreen GetCallScreen();
  // Called after every change of the call screen, on the changing thread
  // with the phone's control lock held: it must only take note (the host
  // wakes its thread). An empty function stops that.
  void SetCallScreenListener(std::function<void()> listener);
  // Numbers dialled through MakeCall, as given, oldest first.
  std::vector<std::wstring> PlacedCalls();
  size_t OpenCallLogs();

 private:
  struct ActiveCall {
    CallState state = CallState::Idle;
    bool outgoing = false;
    bool connected = false;
    std::wstring number;
    std::wstring name;
    int64_t startUnixMs = 0;
    uint32_t phaseTick = 0;  // tick the current state began
  };

  // What identifies one state of the log file on disk.
  struct FileStamp {
    bool exists = false;
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t mtimeNs = 0;
    bool operator==(const FileStamp&) const = default;
  };
  static FileStamp StampOf(const std::string& path);

  // With m_logLock held: loads the log on first use, and again when the
  // file changed since it was last read or written.
  void EnsureLogLoaded();
  void LoadLocked();
  void InsertRecordLocked(CallLogRecord record);
  void SaveLocked();
  // Ends the active call into the log with the given kind; the name logged.
  std::wstring LogActiveCall(uint32_t kind);
  // The call screen changed; with an outcome, the active call (or the
  // number that could not be called) is that outcome now.
  void ScreenChanged();
  void SetOutcome(CallOutcome outcome, const std::wstring& number, const std::wstring& name, uint32_t error);
  void ChangeStatus(uint32_t set, uint32_t clear);
  uint32_t Status();
  static std::wstring LookUpName(const std::wstring& number);

  // Serialises the control operations and their registry writes; watchers
  // of the phone state run under it on the controlling thread.
  std::recursive_mutex m_controlLock;
  ActiveCall m_call;
  uint32_t m_answerMs = 3000;
  uint32_t m_talkMs = 10000;
  uint32_t m_ringMs = 20000;
  uint32_t m_makeCallError = 0;
  CallScreen m_lastOutcome;  // its outcome fields only
  std::function<void()> m_screenListener;

  // Guards the log, the handles and the placed calls.
  std::mutex m_logLock;
  bool m_logLoaded = false;
  std::string m_file;
  bool m_canSave = true;  // false when the file exists but could not be read
  FileStamp m_stamp;      // the file as last read or written
  CallLogFile::Contents m_log;  // records newest first
  std::map<CallLogHandle, uint32_t> m_handles;  // handle -> position
  CallLogHandle m_nextHandle = 1;
  std::vector<std::wstring> m_placed;
};

}  // namespace plat
