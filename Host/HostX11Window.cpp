/*
 * Shows a fixed-size window on an X display with two bars drawn in it, and turns X events into
 * input for a panel window that lies between the bars. Open makes the connection, window, input
 * method, GC and font that drawing and Pump rely on; Close gives them back. The setters and Resize
 * store their values, and DrawBars repaints both bars in full from what is stored. Pump empties
 * the event queue: pointer events go through m_router, key events through OnKey, and the caller
 * gets all results in one Events value.
 */
#include "Host/HostX11Window.h"

#include <X11/XKBlib.h>
#include <X11/Xft/Xft.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <bit>
#include <cstdio>

#include "Host/HostDeviceControl.h"
#include "Host/HostKeyMap.h"
#include "Platform/Core/Clock.h"
#include "Platform/Core/TextCodec.h"
#include "Platform/Gfx/X11/X11Connection.h"

namespace {
// Colours as 0xRRGGBB: Pixel gives their values on the display.
constexpr unsigned long kBarColour = 0x202830;
constexpr unsigned long kTextColour = 0xE8E8E8;
constexpr unsigned long kGreyedColour = 0x707070;
// The divider between the two soft-key labels.
constexpr unsigned long kLineColour = 0x50606C;
// PointerMotionMask reports moves with no button held too, so the router sees every move and not
// just drags.
constexpr long kInputMask = ExposureMask | StructureNotifyMask | ButtonPressMask | ButtonReleaseMask |
                            PointerMotionMask | KeyPressMask | KeyReleaseMask;

void SetFixedSize(Display* display, Window window, int width, int height) {
  // A fixed size: the panel's layout follows the screen metrics, not the window.
  XSizeHints* hints = XAllocSizeHints();
  // Without memory for the hints the window still works, but the user can resize it.
  if (hints == nullptr) return;
  hints->flags = PMinSize | PMaxSize;
  hints->min_width = hints->max_width = width;
  hints->min_height = hints->max_height = height;
  XSetWMNormalHints(display, window, hints);
  XFree(hints);
}

// An 8-bit channel value scaled into the bits of a TrueColor visual's mask
// (0xF800 for red on a 16-bit screen).
unsigned long ChannelBits(unsigned long value, unsigned long mask) {
  // A mask of 0 has no lowest set bit to shift to: countr_zero would give the full width of the
  // type, and shifting by that is undefined.
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  const unsigned long most = mask >> shift;
  // Adding 127 rounds to the nearest step. Red 0x20 with mask 0xF800 has shift 11 and most 31: (32
  // * 31 + 127) / 255 = 4, placed as 0x2000. With an 8-bit channel the value stays as it is.
  return ((value * most + 127) / 255) << shift;
}

// Core fonts know Latin-1 only: other characters are shown as '?'.
std::string Latin1(const std::string& utf8) {
  // One byte comes out per character, which is what the core text calls count: "é", two bytes in
  // UTF-8, becomes the single byte 0xE9, and "€" (U+20AC) becomes '?'.
  std::string out;
  for (wchar_t c : plat::Utf8ToWide(utf8)) out.push_back(c <= 0xFF ? static_cast<char>(c) : '?');
  return out;
}
}  // namespace

// Anti-aliased UTF-8 text through Xft; when no font opens, the GC's core
// font draws Latin-1.
struct HostX11Window::Text {
  // Null when no font could be opened; DrawText then takes the core font path.
  XftFont* font = nullptr;
  // Bound to the window, not to a font, so it outlives a change of font size.
  XftDraw* draw = nullptr;
  // The size last asked for, set even when opening the font failed.
  int pixelSize = 0;
};

HostX11Window::HostX11Window() : m_text(std::make_unique<Text>()) {}

// Defined here because the unique_ptr can delete a Text only where the struct is complete.
HostX11Window::~HostX11Window() { Close(); }

