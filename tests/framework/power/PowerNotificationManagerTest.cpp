#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Power/SimulatedPower.h"
#include "Source/Power/PowerNotificationManager.h"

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

TEST_F(PowerNotificationManagerTest, ReportsOnlyBacklightChangesToEachListenerOnce) {
  Recorder a(&log, "a"), b(&log, "b");
  manager->AddListener(&a);
  manager->AddListener(&b);
  manager->AddListener(&a);
  manager->AddListener(nullptr);  // refused
  manager->Poll();
  EXPECT_TRUE(log.empty());  // nothing changed since construction

  m_power.SetPowerState(L"x", kOn);  // backlight off
  manager->Poll();
  EXPECT_EQ(log, (std::vector<std::string>{"a off", "b off"}));
  manager->AddListener(&b);                            // already there
  m_power.SetPowerState(L"x", plat::kPowerStateIdle);  // other bits only
  manager->Poll();
  m_power.SetPowerState(L"x", kOn | kBacklight);
  manager->Poll();
  manager->Poll();
  EXPECT_EQ(log, (std::vector<std::string>{"a off", "b off", "a on", "b on"}));

  // A state that cannot be read counts as all bits clear.
  m_power.SetPowerStateError(1);
  manager->Poll();
  EXPECT_EQ(log.back(), "b off");
  EXPECT_EQ(PowerNotificationManager::Create(nullptr), E_POINTER);
}

TEST_F(PowerNotificationManagerTest, ListenersAddedDuringACallJoinFromTheNextPoll) {
  Recorder late(&log, "late");
  Recorder first(&log, "first");
  first.onCall = [this, &late] { manager->AddListener(&late); };
  manager->AddListener(&first);
  m_power.SetPowerState(L"x", kOn);  // changed before the first poll: reported
  manager->Poll();
  EXPECT_EQ(log, (std::vector<std::string>{"first off"}));
  m_power.SetPowerState(L"x", kOn | kBacklight);
  manager->Poll();
  EXPECT_EQ(log, (std::vector<std::string>{"first off", "first on", "late on"}));
}
