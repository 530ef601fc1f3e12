/*
 * Keeps two windows in step for one picture: a window-manager window and an X11 window to draw
 * into. Each is made separately, and either may be missing. Place records the rectangle even when
 * neither exists. CreateWindow picks up a rectangle recorded earlier, while the X11 window starts
 * unmapped at 1 by 1 and gets its position only from a Place call made after CreateNative.
 */
#include "Platform/Media/VideoWindow.h"

#include <X11/Xlib.h>

#include <algorithm>

#include "Platform/Core/PlatformLog.h"
#include "Platform/Gfx/X11/X11Connection.h"

namespace plat {
namespace {

LRESULT VideoWindowProc(WindowHandle window, uint32_t message, WPARAM wParam, LPARAM lParam) {
  return WindowManager::Get().DefWindowProc(window, message, wParam, lParam);
}

// X11 rejects a window with a zero side, so a width of 0 or -5 becomes 1.
unsigned Extent(int32_t value) { return static_cast<unsigned>(std::max(1, value)); }

}  // namespace

VideoWindow::~VideoWindow() {
  DestroyWindow();
  if (m_native != 0) {
    Display* display = X11Connection::Get();
    if (display != nullptr) {
      XDestroyWindow(display, static_cast<Window>(m_native));
      // Xlib buffers requests; without the flush the picture could stay on screen until some later
      // call sends them.
      XFlush(display);
    }
    m_native = 0;
  }
}

void VideoWindow::DestroyWindow() {
  if (m_window == nullptr) return;
  WindowManager& windows = WindowManager::Get();
  // The owner may have taken it with it already.
  if (windows.IsWindow(m_window)) windows.DestroyWindow(m_window);
  m_window = nullptr;
}

uint64_t VideoWindow::CreateNative() {
  if (m_native != 0) return m_native;
  Display* display = X11Connection::Get();
  const unsigned long screen = X11Connection::ScreenWindow();
  if (display == nullptr || screen == 0) return 0;
  const unsigned long black = BlackPixel(display, DefaultScreen(display));
  // No input is selected: pointer and keys go on to the screen's window and
  // from there to the panel, as they would without a picture.
  m_native = XCreateSimpleWindow(display, static_cast<Window>(screen), 0, 0, 1, 1, 0, black, black);
  // Waits until the server has handled the creation, so the id is also valid for a user on another
  // X connection.
  XSync(display, False);
  if (m_native == 0) PlatformLog("media: no X11 window for the video");
  return m_native;
}

bool VideoWindow::CreateWindow(WindowHandle owner) {
  if (m_window != nullptr) return true;
  WindowManager& windows = WindowManager::Get();
  const ModuleHandle module = ModuleOf(reinterpret_cast<const void*>(&VideoWindowProc));
  if (!windows.IsClassRegistered(kWindowClass, module)) windows.RegisterClass(kWindowClass, module, &VideoWindowProc, 0);
  m_window = windows.CreateWindow(0, kWindowClass, L"", owner != nullptr ? WS_CHILD : 0, m_placement.left,
                                  m_placement.top, m_placement.Width(), m_placement.Height(), owner, module);
  if (m_window == nullptr) {
    PlatformLog("media: no window for the video");
    return false;
  }
  // Catches up on a Place call made before this window existed.
  if (m_shown) windows.ShowWindow(m_window, SW_SHOWNORMAL);
  return true;
}

void VideoWindow::Place(int32_t left, int32_t top, int32_t width, int32_t height) {
  // Kept as edges: left 10 and width 320 give a right edge of 330. The size is stored as given;
  // only the X11 window's is raised to 1.
  m_placement = {left, top, left + width, top + height};
  m_shown = true;
  if (m_window != nullptr) {
    WindowManager& windows = WindowManager::Get();
    windows.MoveWindow(m_window, left, top, width, height, false);
    windows.ShowWindow(m_window, SW_SHOWNORMAL);
  }
  Display* display = X11Connection::Get();
  if (m_native != 0 && display != nullptr) {
    const auto native = static_cast<Window>(m_native);
    XMoveResizeWindow(display, native, left, top, Extent(width), Extent(height));
    XMapRaised(display, native);
    XSync(display, False);
  }
}

}  // namespace plat