bool HostX11Window::Open(int width, int height, int topBarHeight, int menuBarHeight) {
  Display* display = plat::X11Connection::Open();
  if (display == nullptr) return false;
  m_width = width;
  m_height = height;
  m_topBarHeight = topBarHeight;
  m_menuBarHeight = menuBarHeight;
  m_router.SetLayout(width, height, menuBarHeight);
  const int screen = DefaultScreen(display);
  // Pixel needs the connection but no window, so it can be asked for the background before
  // m_window is set.
  m_window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, static_cast<unsigned>(width),
                                 static_cast<unsigned>(height), 0, BlackPixel(display, screen), Pixel(kBarColour));
  XStoreName(display, m_window, "Vela panel");
  SetFixedSize(display, m_window, width, height);
  XWMHints* wmHints = XAllocWMHints();
  if (wmHints != nullptr) {
    wmHints->flags = InputHint;
    // Tells the window manager that this window wants the keyboard focus; key events depend on it.
    wmHints->input = True;
    XSetWMHints(display, m_window, wmHints);
    XFree(wmHints);
  }
  Atom deleteAtom = XInternAtom(display, "WM_DELETE_WINDOW", False);
  m_deleteAtom = deleteAtom;
  // With this protocol the close button sends a ClientMessage, which Pump reports as closed.
  // Without it the window manager may cut the whole X connection, and the panel could not be shut
  // down in order.
  XSetWMProtocols(display, m_window, &deleteAtom, 1);
  // The panel's own X11 window selects only exposure: its pointer and key
  // events come up to this window.
  XSelectInput(display, m_window, kInputMask);
  // A held key gives presses and one release, not release-press pairs.
  Bool detectable = False;
  XkbSetDetectableAutoRepeat(display, True, &detectable);
  // Characters as UTF-8 whatever the process's locale.
  XIM inputMethod = XOpenIM(display, nullptr, nullptr, nullptr);
  // Without an input method both members stay null, and OnKey falls back to XLookupString.
  if (inputMethod != nullptr) {
    XIC context = XCreateIC(inputMethod, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow,
                            m_window, XNFocusWindow, m_window, nullptr);
    if (context == nullptr) {
      // An input method is of no use here without a context, so it is kept only together with one.
      XCloseIM(inputMethod);
    } else {
      m_inputMethod = inputMethod;
      m_inputContext = context;
      XSetICFocus(context);
    }
  }
  m_gc = XCreateGC(display, m_window, 0, nullptr);
  OpenFont();
  XMapWindow(display, m_window);
  // Waits until the server has handled the requests so far, so the window exists there before its
  // id is handed on.
  XSync(display, False);
  // The window stands for the device's screen: a video is shown in it.
  plat::X11Connection::SetScreenWindow(m_window);
  UpdateClock();
  return true;
}

void HostX11Window::OpenFont() {
  Display* display = plat::X11Connection::Get();
  if (display == nullptr || m_window == 0) return;
  // Two fifths of the menu bar's height, at least 10 pixels: a bar of 40 gives 16, a bar of 20
  // would give 8 and gets 10.
  const int pixelSize = std::max(10, m_menuBarHeight * 2 / 5);
  // The same size keeps the open font. After a failed attempt font is null, so the next call tries
  // again.
  if (m_text->font != nullptr && m_text->pixelSize == pixelSize) return;
  const int screen = DefaultScreen(display);
  if (m_text->font != nullptr) XftFontClose(display, m_text->font);
  m_text->font = XftFontOpen(display, screen, XFT_FAMILY, XftTypeString, "DejaVu Sans", XFT_PIXEL_SIZE,
                             XftTypeDouble, static_cast<double>(pixelSize), nullptr);
  m_text->pixelSize = pixelSize;
  if (m_text->font != nullptr && m_text->draw == nullptr) {
    m_text->draw =
        XftDrawCreate(display, m_window, DefaultVisual(display, screen), DefaultColormap(display, screen));
  }
}

