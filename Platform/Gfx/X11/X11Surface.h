// Drawing on a display: the window gets an X11 window of its own, a child of
// its parent's X11 window, placed like the window, and EGL draws into it.
// The X11 window is created, moved and destroyed on the thread that owns the
// EGL context (the render thread).
#pragma once

#include "Platform/Gfx/GfxSurface.h"

namespace plat {

class X11Surface : public GfxSurface {
 public:
  X11Surface(WindowHandle window, uint64_t parentNative) : m_window(window), m_parentNative(parentNative) {}
  ~X11Surface() override;

  const char* Name() const override { return "x11"; }
  EGLDisplay GetDisplay() override;
  EGLint SurfaceTypeBit() const override { return EGL_WINDOW_BIT; }
  EGLSurface CreateSurface(EGLDisplay display, EGLConfig config, const Rect& placement) override;
  bool Place(EGLDisplay display, EGLConfig config, EGLSurface* surface, const Rect& placement) override;
  void DestroySurface(EGLDisplay display, EGLSurface surface) override;
  bool KeepsContents(EGLDisplay display, EGLSurface surface) override;

 private:
  void DestroyNativeWindow();

  WindowHandle m_window;
  uint64_t m_parentNative;
  unsigned long m_native = 0;
  unsigned long m_colormap = 0;
};

}  // namespace plat
