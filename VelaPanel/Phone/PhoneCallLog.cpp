/*
 * Wraps a single call-log handle of the phone service, whose empty value marks the log as closed.
 * Reading a record moves the log's position and then reads there, so two calls must not
 * interleave. GetDataItem builds on GetEntry and converts the record into what a row shows.
 */
#include "VelaPanel/Phone/PhoneCallLog.h"

#include "Source/Util/MxpStringUtils.h"

PhoneCallLog::~PhoneCallLog() { Close(); }

bool PhoneCallLog::Open() {
  if (m_handle != plat::kNoCallLog) return false;
  // Opened into a local, so that a failure leaves the log marked as closed.
  plat::CallLogHandle handle = plat::kNoCallLog;
  if (plat::PhoneService::Get().OpenCallLog(&handle) != 0) return false;
  m_handle = handle;
  return true;
}

uint32_t PhoneCallLog::GetCount() {
  if (m_handle == plat::kNoCallLog) return 0;
  uint32_t reached = 0;
  // Seeking to the end reports the position reached, which serves as the count.
  if (plat::PhoneService::Get().SeekCallLog(m_handle, plat::kCallLogSeekEnd, 0, &reached) != 0) return 0;
  return reached;
}

RefPtr<CallLogEntry> PhoneCallLog::GetEntry(uint32_t index) {
  if (m_handle == plat::kNoCallLog) return nullptr;
  plat::PhoneService& phone = plat::PhoneService::Get();
  uint32_t reached = 0;
  if (phone.SeekCallLog(m_handle, plat::kCallLogSeekBegin, index, &reached) != 0) return nullptr;
  plat::CallLogRecord record;
  if (phone.ReadCallLogRecord(m_handle, &record) != 0) return nullptr;
  return RefPtr<CallLogEntry>(new CallLogEntry(record));
}

void PhoneCallLog::Close() {
  if (m_handle == plat::kNoCallLog) return;
  plat::PhoneService::Get().CloseCallLog(m_handle);
  // Makes a second Close harmless and lets Open succeed again.
  m_handle = plat::kNoCallLog;
}

RefPtr<CallLogDataItem> PhoneCallLog::GetDataItem(uint32_t index) {
  RefPtr<CallLogEntry> entry = GetEntry(index);
  if (!entry) return nullptr;
  const uint32_t kind = entry->GetKind() <= 2 ? entry->GetKind() : 0;
  const uint32_t time =
      static_cast<uint32_t>(MxpStringUtils::FileTimeToUnixTime(entry->GetStartTimeLow(), entry->GetStartTimeHigh()));
  return RefPtr<CallLogDataItem>(new CallLogDataItem(entry->GetName(), entry->GetNumber(), kind, time));
}
