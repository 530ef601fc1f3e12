/*
 * Checks a registry that passes change codes of drive logs to the observers registered for that
 * log's id. Its calls are static, so the state is shared by the whole process and the fixture
 * resets it around each test. A recording observer keeps what it was told, and its optional hook
 * lets a test change the registry in the middle of a notification.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "VelaPanel/Car/DriveLogObserverRegistry.h"

namespace {

class Observer : public IDriveLogObserver {
 public:
  void DriveLogChanged(int32_t logId, DriveLogChange change) override {
    // Recorded before the hook runs, so the call counts even when the hook unregisters this
    // observer.
    calls.push_back({logId, change});
    if (onCall) onCall();
  }
  // Log id and change code; the enum converts to a plain integer, so expected lists can be written
  // as numbers.
  std::vector<std::pair<int32_t, int32_t>> calls;
  std::function<void()> onCall;
};

using Calls = std::vector<std::pair<int32_t, int32_t>>;

class DriveLogObserverRegistryTest : public ::testing::Test {
 protected:
  // A shutdown lasts until this reset, so a test that calls Destroy would otherwise make
  // registrations in later tests fail.
  DriveLogObserverRegistryTest() { DriveLogObserverRegistry::ResetForTesting(); }
  ~DriveLogObserverRegistryTest() override { DriveLogObserverRegistry::ResetForTesting(); }
};

TEST_F(DriveLogObserverRegistryTest, DeliversCodesToTheObserversOfThatLog) {
  Observer a, b;
  EXPECT_FALSE(DriveLogObserverRegistry::Register(nullptr, 1));
  ASSERT_TRUE(DriveLogObserverRegistry::Register(&a, 1));
  ASSERT_TRUE(DriveLogObserverRegistry::Register(&a, 1));  // one entry
  ASSERT_TRUE(DriveLogObserverRegistry::Register(&b, 2));

  const DriveLogChange codes[] = {kDriveLogNameWritten, kDriveLogMapWritten, kDriveLogDepartureWritten,
                                  kDriveLogAddressesWritten};
  for (DriveLogChange code : codes) EXPECT_TRUE(DriveLogObserverRegistry::Notify(1, code));
  // A second entry for a would have made eight calls instead of four.
  EXPECT_EQ(a.calls, (Calls{{1, 2}, {1, 3}, {1, 4}, {1, 5}}));
  EXPECT_TRUE(b.calls.empty());
  EXPECT_TRUE(DriveLogObserverRegistry::Notify(99, kDriveLogNameWritten));  // nobody listens

  DriveLogObserverRegistry::Unregister(&a, 1);  // once removes it
  DriveLogObserverRegistry::Unregister(nullptr, 1);
  EXPECT_TRUE(DriveLogObserverRegistry::Notify(1, kDriveLogMapWritten));
  EXPECT_EQ(a.calls.size(), 4u);
}

TEST_F(DriveLogObserverRegistryTest, ObserversMayLeaveAndJoinDuringANotification) {
  Observer a, b, late;
  DriveLogObserverRegistry::Register(&a, 7);
  DriveLogObserverRegistry::Register(&b, 7);
  // Each unregisters the other and itself and registers a late one: the pass
  // goes over the set as it was.
  a.onCall = [&] {
    DriveLogObserverRegistry::Unregister(&a, 7);
    DriveLogObserverRegistry::Unregister(&b, 7);
    DriveLogObserverRegistry::Register(&late, 7);
  };
  // Both hooks run and so register late twice, yet the second notification must reach it once,
  // whichever of a and b was called first.
  b.onCall = a.onCall;
  EXPECT_TRUE(DriveLogObserverRegistry::Notify(7, kDriveLogNameWritten));
  EXPECT_EQ(a.calls.size(), 1u);
  EXPECT_EQ(b.calls.size(), 1u);
  EXPECT_TRUE(late.calls.empty());
  EXPECT_TRUE(DriveLogObserverRegistry::Notify(7, kDriveLogMapWritten));
  EXPECT_EQ(late.calls, (Calls{{7, 3}}));
  EXPECT_EQ(a.calls.size(), 1u);
}

TEST_F(DriveLogObserverRegistryTest, DestroyShutsItDownForGood) {
  Observer a;
  DriveLogObserverRegistry::Register(&a, 1);  // works before Create
  DriveLogObserverRegistry::Create();
  // Creates are not counted: one Destroy undoes both.
  DriveLogObserverRegistry::Create();
  DriveLogObserverRegistry::Destroy();
  EXPECT_FALSE(DriveLogObserverRegistry::Notify(1, kDriveLogNameWritten));
  EXPECT_TRUE(a.calls.empty());
  EXPECT_FALSE(DriveLogObserverRegistry::Register(&a, 1));
  DriveLogObserverRegistry::Create();  // no way back
  EXPECT_FALSE(DriveLogObserverRegistry::Register(&a, 1));
  EXPECT_FALSE(DriveLogObserverRegistry::Notify(1, kDriveLogNameWritten));
  DriveLogObserverRegistry::Destroy();
}

}  // namespace
