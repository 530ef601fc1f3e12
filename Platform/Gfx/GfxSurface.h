// The drawing surface of a window for EGL, behind one interface with a
// backend per kind of display: a pbuffer on Mesa's surfaceless platform when
// nothing is shown, or a window surface on the window's own X11 window when
// the host shows its window on an X display. The caller makes the EGL calls
// (initialise, choose a config, create a context, make current, swap); the
// backend provides the display, the surface type and the surface itself.
#pragma once

#include <EGL/egl.h>

#include <memory>

#include "Platform/Window/WindowManager.h"

namespace plat {

class GfxSurface {
 public:
  virtual ~GfxSurface() = default;

  // The backend for a window: X11 when the window's parent is shown on the
  // shared X11 connection, else headless.
  static std::unique_ptr<GfxSurface> ForWindow(WindowHandle window);

  virtual const char* Name() const = 0;
  // The EGL display of this backend (not yet initialised); EGL_NO_DISPLAY
  // when the platform is missing.
  virtual EGLDisplay GetDisplay() = 0;
  // EGL_PBUFFER_BIT or EGL_WINDOW_BIT, for choosing a config.
  virtual EGLint SurfaceTypeBit() const = 0;
  // A surface for the window's placement (in its parent's coordinates).
  virtual EGLSurface CreateSurface(EGLDisplay display, EGLConfig config, const Rect& placement) = 0;
  // Follows a new placement. Returns true when *surface was replaced (the
  // caller makes the new one current); the old one is destroyed then.
  virtual bool Place(EGLDisplay display, EGLConfig config, EGLSurface* surface, const Rect& placement) = 0;
  virtual void DestroySurface(EGLDisplay display, EGLSurface surface) = 0;
  // Whether the surface keeps its pixels from one frame to the next, so a
  // frame may draw only what changed. Asks EGL to keep them where it can.
  virtual bool KeepsContents(EGLDisplay display, EGLSurface surface) = 0;
};

}  // namespace plat
