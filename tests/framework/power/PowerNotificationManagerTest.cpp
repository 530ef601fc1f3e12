#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Core/FakeClock.h"
#include "Platform/Power/SimulatedPower.h"
#include "Source/Power/PowerNotificationManager.h"
#include "Source/Runtime/MxpFrameScheduler.h"

namespace {

constexpr uint32_t kOn = plat::kPowerStateOn;
constexpr uint32_t kBacklight = plat::kPowerStateBacklightOn;

class Recorder : public IPowerNotificationListener {
 public:
  Recorder(std::vector<std::string>* log, std::string name) : m_log(log), m_name(std::move(name)) {}
  void OnPowerNotification(bool backlightOn) override {
    m_log->push_back(m_name + (backlightOn ? " on" : " off"));
    if (onCall) onCall();
  }
  std::function<void()> onCall;

 private:
  std::vector<std::string>* m_log;
  std::string m_name;
};

class PowerNotificationManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_power.SetPowerState(L"on", kOn | kBacklight);
    PowerNotificationManager* made = nullptr;
    ASSERT_EQ(PowerNotificationManager::Create(&made), S_OK);
    manager.reset(made);
  }
  plat::SimulatedPower m_power;
  plat::ScopedPowerService m_scoped{&m_power};
  std::unique_ptr<PowerNotificationManager> manager;
  std::vector<std::string> log;
};

}  // namespace

TEST_F(PowerNotificationManagerTest, ReportsBacklightChangesToEachListenerOnceWhenToldOfANewState) {
  Recorder a(&log, "a"), b(&log, "b");
  manager->AddListener(&a);
  manager->AddListener(&b);
  manager->AddListener(&a);
  manager->AddListener(nullptr);  // refused
  manager->OnSystemPowerStateChanged();
  manager->Update();
  EXPECT_TRUE(log.empty());  // nothing changed since construction

  // A pass reads the state only after a word that it may have changed.
  m_power.SetPowerState(L"x", kOn);  // backlight off
  manager->Update();
  EXPECT_TRUE(log.empty());
  manager->OnSystemPowerStateChanged();
  manager->Update();
  EXPECT_EQ(log, (std::vector<std::string>{"a off", "b off"}));
  manager->AddListener(&b);                            // already there
  m_power.SetPowerState(L"x", plat::kPowerStateIdle);  // other bits only
  manager->OnSystemPowerStateChanged();
  manager->Update();
  m_power.SetPowerState(L"x", kOn | kBacklight);
  manager->OnSystemPowerStateChanged();
  manager->Update();
  manager->Update();
  EXPECT_EQ(log, (std::vector<std::string>{"a off", "b off", "a on", "b on"}));

  // A state that cannot be read counts as all bits clear.
  m_power.SetPowerStateError(1);
  manager->OnSystemPowerStateChanged();
  manager->Update();
  EXPECT_EQ(log.back(), "b off");
  EXPECT_EQ(PowerNotificationManager::Create(nullptr), E_POINTER);
}

// The word comes from the power thread while the frame loop sleeps: it ends
// the sleep, so the change is reported without any other pass.
TEST_F(PowerNotificationManagerTest, AWordOfANewStateWakesTheFrameLoop) {
  plat::FakeClock clock;
  plat::ScopedClock scoped(&clock);
  MxpFrameScheduler::ResetForTests();
  EXPECT_FALSE(MxpFrameScheduler::SleepUntilNextPass(1000));  // the fake clock's wait: not woken
  manager->OnSystemPowerStateChanged();
  EXPECT_TRUE(MxpFrameScheduler::SleepUntilNextPass(1000));
  MxpFrameScheduler::ResetForTests();
}

TEST_F(PowerNotificationManagerTest, ListenersAddedDuringACallJoinFromTheNextPass) {
  Recorder late(&log, "late");
  Recorder first(&log, "first");
  first.onCall = [this, &late] { manager->AddListener(&late); };
  manager->AddListener(&first);
  m_power.SetPowerState(L"x", kOn);  // changed before the first pass: reported
  manager->OnSystemPowerStateChanged();
  manager->Update();
  EXPECT_EQ(log, (std::vector<std::string>{"first off"}));
  m_power.SetPowerState(L"x", kOn | kBacklight);
  manager->OnSystemPowerStateChanged();
  manager->Update();
  EXPECT_EQ(log, (std::vector<std::string>{"first off", "first on", "late on"}));
}