void HostX11Window::CloseText() {
  Display* display = plat::X11Connection::Get();
  if (display != nullptr) {
    // The draw object refers to the window and the font to the display, so both must go while
    // those still exist; Close calls this before XDestroyWindow.
    if (m_text->draw != nullptr) XftDrawDestroy(m_text->draw);
    if (m_text->font != nullptr) XftFontClose(display, m_text->font);
  }
  m_text->draw = nullptr;
  m_text->font = nullptr;
  m_text->pixelSize = 0;
}

void HostX11Window::Close() {
  // Withdrawn first, so that the id of a destroyed window is not left registered as the screen.
  plat::X11Connection::SetScreenWindow(0);
  Display* display = plat::X11Connection::Get();
  if (display != nullptr) {
    // The context belongs to the input method and has to go before it.
    if (m_inputContext != nullptr) XDestroyIC(static_cast<XIC>(m_inputContext));
    if (m_inputMethod != nullptr) XCloseIM(static_cast<XIM>(m_inputMethod));
    CloseText();
    if (m_gc != nullptr) XFreeGC(display, static_cast<GC>(m_gc));
    if (m_window != 0) XDestroyWindow(display, m_window);
    XSync(display, False);
  }
  if (display != nullptr && !m_allocatedPixels.empty()) {
    // Gives back the colormap cells Pixel allocated. On a TrueColor screen the list is empty,
    // since pixel values are computed there.
    XFreeColors(display, DefaultColormap(display, DefaultScreen(display)), m_allocatedPixels.data(),
                static_cast<int>(m_allocatedPixels.size()), 0);
  }
  m_allocatedPixels.clear();
  // Cached pixel values hold for one display and its allocated cells; a later Open must work them
  // out anew.
  m_pixels.clear();
  m_inputContext = nullptr;
  m_inputMethod = nullptr;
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
  // The router must learn the new layout together with the drawing, or clicks would be matched
  // against the old bar positions.
  m_router.SetLayout(width, height, menuBarHeight);
  // The new limits go first: the old ones pin the window to its former size, and a window manager
  // may refuse the resize.
  SetFixedSize(display, m_window, width, height);
  XResizeWindow(display, m_window, static_cast<unsigned>(width), static_cast<unsigned>(height));
  // The font size follows the menu bar's height, so it has to be settled before the bars are
  // drawn.
  OpenFont();
  DrawBars();
}

void HostX11Window::SetSoftKeyLabels(const std::string& left, const std::string& right, bool leftEnabled,
                                     bool rightEnabled) {
  m_left = left;
  m_right = right;
  m_leftEnabled = leftEnabled;
  m_rightEnabled = rightEnabled;
  // The router gets the same flags as the drawing, so a greyed label takes no clicks.
  m_router.SetSoftKeysEnabled(leftEnabled, rightEnabled);
  DrawBars();
}

void HostX11Window::SetTopBarText(const std::string& text) {
  // Turns the clock off for good: nothing in the class sets the flag again, and UpdateClock then
  // returns at once.
  m_clockText = false;
  m_topText = text;
  DrawBars();
}

void HostX11Window::SetStatusText(const std::string& text) {
  if (text == m_statusText) return;
  m_statusText = text;
  DrawBars();
}

int HostX11Window::ConnectionFd() const {
  Display* display = plat::X11Connection::Get();
  return (m_window != 0 && display != nullptr) ? ConnectionNumber(display) : -1;
}

bool HostX11Window::EventsQueued() const {
  Display* display = plat::X11Connection::Get();
  // QueuedAfterFlush sends buffered requests and reads what has arrived, without blocking, when
  // the queue is empty.
  return m_window != 0 && display != nullptr && XEventsQueued(display, QueuedAfterFlush) > 0;
}

void HostX11Window::UpdateClock() {
  if (!m_clockText) return;
  const plat::LocalTime now = plat::Clock::Get().LocalNow();
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d", now.hour, now.minute);
  // Pump calls this on each pass; the comparison limits the repaint to a change of the minute.
  if (m_topText == text) return;
  m_topText = text;
  DrawBars();
}

