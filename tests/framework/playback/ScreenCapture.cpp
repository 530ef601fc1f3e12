/*
 * Copies the part of the screen a window covers into RGBA bytes: finds the window's size and root
 * position, fetches that rectangle as an XImage and repacks it pixel by pixel.
 */
#include "framework/playback/ScreenCapture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "Platform/Gfx/X11/X11Connection.h"

namespace playbacktest {

bool CaptureWindow(uint64_t window, std::vector<uint8_t>* rgba, int* width, int* height) {
  Display* display = plat::X11Connection::Get();
  if (display == nullptr) return false;
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(display, static_cast<Window>(window), &attributes) == 0) return false;
  // Read from the root window, so what covers the window shows as it is seen.
  const Window root = DefaultRootWindow(display);
  int x = 0;
  int y = 0;
  Window child = 0;
  // The attributes' own x and y are relative to the parent window, so the origin is translated to
  // root coordinates.
  XTranslateCoordinates(display, static_cast<Window>(window), root, 0, 0, &x, &y, &child);
  XImage* image = XGetImage(display, root, x, y, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  // Every failure returns before the outputs are touched.
  if (image == nullptr) return false;
  *width = attributes.width;
  *height = attributes.height;
  rgba->clear();
  rgba->reserve(static_cast<size_t>(*width) * static_cast<size_t>(*height) * 4);
  for (int row = 0; row < *height; ++row) {
    for (int column = 0; column < *width; ++column) {
      const unsigned long pixel = XGetPixel(image, column, row);
      // The shifts expect red in bits 16 to 23, green in 8 to 15, blue in 0 to 7: 0x336699 gives
      // 0x33, 0x66, 0x99.
      rgba->push_back(static_cast<uint8_t>((pixel & image->red_mask) >> 16));
      rgba->push_back(static_cast<uint8_t>((pixel & image->green_mask) >> 8));
      rgba->push_back(static_cast<uint8_t>(pixel & image->blue_mask));
      rgba->push_back(0xFF);
    }
  }
  XDestroyImage(image);
  return true;
}

}  // namespace playbacktest
