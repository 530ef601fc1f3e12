// The simulated phone's call-log file: read as the phone reads it, listed
// through the phone's call-log handles as the panel lists it, then a new
// call recorded. Writing the new call must keep every call and every line
// that did not read.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "Platform/Core/FakeClock.h"
#include "Platform/Phone/CallLogFile.h"
#include "Platform/Phone/SimulatedPhone.h"
#include "fuzz/FuzzSupport.h"

namespace {

using Call = std::tuple<uint64_t, uint64_t, uint32_t>;

std::vector<Call> Calls(const std::vector<plat::CallLogRecord>& records) {
  std::vector<Call> calls;
  for (const plat::CallLogRecord& r : records) calls.emplace_back(r.startTime, r.endTime, r.kind);
  std::sort(calls.begin(), calls.end());
  return calls;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Times counted back from now read the same in every run.
  static plat::FakeClock clock;
  static plat::ScopedClock installed(&clock);
  const std::string path = fuzz::WriteInputFile("CallLog.txt", data, size);
  const int64_t now = clock.UnixTimeMs();
  plat::CallLogFile::Contents original;
  if (!plat::CallLogFile::Load(path, now, &original)) return 0;

  plat::SimulatedPhone phone;
  phone.SetCallLogFile(path);
  std::vector<Call> calls = Calls(phone.CallLogRecords());

  plat::CallLogHandle handle = plat::kNoCallLog;
  if (phone.OpenCallLog(&handle) != 0) std::abort();
  uint32_t count = 0;
  if (phone.SeekCallLog(handle, plat::kCallLogSeekEnd, 0, &count) != 0 || count != calls.size()) std::abort();
  phone.SeekCallLog(handle, plat::kCallLogSeekBegin, 0, &count);
  plat::CallLogRecord record;
  size_t listed = 0;
  while (listed <= calls.size() && phone.ReadCallLogRecord(handle, &record) == 0) ++listed;
  if (listed != calls.size()) std::abort();
  phone.CloseCallLog(handle);

  plat::CallLogRecord call;
  call.startTime = plat::FileTimeFromUnixMs(now / 1000 * 1000);
  call.endTime = call.startTime + 42ull * 10000000ull;
  call.kind = plat::kCallKindIncoming;
  call.number = L"+49 30 1234567";
  phone.AddCallRecord(call);
  calls.emplace_back(call.startTime, call.endTime, call.kind);
  std::sort(calls.begin(), calls.end());

  plat::CallLogFile::Contents written;
  if (!plat::CallLogFile::Load(path, now, &written)) std::abort();
  if (Calls(written.records) != calls || written.badLines.size() != original.badLines.size()) std::abort();
  return 0;
}
