// Times of day as text, the way the phone's locale service formats them: a
// picture of elements (h, hh: hour 1-12; H, HH: hour 0-23; m, mm; s, ss; t,
// tt: the first letter of "AM"/"PM" or all of it), quoted literals ('text',
// '' for a quote) and any other character copied as it stands. The user's
// default locale formats "h:mm:ss tt"; the invariant locale "HH:mm:ss".
#pragma once

#include <cstdint>

#include "Source/Util/SystemTime.h"

class MxpTimeFormat {
 public:
  MxpTimeFormat() = delete;

  // Flags.
  static constexpr uint32_t kNoMinutesOrSeconds = 1;
  static constexpr uint32_t kNoSeconds = 2;
  static constexpr uint32_t kNoTimeMarker = 4;
  static constexpr uint32_t kForce24Hour = 8;
  // Locale ids.
  static constexpr uint32_t kInvariantLocale = 0x7F;
  static constexpr uint32_t kUserDefaultLocale = 0x400;
  static constexpr uint32_t kSystemDefaultLocale = 0x800;

  // Formats `time` (null: the local time now) with `picture` (null: the
  // locale's own). Elements the flags leave out go with the separator
  // before them ("h:mm:ss tt" without seconds is "h:mm tt"). Returns the
  // characters written including the terminating NUL; with a buffer size of
  // 0 the size that is needed, writing nothing. 0 when the time has a field
  // out of range, the flags carry unknown bits, a quote is not closed, or
  // the text and its NUL do not fit the buffer.
  static int GetTimeFormat(uint32_t locale, uint32_t flags, const SYSTEMTIME* time, const wchar_t* picture,
                           wchar_t* buffer, int bufferSize);

  // The local time now, from the clock in force.
  static void GetLocalTime(SYSTEMTIME* time);
};
