// Where a media graph shows its picture.
//
// A window of the window manager stands for it: a child of the owner the
// graph is given (the event window), placed in screen coordinates, so its
// placement reads back the same with or without a display. When a display
// shows the screen (X11Connection::ScreenWindow), an X11 window with the same
// placement, a child of the screen's X11 window, is what the video sink draws
// into; it is shown over everything on the screen from its first placement
// until the graph goes. Headless there is no X11 window and nothing is drawn.
//
// Used from one thread at a time (the graph's control lock); the X11 window
// may be destroyed on another thread (Xlib runs in its thread-safe mode).
#pragma once

#include <cstdint>

#include "Platform/Window/WindowManager.h"

namespace plat {

class VideoWindow {
 public:
  // Class of the window-manager window.
  static constexpr const wchar_t* kWindowClass = L"VelaVideoWindow";

  VideoWindow() = default;
  // Destroys both windows (what DestroyWindow left). The video sink must
  // have let go of the X11 window before (its pipeline set to NULL).
  ~VideoWindow();
  VideoWindow(const VideoWindow&) = delete;
  VideoWindow& operator=(const VideoWindow&) = delete;

  // Makes the X11 window, not shown yet, when a display shows the screen;
  // its id, or 0 headless. Made once.
  uint64_t CreateNative();
  uint64_t NativeHandle() const { return m_native; }

  // Makes the window-manager window, a child of `owner` (top-level when
  // null); once. False when it cannot be made.
  bool CreateWindow(WindowHandle owner);
  WindowHandle Handle() const { return m_window; }
  // Destroys the window-manager window, on the thread that made it (a
  // window's messages are sent to that thread); the X11 window the sink
  // draws into stays until the destructor.
  void DestroyWindow();

  // Moves both windows to the rectangle (screen coordinates) and shows them.
  void Place(int32_t left, int32_t top, int32_t width, int32_t height);
  const Rect& Placement() const { return m_placement; }

 private:
  WindowHandle m_window = nullptr;
  uint64_t m_native = 0;
  bool m_shown = false;
  Rect m_placement;
};

}  // namespace plat
