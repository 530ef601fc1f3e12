/*
 * Provides EGL with offscreen pbuffers on the surfaceless platform. CreateSurface remembers the
 * size it asked for, and Place compares new placements with it to decide whether the pbuffer must
 * be replaced.
 */
#include "Platform/Gfx/Headless/HeadlessSurface.h"

#include <EGL/eglext.h>

#include <algorithm>

#include "Platform/Core/PlatformLog.h"

namespace plat {

EGLDisplay HeadlessSurface::GetDisplay() {
  // An extension function, so it is looked up at run time.
  const auto getPlatformDisplay =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (getPlatformDisplay == nullptr) {
    PlatformLog("gfx: eglGetPlatformDisplayEXT is missing\n");
    return EGL_NO_DISPLAY;
  }
  return getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
}

EGLSurface HeadlessSurface::CreateSurface(EGLDisplay display, EGLConfig config, const Rect& placement) {
  // A pbuffer needs at least one pixel.
  m_width = std::max(1, placement.Width());
  m_height = std::max(1, placement.Height());
  const EGLint attributes[] = {EGL_WIDTH, m_width, EGL_HEIGHT, m_height, EGL_NONE};
  return eglCreatePbufferSurface(display, config, attributes);
}

bool HeadlessSurface::Place(EGLDisplay display, EGLConfig config, EGLSurface* surface, const Rect& placement) {
  // Clamped just as in CreateSurface, so an empty placement matches a stored 1 x 1 and does not
  // make a new pbuffer each time.
  if (std::max(1, placement.Width()) == m_width && std::max(1, placement.Height()) == m_height) return false;
  // CreateSurface overwrites the stored size even when it fails. Restoring it keeps it in step
  // with the surface still in use, and lets a later Place with the same size try again.
  const int32_t oldWidth = m_width;
  const int32_t oldHeight = m_height;
  const EGLSurface replacement = CreateSurface(display, config, placement);
  if (replacement == EGL_NO_SURFACE) {
    PlatformLog("gfx: cannot make a %d x %d pbuffer (0x%X); the old one stays\n", m_width, m_height,
                static_cast<unsigned>(eglGetError()));
    m_width = oldWidth;
    m_height = oldHeight;
    return false;
  }
  EGLSurface old = *surface;
  *surface = replacement;
  // The caller makes the replacement current; a current surface is only
  // marked for deletion by EGL, so destroying it first is safe.
  if (old != EGL_NO_SURFACE) eglDestroySurface(display, old);
  return true;
}

void HeadlessSurface::DestroySurface(EGLDisplay display, EGLSurface surface) {
  if (surface != EGL_NO_SURFACE) eglDestroySurface(display, surface);
}

}  // namespace plat
