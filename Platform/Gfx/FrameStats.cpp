#include "Platform/Gfx/FrameStats.h"

#include <atomic>

namespace plat {
namespace {
std::atomic<uint64_t> g_presented{0};
}

void FrameStats::CountPresented() { g_presented.fetch_add(1); }
uint64_t FrameStats::Presented() { return g_presented.load(); }
void FrameStats::Reset() { g_presented = 0; }

}  // namespace plat
