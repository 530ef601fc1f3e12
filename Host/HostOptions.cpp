/*
 * Turns the argument list into a HostOptions and builds the help text. Parsing is a single pass
 * from left to right that stops at the first wrong argument, with the reason in *error. Options
 * that take a value fetch it through one shared lambda; numbers and host addresses then go through
 * a helper that stores them only when they are right. An option given twice keeps its last value,
 * and fields whose option is absent keep what the caller passed in.
 */
#include "Host/HostOptions.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Host/HostDeviceControl.h"
#include "Platform/Net/HostAndPort.h"

namespace {
// HOST:PORT (an IPv6 address in brackets, with a zone when it has one),
// nothing that could make the panel's request URL another one; kept as
// "HOST:PORT" with a plain "%" before a zone.
bool ReadHostAndPort(const std::string& text, std::string* kept) {
  // The text is taken apart and put together again, so what is kept has the parser's form and not
  // the user's spelling. On failure *kept stays as it was.
  plat::HostAndPort parsed;
  if (!plat::ParseHostAndPort(text, true, &parsed)) return false;
  *kept = parsed.Text();
  return true;
}

// Reads a number that must fill the whole text: "5" and "1e3" pass, while "5s" fails because
// parsing stops at the "s", and "" fails because nothing was read. Negative numbers are refused,
// since a negative value in HostOptions means that no limit was given. *value is written only on
// success.
bool ParseNumber(const char* text, double* value) {
  char* end = nullptr;
  // A number too large for a double, such as "1e999", comes back as infinity and is refused by the
  // finite check below.
  const double v = std::strtod(text, &end);
  // "nan" and "inf" parse as numbers but bound nothing.
  if (end == text || *end != '\0' || !std::isfinite(v) || v < 0) return false;
  *value = v;
  return true;
}
}  // namespace

// The returned pointer belongs to a static string and stays valid until the program ends; the
// caller must not free it.
const char* HostUsage() {
  // Built once, on the first call, because the key list at the end comes from HostDeviceControl at
  // run time and can't be part of the literal.
  static const std::string text = std::string(
         "Usage: vela-host [options]\n"
         "Runs the Vela panel library in a stand-in for the phone's panel manager.\n"
         "\n"
         "  --seconds N       run for N seconds (default: until quit or Ctrl-C)\n"
         "  --frames N        stop once the panel has drawn N frames, or sooner once the\n"
         "                    script is over and the panel is at rest: an idle panel draws\n"
         "                    only when something changes (the log says so)\n"
         "  --screen WxH      screen size: 480x800 (default), 800x480, 320x240 or 240x320\n"
         "  --data DIR        data folder (default: the library's folder)\n"
         "  --device DIR      device root with the demo content (default: DIR/device)\n"
         "  --demo DIR        the demo content copied onto a new device (default: demo/ beside the host)\n"
         "  --gps SOURCE      demo (replay the demo drive, default), gpsd, or none\n"
         "  --gpsd HOST:PORT  where --gps gpsd finds gpsd (default: localhost:2947)\n"
         "  --map-service HOST:PORT\n"
         "                    the map service the panel asks for addresses and route maps\n"
         "                    (default: the simulated one on 127.0.0.1); an IPv6 address\n"
         "                    in brackets, with its zone if it has one: [fe80::1%eth0]:8080\n"
         "  --script FILE     timed actions, one a line:\n"
         "                      wait MS | rotate | focus in | focus out | quit\n"
         "                      wait frame (until the panel has drawn its first frame)\n"
         "                      wait change X Y W H [MS] (until the picture changes there;\n"
         "                      at most MS, default 10000) | wait backlight on|off [MS]\n"
         "                      wait settled [X Y W H] [MS] (until the panel has taken the\n"
         "                      input before it and has nothing more to draw, or with X Y W H\n"
         "                      two frames in a row alike there: transitions are over)\n"
         "                      wait call idle|calling|incoming|talking [MS] (until the\n"
         "                      simulated phone's call is in that state)\n"
         "                      wait playing [MS] (until a track has started or resumed\n"
         "                      since the action before the wait)\n"
         "                      softkey 1 | softkey 2 (press the left or right soft key)\n"
         "                      screenshot FILE (the last drawn frame as PNG)\n"
         "                      tap X Y | longpress X Y [MS] (default 1000)\n"
         "                      drag X1 Y1 X2 Y2 [MS] (default 300; moves of at most 10 px)\n"
         "                      key NAME | keydown NAME | keyup NAME (RETURN, UP, F1, A, 0...)\n"
         "                      text STRING (the rest of the line after one blank, as typed)\n"
         "                      phone incoming|missed NUMBER [NAME] | phone dial NUMBER |\n"
         "                      phone answer|end|miss|clear-missed | phone roaming on|off\n"
         "                      power ac on|off (external power) | power suspend | power resume |\n"
         "                      power battery 0-100 (the battery's charge in percent)\n"
         "                      bluetooth radio on|off | bluetooth connect|disconnect handsfree|audio\n"
         "                      (the car kit) | bluetooth play|pause|next|previous (its remote)\n"
         "                      card out | card in (the storage card's folder moved away, as a\n"
         "                      card pulled out, and back)\n"
         "                    X Y are the panel window's pixels; a gesture's MS delays the\n"
         "                    actions after it as a wait does\n"
         "  --library PATH    the panel library (default: libVelaPanel.so beside the host)\n"
         "  --screenshot FILE write the last drawn frame as PNG at exit\n"
         "  --headless        draw offscreen even when a display is there\n"
         "  --trace-input     log each input message the panel's window receives\n"
         "  --frame-log       log each frame the panel presents: \"[host] frame N at MS ms,\n"
         "                    prepared and drawn in US us\" (from the host's start)\n"
         "  --whole-frames    draw every frame whole, not only what changed (to measure\n"
         "                    what a page's whole frame costs)\n"
         "  --help            this text\n"
         "\n"
         "The top bar stands for the phone's own screens: it shows the simulated phone's\n"
         "call (calling, incoming, talking, and for 5 s after it how it ended or that\n"
         "placing it failed), then power and Bluetooth. Every change of its text is\n"
         "logged as \"[host] top bar: TEXT\", headless too.\n"
         "\n"
         "In the window the mouse is the stylus and the keyboard the panel's keys, except\n"
         "for these keys held with Ctrl, which act on the simulated device:\n") +
      HostDeviceControl::KeysHelp();
  return text.c_str();
}

