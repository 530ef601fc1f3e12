/*
 * Turns pointer events in window pixels into panel input or soft-key presses, appended to the
 * caller's list. Press decides who owns the gesture, and Move and Release follow that choice, so a
 * drag begun in the panel still reaches it outside its edges, with positions that may be negative.
 */
#include "Host/HostInputRouter.h"

void HostInputRouter::SetLayout(int width, int height, int menuBarHeight) {
  m_width = width;
  m_height = height;
  m_menuBarHeight = menuBarHeight;
}

void HostInputRouter::SetSoftKeysEnabled(bool left, bool right) {
  m_enabled[0] = left;
  m_enabled[1] = right;
}

// Gives 1 for left, 2 for right, 0 outside the bar. In a 480 x 800 window with a 40 pixel bar, y
// runs from 760 to 799 and x = 240 is already the right key.
int HostInputRouter::SoftKeyAt(int x, int y) const {
  if (x < 0 || x >= m_width || y < m_height - m_menuBarHeight || y >= m_height) return 0;
  return x < m_width / 2 ? 1 : 2;
}

bool HostInputRouter::InPanel(int x, int y) const {
  return x >= m_panel.left && x < m_panel.right && y >= m_panel.top && y < m_panel.bottom;
}

HostInput HostInputRouter::PanelInput(HostInput::Kind kind, int x, int y) const {
  HostInput input;
  input.kind = kind;
  input.x = x - m_panel.left;
  input.y = y - m_panel.top;
  return input;
}

void HostInputRouter::Press(int x, int y, std::vector<HostInput>* out) {
  // A press while another is held (a release the window never saw) starts over.
  if (m_owner == Owner::Panel) out->push_back(PanelInput(HostInput::Kind::PointerUp, x, y));
  m_pressedKey = 0;
  if (InPanel(x, y)) {
    m_owner = Owner::Panel;
    out->push_back(PanelInput(HostInput::Kind::PointerDown, x, y));
    return;
  }
  const int key = SoftKeyAt(x, y);
  // Nothing is sent yet: the key fires in Release, if the pointer is still on it and it is still
  // enabled.
  if (key != 0 && m_enabled[key - 1]) {
    m_owner = Owner::SoftKey;
    m_pressedKey = key;
    return;
  }
  m_owner = Owner::Nobody;
}

void HostInputRouter::Move(int x, int y, std::vector<HostInput>* out) {
  if (m_owner == Owner::Panel) out->push_back(PanelInput(HostInput::Kind::PointerMove, x, y));
}

void HostInputRouter::Release(int x, int y, std::vector<HostInput>* out) {
  if (m_owner == Owner::Panel) {
    out->push_back(PanelInput(HostInput::Kind::PointerUp, x, y));
  } else if (m_owner == Owner::SoftKey && SoftKeyAt(x, y) == m_pressedKey && m_enabled[m_pressedKey - 1]) {
    HostInput input;
    input.kind = HostInput::Kind::SoftKey;
    input.key = static_cast<uint32_t>(m_pressedKey);
    out->push_back(input);
  }
  m_owner = Owner::None;
  m_pressedKey = 0;
}
