// Turns pointer and keyboard input (from the host's X11 window or its script)
// into the window messages the system would post: a second button-down soon
// and close enough after the first becomes a double click for windows whose
// class asks for double clicks.
#pragma once

#include <cstdint>
#include <string>

#include "Platform/Window/WindowManager.h"

namespace plat {

class InputInjector {
 public:
  static constexpr uint32_t kDoubleClickMs = 500;
  static constexpr int kDoubleClickDistance = 4;  // pixels either way from the first press

  static void PointerDown(WindowHandle window, int x, int y);
  static void PointerMove(WindowHandle window, int x, int y);
  static void PointerUp(WindowHandle window, int x, int y);
  static void KeyDown(WindowHandle window, uint32_t virtualKey);
  static void KeyUp(WindowHandle window, uint32_t virtualKey);
  // One WM_CHAR per character (UTF-16 units, as the system sends them).
  static void Text(WindowHandle window, const std::wstring& text);

  // Virtual key for a name ("RETURN", "UP", "F1", "ESCAPE", "A", "0"...) or a
  // number; 0 when unknown.
  static uint32_t VirtualKeyByName(const std::string& name);
  // The character a keyboard types with the key alone (Enter '\r', Tab,
  // Space, Backspace, Escape, letters in lower case, digits); 0 for a key
  // that types nothing.
  static wchar_t TypedCharacter(uint32_t virtualKey);

  // Forgets the last press (tests).
  static void Reset();
};

}  // namespace plat
