#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <netdb.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <ctime>
#include <future>
#include <memory>
#include <mutex>
#include <string>

#include "CarTestSupport.h"
#include "Platform/Gps/GpsdReceiver.h"
#include "support/LoopbackGpsd.h"

extern char** environ;

namespace {

using testsupport::WaitUntil;

// A port on 127.0.0.1 that nothing listens on right now.
int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(fd);
  return port;
}

bool Accepts(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

TEST(GpsdReceiverTest, WithoutGpsdTheStateSaysSoAndCloseIsPrompt) {
  const int port = FreePort();
  ASSERT_NE(port, 0);
  plat::GpsdReceiver receiver("127.0.0.1", std::to_string(port));
  plat::Event state(false, false);
  uint32_t error = 1;
  const plat::GpsHandle handle = receiver.Open(nullptr, &state, &error);
  ASSERT_NE(handle, 0u);
  EXPECT_EQ(error, 0u);
  plat::GpsDeviceState device;
  ASSERT_TRUE(WaitUntil([&] {
    receiver.GetDeviceState(handle, &device);
    return device.status == plat::GpsDeviceStatus::Failed;
  }));
  EXPECT_EQ(device.name, L"gpsd 127.0.0.1:" + std::to_wstring(port));
  // The reader waits for its next attempt; the close cuts that wait short.
  EXPECT_EQ(receiver.Close(handle), 0u);
  receiver.GetDeviceState(handle, &device);  // closed: stays as it was
  plat::GpsPosition position;
  EXPECT_EQ(receiver.GetPosition(handle, &position, 0), plat::kErrorInvalidHandle);
}

// gpsd hangs up at once (twice), then in the middle of its stream: the
// receiver's command goes to a dead socket, which must not end the process.
// Each loss says Failed and leaves no fix standing; the receiver keeps
// trying and reads the stream of a gpsd that answers. A gpsd that then falls
// silent with its connection open (a network link that dropped) leaves no
// fix standing either, and is dialled again.
TEST(GpsdReceiverTest, AGpsdThatHangsUpOrFallsSilentLeavesNoFixAndIsReadWhenItStreams) {
  using testsupport::LoopbackGpsd;
  std::atomic<bool> cut{false};
  std::atomic<bool> streaming{true};
  LoopbackGpsd gpsd({LoopbackGpsd::HangUp(), LoopbackGpsd::HangUp(), LoopbackGpsd::CutMidStream([&] { return cut.load(); }),
                     LoopbackGpsd::Stream(50, [&] { return streaming.load(); })});
  ASSERT_TRUE(gpsd.Started());
  plat::GpsdReceiver receiver("127.0.0.1", std::to_string(gpsd.Port()), {1000, 1000});
  const plat::GpsHandle handle = receiver.Open(nullptr, nullptr, nullptr);
  ASSERT_NE(handle, 0u);
  plat::GpsPosition position;
  plat::GpsDeviceState state;
  auto holds = [&](bool fix, plat::GpsDeviceStatus status) {
    return WaitUntil(
        [&] {
          receiver.GetPosition(handle, &position, 0);
          receiver.GetDeviceState(handle, &state);
          return position.HasFix() == fix && state.status == status;
        },
        20000);
  };

  ASSERT_TRUE(holds(true, plat::GpsDeviceStatus::On)) << "the fix before the cut";
  EXPECT_EQ(gpsd.Connections(), 3);
  cut = true;
  ASSERT_TRUE(holds(false, plat::GpsDeviceStatus::Failed)) << "no fix once gpsd hung up";
  ASSERT_TRUE(holds(true, plat::GpsDeviceStatus::On)) << "the stream of the next connection";
  EXPECT_NEAR(position.latitude, 48.1173, 1e-6);
  EXPECT_NEAR(position.longitude, 11.5167, 1e-6);
  EXPECT_NEAR(position.speedKnots, 11.5 * 3600 / 1852, 0.01);
  EXPECT_NEAR(position.hdop, 0.9f, 1e-3);
  EXPECT_EQ(gpsd.Connections(), 4);
  streaming = false;
  EXPECT_TRUE(holds(false, plat::GpsDeviceStatus::Failed)) << "no fix once gpsd fell silent";
  EXPECT_TRUE(WaitUntil([&] { return gpsd.Connections() >= 6; }, 20000))
      << "connections after the silence: " << gpsd.Connections();
  EXPECT_EQ(receiver.Close(handle), 0u);
}

// A gpsd whose port never completes the handshake (as one that hangs): the
// connect is given up within its limit and tried again, and closing the
// last session returns while the reader waits for an answer.
TEST(GpsdReceiverTest, AGpsdThatNeverAnswersIsGivenUpAndCloseReturns) {
  testsupport::UnansweredGpsd gpsd;
  ASSERT_TRUE(gpsd.Started());
  plat::GpsdReceiver receiver("127.0.0.1", std::to_string(gpsd.Port()), {200, 1000, 300});
  testing::internal::CaptureStderr();
  const plat::GpsHandle handle = receiver.Open(nullptr, nullptr, nullptr);
  ASSERT_NE(handle, 0u);
  plat::GpsDeviceState state;
  const bool failed = WaitUntil(
      [&] {
        receiver.GetDeviceState(handle, &state);
        return state.status == plat::GpsDeviceStatus::Failed;
      },
      20000);
  auto closing = std::async(std::launch::async, [&] { return receiver.Close(handle); });
  const bool closed = closing.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(failed) << "a connect that is never answered is given up";
  ASSERT_TRUE(closed) << "Close waits for a connect that is never answered";
  EXPECT_EQ(closing.get(), 0u);
  EXPECT_NE(log.find("cannot connect to 127.0.0.1:" + std::to_string(gpsd.Port()) + " (no answer within 300 ms)"),
            std::string::npos)
      << log;
}

// A reader held up where no stop reaches it (the system's name lookup of a
// host behind a dead name server) is let go by the last close: the close and
// the receiver's end return, and the reader ends on its own later without
// touching the receiver that is gone.
TEST(GpsdReceiverTest, AReaderStuckInTheNameLookupIsLetGo) {
  // Holds the lookup until the test answers; shared with the reader, which
  // may outlive the receiver.
  struct Gate {
    std::mutex lock;
    std::condition_variable changed;
    bool looking = false;
    bool answer = false;
    void Answer() {
      std::lock_guard<std::mutex> held(lock);
      answer = true;
      changed.notify_all();
    }
  };
  auto gate = std::make_shared<Gate>();
  std::weak_ptr<Gate> alive = gate;
  auto resolver = [gate](const std::string&, const std::string& port, struct addrinfo** result) {
    {
      std::unique_lock<std::mutex> held(gate->lock);
      gate->looking = true;
      gate->changed.notify_all();
      gate->changed.wait(held, [&] { return gate->answer; });
    }
    struct addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    return ::getaddrinfo("127.0.0.1", port.c_str(), &hints, result);
  };
  testsupport::LoopbackGpsd gpsd({testsupport::LoopbackGpsd::Stream(50)});
  ASSERT_TRUE(gpsd.Started());
  {
    plat::GpsdReceiver receiver("gpsd.example", std::to_string(gpsd.Port()), {200, 1000, 300}, std::move(resolver));
    const plat::GpsHandle handle = receiver.Open(nullptr, nullptr, nullptr);
    ASSERT_NE(handle, 0u);
    {
      std::unique_lock<std::mutex> held(gate->lock);
      ASSERT_TRUE(gate->changed.wait_for(held, std::chrono::seconds(20), [&] { return gate->looking; }));
    }
    testing::internal::CaptureStderr();
    auto closing = std::async(std::launch::async, [&] { return receiver.Close(handle); });
    const bool closed = closing.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    const std::string log = testing::internal::GetCapturedStderr();
    if (!closed) gate->Answer();
    ASSERT_TRUE(closed) << "Close waits for a reader in the name lookup";
    EXPECT_EQ(closing.get(), 0u);
    EXPECT_NE(log.find("did not end within"), std::string::npos) << log;
  }
  gate->Answer();
  gate.reset();
  // The reader ends (its state, which holds the resolver, is freed) and
  // connects nowhere: it was stopped.
  EXPECT_TRUE(WaitUntil([&] { return alive.expired(); }, 20000));
  EXPECT_EQ(gpsd.Connections(), 0);
}

// Runs the real gpsd on a pseudo-terminal that the test writes NMEA into.
// Skipped where gpsd is not installed or does not come up.
TEST(GpsdReceiverTest, ReadsFixesFromGpsdOnAFakeDevice) {
  const char* gpsd = "/usr/sbin/gpsd";
  if (::access(gpsd, X_OK) != 0) GTEST_SKIP() << "gpsd is not installed";
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const std::string device = ::ptsname(master);
  const int port = FreePort();
  const std::string portText = std::to_string(port);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const char* argv[] = {"gpsd", "-N", "-n", "-b", "-S", portText.c_str(), device.c_str(), nullptr};
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, gpsd, &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  ASSERT_EQ(spawned, 0);
  struct Reaper {
    pid_t pid;
    int master;
    ~Reaper() {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
      ::close(master);
    }
  } reaper{pid, master};
  if (!WaitUntil([&] { return Accepts(port); }, 5000)) GTEST_SKIP() << "gpsd did not start";

  plat::GpsdReceiver receiver("127.0.0.1", portText);
  plat::Event location(false, false);
  const plat::GpsHandle handle = receiver.Open(&location, nullptr, nullptr);
  ASSERT_NE(handle, 0u);
  plat::GpsPosition position;
  const bool fixed = WaitUntil(
      [&] {
        // One fix a second's worth of sentences, stamped now.
        const time_t now = ::time(nullptr);
        struct tm utc{};
        gmtime_r(&now, &utc);
        char clock[32], date[32];
        std::snprintf(clock, sizeof clock, "%02d%02d%02d.00", utc.tm_hour, utc.tm_min, utc.tm_sec);
        std::snprintf(date, sizeof date, "%02d%02d%02d", utc.tm_mday, utc.tm_mon + 1, utc.tm_year % 100);
        const std::string lines =
            cartest::NmeaSentence(std::string("GPGGA,") + clock + ",4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,") +
            "\r\n" +
            cartest::NmeaSentence(std::string("GPRMC,") + clock + ",A,4807.038,N,01131.000,E,022.4,084.4," + date +
                                  ",,,A") +
            "\r\n";
        if (::write(master, lines.data(), lines.size()) < 0) return false;
        if (!location.Wait(200)) return false;
        return receiver.GetPosition(handle, &position, 0) == 0 && position.HasFix() &&
               (position.validFields & plat::kGpsValidSpeed) != 0;
      },
      20000);
  ASSERT_TRUE(fixed);
  EXPECT_NEAR(position.latitude, 48 + 7.038 / 60, 1e-6);
  EXPECT_NEAR(position.longitude, 11 + 31.0 / 60, 1e-6);
  EXPECT_NEAR(position.speedKnots, 22.4f, 0.01f);
  plat::GpsDeviceState state;
  receiver.GetDeviceState(handle, &state);
  EXPECT_EQ(state.status, plat::GpsDeviceStatus::On);
  EXPECT_EQ(receiver.Close(handle), 0u);
}

}  // namespace
