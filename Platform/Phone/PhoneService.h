// The phone: its call log (opened, sought and read record by record through a
// handle), placing calls, and the phone-state word it publishes in the
// registry, where the panel watches it like any state value.
#pragma once

#include <cstdint>
#include <string>

namespace plat {

// The phone-state values: "Status" under HKEY_LOCAL_MACHINE and the missed
// call count under HKEY_CURRENT_USER, both in this key.
constexpr const wchar_t* kPhoneStatePath = L"System\\State\\Phone";
constexpr const wchar_t* kPhoneStatusValue = L"Status";
constexpr const wchar_t* kMissedCallCountValue = L"Missed Call Count";

// Bits of the status word.
constexpr uint32_t kPhoneStatusRoaming = 0x200u;
constexpr uint32_t kPhoneStatusIncoming = 0x10000u;     // an incoming call is ringing
constexpr uint32_t kPhoneStatusCalling = 0x20000u;      // a call is being placed
constexpr uint32_t kPhoneStatusTalking = 0x20000000u;   // a call is in progress

// Kinds of call and flag bits of a call-log record.
constexpr uint32_t kCallKindMissed = 0;
constexpr uint32_t kCallKindIncoming = 1;
constexpr uint32_t kCallKindOutgoing = 2;
constexpr uint32_t kCallFlagOutgoing = 0x1u;
constexpr uint32_t kCallFlagConnected = 0x2u;
constexpr uint32_t kCallFlagEnded = 0x4u;
constexpr uint32_t kCallFlagRoaming = 0x8u;

// Seek kinds of the call log.
constexpr uint32_t kCallLogSeekBegin = 2;
constexpr uint32_t kCallLogSeekEnd = 4;

// Error codes of the phone besides the general ones of Platform/Core/Result.h.
constexpr uint32_t kErrorBusy = 170;
constexpr uint32_t kErrorNoMoreItems = 259;

// One call of the log. Times are file times: 100 ns units since 1601-01-01
// UTC. A text that the phone does not have is empty.
struct CallLogRecord {
  uint64_t startTime = 0;
  uint64_t endTime = 0;
  uint32_t kind = kCallKindMissed;
  uint32_t flags = 0;
  uint32_t callerIdType = 0;
  std::wstring number;
  std::wstring name;
  std::wstring nameType;
  std::wstring note;
};

using CallLogHandle = int32_t;
constexpr CallLogHandle kNoCallLog = -1;

// File time of a Unix time in milliseconds, and back (floored to seconds).
constexpr uint64_t kFileTimeUnixEpoch = 116444736000000000ull;
constexpr uint64_t FileTimeFromUnixMs(int64_t unixMs) {
  return static_cast<uint64_t>(static_cast<int64_t>(kFileTimeUnixEpoch) + unixMs * 10000);
}

class PhoneService {
 public:
  virtual ~PhoneService() = default;

  // Each operation returns 0 on success, else a system error code.
  virtual uint32_t OpenCallLog(CallLogHandle* handle) = 0;
  // Reads the record at the handle's position and moves past it.
  virtual uint32_t ReadCallLogRecord(CallLogHandle handle, CallLogRecord* record) = 0;
  virtual uint32_t CloseCallLog(CallLogHandle handle) = 0;
  // kCallLogSeekBegin: to record `index` (0 is the first the phone lists);
  // kCallLogSeekEnd: `index` records back from the end. *reached gets the
  // position reached, so seeking 0 from the end gives the record count.
  virtual uint32_t SeekCallLog(CallLogHandle handle, uint32_t seekKind, uint32_t index, uint32_t* reached) = 0;
  // Starts dialling the number as given.
  virtual uint32_t MakeCall(const std::wstring& number) = 0;

  // The service in force: the process's simulated phone unless a test
  // installed another.
  static PhoneService& Get();
  // Installs a service (not owned); nullptr restores the process's own.
  static void Install(PhoneService* service);
};

// Installs a phone service for the lifetime of a scope.
class ScopedPhoneService {
 public:
  explicit ScopedPhoneService(PhoneService* service) { PhoneService::Install(service); }
  ~ScopedPhoneService() { PhoneService::Install(nullptr); }
  ScopedPhoneService(const ScopedPhoneService&) = delete;
  ScopedPhoneService& operator=(const ScopedPhoneService&) = delete;
};

}  // namespace plat
