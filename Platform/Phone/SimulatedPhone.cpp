/*
 * Simulates a phone with at most one call at a time, driven by method calls, by text commands
 * through Control and by time through Poll. A call starts in MakeCall or InjectIncomingCall and
 * ends in EndCall or MissCall, which log it, set the outcome, reset m_call, publish the status
 * bits and tell the screen listener. m_controlLock guards the call; m_logLock guards the log, its
 * handles and the placed numbers. Where both are needed, m_controlLock is taken first. The log is
 * kept in memory, newest first, and is read again when its file changes on disk.
 */
#include "Platform/Phone/SimulatedPhone.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>

#include "Platform/Core/Clock.h"
#include "Platform/Core/Paths.h"
#include "Platform/Core/PlatformLog.h"
#include "Platform/Core/Result.h"
#include "Platform/Core/TextCodec.h"
#include "Platform/Phone/ContactsStore.h"
#include "Platform/Registry/RegistryStore.h"

namespace plat {
namespace {
std::atomic<PhoneService*> g_installed{nullptr};

// The roaming bit is left out on purpose of clearing: a call that ends must not change it.
constexpr uint32_t kCallBits = kPhoneStatusIncoming | kPhoneStatusCalling | kPhoneStatusTalking;

// Strict comparison, as a sort needs; with the stable sort, calls that started at the same time
// keep their file order.
bool NewerFirst(const CallLogRecord& a, const CallLogRecord& b) { return a.startTime > b.startTime; }
}  // namespace

PhoneService& PhoneService::Get() {
  // Loaded once into a local, so an Install on another thread cannot turn the pointer null between
  // the test and the use.
  PhoneService* installed = g_installed.load();
  return installed != nullptr ? *installed : SimulatedPhone::Instance();
}

void PhoneService::Install(PhoneService* service) { g_installed.store(service); }

SimulatedPhone::SimulatedPhone() = default;

SimulatedPhone::~SimulatedPhone() = default;

SimulatedPhone& SimulatedPhone::Instance() {
  static SimulatedPhone* instance = [] {
    auto* phone = new SimulatedPhone();  // lives as long as the process
    // A new phone has no call, so call bits still standing in the registry would be stale. This
    // also creates the key when it is missing.
    phone->ChangeStatus(0, kCallBits);
    return phone;
  }();
  return *instance;
}

// ---- the call log ----

SimulatedPhone::FileStamp SimulatedPhone::StampOf(const std::string& path) {
  // An empty path and a failed stat both give the default stamp, so a file that stays missing
  // compares as unchanged.
  FileStamp stamp;
  struct stat st{};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return stamp;
  stamp.exists = true;
  stamp.device = static_cast<uint64_t>(st.st_dev);
  // Saving replaces the file, so the inode can reveal a new file even where size and time happen
  // to agree.
  stamp.inode = static_cast<uint64_t>(st.st_ino);
  stamp.size = static_cast<int64_t>(st.st_size);
  stamp.mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return stamp;
}

// Replaces the log in memory with what the file holds. The caller holds m_logLock.
void SimulatedPhone::LoadLocked() {
  m_log = CallLogFile::Contents();
  m_canSave = true;
  // Stamped before reading: a write that lands between the two leaves an old stamp behind, and the
  // next check reads the file again. Stamped afterwards, that write would go unnoticed.
  m_stamp = StampOf(m_file);
  if (m_file.empty()) return;
  // Load also succeeds for a missing file, so a first call can create it. On failure m_canSave
  // blocks SaveLocked from replacing a file whose contents were not taken in.
  m_canSave = CallLogFile::Load(m_file, Clock::Get().UnixTimeMs(), &m_log);
  std::stable_sort(m_log.records.begin(), m_log.records.end(), NewerFirst);
  // Times given as "so long ago" count from this first read: the file gets
  // them as UTC times now, so the next start shows the same calls at the
  // same times.
  if (m_log.relativeTimes && m_canSave) {
    PlatformLog("phone: call log %s: relative start times fixed as UTC times", m_file.c_str());
    SaveLocked();
  }
  // Open handles keep their positions, clamped to the log as it is now.
  for (auto& [handle, position] : m_handles) {
    // A handle at 7 in a log that now has 3 records moves to 3, and its next read reports no more
    // items.
    position = std::min<uint32_t>(position, static_cast<uint32_t>(m_log.records.size()));
  }
}

// The caller holds m_logLock. The first call picks the file; later calls compare stamps and load
// again only on a difference.
void SimulatedPhone::EnsureLogLoaded() {
  if (!m_logLoaded) {
    // Set before the root is checked, so a phone without a device root settles on memory once and
    // does not ask or log again.
    m_logLoaded = true;
    const std::wstring root = Environment::DeviceRoot();
    if (root.empty()) {
      PlatformLog("phone: no device root; the call log is kept in memory");
      return;
    }
    m_file = ToNativePath(root + L"\\Phone\\CallLog.txt");
    LoadLocked();
    return;
  }
  if (m_file.empty() || StampOf(m_file) == m_stamp) return;
  PlatformLog("phone: call log %s changed on disk; read again", m_file.c_str());
  LoadLocked();
}

void SimulatedPhone::SetCallLogFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(m_logLock);
  // Marks the choice of file as made; otherwise the next EnsureLogLoaded would put the default
  // path in its place. An empty path keeps the log in memory.
  m_logLoaded = true;
  m_file = path;
  LoadLocked();
}

