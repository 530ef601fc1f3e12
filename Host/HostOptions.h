// Command line of vela-host.
#pragma once

#include <cstdint>
#include <string>

struct HostOptions {
  double seconds = -1;     // run time; < 0 means until quit or a signal
  int64_t frames = -1;     // stop after this many drawn frames; < 0 means no limit
  int width = 480;
  int height = 800;
  std::string dataFolder;  // empty: the library's folder
  std::string deviceRoot;  // empty: <data folder>/device
  std::string demoFolder;  // empty: demo/ beside the host
  std::string gps = "demo";  // demo (the demo track), gpsd, none
  std::string gpsd;          // HOST:PORT of gpsd; empty: localhost on gpsd's port
  std::string mapService;    // HOST:PORT of the map service; empty: the simulated one
  std::string scriptFile;
  std::string libraryPath;  // empty: libVelaPanel.so beside the host
  std::string screenshotFile;
  bool headless = false;
  bool traceInput = false;  // log every input message on its way to the panel
  bool frameLog = false;    // log every frame the panel presents, with its time
  bool wholeFrames = false;  // draw every frame whole
  bool help = false;
};

// Parses the arguments; false with a message in *error when they are wrong.
// A map service or a gpsd is a host name, an IPv4 address or an IPv6
// address in brackets, a colon and a port 1-65535.
bool ParseHostOptions(int argc, char** argv, HostOptions* options, std::string* error);
const char* HostUsage();
