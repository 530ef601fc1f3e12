// One drive log of the log list.
#pragma once

#include <cstdint>
#include <string>

struct DriveLogInfo {
  int32_t logId = 0;     // the Unix time that names the folder
  std::wstring name;
  std::wstring departure;
};