std::string SimulatedPhone::CallLogFilePath() {
  std::lock_guard<std::mutex> lock(m_logLock);
  // Does not load the log, so the path is empty until a log operation or SetCallLogFile has chosen
  // one.
  return m_file;
}

void SimulatedPhone::InsertRecordLocked(CallLogRecord record) {
  // Picks up outside edits first, because the save below writes the whole log and would otherwise
  // overwrite them. With starts 30, 20, 10, a new call at 20 goes to index 1.
  EnsureLogLoaded();
  // Before every record that is not newer: a call that started at the same
  // time as one already listed comes first.
  auto it = std::find_if(m_log.records.begin(), m_log.records.end(),
                         [&](const CallLogRecord& r) { return r.startTime <= record.startTime; });
  m_log.records.insert(it, std::move(record));
  SaveLocked();
}

// The caller holds m_logLock. When saving is blocked or fails, the new call is still in memory and
// m_stamp stays as it was.
void SimulatedPhone::SaveLocked() {
  if (m_file.empty()) return;
  if (!m_canSave) {
    PlatformLog("phone: call log %s was not readable; the new call is not written to it", m_file.c_str());
    return;
  }
  // The file as written is the one read last: only a later change by
  // another writer makes it read again.
  if (CallLogFile::Save(m_file, m_log)) m_stamp = StampOf(m_file);
}

void SimulatedPhone::AddCallRecord(const CallLogRecord& record) {
  std::lock_guard<std::mutex> lock(m_logLock);
  InsertRecordLocked(record);
}

std::vector<CallLogRecord> SimulatedPhone::CallLogRecords() {
  std::lock_guard<std::mutex> lock(m_logLock);
  EnsureLogLoaded();
  return m_log.records;
}

uint32_t SimulatedPhone::OpenCallLog(CallLogHandle* handle) {
  if (handle == nullptr) return kErrorInvalidParameter;
  std::lock_guard<std::mutex> lock(m_logLock);
  EnsureLogLoaded();
  // The limit is reported as lack of memory; a handle that is never closed keeps its place in the
  // count.
  if (m_handles.size() >= static_cast<size_t>(kMaxOpenLogs)) return kErrorNotEnoughMemory;
  // Counting from 1 keeps handles apart from kNoCallLog, and numbers still open are passed over.
  if (m_nextHandle <= 0) m_nextHandle = 1;
  while (m_handles.count(m_nextHandle) != 0) ++m_nextHandle;
  *handle = m_nextHandle++;
  m_handles[*handle] = 0;
  return 0;
}

uint32_t SimulatedPhone::ReadCallLogRecord(CallLogHandle handle, CallLogRecord* record) {
  if (record == nullptr) return kErrorInvalidParameter;
  std::lock_guard<std::mutex> lock(m_logLock);
  // The file is not checked here, so reading on does not itself trigger a reload in the middle of
  // a pass; opening, seeking and adding do.
  auto it = m_handles.find(handle);
  if (it == m_handles.end()) return kErrorInvalidHandle;
  if (it->second >= m_log.records.size()) return kErrorNoMoreItems;
  *record = m_log.records[it->second++];
  return 0;
}

