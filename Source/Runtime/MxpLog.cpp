/*
 * Formats text and writes it to stdout, flushing after each write. MxpLog passes its arguments to
 * MxpLogV, which composes the prefixed line in a block from mxp_malloc. MxpPrint uses a stack
 * buffer instead, so the heap code can call it while holding its lock, where MxpLogV would
 * deadlock.
 */
#include "Source/Runtime/MxpLog.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Platform/Core/Clock.h"
#include "Platform/Core/FormatText.h"
#include "Platform/Core/SystemThread.h"
#include "Source/Runtime/MxpMemory.h"

namespace {

void WriteOut(const char* text, size_t length) {
  std::fwrite(text, 1, length, stdout);
  std::fflush(stdout);
}

}  // namespace

void MxpLogV(const char* format, va_list args) {
  if (format == nullptr) return;
  const plat::LocalTime now = plat::Clock::Get().LocalNow();
  const unsigned threadId = plat::SystemThread::CurrentId();
  char* buffer = static_cast<char*>(mxp_malloc(kMxpLogBufferSize));

  const int prefix = std::snprintf(buffer, kMxpLogBufferSize, "%02d:%02d:%02d (0x%x) ", now.hour, now.minute,
                                   now.second, threadId);
  va_list copy;
  va_copy(copy, args);
  const int n = plat::FormatText(buffer + prefix, kMxpLogBufferSize - prefix, format, copy);
  va_end(copy);
  // FormatText may report more than fitted, so the sum is capped. With an 18-character prefix and
  // a 2000-character message, 18 + 1024 = 1042 becomes 1023; the newline then goes to index 1022
  // and the terminator to 1023.
  int length = prefix + std::min(n, kMxpLogBufferSize);
  if (length > kMxpLogBufferSize - 1) length = kMxpLogBufferSize - 1;  // cut at the buffer's end

  const size_t formatLength = std::strlen(format);
  const bool formatEndsLine = formatLength > 0 && format[formatLength - 1] == '\n';
  if (length == kMxpLogBufferSize - 1) {
    buffer[length - 1] = '\n';  // a cut line still ends with a newline
  } else if (!formatEndsLine) {
    buffer[length++] = '\n';
  }
  buffer[length] = '\0';
  WriteOut(buffer, static_cast<size_t>(length));
  mxp_free(buffer);
}

void MxpLog(const char* format, ...) {
  va_list args;
  va_start(args, format);
  MxpLogV(format, args);
  va_end(args);
}

void MxpPrint(const char* format, ...) {
  if (format == nullptr) return;
  char stackBuffer[1024];
  va_list args;
  va_start(args, format);
  int n = plat::FormatText(stackBuffer, sizeof stackBuffer, format, args);
  va_end(args);
  // At 1024 or more the text was cut: 1023 characters are written, the last replaced by a newline
  // only if the format ends with one.
  if (static_cast<size_t>(n) >= sizeof stackBuffer) {
    n = sizeof stackBuffer - 1;
    // A cut line still ends as its format does.
    const size_t formatLength = std::strlen(format);
    if (formatLength > 0 && format[formatLength - 1] == '\n') stackBuffer[n - 1] = '\n';
  }
  WriteOut(stackBuffer, static_cast<size_t>(n));
}
