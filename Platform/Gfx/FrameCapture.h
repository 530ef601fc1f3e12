// The last frame the panel drew, kept as pixels for screenshots. The render
// thread stores a frame (read back before the swap) while capturing is
// enabled; the host takes a copy whenever it wants to write one.
#pragma once

#include <cstdint>
#include <vector>

namespace plat {

struct CapturedFrame {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> rgba;  // rows top-down, 4 bytes a pixel, alpha 255
  uint64_t serial = 0;        // counts the frames stored since start
};

class FrameCapture {
 public:
  // While enabled, every drawn frame is stored. Off by default: reading back
  // costs a full copy of the surface.
  static void SetEnabled(bool enabled);
  static bool IsEnabled();
  // Keeps the frame (render thread). The pixels are taken over.
  static void Store(int32_t width, int32_t height, std::vector<uint8_t>&& rgba);
  // Frames stored so far (0: none yet).
  static uint64_t Serial();
  // The last stored frame's size; false when none was stored yet.
  static bool LastSize(int32_t* width, int32_t* height);
  // A copy of the last stored frame; false when none was stored yet.
  static bool Last(CapturedFrame* out);
  // Drops the stored frame and disables capturing (tests).
  static void Reset();
};

}  // namespace plat
