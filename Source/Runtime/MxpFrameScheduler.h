// When the frame loop runs its next pass. While something moves the loop
// keeps to its frame period; when nothing does, it sleeps until another
// thread wakes it (input, a job's result, a scene change, a paint, a new
// effect, the stop) or until the earliest time a part of the UI asked for (a
// timer, a clock's next second), and runs a pass at least every kIdlePassMs
// so that what polls per pass (the power state) is still looked at.
//
// Threads: Wake and RequestPassWithin from any thread; BeginPass,
// RequestedDelay and SleepUntilNextPass on the render thread only.
#pragma once

#include <cstdint>

class MxpFrameScheduler {
 public:
  static constexpr uint32_t kIdlePassMs = 1000;

  // Something for the next pass: ends the loop's sleep at once.
  static void Wake();
  // A pass is wanted within `ms` from now. Made during a pass it only sets
  // how long the loop may sleep; made while the loop sleeps, it wakes it
  // when the sleep would last longer.
  static void RequestPassWithin(uint32_t ms);

  // At the start of a pass: the wakes before it are seen by it, and the
  // requests due by now are served by it.
  static void BeginPass();
  // The time until the earliest requested pass, at most kIdlePassMs.
  static uint32_t RequestedDelay();
  // Sleeps up to `maxMs`, or less when a pass was requested earlier; ends
  // early on a wake. True when woken.
  static bool SleepUntilNextPass(uint32_t maxMs);

  // Forgets wakes and requests (tests).
  static void ResetForTests();
};
