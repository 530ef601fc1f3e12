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
  // The drawing thread starts preparing a frame: the time to its
  // presentation is the frame's cost.
  static void MarkFrameStart();
  // Called on the drawing thread after each presented frame with the new
  // count and the microseconds since the last MarkFrameStart (preparing and
  // drawing the frame); null for none. The host uses it to wake its thread
  // for a frame it waits for, and to log frames.
  using PresentListener = void (*)(uint64_t presented, uint32_t costMicros);
  static void SetPresentListener(PresentListener listener);
  // The drawing thread begins a pass of its loop (numbered from 1).
  static void CountPassBegun();
  static uint64_t PassesBegun();
  // The drawing thread ended a pass that drew nothing: the picture has
  // settled (a transition or fade under way changes it every pass).
  // Remembers the pass's number and the presented count then.
  static void CountQuietPass();
  // The number of the latest quiet pass and the presented count at it (0
  // before any).
  static uint64_t LastQuietPass();
  static uint64_t PresentedAtQuietPass();
  // Every frame drawn whole, not only the part that changed: for measuring
  // what a page's whole frame costs.
  static void SetWholeFrames(bool whole);
  static bool WholeFrames();
};

}  // namespace plat
