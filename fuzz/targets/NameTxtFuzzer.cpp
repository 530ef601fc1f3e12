// A drive log's name.txt as the log list and the log page read it, then
// renamed to what was read as the rename dialog does. A name written and
// read back must read back the same when written again.
#include <cstdint>
#include <cstdlib>
#include <cwctype>
#include <string>
#include <vector>

#include "VelaPanel/Car/LogfileHelper.h"
#include "fuzz/DriveLogFolder.h"

namespace {

std::wstring Renamed(const std::wstring& name) {
  LogfileHelper::WriteName(fuzz::kDriveLogId, name);
  std::wstring read;
  LogfileHelper::ReadName(fuzz::kDriveLogId, read);
  return read;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::WriteDriveLogFile("name.txt", data, size);
  std::vector<DriveLogInfo> logs;
  if (FAILED(LogfileHelper::GetLogList(logs, false)) || logs.size() != 1 || logs[0].logId != fuzz::kDriveLogId) {
    std::abort();
  }
  std::wstring name;
  LogfileHelper::ReadName(fuzz::kDriveLogId, name);
  if (name != logs[0].name) std::abort();
  if (name.empty()) return 0;
  const std::wstring once = Renamed(name);
  // A name that was stored is one line without control characters (one
  // that trims to nothing is not stored, and the file stays as it was).
  for (wchar_t c : once) {
    if (once != name && std::iswcntrl(static_cast<wint_t>(c))) std::abort();
  }
  if (Renamed(once) != once) std::abort();
  return 0;
}