uint32_t SimulatedPhone::CloseCallLog(CallLogHandle handle) {
  std::lock_guard<std::mutex> lock(m_logLock);
  return m_handles.erase(handle) != 0 ? 0 : kErrorInvalidHandle;
}

uint32_t SimulatedPhone::SeekCallLog(CallLogHandle handle, uint32_t seekKind, uint32_t index, uint32_t* reached) {
  std::lock_guard<std::mutex> lock(m_logLock);
  EnsureLogLoaded();
  auto it = m_handles.find(handle);
  if (it == m_handles.end()) return kErrorInvalidHandle;
  const uint32_t count = static_cast<uint32_t>(m_log.records.size());
  uint32_t target;
  if (seekKind == kCallLogSeekBegin) {
    // An index equal to the count is allowed: it stands just past the last record, where a read
    // reports no more items.
    if (index > count) return kErrorInvalidParameter;
    target = index;
  } else if (seekKind == kCallLogSeekEnd) {
    if (index > count) return kErrorInvalidParameter;
    // With 5 records, 2 back from the end gives position 3. A refused seek leaves both the handle
    // and *reached untouched.
    target = count - index;
  } else {
    return kErrorInvalidParameter;
  }
  it->second = target;
  if (reached != nullptr) *reached = target;
  return 0;
}

size_t SimulatedPhone::OpenCallLogs() {
  std::lock_guard<std::mutex> lock(m_logLock);
  return m_handles.size();
}

std::vector<std::wstring> SimulatedPhone::PlacedCalls() {
  std::lock_guard<std::mutex> lock(m_logLock);
  return m_placed;
}

// ---- the phone state ----

uint32_t SimulatedPhone::Status() {
  // The registry holds the word and no copy is kept here; 0 stands when the value cannot be read.
  uint32_t word = 0;
  RegistryStore::Get().GetDword(RegistryRoot::LocalMachine, kPhoneStatePath, kPhoneStatusValue, &word);
  return word;
}

void SimulatedPhone::ChangeStatus(uint32_t set, uint32_t clear) {
  // Held across reading and writing, so two changes made through this phone cannot lose each
  // other's bits.
  std::lock_guard<std::recursive_mutex> lock(m_controlLock);
  const uint32_t old = Status();
  // A bit in both masks ends up set. Clearing 0x20000 from 0x20200 leaves 0x200, roaming alone.
  const uint32_t word = (old & ~clear) | set;
  // An unchanged word is not written again, except to create a missing key so that it exists even
  // with the word at 0.
  if (word != old || !RegistryStore::Get().KeyExists(RegistryRoot::LocalMachine, kPhoneStatePath)) {
    RegistryStore::Get().SetDword(RegistryRoot::LocalMachine, kPhoneStatePath, kPhoneStatusValue, word);
  }
}

std::wstring SimulatedPhone::LookUpName(const std::wstring& number) {
  uint32_t error = 0;
  std::shared_ptr<ContactsSession> session = ContactsStore::Get().Logon(&error);
  return session ? session->NameForNumber(number) : std::wstring();
}

// Writes m_call to the log and returns the name found for it. The caller holds m_controlLock and
// must reset m_call only afterwards, since the number, times and flags are taken from it.
std::wstring SimulatedPhone::LogActiveCall(uint32_t kind) {
  CallLogRecord record;
  record.kind = kind;
  record.startTime = FileTimeFromUnixMs(m_call.startUnixMs);
  record.endTime = FileTimeFromUnixMs(Clock::Get().UnixTimeMs());
  // The wall clock may be set back during a call; the record then has zero length instead of a
  // negative one.
  if (record.endTime < record.startTime) record.endTime = record.startTime;
  record.flags = kCallFlagEnded | (m_call.outgoing ? kCallFlagOutgoing : 0) |
                 (m_call.connected ? kCallFlagConnected : 0) |
                 ((Status() & kPhoneStatusRoaming) ? kCallFlagRoaming : 0);
  record.number = m_call.number;
  // A name given with the call wins over the contacts. The lookup runs before m_logLock is taken,
  // so the log is not blocked while the store is opened.
  record.name = m_call.name.empty() ? LookUpName(m_call.number) : m_call.name;
  // Copied now, because the record is moved into the log below.
  std::wstring name = record.name;
  std::lock_guard<std::mutex> lock(m_logLock);
  InsertRecordLocked(std::move(record));
  return name;
}

