// The host's window on an X display: the screen-sized window with the top
// bar (a clock) and the soft-key menu bar drawn by the host; the panel puts
// its own X11 window between the two. All calls come from the host's thread.
#pragma once

#include <cstdint>
#include <string>

class HostX11Window {
 public:
  HostX11Window() = default;
  ~HostX11Window();
  HostX11Window(const HostX11Window&) = delete;
  HostX11Window& operator=(const HostX11Window&) = delete;

  // Opens the shared X11 connection and shows the window; false when there
  // is no display.
  bool Open(int width, int height, int topBarHeight, int menuBarHeight);
  // Destroys the window and closes the connection (after the panel is gone).
  void Close();
  bool IsOpen() const { return m_window != 0; }
  // The X11 window id, 0 when closed.
  uint64_t NativeHandle() const { return m_window; }

  // A new screen size (rotation); the bars are drawn anew.
  void Resize(int width, int height, int topBarHeight, int menuBarHeight);
  // The texts of the two soft-key label slots; empty leaves a slot blank.
  void SetSoftKeyLabels(const std::string& left, const std::string& right, bool leftEnabled, bool rightEnabled);
  void SetTopBarText(const std::string& text);

  struct Events {
    bool closed = false;        // the window's close button
    bool panelExposed = false;  // the panel's window needs a new frame
  };
  // Handles every pending event. panelNative is the panel's X11 window.
  Events Pump(uint64_t panelNative);

 private:
  void DrawBars();
  void UpdateClock();

  unsigned long m_window = 0;
  void* m_gc = nullptr;
  unsigned long m_deleteAtom = 0;
  int m_width = 0;
  int m_height = 0;
  int m_topBarHeight = 0;
  int m_menuBarHeight = 0;
  std::string m_topText;
  bool m_clockText = true;
  std::string m_left;
  std::string m_right;
  bool m_leftEnabled = true;
  bool m_rightEnabled = true;
};