// On false, *options may already hold the values of the arguments before the wrong one, so the
// caller should use it only after true.
bool ParseHostOptions(int argc, char** argv, HostOptions* options, std::string* error) {
  // argv[0] is the program's name, so the options start at 1.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Fetches the argument after the current option. It captures `i` by reference and moves it on,
    // so the loop doesn't read the value as an option: with "--seconds 5 --headless", `i` goes
    // from 1 to 2 here and the loop's own step takes it to 3. Whatever follows is taken as the
    // value, even if it starts with "--".
    auto value = [&](const char** out) -> bool {
      // The last argument has nothing after it; without this test the read below would pass the
      // end of the list.
      if (i + 1 >= argc) {
        *error = arg + " needs a value";
        return false;
      }
      *out = argv[++i];
      return true;
    };
    const char* v = nullptr;
    if (arg == "--help" || arg == "-h") {
      // Only sets the flag. Parsing goes on, so a wrong argument after --help still makes the
      // result false.
      options->help = true;
    } else if (arg == "--headless") {
      options->headless = true;
    } else if (arg == "--trace-input") {
      options->traceInput = true;
    } else if (arg == "--frame-log") {
      options->frameLog = true;
    } else if (arg == "--whole-frames") {
      options->wholeFrames = true;
    } else if (arg == "--seconds") {
      if (!value(&v)) return false;
      // Fractions are kept here: "2.5" runs for two and a half seconds.
      if (!ParseNumber(v, &options->seconds)) {
        *error = "--seconds needs a number of seconds";
        return false;
      }
    } else if (arg == "--frames") {
      if (!value(&v)) return false;
      double frames = 0;
      // The upper bound keeps the cast below defined: converting a double that doesn't fit in an
      // int64_t is undefined behaviour, and 1e15 is well within the range.
      if (!ParseNumber(v, &frames) || frames > 1e15) {
        *error = "--frames needs a number of frames";
        return false;
      }
      // The cast drops a fraction, so "2.5" becomes 2 and "0.5" becomes 0, which is a limit of no
      // frames and not the negative "no limit".
      options->frames = static_cast<int64_t>(frames);
    } else if (arg == "--screen") {
      if (!value(&v)) return false;
      int w = 0, h = 0;
      char x = 0;
      // All three parts must be read and the separator must be a small "x": "480x800" gives 480,
      // 'x' and 800, while "480X800" and "480x" are refused. Width and height are checked as
      // pairs, so 480x240 fails although both numbers occur in the list.
      if (std::sscanf(v, "%d%c%d", &w, &x, &h) != 3 || x != 'x' ||
          !((w == 480 && h == 800) || (w == 800 && h == 480) || (w == 320 && h == 240) || (w == 240 && h == 320))) {
        *error = "--screen takes 480x800, 800x480, 320x240 or 240x320";
        return false;
      }
      // Both sides are stored together after the check, so a refused size leaves the earlier one
      // in place.
      options->width = w;
      options->height = h;
    } else if (arg == "--data") {
      if (!value(&v)) return false;
      options->dataFolder = v;
    } else if (arg == "--demo") {
      if (!value(&v)) return false;
      options->demoFolder = v;
    } else if (arg == "--gps") {
      if (!value(&v)) return false;
      // Stored before it is checked, so after a refusal the field holds the wrong word.
      options->gps = v;
      if (options->gps != "demo" && options->gps != "gpsd" && options->gps != "none") {
        *error = "--gps takes demo, gpsd or none";
        return false;
      }
    } else if (arg == "--gpsd") {
      if (!value(&v)) return false;
      // Accepted whatever --gps says; the two options aren't checked against each other, so they
      // can come in either order.
      if (!ReadHostAndPort(v, &options->gpsd)) {
        *error = "--gpsd takes HOST:PORT";
        return false;
      }
    } else if (arg == "--map-service") {
      if (!value(&v)) return false;
      if (!ReadHostAndPort(v, &options->mapService)) {
        *error = "--map-service takes HOST:PORT";
        return false;
      }
    } else if (arg == "--device") {
      if (!value(&v)) return false;
      options->deviceRoot = v;
    } else if (arg == "--script") {
      if (!value(&v)) return false;
      options->scriptFile = v;
    } else if (arg == "--library") {
      if (!value(&v)) return false;
      options->libraryPath = v;
    } else if (arg == "--screenshot") {
      if (!value(&v)) return false;
      options->screenshotFile = v;
    } else {
      *error = "unknown option " + arg;
      // Plain words end up here too, as there are no arguments without an option name.
      return false;
    }
  }
  return true;
}
