#include "Host/HostX11Window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>

#include "Platform/Core/Clock.h"
#include "Platform/Gfx/X11/X11Connection.h"

namespace {
constexpr unsigned long kBarColour = 0x202830;
constexpr unsigned long kTextColour = 0xE8E8E8;
constexpr unsigned long kGreyedColour = 0x707070;
constexpr unsigned long kLineColour = 0x50606C;
}  // namespace

HostX11Window::~HostX11Window() { Close(); }

bool HostX11Window::Open(int width, int height, int topBarHeight, int menuBarHeight) {
  Display* display = plat::X11Connection::Open();
  if (display == nullptr) return false;
  m_width = width;
  m_height = height;
  m_topBarHeight = topBarHeight;
  m_menuBarHeight = menuBarHeight;
  const int screen = DefaultScreen(display);
  m_window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, static_cast<unsigned>(width),
                                 static_cast<unsigned>(height), 0, BlackPixel(display, screen), kBarColour);
  XStoreName(display, m_window, "Vela panel");
  // A fixed size: the panel's layout follows the screen metrics, not the window.
  XSizeHints* hints = XAllocSizeHints();
  if (hints != nullptr) {
    hints->flags = PMinSize | PMaxSize;
    hints->min_width = hints->max_width = width;
    hints->min_height = hints->max_height = height;
    XSetWMNormalHints(display, m_window, hints);
    XFree(hints);
  }
  Atom deleteAtom = XInternAtom(display, "WM_DELETE_WINDOW", False);
  m_deleteAtom = deleteAtom;
  XSetWMProtocols(display, m_window, &deleteAtom, 1);
  XSelectInput(display, m_window, ExposureMask | StructureNotifyMask);
  m_gc = XCreateGC(display, m_window, 0, nullptr);
  XMapWindow(display, m_window);
  XSync(display, False);
  UpdateClock();
  return true;
}

void HostX11Window::Close() {
  Display* display = plat::X11Connection::Get();
  if (display != nullptr) {
    if (m_gc != nullptr) XFreeGC(display, static_cast<GC>(m_gc));
    if (m_window != 0) XDestroyWindow(display, m_window);
    XSync(display, False);
  }
  m_gc = nullptr;
  m_window = 0;
  plat::X11Connection::Close();
}

void HostX11Window::Resize(int width, int height, int topBarHeight, int menuBarHeight) {
  Display* display = plat::X11Connection::Get();
  if (display == nullptr || m_window == 0) return;
  m_width = width;
  m_height = height;
  m_topBarHeight = topBarHeight;
  m_menuBarHeight = menuBarHeight;
  XSizeHints* hints = XAllocSizeHints();
  if (hints != nullptr) {
    hints->flags = PMinSize | PMaxSize;
    hints->min_width = hints->max_width = width;
    hints->min_height = hints->max_height = height;
    XSetWMNormalHints(display, m_window, hints);
    XFree(hints);
  }
  XResizeWindow(display, m_window, static_cast<unsigned>(width), static_cast<unsigned>(height));
  DrawBars();
}

void HostX11Window::SetSoftKeyLabels(const std::string& left, const std::string& right, bool leftEnabled,
                                     bool rightEnabled) {
  m_left = left;
  m_right = right;
  m_leftEnabled = leftEnabled;
  m_rightEnabled = rightEnabled;
  DrawBars();
}

void HostX11Window::SetTopBarText(const std::string& text) {
  m_clockText = false;
  m_topText = text;
  DrawBars();
}

void HostX11Window::UpdateClock() {
  if (!m_clockText) return;
  const plat::LocalTime now = plat::Clock::Get().LocalNow();
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d", now.hour, now.minute);
  if (m_topText == text) return;
  m_topText = text;
  DrawBars();
}

void HostX11Window::DrawBars() {
  Display* display = plat::X11Connection::Get();
  if (display == nullptr || m_window == 0 || m_gc == nullptr) return;
  GC gc = static_cast<GC>(m_gc);
  const unsigned width = static_cast<unsigned>(m_width);
  XSetForeground(display, gc, kBarColour);
  XFillRectangle(display, m_window, gc, 0, 0, width, static_cast<unsigned>(m_topBarHeight));
  const int menuTop = m_height - m_menuBarHeight;
  XFillRectangle(display, m_window, gc, 0, menuTop, width, static_cast<unsigned>(m_menuBarHeight));
  XSetForeground(display, gc, kLineColour);
  XDrawLine(display, m_window, gc, m_width / 2, menuTop + 6, m_width / 2, m_height - 6);
  XFontStruct* font = XQueryFont(display, XGContextFromGC(gc));
  const int ascent = font != nullptr ? font->ascent : 10;
  const int descent = font != nullptr ? font->descent : 3;
  auto textWidth = [&](const std::string& text) {
    return font != nullptr ? XTextWidth(font, text.c_str(), static_cast<int>(text.size()))
                           : static_cast<int>(text.size()) * 6;
  };
  const int topBaseline = (m_topBarHeight + ascent - descent) / 2;
  XSetForeground(display, gc, kTextColour);
  XDrawString(display, m_window, gc, m_width - textWidth(m_topText) - 8, topBaseline, m_topText.c_str(),
              static_cast<int>(m_topText.size()));
  const int menuBaseline = menuTop + (m_menuBarHeight + ascent - descent) / 2;
  if (!m_left.empty()) {
    XSetForeground(display, gc, m_leftEnabled ? kTextColour : kGreyedColour);
    XDrawString(display, m_window, gc, (m_width / 2 - textWidth(m_left)) / 2, menuBaseline, m_left.c_str(),
                static_cast<int>(m_left.size()));
  }
  if (!m_right.empty()) {
    XSetForeground(display, gc, m_rightEnabled ? kTextColour : kGreyedColour);
    XDrawString(display, m_window, gc, m_width / 2 + (m_width / 2 - textWidth(m_right)) / 2, menuBaseline,
                m_right.c_str(), static_cast<int>(m_right.size()));
  }
  if (font != nullptr) XFreeFontInfo(nullptr, font, 1);
  XFlush(display);
}

HostX11Window::Events HostX11Window::Pump(uint64_t panelNative) {
  Events events;
  Display* display = plat::X11Connection::Get();
  if (display == nullptr || m_window == 0) return events;
  UpdateClock();
  while (XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
    switch (event.type) {
      case Expose:
        if (event.xexpose.count != 0) break;
        if (event.xexpose.window == m_window) {
          DrawBars();
        } else if (panelNative != 0 && event.xexpose.window == panelNative) {
          events.panelExposed = true;
        }
        break;
      case ClientMessage:
        if (event.xclient.window == m_window && static_cast<unsigned long>(event.xclient.data.l[0]) == m_deleteAtom) {
          events.closed = true;
        }
        break;
      default:
        break;
    }
  }
  return events;
}