// Measuring and drawing share one function so that both choose the same font path. A drawing call
// returns 0, not a width.
int HostX11Window::DrawText(const std::string& text, int x, int baseline, unsigned long colour, bool draw) {
  Display* display = plat::X11Connection::Get();
  if (display == nullptr || text.empty()) return 0;
  if (m_text->font != nullptr && m_text->draw != nullptr) {
    const auto* bytes = reinterpret_cast<const FcChar8*>(text.data());
    const int length = static_cast<int>(text.size());
    if (!draw) {
      XGlyphInfo extents{};
      XftTextExtentsUtf8(display, m_text->font, bytes, length, &extents);
      // The advance, which is where following text would start, and not the width of the inked
      // pixels.
      return extents.xOff;
    }
    XRenderColor value{};
    // Multiplying by 257 spreads 8 bits over 16, so that 0xFF becomes 0xFFFF: 0xE8 * 257 = 0xE8E8.
    value.red = static_cast<unsigned short>(((colour >> 16) & 0xFF) * 257);
    value.green = static_cast<unsigned short>(((colour >> 8) & 0xFF) * 257);
    value.blue = static_cast<unsigned short>((colour & 0xFF) * 257);
    value.alpha = 0xFFFF;
    const int screen = DefaultScreen(display);
    XftColor xftColour;
    if (!XftColorAllocValue(display, DefaultVisual(display, screen), DefaultColormap(display, screen), &value,
                            &xftColour)) {
      return 0;
    }
    XftDrawStringUtf8(m_text->draw, &xftColour, m_text->font, x, baseline, bytes, length);
    XftColorFree(display, DefaultVisual(display, screen), DefaultColormap(display, screen), &xftColour);
    return 0;
  }
  GC gc = static_cast<GC>(m_gc);
  const std::string latin1 = Latin1(text);
  if (!draw) {
    XFontStruct* font = XQueryFont(display, XGContextFromGC(gc));
    // When the server does not describe the font, 6 pixels per character serve as an estimate.
    const int width = font != nullptr ? XTextWidth(font, latin1.c_str(), static_cast<int>(latin1.size()))
                                      : static_cast<int>(latin1.size()) * 6;
    // Frees the description that XQueryFont made; the GC's font itself stays in use.
    if (font != nullptr) XFreeFontInfo(nullptr, font, 1);
    return width;
  }
  XSetForeground(display, gc, Pixel(colour));
  XDrawString(display, m_window, gc, x, baseline, latin1.c_str(), static_cast<int>(latin1.size()));
  return 0;
}