void SimulatedPhone::SetOutcome(CallOutcome outcome, const std::wstring& number, const std::wstring& name,
                                uint32_t error) {
  // Stays until the next outcome replaces it; starting a new call does not clear it.
  m_lastOutcome.outcome = outcome;
  m_lastOutcome.outcomeNumber = number;
  m_lastOutcome.outcomeName = name;
  m_lastOutcome.outcomeError = error;
  m_lastOutcome.outcomeTick = Clock::Get().TickCount();
}

void SimulatedPhone::ScreenChanged() {
  // Callers hold m_controlLock. It is recursive, so the listener may call back into the phone on
  // the same thread, but it must not wait for another thread that needs the lock.
  if (m_screenListener) m_screenListener();
}

SimulatedPhone::CallScreen SimulatedPhone::GetCallScreen() {
  std::lock_guard<std::recursive_mutex> lock(m_controlLock);
  // Starts from the last outcome and lays the live call over it, so one snapshot carries both.
  CallScreen screen = m_lastOutcome;
  screen.state = m_call.state;
  screen.number = m_call.number;
  screen.name = m_call.name;
  return screen;
}

void SimulatedPhone::SetCallScreenListener(std::function<void()> listener) {
  std::lock_guard<std::recursive_mutex> lock(m_controlLock);
  m_screenListener = std::move(listener);
}

uint32_t SimulatedPhone::MakeCall(const std::wstring& number) {
  std::lock_guard<std::recursive_mutex> lock(m_controlLock);
  uint32_t error = 0;
  // A forced error comes first, then an empty number, then busy, so a test sees the code it set
  // whatever the state.
  if (m_makeCallError != 0) {
    error = m_makeCallError;
  } else if (number.empty()) {
    error = kErrorInvalidParameter;
  } else if (m_call.state != CallState::Idle) {
    error = kErrorBusy;
  }
  if (error != 0) {
    // The call screen says so; a call going on stays as it is.
    SetOutcome(CallOutcome::Failed, number, std::wstring(), error);
    ScreenChanged();
    return error;
  }
  {
    std::lock_guard<std::mutex> logLock(m_logLock);
    // Reached only for accepted calls; refused numbers are not listed.
    m_placed.push_back(number);
  }
  // The call is filled in before the status is published, so whoever reacts to the registry or the
  // listener finds it in place. The Unix time is for the log, the tick for timing the phases.
  m_call = ActiveCall();
  m_call.state = CallState::Dialling;
  m_call.outgoing = true;
  m_call.number = number;
  m_call.startUnixMs = Clock::Get().UnixTimeMs();
  m_call.phaseTick = Clock::Get().TickCount();
  ChangeStatus(kPhoneStatusCalling, 0);
  ScreenChanged();
  return 0;
}

void SimulatedPhone::SetCallTimings(uint32_t answerMs, uint32_t talkMs, uint32_t ringMs) {
  std::lock_guard<std::recursive_mutex> lock(m_controlLock);
  m_answerMs = answerMs;
  m_talkMs = talkMs;
  m_ringMs = ringMs;
}

void SimulatedPhone::SetMakeCallError(uint32_t error) {
  std::lock_guard<std::recursive_mutex> lock(m_controlLock);
  m_makeCallError = error;
}

bool SimulatedPhone::InjectIncomingCall(const std::wstring& number, const std::wstring& name) {
  std::lock_guard<std::recursive_mutex> lock(m_controlLock);
  // There is no call waiting: a second call is refused and leaves no record.
  if (m_call.state != CallState::Idle) return false;
  m_call = ActiveCall();
  m_call.state = CallState::Ringing;
  m_call.number = number;
  m_call.name = name;
  m_call.startUnixMs = Clock::Get().UnixTimeMs();
  m_call.phaseTick = Clock::Get().TickCount();
  ChangeStatus(kPhoneStatusIncoming, 0);
  ScreenChanged();
  return true;
}

