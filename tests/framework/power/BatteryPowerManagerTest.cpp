/*
 * Checks how the battery watcher turns a state word in the registry into an external power answer
 * and calls to a listener. SimulatedPower writes the word, a registry watch sees the change, and
 * the listener has been called by the time the write returns, but only if bit 0x0002 flipped. The
 * word in force when the manager is made is its starting point and is not reported, so a test sets
 * it first. The registry store is shared between tests, which is why the fixture deletes the word
 * again.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "Platform/Power/SimulatedPower.h"
#include "Platform/Registry/RegistryStore.h"
#include "Source/Power/BatteryPowerManager.h"
#include "Source/Runtime/RefPtr.h"
#include "support/TestSupport.h"

namespace {

class AcListener : public IACPowerListener {
 public:
  void OnACPowerChanged(bool on) override { calls.push_back(on); }
  std::vector<bool> calls;
};

class BatteryPowerManagerTest : public ::testing::Test {
 protected:
  void TearDown() override {
    plat::RegistryStore::Get().DeleteValue(plat::RegistryRoot::LocalMachine, plat::kBatteryStatePath,
                                           plat::kBatteryStateValue);
  }
  plat::SimulatedPower m_power;
  // Declared after m_power, so it is destroyed before the object it points to.
  plat::ScopedPowerService m_scoped{&m_power};
};

}  // namespace

TEST_F(BatteryPowerManagerTest, ListenerHearsOnlyChangesOfTheExternalPowerBit) {
  m_power.SetBatteryState(0x0000);
  AcListener listener;
  RefPtr<BatteryPowerManager> battery(new BatteryPowerManager(&listener));
  EXPECT_FALSE(battery->IsExternalPower());

  // Only bit 0x0002 counts: 0x0003 and 0x50003 still have it, 0x0001 clears it and brings the one
  // false, and 0x0000 changes nothing more.
  const struct {
    uint32_t word;
    std::vector<bool> calls;  // all calls so far
  } steps[] = {
      {0x0002, {true}},        {0x0003, {true}},  // the bit stays set
      {0x50003, {true}},                          // above the watched bits
      {0x0001, {true, false}}, {0x0000, {true, false}},
  };
  for (const auto& step : steps) {
    m_power.SetBatteryState(step.word);
    EXPECT_EQ(listener.calls, step.calls) << std::hex << step.word;
  }
  m_power.SetAcPower(true);
  EXPECT_TRUE(battery->IsExternalPower());
  // A deleted state word counts as no external power.
  plat::RegistryStore::Get().DeleteValue(plat::RegistryRoot::LocalMachine, plat::kBatteryStatePath,
                                         plat::kBatteryStateValue);
  EXPECT_FALSE(battery->IsExternalPower());

  // Detached, the listener hears nothing more.
  battery->SetListener(nullptr);
  // Without a listener the manager still follows the word; only the call is gone.
  const size_t before = listener.calls.size();
  m_power.SetAcPower(true);
  EXPECT_EQ(listener.calls.size(), before);
  EXPECT_TRUE(battery->IsExternalPower());
}

TEST_F(BatteryPowerManagerTest, StartsFromTheStateAndStopsListeningWhenDestroyed) {
  m_power.SetBatteryState(0x0002);
  AcListener listener;
  {
    RefPtr<BatteryPowerManager> battery(new BatteryPowerManager(&listener));
    EXPECT_TRUE(battery->IsExternalPower());
  }
  m_power.SetAcPower(false);
  EXPECT_TRUE(listener.calls.empty());
}

// The car's power comes as the panel starts, just before the watch is in
// place: the watcher starts from it and hears it go.
TEST_F(BatteryPowerManagerTest, PowerThatComesAsTheWatchIsSetIsNotMissed) {
  m_power.SetBatteryState(0x0000);
  // The hook raises the power just before the watch starts. A manager that read the word only
  // before that point would start from off and take the later unplugging for no change.
  plat::RegistryStore::BeforeNextWatchForTests([this] { m_power.SetAcPower(true); });
  AcListener listener;
  RefPtr<BatteryPowerManager> battery(new BatteryPowerManager(&listener));
  EXPECT_TRUE(battery->IsExternalPower());
  m_power.SetAcPower(false);
  EXPECT_FALSE(battery->IsExternalPower());
  EXPECT_EQ(listener.calls, std::vector<bool>{false});
}

TEST_F(BatteryPowerManagerTest, DestroyingWaitsForAChangeReportedOnAnotherThread) {
  m_power.SetBatteryState(0);
  std::atomic<bool> entered{false}, release{false}, dropping{false}, dropped{false}, droppedDuringCall{false};
  class Slow : public IACPowerListener {
   public:
    explicit Slow(std::function<void()> call) : m_call(std::move(call)) {}
    void OnACPowerChanged(bool) override { m_call(); }

   private:
    std::function<void()> m_call;
  } slow([&] {
    entered = true;
    while (!release) std::this_thread::yield();
    // Runs on the plug thread, inside the listener call. The drop thread is at its Release by now,
    // and dropped may turn true only after this call has returned.
    droppedDuringCall = dropped.load();
  });
  RefPtr<BatteryPowerManager> battery(new BatteryPowerManager(&slow));
  std::thread plug([this] { m_power.SetAcPower(true); });
  ASSERT_TRUE(testsupport::WaitUntil([&] { return entered.load(); }));
  std::thread drop([&] {
    dropping = true;
    battery.Release();
    dropped = true;
  });
  ASSERT_TRUE(testsupport::WaitUntil([&] { return dropping.load(); }));
  release = true;
  drop.join();
  plug.join();
  EXPECT_FALSE(droppedDuringCall);
}
