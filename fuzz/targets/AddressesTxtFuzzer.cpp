// A drive log's addresses.txt as the log list and the log page read it,
// then stored again as the address look-up stores what it found. Addresses
// written and read back must read back the same when written again.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "VelaPanel/Car/LogfileHelper.h"
#include "fuzz/DriveLogFolder.h"

namespace {

using Addresses = std::pair<std::wstring, std::wstring>;

Addresses Read() {
  Addresses read;
  LogfileHelper::ReadAddresses(fuzz::kDriveLogId, read.first, read.second);
  return read;
}

Addresses Stored(const Addresses& addresses) {
  if (!LogfileHelper::WriteAddresses(fuzz::kDriveLogId, addresses.first, addresses.second)) std::abort();
  return Read();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::WriteDriveLogFile("addresses.txt", data, size);
  std::vector<DriveLogInfo> logs;
  if (FAILED(LogfileHelper::GetLogList(logs, false)) || logs.size() != 1) std::abort();
  const Addresses first = Read();
  if (first.first != logs[0].departure) std::abort();
  if (first.first.empty()) {
    if (!first.second.empty()) std::abort();  // no destination without a departure
    return 0;
  }
  const Addresses once = Stored(first);
  if (once.first.empty() || Stored(once) != once) std::abort();
  return 0;
}
