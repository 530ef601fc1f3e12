// The panel on a device whose music folder holds named pipes with a
// playlist's and a track's name: the playlist search at start meets them,
// refuses them, and the panel still stops at once when asked.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "support/TestSupport.h"

namespace {

const std::string kHost = std::string(VELA_BIN_DIR) + "/vela-host";

// vela-host as a child whose output is read as it comes.
class HostProcess {
 public:
  ~HostProcess() {
    if (m_pid > 0) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, nullptr, 0);
    }
    if (m_out >= 0) ::close(m_out);
  }

  bool Start(const std::string& dataFolder) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return false;
    m_pid = ::fork();
    if (m_pid == 0) {
      ::dup2(pipeFds[1], 1);
      ::dup2(pipeFds[1], 2);
      ::close(pipeFds[0]);
      ::close(pipeFds[1]);
      // Ends by itself in any case.
      ::execl(kHost.c_str(), "vela-host", "--headless", "--seconds", "600", "--data", dataFolder.c_str(),
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(pipeFds[1]);
    m_out = pipeFds[0];
    return m_pid > 0;
  }

  // Reads output until it holds `needle` (true) or the limit passes.
  bool WaitForOutput(const std::string& needle, int limitMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (m_output.find(needle) == std::string::npos) {
      if (!ReadSome(deadline)) return false;
    }
    return true;
  }

  // Reads until the host closes its output and ends; false when it does not
  // within the limit.
  bool WaitForExit(int limitMs, int* status) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (ReadSome(deadline)) {
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    const bool ended = ::waitpid(m_pid, status, 0) == m_pid;
    m_pid = -1;
    return ended;
  }

  void Signal(int signal) { ::kill(m_pid, signal); }
  const std::string& Output() const { return m_output; }

 private:
  // False at the end of the output or at the deadline.
  bool ReadSome(std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    pollfd fd{m_out, POLLIN, 0};
    if (::poll(&fd, 1, static_cast<int>(left)) <= 0) return false;
    char buffer[4096];
    const ssize_t n = ::read(m_out, buffer, sizeof buffer);
    if (n <= 0) return false;
    m_output.append(buffer, static_cast<size_t>(n));
    return true;
  }

  pid_t m_pid = -1;
  int m_out = -1;
  std::string m_output;
};

}  // namespace

TEST(VelaHostSpecialFiles, NamedPipesInTheMusicFolderNeitherStopTheWorkerNorTheShutdown) {
  testsupport::TempDir dir;
  const std::string music = dir.Path() + "/device/Storage Card/Music";
  std::filesystem::create_directories(music);
  for (const char* name : {"pipe.m3u", "pipe.mp3"}) {
    ASSERT_EQ(::mkfifo((music + "/" + name).c_str(), 0644), 0);
  }
  HostProcess host;
  ASSERT_TRUE(host.Start(dir.Path()));
  // The playlist search on the general worker reaches the pipe.
  ASSERT_TRUE(host.WaitForOutput("pipe.m3u\" is a named pipe, not opened", 120000)) << host.Output();
  ASSERT_TRUE(host.WaitForOutput("PMIntegration::ThreadUpdate STARTUP DONE", 120000)) << host.Output();
  host.Signal(SIGTERM);
  int status = -1;
  ASSERT_TRUE(host.WaitForExit(120000, &status)) << "the panel did not stop\n" << host.Output();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << host.Output();
  const auto lines = testsupport::Lines(host.Output());
  const int released = testsupport::FindLine(lines, "ReleaseCustomItem done");
  EXPECT_GE(released, 0) << host.Output();
  EXPECT_GT(testsupport::FindLine(lines, "[host] export 244 reported 200", released), released) << host.Output();
  // No wait of the shutdown had to give up on a worker.
  EXPECT_EQ(host.Output().find("did not end within"), std::string::npos) << host.Output();
}
