// Decides where the pointer input of the host's window goes. A press on the
// panel's area belongs to the panel until the button is released: the moves
// and the release follow it even outside the area, as a captured pointer's
// do. A press and release on the same enabled soft-key label of the menu bar
// press that soft key. The panel's screen is a touch screen: a mouse moving
// without a button is no input (the input manager would take it for a drag).
// Everything else is nobody's input.
#pragma once

#include <vector>

#include "Host/HostInput.h"
#include "Platform/Window/WindowManager.h"

class HostInputRouter {
 public:
  // The host window's size and its menu bar at the bottom.
  void SetLayout(int width, int height, int menuBarHeight);
  // The panel's area in the host window's pixels.
  void SetPanelArea(const plat::Rect& area) { m_panel = area; }
  void SetSoftKeysEnabled(bool left, bool right);

  // Pointer input in the host window's pixels; what it means is appended to
  // `out`.
  void Press(int x, int y, std::vector<HostInput>* out);
  void Move(int x, int y, std::vector<HostInput>* out);
  void Release(int x, int y, std::vector<HostInput>* out);

  // The soft-key label (1 left, 2 right) under a point, 0 for none.
  int SoftKeyAt(int x, int y) const;

 private:
  enum class Owner { None, Panel, SoftKey, Nobody };

  bool InPanel(int x, int y) const;
  HostInput PanelInput(HostInput::Kind kind, int x, int y) const;

  int m_width = 0;
  int m_height = 0;
  int m_menuBarHeight = 0;
  plat::Rect m_panel;
  bool m_enabled[2] = {false, false};
  Owner m_owner = Owner::None;  // who the pressed button belongs to
  int m_pressedKey = 0;
};
