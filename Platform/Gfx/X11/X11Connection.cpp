/*
 * Holds one process-wide display pointer behind static calls. Open and Close change it under a
 * mutex, while Get and ScreenWindow read it atomically without locking, so a reader never waits
 * for a connection being opened.
 */
#include "Platform/Gfx/X11/X11Connection.h"

#include <X11/Xlib.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "Platform/Core/PlatformLog.h"

namespace plat {
namespace {
std::mutex g_lock;
std::atomic<Display*> g_display{nullptr};
bool g_threadsInitialised = false;
std::atomic<unsigned long> g_screenWindow{0};
}  // namespace

_XDisplay* X11Connection::Open() {
  std::lock_guard<std::mutex> lock(g_lock);
  if (g_display.load() != nullptr) return g_display.load();
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || *name == '\0') return nullptr;
  // Stays set across Close and after a failed XOpenDisplay, so a later Open goes straight to
  // connecting.
  if (!g_threadsInitialised) {
    if (XInitThreads() == 0) {
      PlatformLog("x11: Xlib cannot be made thread-safe; no display is used\n");
      return nullptr;
    }
    g_threadsInitialised = true;
  }
  Display* display = XOpenDisplay(name);
  if (display == nullptr) {
    PlatformLog("x11: cannot open display %s\n", name);
    return nullptr;
  }
  g_display = display;
  return display;
}

_XDisplay* X11Connection::Get() { return g_display.load(); }

void X11Connection::Close() {
  std::lock_guard<std::mutex> lock(g_lock);
  // Swapped out before closing, so Get already returns null while the display shuts down; pointers
  // fetched earlier become invalid.
  Display* display = g_display.exchange(nullptr);
  g_screenWindow = 0;
  if (display != nullptr) XCloseDisplay(display);
}

void X11Connection::SetScreenWindow(unsigned long window) { g_screenWindow = window; }

unsigned long X11Connection::ScreenWindow() { return g_display.load() != nullptr ? g_screenWindow.load() : 0; }

}  // namespace plat
