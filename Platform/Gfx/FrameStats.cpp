#include "Platform/Gfx/FrameStats.h"

#include <atomic>

namespace plat {
namespace {
std::atomic<uint64_t> g_presented{0};
std::atomic<FrameStats::PresentListener> g_listener{nullptr};
}  // namespace

void FrameStats::CountPresented() {
  const uint64_t presented = g_presented.fetch_add(1) + 1;
  if (PresentListener listener = g_listener.load()) listener(presented);
}
void FrameStats::SetPresentListener(PresentListener listener) { g_listener = listener; }
uint64_t FrameStats::Presented() { return g_presented.load(); }
void FrameStats::Reset() { g_presented = 0; }

}  // namespace plat
