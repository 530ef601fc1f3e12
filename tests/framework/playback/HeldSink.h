// An audio sink whose start waits until the test lets it go, as an audio
// output does that probes for sound servers on a busy machine (the
// framework's automatic output opens each candidate in turn): a media start
// that takes seconds. A fake sink otherwise, synchronised to the clock.
#pragma once

#include <string>

namespace playbacktest {

class HeldSink {
 public:
  // The audio sink setting that makes players use it.
  static constexpr const char* kSinkSetting = "velaheldsink sync=true";
  // A held start goes on by itself after this long.
  static constexpr int kHoldLimitMs = 20000;

  // Registers the element (the media framework must run) and holds the
  // starts of its sinks from now on.
  HeldSink();
  // Lets every start go on.
  ~HeldSink();
  HeldSink(const HeldSink&) = delete;
  HeldSink& operator=(const HeldSink&) = delete;

  void LetGo();
  // True while a sink's start waits to be let go.
  static bool IsHolding();
  // Waits until a sink's start waits (bounded); true when one does.
  static bool WaitUntilHolding();
};

}  // namespace playbacktest
