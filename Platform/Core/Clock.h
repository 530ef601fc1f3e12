// The one injectable clock: 32-bit millisecond ticks that wrap (compare them
// with unsigned differences), Unix time, and local time with its zone offset.
#pragma once

#include <cstdint>

namespace plat {

class Event;

struct LocalTime {
  int year = 1970;
  int month = 1;       // 1-12
  int day = 1;         // 1-31
  int dayOfWeek = 4;   // 0 = Sunday
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
  int32_t utcOffsetSeconds = 0;  // local = UTC + offset
};

class Clock {
 public:
  virtual ~Clock() = default;

  virtual uint32_t TickCount() = 0;
  virtual int64_t UnixTimeMs() = 0;
  // Offset of local time from UTC at the given Unix time, in seconds.
  virtual int32_t UtcOffsetSeconds(int64_t unixSeconds) = 0;
  virtual void Sleep(uint32_t milliseconds) = 0;
  // Waits until the event is signalled or the time-out passes; true when the
  // event was signalled (an auto-reset event is consumed).
  virtual bool WaitFor(Event& event, uint32_t milliseconds);

  int64_t UnixTime() { return UnixTimeMs() / 1000; }
  LocalTime LocalNow();
  LocalTime ToLocal(int64_t unixMs);

  // The clock in force: the system clock unless a test installed another.
  static Clock& Get();
  // Installs a clock (not owned); nullptr restores the system clock.
  static void Install(Clock* clock);
};

// Milliseconds elapsed from `earlier` to `later`, correct across a wrap.
inline uint32_t TicksSince(uint32_t later, uint32_t earlier) { return later - earlier; }

class SystemClock : public Clock {
 public:
  uint32_t TickCount() override;
  int64_t UnixTimeMs() override;
  int32_t UtcOffsetSeconds(int64_t unixSeconds) override;
  void Sleep(uint32_t milliseconds) override;
};

}  // namespace plat
