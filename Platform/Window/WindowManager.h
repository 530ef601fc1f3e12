// The in-process window manager: window classes, windows with window
// procedures, per-thread message queues (posting is safe from any thread),
// focus and pointer capture. X11 only shows the host's window; everything the
// panel sees of windows lives here.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "Platform/Core/Module.h"
#include "Platform/Window/Messages.h"

namespace plat {

struct WindowTag;
using WindowHandle = WindowTag*;  // an id, never dereferenced; null is none

using WindowProcedure = LRESULT (*)(WindowHandle, uint32_t, WPARAM, LPARAM);

struct Message {
  WindowHandle window = nullptr;
  uint32_t message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  uint32_t time = 0;
};

struct Rect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  int32_t Width() const { return right - left; }
  int32_t Height() const { return bottom - top; }
};

class WindowManager {
 public:
  static WindowManager& Get();

  // Classes are keyed by name (case-insensitive) and module. Failures set the
  // calling thread's last error.
  bool RegisterClass(const std::wstring& name, ModuleHandle instance, WindowProcedure procedure, uint32_t style);
  bool UnregisterClass(const std::wstring& name, ModuleHandle instance);
  bool IsClassRegistered(const std::wstring& name, ModuleHandle instance) const;

  // Creates a window owned by the calling thread; sends WM_CREATE. Returns
  // null (last error set) when the class is unknown or WM_CREATE refuses.
  WindowHandle CreateWindow(uint32_t exStyle, const std::wstring& className, const std::wstring& title,
                            uint32_t style, int x, int y, int width, int height, WindowHandle parent,
                            ModuleHandle instance);
  // Sends WM_DESTROY to the window and then to its children, drops focus and
  // capture held by any of them, and forgets them.
  bool DestroyWindow(WindowHandle window);
  bool IsWindow(WindowHandle window) const;
  WindowHandle GetParent(WindowHandle window) const;
  std::wstring GetTitle(WindowHandle window) const;
  std::wstring GetClassName(WindowHandle window) const;
  uint32_t GetStyle(WindowHandle window) const;
  // Style of the window's class (CS_DBLCLKS and the like).
  uint32_t GetClassStyle(WindowHandle window) const;

  // Placement in parent coordinates (screen coordinates for top-level windows).
  bool MoveWindow(WindowHandle window, int x, int y, int width, int height, bool repaint);
  bool GetWindowRect(WindowHandle window, Rect* rect) const;
  bool ShowWindow(WindowHandle window, int command);
  bool IsVisible(WindowHandle window) const;
  bool InvalidateRect(WindowHandle window);
  // Sends WM_PAINT at once when the window is invalid.
  bool UpdateWindow(WindowHandle window);

  bool PostMessage(WindowHandle window, uint32_t message, WPARAM wParam, LPARAM lParam);
  // Calls the procedure directly on the owner's thread; from another thread
  // the message is handed to the owner's pump and the caller waits for it.
  LRESULT SendMessage(WindowHandle window, uint32_t message, WPARAM wParam, LPARAM lParam);
  LRESULT DefWindowProc(WindowHandle window, uint32_t message, WPARAM wParam, LPARAM lParam);

  // The calling thread's queue. PeekMessage also delivers messages sent from
  // other threads and, when the queue is empty, WM_PAINT for invalid windows.
  bool PeekMessage(Message* message);
  // Waits until a message is there for the calling thread; false on time-out.
  bool WaitForMessage(uint32_t timeoutMs);
  // The same, and also wakes when one of `fds` becomes readable (a display
  // connection, a socket, a signal's wake-up): the thread sleeps until a
  // message, a readable descriptor or the time-out. Negative descriptors
  // are left out. True when a message is there.
  bool WaitForMessageOrFd(uint32_t timeoutMs, std::span<const int> fds);
  bool WaitForMessageOrFd(uint32_t timeoutMs, int fd) {
    return WaitForMessageOrFd(timeoutMs, std::span<const int>(&fd, 1));
  }
  LRESULT DispatchMessage(const Message& message);
  void PostQuitMessage(int exitCode);
  // Number of posted messages waiting in the calling thread's queue.
  size_t PendingMessages() const;

  WindowHandle SetFocus(WindowHandle window);
  WindowHandle GetFocus() const;
  WindowHandle SetCapture(WindowHandle window);
  bool ReleaseCapture();
  WindowHandle GetCapture() const;
  bool SetForegroundWindow(WindowHandle window);
  WindowHandle GetForegroundWindow() const;

  // A native window that shows this window (the X11 window id), 0 when none.
  void SetNativeHandle(WindowHandle window, uint64_t nativeHandle);
  uint64_t GetNativeHandle(WindowHandle window) const;

  // Forgets every window and class (tests).
  void ResetForTests();

  struct Impl;

 private:
  // A message, a sent message, a quit or an invalid window waits for the
  // calling thread.
  bool PendingOrPaint() const;

  WindowManager();
  ~WindowManager();
  std::unique_ptr<Impl> m_impl;
};

}  // namespace plat
