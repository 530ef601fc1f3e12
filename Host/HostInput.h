// An input event for the panel, from the host's X11 window or its
// script: pointer positions are in the panel window's pixels.
#pragma once

#include <cstdint>
#include <string>

struct HostInput {
  enum class Kind { PointerDown, PointerMove, PointerUp, KeyDown, KeyUp, Text, SoftKey };

  Kind kind = Kind::PointerMove;
  int x = 0;
  int y = 0;
  uint32_t key = 0;  // the virtual key; for SoftKey 1 (left) or 2 (right)
  std::wstring text;
};