void HostX11Window::DrawBars() {
  Display* display = plat::X11Connection::Get();
  if (display == nullptr || m_window == 0 || m_gc == nullptr) return;
  GC gc = static_cast<GC>(m_gc);
  const unsigned width = static_cast<unsigned>(m_width);
  XSetForeground(display, gc, Pixel(kBarColour));
  // Just the two bars are filled. The area between them belongs to the panel's window.
  XFillRectangle(display, m_window, gc, 0, 0, width, static_cast<unsigned>(m_topBarHeight));
  const int menuTop = m_height - m_menuBarHeight;
  XFillRectangle(display, m_window, gc, 0, menuTop, width, static_cast<unsigned>(m_menuBarHeight));
  XSetForeground(display, gc, Pixel(kLineColour));
  XDrawLine(display, m_window, gc, m_width / 2, menuTop + 6, m_width / 2, m_height - 6);

  // Fallback measures for when neither an Xft font nor a description of the core font is at hand.
  int ascent = 10;
  int descent = 3;
  if (m_text->font != nullptr) {
    ascent = m_text->font->ascent;
    descent = m_text->font->descent;
  } else {
    XFontStruct* font = XQueryFont(display, XGContextFromGC(gc));
    if (font != nullptr) {
      ascent = font->ascent;
      descent = font->descent;
      XFreeFontInfo(nullptr, font, 1);
    }
  }
  // Centres the span from ascent to descent. With a bar of 30, ascent 15 and descent 4 the
  // baseline is (30 + 11) / 2 = 20, so the text covers rows 5 to 24.
  const int topBaseline = (m_topBarHeight + ascent - descent) / 2;
  // The status is cut where the clock begins.
  const int clockX = m_width - DrawText(m_topText, 0, 0, 0, false) - 8;
  // A clock text of 40 pixels in a width of 480 starts at 432, and the status is cut at 424. The
  // floor of 0 matters because a negative width would wrap to a huge unsigned one.
  XRectangle statusClip{0, 0, static_cast<unsigned short>(std::max(clockX - 8, 0)),
                        static_cast<unsigned short>(m_topBarHeight)};
  // Xft keeps its own clip and ignores the GC's, so both are set, whichever path DrawText takes.
  if (m_text->draw != nullptr) XftDrawSetClipRectangles(m_text->draw, 0, 0, &statusClip, 1);
  XSetClipRectangles(display, gc, 0, 0, &statusClip, 1, Unsorted);
  DrawText(m_statusText, 8, topBaseline, kTextColour, true);
  // Both clips must be lifted again, or the clock and the next fill of the bars would be cut as
  // well.
  if (m_text->draw != nullptr) XftDrawSetClip(m_text->draw, nullptr);
  XSetClipMask(display, gc, None);
  DrawText(m_topText, clockX, topBaseline, kTextColour, true);
  // Each label is centred in its half of the bar; a label wider than its
  // half starts at the half's left edge and is cut at its right edge.
  const int menuBaseline = menuTop + (m_menuBarHeight + ascent - descent) / 2;
  const int half = m_width / 2;
  auto label = [&](const std::string& text, bool enabled, int left) {
    if (text.empty()) return;
    XRectangle clip{static_cast<short>(left + 4), static_cast<short>(menuTop), static_cast<unsigned short>(half - 8),
                    static_cast<unsigned short>(m_menuBarHeight)};
    if (m_text->draw != nullptr) XftDrawSetClipRectangles(m_text->draw, 0, 0, &clip, 1);
    XSetClipRectangles(display, gc, 0, 0, &clip, 1, Unsorted);
    const int textWidth = DrawText(text, 0, 0, 0, false);
    // With a width of 480 each half is 240: a label of 100 pixels in the right half starts at 240
    // + 70 = 310. One of 250 starts at 244 and is cut at 476.
    const int x = textWidth < half - 8 ? left + (half - textWidth) / 2 : left + 4;
    DrawText(text, x, menuBaseline, enabled ? kTextColour : kGreyedColour, true);
    if (m_text->draw != nullptr) XftDrawSetClip(m_text->draw, nullptr);
    XSetClipMask(display, gc, None);
  };
  label(m_left, m_leftEnabled, 0);
  label(m_right, m_rightEnabled, half);
  // Requests wait in Xlib's buffer; without the flush the bars might not appear until some later
  // call sends them.
  XFlush(display);
}

unsigned long HostX11Window::Pixel(unsigned long rgb) {
  // Each colour is resolved once per connection, so repeated drawing allocates no further colormap
  // cells.
  for (const auto& [colour, pixel] : m_pixels) {
    if (colour == rgb) return pixel;
  }
  Display* display = plat::X11Connection::Get();
  if (display == nullptr) return 0;
  const int screen = DefaultScreen(display);
  const Visual* visual = DefaultVisual(display, screen);
  const unsigned long red = (rgb >> 16) & 0xFF;
  const unsigned long green = (rgb >> 8) & 0xFF;
  const unsigned long blue = rgb & 0xFF;
  unsigned long pixel = 0;
  if (visual->c_class == TrueColor) {
    // The channels sit where the visual's masks say, with as many bits as
    // they have (5, 6 and 5 on a 16-bit screen).
    pixel = ChannelBits(red, visual->red_mask) | ChannelBits(green, visual->green_mask) |
            ChannelBits(blue, visual->blue_mask);
  } else {
    // A colormapped screen (8 bits) gives the nearest colour it can.
    XColor wanted{};
    wanted.red = static_cast<unsigned short>(red * 257);
    wanted.green = static_cast<unsigned short>(green * 257);
    wanted.blue = static_cast<unsigned short>(blue * 257);
    wanted.flags = DoRed | DoGreen | DoBlue;
    if (XAllocColor(display, DefaultColormap(display, screen), &wanted)) {
      pixel = wanted.pixel;
      m_allocatedPixels.push_back(pixel);
    } else {
      std::fprintf(stderr, "vela-host: no colour 0x%06lX in the display's colormap\n", rgb);
      pixel = red + green + blue >= 3 * 128 ? WhitePixel(display, screen) : BlackPixel(display, screen);
    }
  }
  m_pixels.emplace_back(rgb, pixel);
  return pixel;
}