bool SimulatedPhone::InjectMissedCall(const std::wstring& number, const std::wstring& name) {
  std::lock_guard<std::recursive_mutex> lock(m_controlLock);
  // The outer lock spans both steps, so no other thread can answer the call between its ringing
  // and its being missed.
  return InjectIncomingCall(number, name) && MissCall();
}

bool SimulatedPhone::AnswerCall() {
  std::lock_guard<std::recursive_mutex> lock(m_controlLock);
  // Serves both directions: the user taking a ringing call, or the other party taking a dialled
  // one. m_call.outgoing is left alone and later decides the kind logged.
  if (m_call.state != CallState::Ringing && m_call.state != CallState::Dialling) return false;
  // Worked out before the state changes, since the old state tells which bit to clear.
  const uint32_t ringBit = m_call.state == CallState::Ringing ? kPhoneStatusIncoming : kPhoneStatusCalling;
  m_call.state = CallState::Talking;
  m_call.connected = true;
  m_call.phaseTick = Clock::Get().TickCount();
  // Talking first: a watcher of the ringing bit then sees a call going on.
  ChangeStatus(kPhoneStatusTalking, 0);
  ChangeStatus(0, ringBit);
  ScreenChanged();
  return true;
}

bool SimulatedPhone::EndCall() {
  std::lock_guard<std::recursive_mutex> lock(m_controlLock);
  switch (m_call.state) {
    case CallState::Idle:
      return false;
    case CallState::Ringing:
      // Ending a call that still rings counts as missing it.
      return MissCall();
    case CallState::Dialling:
      // LogActiveCall runs while the arguments are built, so the record is written before m_call
      // is reset below.
      SetOutcome(CallOutcome::Ended, m_call.number, LogActiveCall(kCallKindOutgoing), 0);
      m_call = ActiveCall();
      ChangeStatus(0, kPhoneStatusCalling);
      ScreenChanged();
      return true;
    case CallState::Talking:
      SetOutcome(CallOutcome::Ended, m_call.number,
                 LogActiveCall(m_call.outgoing ? kCallKindOutgoing : kCallKindIncoming), 0);
      m_call = ActiveCall();
      ChangeStatus(0, kCallBits);
      ScreenChanged();
      return true;
  }
  return false;
}

bool SimulatedPhone::MissCall() {
  std::lock_guard<std::recursive_mutex> lock(m_controlLock);
  if (m_call.state != CallState::Ringing) return false;
  // The record is in the log before the count goes up, so a watcher of the count can already read
  // the call.
  SetOutcome(CallOutcome::Missed, m_call.number, LogActiveCall(kCallKindMissed), 0);
  m_call = ActiveCall();
  ChangeStatus(0, kPhoneStatusIncoming);
  RegistryStore& registry = RegistryStore::Get();
  uint32_t count = 0;
  registry.GetDword(RegistryRoot::CurrentUser, kPhoneStatePath, kMissedCallCountValue, &count);
  // Stops at the largest value instead of wrapping to 0, which would look like no missed calls.
  registry.SetDword(RegistryRoot::CurrentUser, kPhoneStatePath, kMissedCallCountValue,
                    count == UINT32_MAX ? count : count + 1);
  ScreenChanged();
  return true;
}

void SimulatedPhone::ClearMissedCallCount() {
  std::lock_guard<std::recursive_mutex> lock(m_controlLock);
  RegistryStore::Get().SetDword(RegistryRoot::CurrentUser, kPhoneStatePath, kMissedCallCountValue, 0);
}

void SimulatedPhone::SetRoaming(bool roaming) {
  ChangeStatus(roaming ? kPhoneStatusRoaming : 0, roaming ? 0 : kPhoneStatusRoaming);
}

SimulatedPhone::CallState SimulatedPhone::GetCallState() {
  std::lock_guard<std::recursive_mutex> lock(m_controlLock);
  return m_call.state;
}

