/*
 * Keeps a single frame under a mutex, with the capture switch in a separate atomic that is read
 * without taking it. Store does not look at the switch itself; a serial of 0 is what tells the
 * readers that there is no frame.
 */
#include "Platform/Gfx/FrameCapture.h"

#include <atomic>
#include <mutex>

namespace plat {
namespace {
std::atomic<bool> g_enabled{false};
std::mutex g_lock;
CapturedFrame g_last;
}  // namespace

void FrameCapture::SetEnabled(bool enabled) { g_enabled = enabled; }
bool FrameCapture::IsEnabled() { return g_enabled.load(); }

void FrameCapture::Store(int32_t width, int32_t height, std::vector<uint8_t>&& rgba) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_last.width = width;
  g_last.height = height;
  g_last.rgba = std::move(rgba);
  // Raised under the same lock as the pixels, so a copy never pairs a new serial with an old
  // picture.
  ++g_last.serial;
}

uint64_t FrameCapture::Serial() {
  std::lock_guard<std::mutex> lock(g_lock);
  return g_last.serial;
}

bool FrameCapture::LastSize(int32_t* width, int32_t* height) {
  std::lock_guard<std::mutex> lock(g_lock);
  if (g_last.serial == 0) return false;
  if (width != nullptr) *width = g_last.width;
  if (height != nullptr) *height = g_last.height;
  return true;
}

bool FrameCapture::Last(CapturedFrame* out) {
  std::lock_guard<std::mutex> lock(g_lock);
  if (g_last.serial == 0 || out == nullptr) return false;
  *out = g_last;
  return true;
}

void FrameCapture::Reset() {
  g_enabled = false;
  std::lock_guard<std::mutex> lock(g_lock);
  // The serial restarts at 0, so serials remembered from before cannot be compared with later
  // ones.
  g_last = CapturedFrame();
}

}  // namespace plat