bool HostX11Window::IsRepeatRelease(void* keyEvent) {
  Display* display = plat::X11Connection::Get();
  const XKeyEvent& release = *static_cast<XKeyEvent*>(keyEvent);
  // XPeekEvent blocks on an empty queue, so the queue is checked first.
  if (XEventsQueued(display, QueuedAfterReading) == 0) return false;
  XEvent next;
  XPeekEvent(display, &next);
  // The press stays in the queue, and Pump handles it next as a repeated key-down.
  return next.type == KeyPress && next.xkey.window == release.window && next.xkey.keycode == release.keycode &&
         next.xkey.time == release.time;
}

void HostX11Window::OnKey(void* keyEvent, bool press, Events* events) {
  XKeyEvent* key = static_cast<XKeyEvent*>(keyEvent);
  // A device key's release is the host's too, with Ctrl let go first or not.
  if (!press && m_heldDeviceKey != 0 && key->keycode == m_heldDeviceKey) {
    // The key is matched by its key code, as the release may come without the Ctrl state that
    // marked the press.
    m_heldDeviceKey = 0;
    return;
  }
  if ((key->state & ControlMask) != 0) {
    // Index 0 is the symbol without Shift, so Shift does not change which key is recognised.
    const std::string deviceKey = HostDeviceControl::KeyName(XLookupKeysym(key, 0));
    if (!deviceKey.empty()) {
      // A held key acts once: its repeated presses switch nothing back.
      if (press && key->keycode != m_heldDeviceKey) events->deviceKeys.push_back(deviceKey);
      if (press) m_heldDeviceKey = key->keycode;
      return;
    }
  }
  std::vector<HostInput>* out = &events->input;
  // A key with no virtual key gives 0: it sends no key-down or key-up but can still type text.
  const uint32_t virtualKey = HostKeyMap::VirtualKey(XLookupKeysym(key, 0));
  if (!press) {
    // Releases end here: text comes from presses, and Xutf8LookupString is not defined for a
    // release.
    if (virtualKey != 0) out->push_back(HostInput{HostInput::Kind::KeyUp, 0, 0, virtualKey, {}});
    return;
  }
  // A repeated press of a held key is a key-down again, as the system sends it.
  if (virtualKey != 0) out->push_back(HostInput{HostInput::Kind::KeyDown, 0, 0, virtualKey, {}});
  std::wstring text;
  if (m_inputContext != nullptr) {
    std::string bytes(64, '\0');
    KeySym symbol = NoSymbol;
    Status status = 0;
    XIC context = static_cast<XIC>(m_inputContext);
    int n = Xutf8LookupString(context, key, bytes.data(), static_cast<int>(bytes.size()), &symbol, &status);
    // On overflow n is the size needed, and the second call fetches the whole text; a commit of 90
    // bytes does not fit the first 64.
    if (status == XBufferOverflow && n > 0) {
      bytes.assign(static_cast<size_t>(n), '\0');
      n = Xutf8LookupString(context, key, bytes.data(), n, &symbol, &status);
    }
    // Other statuses mean there is no text, for instance a key that gives just a symbol.
    if ((status == XLookupChars || status == XLookupBoth) && n > 0) {
      text = plat::Utf8ToWide(bytes.data(), static_cast<size_t>(n));
    }
  } else {
    char bytes[32];
    const int n = XLookupString(key, bytes, sizeof bytes, nullptr, nullptr);
    // XLookupString gives Latin-1, whose codes equal Unicode's. The step through unsigned char
    // keeps 0xE9 from turning negative where char is signed.
    for (int i = 0; i < n; ++i) text.push_back(static_cast<wchar_t>(static_cast<unsigned char>(bytes[i])));
  }
  // The delete key types nothing on the panel's system.
  if (virtualKey == plat::VK_DELETE) text.erase(std::remove(text.begin(), text.end(), L'\x7F'), text.end());
  if (!text.empty()) out->push_back(HostInput{HostInput::Kind::Text, 0, 0, 0, text});
}

