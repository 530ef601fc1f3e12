// The soft-key menu bar below a window, as the phone's shell keeps it: a bar
// with two buttons (left and right soft key) whose presses are WM_COMMAND
// messages with the button's command id to the window that owns the bar.
// The panel creates and updates the bar; the host reads its state to show it
// and sends the presses. The one menu the bar knows is built in: menu 101
// with the buttons 40001 (left) and 40002 (right).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Platform/Window/WindowManager.h"

namespace plat {

struct MenuBarTag;
using MenuBarHandle = MenuBarTag*;  // an id, never dereferenced; null is none

constexpr uint32_t kSoftKeyMenuId = 101;
constexpr uint32_t kSoftKeyLeftCommand = 40001;
constexpr uint32_t kSoftKeyRightCommand = 40002;

struct MenuBarButton {
  uint32_t commandId = 0;
  std::wstring text;
  bool enabled = false;  // false: shown greyed
};

struct MenuBarState {
  MenuBarHandle bar = nullptr;
  WindowHandle owner = nullptr;
  bool visible = false;
  bool inputPanelButton = false;       // the bar shows the on-screen keyboard button
  std::vector<MenuBarButton> buttons;  // in menu order: left, right
};

class MenuBar {
 public:
  // Creates the bar of `owner` with menu `menuId`, hidden, its buttons
  // without text and greyed. Null with the last error set for a window that
  // does not exist or has a bar already, or a menu that does not exist.
  static MenuBarHandle Create(WindowHandle owner, uint32_t menuId, bool inputPanelButton);
  // The bar of a window, null when it has none.
  static MenuBarHandle Find(WindowHandle owner);
  static bool Destroy(MenuBarHandle bar);
  static bool Show(MenuBarHandle bar, bool visible);
  // Sets one button's text and state; false (last error set) for an unknown
  // bar or command id.
  static bool SetButton(MenuBarHandle bar, uint32_t commandId, const std::wstring& text, bool enabled);

  // The state of the bar of `owner`; false when the window has none.
  static bool GetState(WindowHandle owner, MenuBarState* state);
  // Grows with every change of any bar (created, shown, changed, destroyed),
  // so a reader can poll cheaply.
  static uint64_t ChangeCount();

  // Forgets every bar (tests).
  static void ResetForTests();
};

}  // namespace plat
