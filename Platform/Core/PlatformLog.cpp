/*
 * Formats a message through FormatText, cut to 1023 bytes, and prints it with a prefix and a
 * newline.
 */
#include "Platform/Core/PlatformLog.h"

#include <cstdarg>
#include <cstdio>

#include "Platform/Core/FormatText.h"

namespace plat {

void PlatformLog(const char* format, ...) {
  char buffer[1024];
  va_list args;
  va_start(args, format);
  FormatText(buffer, sizeof buffer, format, args);
  va_end(args);
  std::fprintf(stderr, "[platform] %s\n", buffer);
}

}  // namespace plat
