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
};

}  // namespace plat
