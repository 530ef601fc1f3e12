// Start-up checkpoints: each line tells the seconds since the timer was set
// up and since the previous checkpoint.
#pragma once

#include <atomic>
#include <cstdint>

class MxpTimer {
 public:
  explicit MxpTimer(const char* name);

  // Prints "[MXP TIMING <name>]: total (step) [label]"; null prints as "".
  void Print(const char* label);

  // The library's timer, set up when the library is loaded.
  static MxpTimer& Startup();

 private:
  const char* m_name;
  uint32_t m_startTick;
  // Several threads print through the start-up timer.
  std::atomic<uint32_t> m_lastTick;
};
