// Helpers shared by the tests.
#pragma once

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

// A TCP socket listening on 127.0.0.1 at a port the system chose, which goes
// into *port; -1 when it cannot be made.
int ListenOnLoopback(int* port);

// Runs a command through the shell, returns its exit status and output.
int RunCommand(const std::string& command, std::string* output);

// Whether Xvfb is installed.
bool HasXvfb();
// Runs a command through the shell on a display of its own: an Xvfb screen
// of 1024 x 1024 that the server numbers itself (-displayfd), so runs at the
// same time never share or race for a display. The command's exit status
// (124 when it ran for more than `limitSeconds`) and output.
int RunUnderXvfb(const std::string& command, std::string* output, int limitSeconds = 240);

}  // namespace testsupport
