// Diagnostics of the platform layer itself, written to standard error.
#pragma once

namespace plat {

void PlatformLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace plat
