#include <cstdio>
#include <string>

#include "Host/HostApp.h"
#include "Host/HostOptions.h"

#if defined(__SANITIZE_ADDRESS__)
// fontconfig loses a few blocks while it parses its configuration (once per
// process, before any font is used); the leak checker is not to report them.
// Its frames have no frame pointers, so the library is named, not the call.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
#endif

int main(int argc, char** argv) {
  HostOptions options;
  std::string error;
  if (!ParseHostOptions(argc, argv, &options, &error)) {
    std::fprintf(stderr, "vela-host: %s\n\n%s", error.c_str(), HostUsage());
    return 2;
  }
  if (options.help) {
    std::fputs(HostUsage(), stdout);
    return 0;
  }
  HostApp app(options);
  return app.Run();
}
