// What a call-log row shows of one call: name, number, kind and start time.
// Immutable; shared through RefPtr between the rows and the reload task.
#pragma once

#include <cstdint>
#include <string>

#include "Source/Runtime/RefPtr.h"

class CallLogDataItem : public RefObject {
 public:
  // kind: 0 missed, 1 incoming, 2 outgoing; time: the start in Unix seconds.
  CallLogDataItem(const std::wstring& name, const std::wstring& number, uint32_t kind, uint32_t time)
      : m_name(name), m_number(number), m_kind(kind), m_time(time) {}
  ~CallLogDataItem() override = default;

  std::wstring GetName() const { return m_name; }
  std::wstring GetNumber() const { return m_number; }
  uint32_t GetKind() const { return m_kind; }
  uint32_t GetTime() const { return m_time; }
  bool IsMissed() const { return m_kind == 0; }
  bool IsIncoming() const { return m_kind == 1; }
  bool IsOutgoing() const { return m_kind == 2; }

 private:
  const std::wstring m_name;
  const std::wstring m_number;
  const uint32_t m_kind;
  const uint32_t m_time;
};
