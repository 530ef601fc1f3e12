/*
 * Counts frames and drawing passes in separate atomics, so other threads can read them without a
 * lock. MarkFrameStart leaves a time stamp that CountPresented turns into the cost handed to the
 * listener, and CountQuietPass snapshots both counters.
 */
#include "Platform/Gfx/FrameStats.h"

#include <algorithm>
#include <atomic>
#include <chrono>

namespace plat {
namespace {
std::atomic<uint64_t> g_presented{0};
std::atomic<FrameStats::PresentListener> g_listener{nullptr};
std::atomic<int64_t> g_frameStartMicros{0};
std::atomic<uint64_t> g_passesBegun{0};
std::atomic<uint64_t> g_lastQuietPass{0};
std::atomic<uint64_t> g_presentedAtQuietPass{0};
std::atomic<bool> g_wholeFrames{false};

int64_t NowMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
}  // namespace

void FrameStats::MarkFrameStart() { g_frameStartMicros = NowMicros(); }

void FrameStats::CountPresented() {
  // fetch_add returns the old value, so adding 1 gives this frame's own number.
  const uint64_t presented = g_presented.fetch_add(1) + 1;
  // Loaded once, so clearing the listener between the test and the call cannot lead to a null
  // call.
  if (PresentListener listener = g_listener.load()) {
    const int64_t start = g_frameStartMicros.load();
    // The cost is 0 when no start was ever marked. The mark is not cleared here, so a second frame
    // without a new mark is measured from the old one.
    const int64_t cost = start != 0 ? NowMicros() - start : 0;
    listener(presented, static_cast<uint32_t>(std::clamp<int64_t>(cost, 0, UINT32_MAX)));
  }
}
void FrameStats::SetPresentListener(PresentListener listener) { g_listener = listener; }
uint64_t FrameStats::Presented() { return g_presented.load(); }
// The listener, the frame start and the whole-frames setting survive a reset.
void FrameStats::Reset() {
  g_presented = 0;
  g_passesBegun = 0;
  g_lastQuietPass = 0;
  g_presentedAtQuietPass = 0;
}
void FrameStats::CountPassBegun() { g_passesBegun.fetch_add(1); }
uint64_t FrameStats::PassesBegun() { return g_passesBegun.load(); }
// The count first, so a reader that sees the new pass number sees it too.
void FrameStats::CountQuietPass() {
  g_presentedAtQuietPass = g_presented.load();
  g_lastQuietPass = g_passesBegun.load();
}
uint64_t FrameStats::LastQuietPass() { return g_lastQuietPass.load(); }
uint64_t FrameStats::PresentedAtQuietPass() { return g_presentedAtQuietPass.load(); }
void FrameStats::SetWholeFrames(bool whole) { g_wholeFrames = whole; }
bool FrameStats::WholeFrames() { return g_wholeFrames.load(); }

}  // namespace plat
