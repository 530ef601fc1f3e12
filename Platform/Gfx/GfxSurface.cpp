/*
 * Chooses a window's drawing backend from its parent's native handle and the shared X11
 * connection.
 */
#include "Platform/Gfx/GfxSurface.h"

#include "Platform/Gfx/Headless/HeadlessSurface.h"
#include "Platform/Gfx/X11/X11Connection.h"
#include "Platform/Gfx/X11/X11Surface.h"

namespace plat {

std::unique_ptr<GfxSurface> GfxSurface::ForWindow(WindowHandle window) {
  WindowManager& wm = WindowManager::Get();
  const WindowHandle parent = wm.GetParent(window);
  const uint64_t parentNative = parent != nullptr ? wm.GetNativeHandle(parent) : 0;
  // A window without a parent counts as native handle 0, so it draws offscreen even when X11 is
  // connected.
  if (parentNative != 0 && X11Connection::Get() != nullptr) {
    return std::make_unique<X11Surface>(window, parentNative);
  }
  return std::make_unique<HeadlessSurface>();
}

}  // namespace plat
