// The one log sink. Every line gets the local time and the thread id in
// front ("%02d:%02d:%02d (0x%x) ") and ends with a newline. Messages begin
// with a level tag that names the source file and line; use the macros.
#pragma once

#include <cstdarg>

void MxpLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
void MxpLogV(const char* format, va_list args);

// Progress lines of start-up and shutdown: printed as given, without prefix.
void MxpPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));

#if defined(__FILE_NAME__)
#define MXP_FILE __FILE_NAME__
#else
#define MXP_FILE __FILE__
#endif

#define MXP_LOG_ERROR(format, ...) MxpLog("[FB ERROR](%s, (%d)) " format, MXP_FILE, __LINE__ __VA_OPT__(, ) __VA_ARGS__)
#define MXP_LOG_WARNING(format, ...) \
  MxpLog("[FB WARNING](%s, (%d)) " format, MXP_FILE, __LINE__ __VA_OPT__(, ) __VA_ARGS__)
#define MXP_LOG_INFO(format, ...) MxpLog("[FB INFO](%s, (%d)) " format, MXP_FILE, __LINE__ __VA_OPT__(, ) __VA_ARGS__)

// Size of the buffer one log line is composed in; longer lines are cut.
constexpr int kMxpLogBufferSize = 1024;
