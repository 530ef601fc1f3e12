// What the X server shows over a window (its children included), for
// tests on a display. Kept apart from the tests: Xlib's macros clash with
// GoogleTest's names.
#pragma once

#include <cstdint>
#include <vector>

namespace playbacktest {

// The screen's pixels over `window` as top-down RGBA rows, read on the
// shared X11 connection; false when there is none or the window is gone.
bool CaptureWindow(uint64_t window, std::vector<uint8_t>* rgba, int* width, int* height);

}  // namespace playbacktest
