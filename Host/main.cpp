#include <cstdio>
#include <string>

#include "Host/HostApp.h"
#include "Host/HostOptions.h"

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
