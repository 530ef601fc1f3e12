// One open handle on the phone's call log. The content manager owns one,
// through which the call-log page reads the log; no lock of its own: its
// owner serialises the calls.
#pragma once

#include <cstdint>

#include "Platform/Phone/PhoneService.h"
#include "Source/Runtime/RefPtr.h"
#include "VelaPanel/Phone/CallLogDataItem.h"
#include "VelaPanel/Phone/CallLogEntry.h"

class PhoneCallLog {
 public:
  PhoneCallLog() = default;
  // Closes the log when it is open.
  ~PhoneCallLog();
  PhoneCallLog(const PhoneCallLog&) = delete;
  PhoneCallLog& operator=(const PhoneCallLog&) = delete;

  // True when the log was opened now; false when it could not be opened or
  // is open already (the handle held is kept).
  bool Open();
  // The number of records; 0 when closed or when the phone cannot tell.
  uint32_t GetCount();
  // Record `index` (0 is the first the phone lists); null when closed or
  // when it cannot be read.
  RefPtr<CallLogEntry> GetEntry(uint32_t index);
  void Close();
  bool IsOpen() const { return m_handle != plat::kNoCallLog; }

  // What a row shows of record `index`: a kind outside 0..2 becomes 0
  // (missed), the start time Unix seconds; null when the record cannot be
  // read.
  RefPtr<CallLogDataItem> GetDataItem(uint32_t index);

 private:
  plat::CallLogHandle m_handle = plat::kNoCallLog;
};