HostX11Window::Events HostX11Window::Pump(uint64_t panelNative, const plat::Rect& panelArea) {
  Events events;
  Display* display = plat::X11Connection::Get();
  if (display == nullptr || m_window == 0) return events;
  UpdateClock();
  // Set before any event is read, so the router judges this pass's pointer positions by the
  // panel's current place.
  m_router.SetPanelArea(panelArea);
  // Pointer positions in this window's pixels; events of other windows are
  // not the host's.
  auto position = [&](Window window, int x, int y, int* outX, int* outY) {
    if (window == m_window) {
      *outX = x;
      *outY = y;
      return true;
    }
    // Events that come up from the panel's window already carry this window's coordinates. Those
    // reported on the panel window itself are shifted by its corner: (10, 20) with the area at
    // left 0, top 30 becomes (10, 50).
    if (panelNative != 0 && window == panelNative) {
      *outX = x + panelArea.left;
      *outY = y + panelArea.top;
      return true;
    }
    return false;
  };
  while (XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
    // The input method may take key events (compose sequences).
    if (XFilterEvent(&event, None)) continue;
    int x = 0;
    int y = 0;
    switch (event.type) {
      case Expose:
        // The server numbers a group of exposures down to 0; waiting for the last one gives a
        // single repaint.
        if (event.xexpose.count != 0) break;
        if (event.xexpose.window == m_window) {
          DrawBars();
        } else if (panelNative != 0 && event.xexpose.window == panelNative) {
          events.panelExposed = true;
        }
        break;
      case ButtonPress:
        // Button1 stands for the stylus; other buttons, the wheel's included, are dropped.
        if (event.xbutton.button == Button1 && position(event.xbutton.window, event.xbutton.x, event.xbutton.y, &x, &y)) {
          m_router.Press(x, y, &events.input);
        }
        break;
      case ButtonRelease:
        if (event.xbutton.button == Button1 && position(event.xbutton.window, event.xbutton.x, event.xbutton.y, &x, &y)) {
          m_router.Release(x, y, &events.input);
        }
        break;
      case MotionNotify:
        if (position(event.xmotion.window, event.xmotion.x, event.xmotion.y, &x, &y)) {
          m_router.Move(x, y, &events.input);
        }
        break;
      case KeyPress:
        OnKey(&event.xkey, true, &events);
        break;
      case KeyRelease:
        // Without detectable key repeat a held key gives release-press pairs
        // of one time stamp: the press that follows is the repeat.
        if (!IsRepeatRelease(&event.xkey)) OnKey(&event.xkey, false, &events);
        break;
      case MappingNotify:
        // Xlib caches the keyboard mapping; without this, key lookups would go on using the old
        // layout.
        XRefreshKeyboardMapping(&event.xmapping);
        break;
      case ClientMessage:
        if (event.xclient.window == m_window && static_cast<unsigned long>(event.xclient.data.l[0]) == m_deleteAtom) {
          // Just reported: the window stays open until the caller closes it.
          events.closed = true;
        }
        break;
      default:
        break;
    }
  }
  return events;
}
