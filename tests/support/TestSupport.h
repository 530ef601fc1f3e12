// Helpers shared by the tests.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace testsupport {

// A temporary folder removed with everything in it at the end of the scope.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return m_path; }
  std::string File(const std::string& name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

// Polls `condition` (real time) until it holds or the limit passes.
bool WaitUntil(const std::function<bool()>& condition, int limitMs = 60000);

// UTF-8 text as a file saved as UTF-16 of that byte order after its
// byte-order mark (Windows editors' "Unicode").
std::string Utf16File(const std::string& utf8, bool bigEndian);

// Splits text into lines without their newlines.
std::vector<std::string> Lines(const std::string& text);

// Index of the first line at or after `from` that contains `needle`, or -1.
int FindLine(const std::vector<std::string>& lines, const std::string& needle, int from = 0);

// Mesa unloads its driver when the display is terminated; blocks that only
// the driver's globals still point to are then reported as leaks by the
// sanitizer build, and the driver's thread-local blocks left in other
// threads trip the leak checker. Tests that start EGL keep every loaded
// library in memory, before they terminate EGL.
void KeepGraphicsDriversLoaded();

// A TCP socket listening on 127.0.0.1 (::1 with `ipv6`) at a port the
// system chose, which goes into *port, with a queue of `backlog`
// connections; -1 when it cannot be made.
int ListenOnLoopback(int* port, bool ipv6 = false, int backlog = 8);

// The user that tests running as root become, to be refused what root may
// do (nobody).
constexpr uid_t kOtherUser = 65534;
// Whether that user may reach `path` (search every folder on the way) and
// read it, as a child process that becomes that user finds. Always true for
// a test not run as root, which changes no user.
bool OtherUserMayRead(const std::string& path);

// Runs a command through the shell, returns its exit status and output.
int RunCommand(const std::string& command, std::string* output);

// A program started (without a shell) with its standard output and error
// on a pipe that the test reads as it goes; killed at the end of the scope
// if it still runs.
class RunningProgram {
 public:
  explicit RunningProgram(const std::vector<std::string>& argv);
  ~RunningProgram();
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;
  bool Started() const { return m_pid > 0; }
  // Reads its output until `needle` is in it (true), the program closes
  // it or the limit passes.
  bool WaitForOutput(const std::string& needle, int limitMs = 60000);
  bool Signal(int signal);
  // Reads the output to its end and waits for the program to end: its exit
  // status, or -1 when it was ended by a signal or still ran at the limit
  // (it is then killed).
  int WaitForExit(int limitMs = 60000);
  const std::string& Output() const { return m_output; }

 private:
  // Reads what comes until the deadline; false once the output is closed.
  bool ReadUntil(std::chrono::steady_clock::time_point deadline, const std::string& needle);

  pid_t m_pid = -1;
  int m_fd = -1;
  std::string m_output;
};

// Whether Xvfb is installed.
bool HasXvfb();
// Runs a command through the shell on a display of its own: an Xvfb screen
// (`screen`: width x height x depth) that the server numbers itself
// (-displayfd), so runs at the same time never share or race for a
// display. The command's exit status (124 when it ran for more than
// `limitSeconds`) and output.
int RunUnderXvfb(const std::string& command, std::string* output, int limitSeconds = 240,
                 const std::string& screen = "1024x1024x24");

}  // namespace testsupport
