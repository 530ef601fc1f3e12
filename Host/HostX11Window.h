// The host's window on an X display: the screen-sized window with the top
// bar (the device's state and a clock) and the soft-key menu bar drawn by
// the host; the panel puts its own X11 window between the two. Mouse and
// keyboard input on the window become input for the panel (the pointer
// stands for the stylus), clicks on the menu bar's labels soft-key presses,
// and the keys of the device actions pressed with Ctrl go to the host. All
// calls come from the host's thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Host/HostInput.h"
#include "Host/HostInputRouter.h"
#include "Platform/Window/WindowManager.h"

class HostX11Window {
 public:
  HostX11Window();
  ~HostX11Window();
  HostX11Window(const HostX11Window&) = delete;
  HostX11Window& operator=(const HostX11Window&) = delete;

  // Opens the shared X11 connection and shows the window; false when there
  // is no display.
  bool Open(int width, int height, int topBarHeight, int menuBarHeight);
  // Destroys the window and closes the connection (after the panel is gone).
  void Close();
  bool IsOpen() const { return m_window != 0; }
  // The display connection's file descriptor, readable when events come;
  // -1 when closed.
  int ConnectionFd() const;
  // Events already read from the connection (by any thread) wait in Xlib's
  // queue: Pump has work although the descriptor is not readable.
  bool EventsQueued() const;
  // The X11 window id, 0 when closed.
  uint64_t NativeHandle() const { return m_window; }

  // A new screen size (rotation); the bars are drawn anew.
  void Resize(int width, int height, int topBarHeight, int menuBarHeight);
  // The texts (UTF-8) of the two soft-key labels; empty leaves a label
  // blank. A disabled label is drawn greyed and takes no clicks.
  void SetSoftKeyLabels(const std::string& left, const std::string& right, bool leftEnabled, bool rightEnabled);
  void SetTopBarText(const std::string& text);
  // The simulated device's state, on the top bar's left.
  void SetStatusText(const std::string& text);

  struct Events {
    bool closed = false;            // the window's close button
    bool panelExposed = false;      // the panel's window needs a new frame
    std::vector<HostInput> input;  // for the panel, in order
    // Keys pressed with Ctrl that stand for device actions
    // (HostDeviceControl::KeyName); they are not the panel's.
    std::vector<std::string> deviceKeys;
  };
  // Handles every pending event. panelNative is the panel's X11 window,
  // panelArea the panel's place in this window.
  Events Pump(uint64_t panelNative, const plat::Rect& panelArea);

 private:
  struct Text;

  void DrawBars();
  // The pixel value of a colour given as 0xRRGGBB on the screen's visual.
  unsigned long Pixel(unsigned long rgb);
  void UpdateClock();
  void OpenFont();
  void CloseText();
  // Draws UTF-8 text with its left end at x; the width of text, when
  // `draw` is false.
  int DrawText(const std::string& text, int x, int baseline, unsigned long colour, bool draw);
  void OnKey(void* keyEvent, bool press, Events* out);
  // True for a release that X11's key repeat pairs with a press at once.
  bool IsRepeatRelease(void* keyEvent);

  unsigned long m_window = 0;
  void* m_gc = nullptr;
  void* m_inputMethod = nullptr;
  void* m_inputContext = nullptr;
  std::unique_ptr<Text> m_text;
  // Colours (0xRRGGBB) and their pixel values; those allocated in the
  // colormap are given back on Close.
  std::vector<std::pair<unsigned long, unsigned long>> m_pixels;
  std::vector<unsigned long> m_allocatedPixels;
  unsigned long m_deleteAtom = 0;
  int m_width = 0;
  int m_height = 0;
  int m_topBarHeight = 0;
  int m_menuBarHeight = 0;
  std::string m_topText;
  std::string m_statusText;
  unsigned int m_heldDeviceKey = 0;  // key code of a device key held down
  bool m_clockText = true;
  std::string m_left;
  std::string m_right;
  bool m_leftEnabled = false;
  bool m_rightEnabled = false;
  HostInputRouter m_router;
};
