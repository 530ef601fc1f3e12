// The drive-log targets' log: one log folder under a data folder of this
// process, set as the panel's data folder on first use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "Platform/Core/Paths.h"
#include "fuzz/FuzzSupport.h"

namespace fuzz {

// The log's id: the Unix time that names its folder.
constexpr int32_t kDriveLogId = 1700000000;

// Writes the input as `file` (log.dat, name.txt, ...) of the log.
inline void WriteDriveLogFile(const char* file, const uint8_t* data, size_t size) {
  static const bool ready = [] {
    plat::Environment::SetDataFolder(DevicePath(InputFolder() + "/data"));
    return true;
  }();
  (void)ready;
  WriteInputFile("data/logs/" + std::to_string(kDriveLogId) + "/" + file, data, size);
}

}  // namespace fuzz
