// Screen metrics of the device: size, work-area top, menu-bar height, the
// rotation angle and the on-screen keyboard state. The host and tests set
// them; the panel reads them.
#pragma once

#include <cstdint>

namespace plat {

struct ScreenState {
  int32_t width = 480;
  int32_t height = 800;
  int32_t workAreaTop = 0;
  int32_t menuBarHeight = 0;
  int32_t rotationAngle = 0;  // degrees: 0, 90, 180, 270
  bool inputPanelShown = false;
};

class ScreenMetrics {
 public:
  static ScreenState Get();
  static void Set(const ScreenState& state);

  static int32_t Width() { return Get().width; }
  static int32_t Height() { return Get().height; }
  static int32_t WorkAreaTop() { return Get().workAreaTop; }
  // True and the state when the on-screen keyboard state can be queried.
  static bool QueryInputPanel(bool* shown);
};

}  // namespace plat
