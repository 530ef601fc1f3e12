/*
 * Gives EGL a child X11 window to draw into over the shared connection. CreateSurface makes a
 * window whose visual matches the EGL config, maps it, publishes its id to the window manager and
 * wraps it in an EGL surface. Place moves that same window, and DestroySurface releases the EGL
 * surface before the window beneath it.
 */
#include "Platform/Gfx/X11/X11Surface.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <EGL/eglext.h>

#include <algorithm>

#include "Platform/Core/PlatformLog.h"
#include "Platform/Gfx/X11/X11Connection.h"

namespace plat {

// Frees only the X11 window and colormap: the EGL surface is not stored here, so DestroySurface
// has to come first.
X11Surface::~X11Surface() { DestroyNativeWindow(); }

EGLDisplay X11Surface::GetDisplay() {
  Display* display = X11Connection::Get();
  const auto getPlatformDisplay =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (display == nullptr || getPlatformDisplay == nullptr) return EGL_NO_DISPLAY;
  return getPlatformDisplay(EGL_PLATFORM_X11_KHR, display, nullptr);
}

EGLSurface X11Surface::CreateSurface(EGLDisplay eglDisplay, EGLConfig config, const Rect& placement) {
  Display* display = X11Connection::Get();
  if (display == nullptr) return EGL_NO_SURFACE;
  EGLint visualId = 0;
  // EGL refuses a window whose visual does not match the config, so the visual is taken from the
  // config, not from the parent.
  if (!eglGetConfigAttrib(eglDisplay, config, EGL_NATIVE_VISUAL_ID, &visualId)) return EGL_NO_SURFACE;
  XVisualInfo wanted{};
  wanted.visualid = static_cast<VisualID>(visualId);
  int count = 0;
  XVisualInfo* visual = XGetVisualInfo(display, VisualIDMask, &wanted, &count);
  if (visual == nullptr || count < 1) {
    PlatformLog("x11: no visual 0x%X for the drawing surface\n", static_cast<unsigned>(visualId));
    if (visual != nullptr) XFree(visual);
    return EGL_NO_SURFACE;
  }
  const Window parent = static_cast<Window>(m_parentNative);
  XSetWindowAttributes attributes{};
  // With a visual that may differ from the parent's, the colormap and border cannot be inherited;
  // without its own, XCreateWindow could fail with BadMatch.
  m_colormap = XCreateColormap(display, parent, visual->visual, AllocNone);
  attributes.colormap = m_colormap;
  attributes.border_pixel = 0;
  attributes.background_pixel = 0;
  // Exposure tells the host to ask the panel for a frame.
  attributes.event_mask = ExposureMask;
  // X rejects windows of zero size, so an empty placement becomes 1 x 1.
  m_native = XCreateWindow(display, parent, placement.left, placement.top,
                           static_cast<unsigned>(std::max(1, placement.Width())),
                           static_cast<unsigned>(std::max(1, placement.Height())), 0, visual->depth, InputOutput,
                           visual->visual, CWColormap | CWBorderPixel | CWBackPixel | CWEventMask, &attributes);
  XFree(visual);
  XMapWindow(display, m_native);
  // Waits until the server has handled the creation, so the id is known there before it is handed
  // on.
  XSync(display, False);
  WindowManager::Get().SetNativeHandle(m_window, m_native);
  const EGLSurface surface =
      eglCreateWindowSurface(eglDisplay, config, static_cast<EGLNativeWindowType>(m_native), nullptr);
  if (surface == EGL_NO_SURFACE) DestroyNativeWindow();
  return surface;
}

bool X11Surface::Place(EGLDisplay, EGLConfig, EGLSurface*, const Rect& placement) {
  Display* display = X11Connection::Get();
  if (display == nullptr || m_native == 0) return false;
  XMoveResizeWindow(display, m_native, placement.left, placement.top,
                    static_cast<unsigned>(std::max(1, placement.Width())),
                    static_cast<unsigned>(std::max(1, placement.Height())));
  XSync(display, False);
  // False after a successful move too: the window keeps its id and the caller's EGL surface is
  // left untouched.
  return false;
}

void X11Surface::DestroySurface(EGLDisplay eglDisplay, EGLSurface surface) {
  if (surface != EGL_NO_SURFACE) eglDestroySurface(eglDisplay, surface);
  DestroyNativeWindow();
}

// Can run repeatedly, from DestroySurface and then the destructor, because each id is zeroed once
// released. Without a connection the ids are just forgotten.
void X11Surface::DestroyNativeWindow() {
  Display* display = X11Connection::Get();
  if (m_native != 0) {
    WindowManager::Get().SetNativeHandle(m_window, 0);
    if (display != nullptr) XDestroyWindow(display, m_native);
    m_native = 0;
  }
  if (m_colormap != 0) {
    if (display != nullptr) XFreeColormap(display, m_colormap);
    m_colormap = 0;
  }
  if (display != nullptr) XFlush(display);
}

bool X11Surface::KeepsContents(EGLDisplay display, EGLSurface surface) {
  if (surface == EGL_NO_SURFACE) return false;
  // Refused (EGL_BAD_MATCH) by a config without the preserved-swap bit;
  // the error is taken so that it is not reported by a later call.
  if (!eglSurfaceAttrib(display, surface, EGL_SWAP_BEHAVIOR, EGL_BUFFER_PRESERVED)) eglGetError();
  EGLint behaviour = EGL_BUFFER_DESTROYED;
  // The value is read back because the request above may have been refused.
  return eglQuerySurface(display, surface, EGL_SWAP_BEHAVIOR, &behaviour) && behaviour == EGL_BUFFER_PRESERVED;
}

}  // namespace plat
