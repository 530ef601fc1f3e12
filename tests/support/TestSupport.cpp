/*
 * Gives the tests temporary folders, text helpers, loopback sockets and ways to run other
 * programs. Failures come back as return values or an empty state, which the caller has to check.
 * RunCommand blocks until its shell command closes the output and ends, while RunningProgram lets
 * a test read output, send signals and wait under time limits. RunUnderXvfb builds on TempDir and
 * RunCommand: it writes a shell script that starts a display, runs the command on it and passes
 * the command's exit status back.
 */
#include "support/TestSupport.h"

#include <dlfcn.h>
#include <arpa/inet.h>
#include <link.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "Platform/Core/TextCodec.h"

namespace testsupport {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vela-test-XXXXXX").string();
  // mkdtemp replaces the X's in place and creates the folder. An empty path marks failure and
  // keeps the destructor from removing anything.
  char* made = mkdtemp(pattern.data());
  m_path = made != nullptr ? made : "";
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload reports a failed removal without throwing a filesystem error out of
  // the destructor.
  if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
}

std::string Utf16File(const std::string& utf8, bool bigEndian) {
  std::vector<uint8_t> units = plat::WideToUtf16Le(plat::Utf8ToWide(utf8), false);
  if (bigEndian) {
    // Swaps the two bytes of each unit: "A" is 41 00 in little-endian order and becomes 00 41.
    for (size_t i = 0; i + 1 < units.size(); i += 2) std::swap(units[i], units[i + 1]);
  }
  return std::string(bigEndian ? "\xFE\xFF" : "\xFF\xFE") + std::string(units.begin(), units.end());
}

int ListenOnLoopback(int* port, bool ipv6, int backlog) {
  const int fd = socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  struct sockaddr_storage storage{};
  socklen_t length;
  if (ipv6) {
    auto* address = reinterpret_cast<struct sockaddr_in6*>(&storage);
    address->sin6_family = AF_INET6;
    address->sin6_addr = in6addr_loopback;
    length = sizeof *address;
  } else {
    auto* address = reinterpret_cast<struct sockaddr_in*>(&storage);
    address->sin_family = AF_INET;
    address->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    length = sizeof *address;
  }
  auto* address = reinterpret_cast<struct sockaddr*>(&storage);
  // The port in the zeroed address is 0, which makes the system choose one at bind; getsockname
  // then reads back which. The socket is already listening when the port reaches the caller.
  if (bind(fd, address, length) != 0 || listen(fd, backlog) != 0 || getsockname(fd, address, &length) != 0) {
    close(fd);
    return -1;
  }
  *port = ntohs(ipv6 ? reinterpret_cast<struct sockaddr_in6*>(&storage)->sin6_port
                     : reinterpret_cast<struct sockaddr_in*>(&storage)->sin_port);
  return fd;
}

bool WaitUntil(const std::function<bool()>& condition, int limitMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  // The condition is tested before the clock, so it is tried at least once even with a limit of 0.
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
  // A negative `from` searches from the start; one past the end finds nothing.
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
        // RTLD_NOLOAD touches only what is already loaded, and RTLD_NODELETE then pins it for the
        // life of the process. The main program has an empty name and is skipped.
        if (!name.empty()) dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        return 0;
      },
      nullptr);
}

bool OtherUserMayRead(const std::string& path) {
  if (::geteuid() != 0) return true;
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    // Groups go first and the user last, because after setuid the process no longer has the right
    // to change its groups. Status 2 means that the change failed, which the parent reports as not
    // readable. _exit skips the exit handlers and stdio buffers copied from the parent.
    if (::setgroups(0, nullptr) != 0 || ::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0) ::_exit(2);
    ::_exit(::access(path.c_str(), R_OK) == 0 ? 0 : 1);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int RunCommand(const std::string& command, std::string* output) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
  // Closed only after the output has been read to its end, so the command cannot block on a full
  // pipe. An end by a signal gives -1.
  const int status = pclose(pipe);
  if (output != nullptr) *output = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

RunningProgram::RunningProgram(const std::vector<std::string>& argv) {
  int fds[2];
  // Both pipe ends close on exec; only the copies made as descriptors 1 and 2 stay open in the
  // program.
  if (argv.empty() || pipe2(fds, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) m_pid = pid;
  posix_spawn_file_actions_destroy(&actions);
  // The parent must give up its write end, or the read end would never report the end of the
  // output.
  close(fds[1]);
  m_fd = fds[0];
}

RunningProgram::~RunningProgram() {
  // m_pid is positive only while the program has not been waited for; waiting after the kill
  // leaves no zombie.
  if (m_pid > 0) {
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
  }
  if (m_fd >= 0) close(m_fd);
}

// An empty needle reads to the end of the output or the deadline. True means that the pipe is
// still open, not that the needle was found.
bool RunningProgram::ReadUntil(std::chrono::steady_clock::time_point deadline, const std::string& needle) {
  while (m_fd >= 0 && (needle.empty() || m_output.find(needle) == std::string::npos)) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return true;
    pollfd p{m_fd, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return true;
    char buffer[4096];
    const ssize_t n = read(m_fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      close(m_fd);
      m_fd = -1;
      return false;
    }
    m_output.append(buffer, static_cast<size_t>(n));
  }
  return m_fd >= 0;
}

bool RunningProgram::WaitForOutput(const std::string& needle, int limitMs) {
  ReadUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs), needle);
  // Searched again because the needle may have arrived just before the output closed or the time
  // ran out.
  return m_output.find(needle) != std::string::npos;
}

bool RunningProgram::Signal(int signal) { return m_pid > 0 && kill(m_pid, signal) == 0; }

int RunningProgram::WaitForExit(int limitMs) {
  if (m_pid <= 0) return -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  // Draining the output first keeps a program that writes a lot from blocking on a full pipe and
  // never ending.
  ReadUntil(deadline, "");
  // The output closes as the program ends; its end follows at once.
  int status = 0;
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
  // Both waits share one deadline. If reading used it up, the limit becomes 0 and the program's
  // state is still checked once.
  if (!WaitUntil([&] { return waitpid(m_pid, &status, WNOHANG) == m_pid; }, static_cast<int>(std::max<int64_t>(left, 0)))) {
    return -1;
  }
  // The process has been reaped and its number may be reused, so Signal and the destructor must
  // not use it again.
  m_pid = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool HasXvfb() { return access("/usr/bin/Xvfb", X_OK) == 0; }

int RunUnderXvfb(const std::string& command, std::string* output, int limitSeconds, const std::string& screen) {
  TempDir dir;
  const std::string number = dir.File("display");
  // The server writes its display number through descriptor 3 into a file, and the script waits
  // until that file has content, for up to 600 x 0.05 = 30 seconds. The command's status is saved
  // before the server is killed, since kill and wait would overwrite it.
  const std::string script =
      "Xvfb -displayfd 3 -screen 0 " + screen + " -nolisten tcp 3>'" + number + "' >/dev/null 2>&1 &\n"
      "server=$!\n"
      "i=0\n"
      "while [ ! -s '" + number + "' ] && [ $i -lt 600 ]; do i=$((i + 1)); sleep 0.05; done\n"
      "DISPLAY=\":$(cat '" + number + "')\" timeout " + std::to_string(limitSeconds) + " " + command + "\n"
      "status=$?\n"
      "kill $server\n"
      "wait $server\n"
      "exit $status\n";
  // The temporary stream closes at the end of this statement, so the script is fully written
  // before the shell reads it.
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
