#include "support/TestSupport.h"

#include <dlfcn.h>
#include <arpa/inet.h>
#include <link.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "Platform/Core/TextCodec.h"

namespace testsupport {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vela-test-XXXXXX").string();
  char* made = mkdtemp(pattern.data());
  m_path = made != nullptr ? made : "";
}

TempDir::~TempDir() {
  std::error_code ec;
  if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
}

std::string Utf16File(const std::string& utf8, bool bigEndian) {
  std::vector<uint8_t> units = plat::WideToUtf16Le(plat::Utf8ToWide(utf8), false);
  if (bigEndian) {
    for (size_t i = 0; i + 1 < units.size(); i += 2) std::swap(units[i], units[i + 1]);
  }
  return std::string(bigEndian ? "\xFE\xFF" : "\xFF\xFE") + std::string(units.begin(), units.end());
}

int ListenOnLoopback(int* port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  struct sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof address) != 0 || listen(fd, 8) != 0 ||
      getsockname(fd, reinterpret_cast<struct sockaddr*>(&address), &length) != 0) {
    close(fd);
    return -1;
  }
  *port = ntohs(address.sin_port);
  return fd;
}

bool WaitUntil(const std::function<bool()>& condition, int limitMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

int FindLine(const std::vector<std::string>& lines, const std::string& needle, int from) {
  for (size_t i = static_cast<size_t>(from < 0 ? 0 : from); i < lines.size(); ++i) {
    if (lines[i].find(needle) != std::string::npos) return static_cast<int>(i);
  }
  return -1;
}

void KeepGraphicsDriversLoaded() {
  // Every library loaded so far stays: the driver and what it loaded itself
  // (their thread-local blocks would otherwise be left behind in every
  // thread for the leak checker to trip over).
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void*) {
        const std::string name = info->dlpi_name != nullptr ? info->dlpi_name : "";
        if (!name.empty()) dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        return 0;
      },
      nullptr);
}

int RunCommand(const std::string& command, std::string* output) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
  const int status = pclose(pipe);
  if (output != nullptr) *output = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool HasXvfb() { return access("/usr/bin/Xvfb", X_OK) == 0; }

int RunUnderXvfb(const std::string& command, std::string* output, int limitSeconds) {
  TempDir dir;
  const std::string number = dir.File("display");
  const std::string script =
      "Xvfb -displayfd 3 -screen 0 1024x1024x24 -nolisten tcp 3>'" + number + "' >/dev/null 2>&1 &\n"
      "server=$!\n"
      "i=0\n"
      "while [ ! -s '" + number + "' ] && [ $i -lt 600 ]; do i=$((i + 1)); sleep 0.05; done\n"
      "DISPLAY=\":$(cat '" + number + "')\" timeout " + std::to_string(limitSeconds) + " " + command + "\n"
      "status=$?\n"
      "kill $server\n"
      "wait $server\n"
      "exit $status\n";
  std::ofstream(dir.File("run.sh")) << script;
  return RunCommand("sh '" + dir.File("run.sh") + "' 2>&1", output);
}

}  // namespace testsupport

// fontconfig loses a few blocks while it parses its configuration (once per
// process, before any font is used); the leak checker of the sanitizer build
// is not to report them. Its frames have no frame pointers, so the library is
// named, not the call. The hook applies to every test executable.
#if defined(__SANITIZE_ADDRESS__)
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
#endif
