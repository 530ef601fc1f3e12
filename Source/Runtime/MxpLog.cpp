#include "Source/Runtime/MxpLog.h"

#include <locale.h>

#include <cstdio>
#include <cstring>

#include "Platform/Core/Clock.h"
#include "Platform/Core/SystemThread.h"
#include "Source/Runtime/MxpMemory.h"

namespace {

// Wide text (%ls) is converted under a UTF-8 locale object for this call
// only; the process's global locale is never changed.
struct Utf8Locale {
  Utf8Locale() : handle(newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0))) {}
  ~Utf8Locale() {
    if (handle != static_cast<locale_t>(0)) freelocale(handle);
  }
  locale_t handle;
};

class Utf8LocaleScope {
 public:
  Utf8LocaleScope() {
    static Utf8Locale utf8;
    if (utf8.handle != static_cast<locale_t>(0)) m_previous = uselocale(utf8.handle);
  }
  ~Utf8LocaleScope() {
    if (m_previous != static_cast<locale_t>(0)) uselocale(m_previous);
  }
  Utf8LocaleScope(const Utf8LocaleScope&) = delete;
  Utf8LocaleScope& operator=(const Utf8LocaleScope&) = delete;

 private:
  locale_t m_previous = static_cast<locale_t>(0);
};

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
  int length = prefix;
  {
    Utf8LocaleScope scope;
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(buffer + prefix, kMxpLogBufferSize - prefix, format, copy);
    va_end(copy);
    length = n < 0 ? prefix : prefix + n;
  }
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
  int n;
  {
    Utf8LocaleScope scope;
    n = std::vsnprintf(stackBuffer, sizeof stackBuffer, format, args);
  }
  va_end(args);
  if (n < 0) return;
  if (static_cast<size_t>(n) >= sizeof stackBuffer) n = sizeof stackBuffer - 1;
  WriteOut(stackBuffer, static_cast<size_t>(n));
}
