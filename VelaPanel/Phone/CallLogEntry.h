// One call-log record as the phone gave it, shared through RefPtr.
#pragma once

#include <cstdint>
#include <string>

#include "Platform/Phone/PhoneService.h"
#include "Source/Runtime/RefPtr.h"

// Every field is const and set in the constructor, so holders of a RefPtr can share one entry
// without seeing it change. The string getters return references into the entry, which are valid
// only while a reference to it is held.
class CallLogEntry : public RefObject {
 public:
  explicit CallLogEntry(const plat::CallLogRecord& record);
  ~CallLogEntry() override = default;

  // Neither half is a time by itself; widen the high half to 64 bits, shift it left by 32 and OR
  // in the low one.
  uint32_t GetStartTimeLow() const { return m_startLow; }
  uint32_t GetStartTimeHigh() const { return m_startHigh; }
  uint32_t GetEndTimeLow() const { return m_endLow; }
  uint32_t GetEndTimeHigh() const { return m_endHigh; }
  // 0 missed, 1 incoming, 2 outgoing, as stored.
  uint32_t GetKind() const { return m_kind; }
  // Taken from the record's flags, not from GetKind(); nothing here makes the two agree.
  bool IsOutgoing() const { return m_outgoing; }
  bool IsConnected() const { return m_connected; }
  bool IsEnded() const { return m_ended; }
  bool IsRoaming() const { return m_roaming; }
  uint32_t GetCallerIdType() const { return m_callerIdType; }
  const std::wstring& GetNumber() const { return m_number; }
  const std::wstring& GetName() const { return m_name; }
  const std::wstring& GetNameType() const { return m_nameType; }
  const std::wstring& GetNote() const { return m_note; }

 private:
  const uint32_t m_startLow;
  const uint32_t m_startHigh;
  const uint32_t m_endLow;
  const uint32_t m_endHigh;
  const uint32_t m_kind;
  const bool m_outgoing;
  const bool m_connected;
  const bool m_ended;
  const bool m_roaming;
  const uint32_t m_callerIdType;
  const std::wstring m_number;
  const std::wstring m_name;
  const std::wstring m_nameType;
  const std::wstring m_note;
};
