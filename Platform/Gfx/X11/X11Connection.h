// The one connection to the X display, shared by the host (its window, the
// bars, events) and the panel's drawing surface. Xlib is put in its
// thread-safe mode (XInitThreads) before the connection opens, because the
// host's thread and the render thread both use it; each window is still
// changed only by the thread that created it.
#pragma once

struct _XDisplay;

namespace plat {

class X11Connection {
 public:
  // Opens the display named by DISPLAY; null when there is none or it cannot
  // be reached. Opening again returns the open connection.
  static _XDisplay* Open();
  // The open connection, or null.
  static _XDisplay* Get();
  // Closes the connection; nothing may use it any more.
  static void Close();

  // The X11 window that shows the device's whole screen (the host's window),
  // in whose coordinates screen rectangles are placed; 0 when none is shown.
  static void SetScreenWindow(unsigned long window);
  static unsigned long ScreenWindow();
};

}  // namespace plat
