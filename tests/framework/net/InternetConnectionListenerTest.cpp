/*
 * Checks how the listener watches for network address changes, using a simulated address source so
 * that tests decide which addresses exist, when a change occurs and when a read or watch fails.
 * The fixture installs that source and captures stdout before each test body, then releases the
 * listener before reading the log. Monitor starts a background thread that opens a watch, so tests
 * wait for the watch before they notify a change, and poll counters for the result. The last test
 * uses the real Linux source instead and needs no fixture.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <atomic>
#include <thread>

#include "Platform/Net/LinuxAddressSource.h"
#include "Platform/Net/SimulatedAddressSource.h"
#include "Source/Net/HTTPConnection.h"
#include "Source/Net/InternetConnectionListener.h"
#include "support/TestSupport.h"

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// Builds an address from a textual IPv6 literal. inet_pton stores the 16 bytes in network order,
// and its result is not checked, so text must be valid.
plat::IpAddress V6(const char* text) {
  plat::IpAddress address;
  address.family = AF_INET6;
  inet_pton(AF_INET6, text, address.bytes);
  return address;
}

// Counts the changes the monitor reports.
class ProbeConnection : public HTTPConnection {
 public:
  void OnAddressChanged() override { ++changes; }
  // Atomic because the monitor thread increments it while the test thread polls it.
  std::atomic<int> changes{0};
};

class InternetConnectionListenerTest : public testing::Test {
 protected:
  void SetUp() override {
    m_source.SetAddresses({plat::IpAddress::V4(192, 168, 1, 5)});
    CaptureStdout();
  }
  void TearDown() override {
    // Release comes before Log so that output from a still running monitor thread lands in the
    // capture, and so that the thread has ended before m_source is destroyed.
    if (InternetConnectionListener* listener = InternetConnectionListener::GetInstance()) listener->Release();
    const std::string out = Log();
    if (HasFailure()) std::printf("%s", out.c_str());
  }
  // Ends the capture on the first call and returns the stored text afterwards, because gtest
  // allows one read per capture. This lets a test body and TearDown both call it; anything printed
  // after the first call is not in the text.
  std::string Log() {
    if (!m_captured) {
      m_log = GetCapturedStdout();
      m_captured = true;
    }
    return m_log;
  }

  plat::SimulatedAddressSource m_source;
  // Declared after m_source, so it is destroyed first and never outlives the source it points to.
  plat::ScopedAddressSource m_scoped{&m_source};

 private:
  bool m_captured = false;
  std::string m_log;
};

}  // namespace

TEST_F(InternetConnectionListenerTest, HasIpAddressNeedsAnAddressBesidesLoopbackAndZero) {
  const struct {
    const char* what;
    std::vector<plat::IpAddress> table;
    // The result reads like an error code: 0 means a usable address was found, 1 means none.
    uint32_t expected;
  } cases[] = {
      {"empty table", {}, 1},
      {"loopback and zero", {plat::IpAddress::V4(127, 0, 0, 1), plat::IpAddress::V4(0, 0, 0, 0)}, 1},
      {"one further address",
       {plat::IpAddress::V4(127, 0, 0, 1), plat::IpAddress::V4(0, 0, 0, 0), plat::IpAddress::V4(10, 0, 0, 7)},
       0},
      {"IPv6 loopback, unspecified and link-local", {V6("::1"), V6("::"), V6("fe80::1")}, 1},
      {"IPv6 global address", {V6("::1"), V6("2001:db8::5")}, 0},
  };
  for (const auto& c : cases) {
    m_source.SetAddresses(c.table);
    EXPECT_EQ(InternetConnectionListener::HasIpAddress(), c.expected) << c.what;
  }
  m_source.SetAddresses({plat::IpAddress::V4(10, 0, 0, 7)});
  m_source.SetReadFails(true);
  EXPECT_EQ(InternetConnectionListener::HasIpAddress(), 1u) << "unreadable table";
}

TEST_F(InternetConnectionListenerTest, SecondMonitorIsRefusedAndStopsAreOrderly) {
  InternetConnectionListener* listener = InternetConnectionListener::GetInstance();
  ASSERT_NE(listener, nullptr);
  EXPECT_EQ(listener->StopMonitor(), 1) << "no thread";
  EXPECT_EQ(listener->Monitor(), 0u);
  EXPECT_EQ(listener->Monitor(), InternetConnectionListener::kErrorAlreadyRunning);
  ASSERT_TRUE(testsupport::WaitUntil([&] { return m_source.LiveWatches() == 1; }));
  EXPECT_EQ(listener->StopMonitor(), 1);
  // Checked without waiting: the watch must already be gone when StopMonitor returns.
  EXPECT_EQ(m_source.LiveWatches(), 0);
  EXPECT_EQ(listener->StopMonitor(), 1);
  // A later Monitor starts a new thread.
  EXPECT_EQ(listener->Monitor(), 0u);
  // WatchCount is cumulative, unlike LiveWatches: the ended first watch plus the new one make 2.
  ASSERT_TRUE(testsupport::WaitUntil([&] { return m_source.WatchCount() == 2; }));
  EXPECT_EQ(listener->StopMonitor(), 1);
  EXPECT_EQ(Log().find("[FB ERROR]"), std::string::npos);
}

TEST_F(InternetConnectionListenerTest, ChangesReachOnlyTheConnectionsSet) {
  ProbeConnection first, second;
  InternetConnectionListener* listener = InternetConnectionListener::GetInstance();
  listener->SetConnection(&first);
  ASSERT_EQ(listener->Monitor(), 0u);
  ASSERT_TRUE(testsupport::WaitUntil([&] { return m_source.LiveWatches() == 1; }));
  m_source.NotifyChange();
  ASSERT_TRUE(testsupport::WaitUntil([&] { return first.changes == 1; }));
  listener->ClearConnection(&second);  // not the current one: no effect
  m_source.NotifyChange();
  ASSERT_TRUE(testsupport::WaitUntil([&] { return first.changes == 2; }));
  listener->ClearConnection(&first);
  listener->SetConnection(&second);
  m_source.NotifyChange();
  ASSERT_TRUE(testsupport::WaitUntil([&] { return second.changes == 1; }));
  // Seeing second reach 1 first shows that the third change was delivered, so an unchanged 2 here
  // means it bypassed the cleared connection.
  EXPECT_EQ(first.changes, 2);
  EXPECT_EQ(listener->StopMonitor(), 1);
}

TEST_F(InternetConnectionListenerTest, ReleaseStopsARunningMonitor) {
  ProbeConnection probe;
  InternetConnectionListener* listener = InternetConnectionListener::GetInstance();
  listener->SetConnection(&probe);
  ASSERT_EQ(listener->Monitor(), 0u);
  ASSERT_TRUE(testsupport::WaitUntil([&] { return m_source.LiveWatches() == 1; }));
  listener->Release();
  EXPECT_EQ(m_source.LiveWatches(), 0) << "the monitor thread has ended";
  InternetConnectionListener* fresh = InternetConnectionListener::GetInstance();
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->Monitor(), 0u) << "a new singleton has no thread";
  EXPECT_EQ(fresh->StopMonitor(), 1);
}

TEST_F(InternetConnectionListenerTest, RefusedChangeNotificationsEndTheThreadWithALogLine) {
  m_source.SetWatchError(24);
  InternetConnectionListener* listener = InternetConnectionListener::GetInstance();
  // Monitor still returns 0, since the watch is refused later, on the new thread.
  EXPECT_EQ(listener->Monitor(), 0u);
  EXPECT_EQ(listener->StopMonitor(), 1);
  EXPECT_NE(Log().find("InternetConnectionListener::NetworkMonitorThread  NotifyAddrChange error!"),
            std::string::npos);
}

TEST(LinuxAddressSource, ReadsTheLoopbackAddressAndStopsAWatch) {
  plat::LinuxAddressSource source;
  std::vector<plat::IpAddress> table;
  ASSERT_TRUE(source.ReadAddresses(&table));
  bool loopback = false;
  for (const auto& address : table) loopback = loopback || (address.family == AF_INET && address.V4Word() == 0x0100007Fu);
  EXPECT_TRUE(loopback);

  uint32_t error = 0;
  std::unique_ptr<plat::AddressWatch> watch = source.WatchChanges(&error);
  ASSERT_NE(watch, nullptr) << "netlink error " << error;
  plat::FdEvent stop;
  // Set before Wait, so the call returns at once instead of blocking until an address changes.
  stop.Set();
  EXPECT_EQ(watch->Wait(stop), plat::AddressWatch::WaitResult::Stopped);
}
