// Offscreen drawing: a pbuffer of the window's size on Mesa's surfaceless
// platform, made anew (the context is kept) when the size changes.
#pragma once

#include "Platform/Gfx/GfxSurface.h"

namespace plat {

class HeadlessSurface : public GfxSurface {
 public:
  const char* Name() const override { return "headless"; }
  EGLDisplay GetDisplay() override;
  EGLint SurfaceTypeBit() const override { return EGL_PBUFFER_BIT; }
  EGLSurface CreateSurface(EGLDisplay display, EGLConfig config, const Rect& placement) override;
  bool Place(EGLDisplay display, EGLConfig config, EGLSurface* surface, const Rect& placement) override;
  void DestroySurface(EGLDisplay display, EGLSurface surface) override;
  // A pbuffer is drawn in place: swapping leaves it as it was.
  bool KeepsContents(EGLDisplay, EGLSurface surface) override { return surface != EGL_NO_SURFACE; }

 private:
  int32_t m_width = 0;
  int32_t m_height = 0;
};

}  // namespace plat
