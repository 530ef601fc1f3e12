// Frames the panel presented, counted where the drawing surface is swapped;
// the host reads the count to run for a number of frames and to report it.
#pragma once

#include <cstdint>

namespace plat {

class FrameStats {
 public:
  static void CountPresented();
  static uint64_t Presented();
  static void Reset();
  // Called on the drawing thread after each presented frame with the new
  // count; null for none. The host uses it to wake its thread for a frame it
  // waits for.
  using PresentListener = void (*)(uint64_t presented);
  static void SetPresentListener(PresentListener listener);
};

}  // namespace plat