// Moves the call on by elapsed time; a timing of 0 switches that step off, leaving it to
// AnswerCall, EndCall or MissCall.
void SimulatedPhone::Poll() {
  std::lock_guard<std::recursive_mutex> lock(m_controlLock);
  const uint32_t now = Clock::Get().TickCount();
  // One step per state, so a long pause moves a placed call through
  // answering and talking in order.
  for (int step = 0; step < 3; ++step) {
    const uint32_t elapsed = TicksSince(now, m_call.phaseTick);
    bool moved = false;
    switch (m_call.state) {
      case CallState::Idle:
        return;
      case CallState::Dialling:
        if (m_answerMs != 0 && elapsed >= m_answerMs) {
          // Taken before AnswerCall, which sets phaseTick to the present. Dialled at tick 1000
          // with answerMs 2000 and talkMs 5000, a poll at 9000 puts the answer at 3000; 6000 ms of
          // talking have then passed, so the next step ends the call.
          const uint32_t answered = m_call.phaseTick + m_answerMs;
          moved = AnswerCall();
          m_call.phaseTick = answered;  // talking counts from when the answer was due
        }
        break;
      case CallState::Ringing:
        if (m_ringMs != 0 && elapsed >= m_ringMs) moved = MissCall();
        break;
      case CallState::Talking:
        if (m_talkMs != 0 && elapsed >= m_talkMs) moved = EndCall();
        break;
    }
    if (!moved) return;
  }
}

// How long a caller may wait before Poll has work: 0 when a step is already due, kNoStep when none
// is timed. With 2000 ms to answer and 500 gone it gives 1500. Ask again after a change of state
// or timings.
uint32_t SimulatedPhone::MsUntilNextStep() {
  std::lock_guard<std::recursive_mutex> lock(m_controlLock);
  uint32_t due = 0;
  switch (m_call.state) {
    case CallState::Idle:
      return kNoStep;
    case CallState::Dialling:
      due = m_answerMs;
      break;
    case CallState::Ringing:
      due = m_ringMs;
      break;
    case CallState::Talking:
      due = m_talkMs;
      break;
  }
  if (due == 0) return kNoStep;
  const uint32_t elapsed = TicksSince(Clock::Get().TickCount(), m_call.phaseTick);
  return elapsed >= due ? 0 : due - elapsed;
}

// Splits a line into a verb and the rest, then the rest into a number and a name: "incoming
// 5550100 Front Desk" gives 5550100 and "Front Desk".
bool SimulatedPhone::Control(const std::string& line, std::string* error) {
  std::string verb;
  std::string rest;
  {
    size_t b = line.find_first_not_of(" \t");
    // A blank line leaves the verb empty and ends as an unknown action.
    if (b == std::string::npos) b = line.size();
    const size_t e = line.find_first_of(" \t", b);
    verb = line.substr(b, e == std::string::npos ? std::string::npos : e - b);
    if (e != std::string::npos) {
      const size_t r = line.find_first_not_of(" \t", e);
      if (r != std::string::npos) rest = line.substr(r);
    }
    while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t' || rest.back() == '\r')) rest.pop_back();
  }
  std::string number;
  std::string name;
  {
    const size_t e = rest.find_first_of(" \t");
    // Without a blank, e is npos and the whole rest is the number.
    number = rest.substr(0, e);
    if (e != std::string::npos) {
      const size_t n = rest.find_first_not_of(" \t", e);
      if (n != std::string::npos) name = rest.substr(n);
    }
  }
  auto fail = [&](const std::string& message) {
    if (error != nullptr) *error = message;
    return false;
  };
  bool ok = true;
  if (verb == "incoming" || verb == "missed" || verb == "dial") {
    // Checked here so that a missing number gets its own message.
    if (number.empty()) return fail(verb + " needs a number");
    if (verb == "incoming") ok = InjectIncomingCall(Utf8ToWide(number), Utf8ToWide(name));
    else if (verb == "missed") ok = InjectMissedCall(Utf8ToWide(number), Utf8ToWide(name));
    else ok = MakeCall(Utf8ToWide(rest)) == 0;
  } else if (verb == "answer") {
    ok = AnswerCall();
  } else if (verb == "end") {
    ok = EndCall();
  } else if (verb == "miss") {
    ok = MissCall();
  } else if (verb == "clear-missed") {
    ClearMissedCallCount();
  } else if (verb == "roaming" && (rest == "on" || rest == "off")) {
    SetRoaming(rest == "on");
  } else {
    // Also reached by "roaming" with anything but on or off. The message below is for known
    // actions that the phone refused.
    return fail("unknown phone action: " + line);
  }
  if (!ok) return fail("phone action not possible now: " + line);
  return true;
}

}  // namespace plat
