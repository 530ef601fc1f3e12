// When the frame loop runs its next pass. While something moves the loop
// keeps to its frame period; when nothing does, it sleeps until another
// thread wakes it (input, a job's result, a scene change, a paint, a new
// effect, a power-state change, the stop) or until the earliest time a part
// of the UI asked for (a timer, a clock's next second). Nothing else ends
// the sleep: work that needs a pass must wake the loop or ask for one.
//
// Threads: Wake, RequestPassWithin and RequestLoadWithin from any thread;
// BeginPass, RequestedDelay, SleepUntilNextPass, WokenDuringPass and
// HasLoadDue on the render thread only.
#pragma once

#include <cstdint>

#include "Platform/Core/Sync.h"

class MxpFrameScheduler {
 public:
  // No pass asked for: the sleep lasts until a wake.
  static constexpr uint32_t kNoPassWanted = plat::kInfinite;

  // Something for the next pass: ends the loop's sleep at once.
  static void Wake();
  // A pass is wanted within `ms` from now. Made during a pass it only sets
  // how long the loop may sleep; made while the loop sleeps, it wakes it
  // when the sleep would last longer.
  static void RequestPassWithin(uint32_t ms);
  // A pass is wanted within `ms` from now to load what is on screen (a row's
  // delayed read): until that pass has run the picture is not settled.
  static void RequestLoadWithin(uint32_t ms);

  // At the start of a pass: the wakes before it are seen by it, and the
  // requests due by now are served by it.
  static void BeginPass();
  // The time until the earliest requested pass; kNoPassWanted when none is.
  static uint32_t RequestedDelay();
  // Sleeps up to `maxMs` (kNoPassWanted: without end), or less when a pass
  // was requested earlier; ends early on a wake. True when woken.
  static bool SleepUntilNextPass(uint32_t maxMs);
  // True while the loop sleeps with no pass due: only a wake or a request
  // ends that sleep (tests).
  static bool SleepsUntilWoken();
  // Another thread woke the loop since this pass began: it handed over
  // something that the next pass shows, so this pass has not settled.
  static bool WokenDuringPass();
  // A load asked for with RequestLoadWithin has not been served yet.
  static bool HasLoadDue();

  // Forgets wakes and requests (tests).
  static void ResetForTests();
};
