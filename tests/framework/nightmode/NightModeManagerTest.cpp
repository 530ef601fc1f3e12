/*
 * Tests NightModeManager with a position in the registry, a GPS fed by the test and a fake clock.
 * Most tests enable the manager, which adds its job and starts the GPS, then move the clock on
 * with Run and compare the changes a listener recorded. Coordinates are stored as eight raw bytes
 * each in a registry key that all tests share, so the fixture clears them before and after each
 * test. The last two tests use FakeMgr instead of the real job manager, to refuse a job or to hold
 * a step at a chosen point.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "Platform/Registry/RegistryStore.h"
#include "Source/Jobs/BackgroundMgr.h"
#include "Source/Util/MxpRegistryUtils.h"
#include "VelaPanel/Car/NightModeManager.h"
#include "VelaSettings/VelaSettings.h"
#include "framework/car/CarTestSupport.h"

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

constexpr int64_t kNovemberNight = 1700000000000LL;  // 2023-11-14 22:13:20 UTC
constexpr int64_t kNovemberNoon = 1699963200000LL;   // 2023-11-14 12:00:00 UTC
constexpr int64_t kDecemberNoon = 1703160000000LL;   // 2023-12-21 12:00:00 UTC
constexpr int64_t kJuneMidnight = 1687305600000LL;   // 2023-06-21 00:00:00 UTC
constexpr double kMunichLatitude = 48.1372, kMunichLongitude = 11.5755;
constexpr double kTromsoLatitude = 69.6492, kTromsoLongitude = 18.9553;

// Keeps each notification in order. The lock is needed because a step may run on a thread other
// than the one that reads the calls.
class RecordingListener : public INightModeListener {
 public:
  void OnNightModeChanged(bool night) override {
    std::lock_guard<std::mutex> lock(m_lock);
    m_calls.push_back(night);
  }
  std::vector<bool> Calls() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_calls;
  }

 private:
  std::mutex m_lock;
  std::vector<bool> m_calls;
};

plat::RegistryValue Stored(const wchar_t* name) {
  plat::RegistryValue value;
  plat::RegistryStore::Get().QueryValue(plat::RegistryRoot::LocalMachine, VelaSettings::kRegistryKey, name, &value);
  return value;
}

double StoredDegrees(const wchar_t* name) {
  const plat::RegistryValue value = Stored(name);
  uint64_t bits = 0;
  // Byte 0 is the lowest one, so the result does not depend on the byte order of the machine.
  // Missing bytes count as zero and those after the eighth are ignored.
  for (size_t i = 0; i < value.data.size() && i < 8; ++i) bits |= static_cast<uint64_t>(value.data[i]) << (8 * i);
  return std::bit_cast<double>(bits);
}

void StoreDegrees(const wchar_t* name, double value) {
  const uint64_t bits = std::bit_cast<uint64_t>(value);
  uint8_t bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(bits >> (8 * i));
  // A failed ASSERT leaves only this helper: the test is marked as failed but goes on after the
  // call.
  ASSERT_EQ(MxpRegistryUtils::SetStringBuffer(VelaSettings::kRegistryKey, name, bytes, 8), 0);
}

class NightModeTest : public cartest::CarTest {
 protected:
  // The registry store outlives the fixture, so a position left by one test would otherwise decide
  // the result of the next.
  NightModeTest() { ForgetPosition(); }
  ~NightModeTest() override { ForgetPosition(); }

  static void ForgetPosition() {
    for (const wchar_t* name : {NightModeManager::kLongitudeValue, NightModeManager::kLatitudeValue}) {
      plat::RegistryStore::Get().DeleteValue(plat::RegistryRoot::LocalMachine, VelaSettings::kRegistryKey, name);
    }
  }
  void StorePosition(double latitude, double longitude) {
    StoreDegrees(NightModeManager::kLongitudeValue, longitude);
    StoreDegrees(NightModeManager::kLatitudeValue, latitude);
  }
  // Moves the clock on in the job's 10-second steps, running what is due.
  void Run(uint32_t milliseconds) {
    // Time goes on in whole steps, rounded up: Run(290000) makes 29 steps. The job gets its chance
    // after each step, as it would in real time, and not once after a single large jump.
    for (uint32_t passed = 0; passed < milliseconds; passed += NightModeManager::kJobIntervalMs) {
      clock.Advance(NightModeManager::kJobIntervalMs);
      mgr->RunUntilIdle();
    }
  }

  RefPtr<BackgroundMgr> mgr{new BackgroundMgr(0, false)};
};

// Accepts jobs, or refuses them; RemoveJob runs what a test gives it.
class FakeMgr : public IBackgroundMgr {
 public:
  int32_t AddJob(IBackgroundJob* job, int32_t parameter, uint32_t intervalMs) override {
    // A result of 0 tells the manager that the job was not taken.
    if (refuse) return 0;
    added.push_back({job, parameter, intervalMs});
    return 1;
  }
  int32_t IsJobRunning(IBackgroundJob*) override { return 0; }
  bool RemoveJob(IBackgroundJob* job) override {
    ++removed;
    if (onRemove) onRemove(job);
    return true;
  }

  struct Added {
    IBackgroundJob* job;
    int32_t parameter;
    uint32_t interval;
  };
  bool refuse = false;
  std::vector<Added> added;
  int removed = 0;
  // Called inside RemoveJob on the caller's thread, so a test can act while SetEnabled(false) is
  // still under way.
  std::function<void(IBackgroundJob*)> onRemove;
};

}  // namespace

// Checks the whole course for a known position: the first job run works out the sun times, and the
// day or night decision follows 300000 ms later. The two Tromso cases cover days on which the sun
// does not rise or does not set.
TEST_F(NightModeTest, StoredPositionDecidesFiveMinutesAfterTheComputation) {
  const struct {
    const char* what;
    int64_t unixMs;
    double latitude, longitude;
    bool night;
  } cases[] = {
      {"Munich late evening", kNovemberNight, kMunichLatitude, kMunichLongitude, true},
      {"Munich noon", kNovemberNoon, kMunichLatitude, kMunichLongitude, false},
      {"Tromso polar night at noon", kDecemberNoon, kTromsoLatitude, kTromsoLongitude, true},
      {"Tromso midnight sun", kJuneMidnight, kTromsoLatitude, kTromsoLongitude, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    clock.SetUnixTimeMs(c.unixMs);
    StorePosition(c.latitude, c.longitude);
    RefPtr<GPS> gps = MakeGps();
    // Declared before the manager and so destroyed after it; the manager holds a plain pointer to
    // it.
    RecordingListener listener;
    NightModeManager manager(gps.Get(), mgr.Get());
    manager.AddListener(&listener);
    // The second add and the null must have no effect: a listener registered twice would record
    // each change twice and break the comparisons below.
    manager.AddListener(&listener);
    manager.AddListener(nullptr);
    manager.SetEnabled(true);
    ASSERT_TRUE(manager.IsEnabled());
    EXPECT_EQ(mgr->JobCount(), 1u);
    EXPECT_TRUE(gps->KeepAwake());  // started for a fix

    mgr->RunUntilIdle();         // sun times from the stored position
    EXPECT_FALSE(gps->KeepAwake());  // the position is known: GPS released
    // 29 steps of 10 seconds, one short of the five minutes; the next single step reaches 300000
    // ms.
    Run(290000);
    EXPECT_TRUE(listener.Calls().empty());
    Run(10000);
    EXPECT_EQ(manager.IsNight(), c.night);
    // The manager starts out as day, so a day decision is no change and nothing is told.
    EXPECT_EQ(listener.Calls(), c.night ? std::vector<bool>{true} : std::vector<bool>{});

    manager.SetEnabled(false);
    EXPECT_EQ(mgr->JobCount(), 0u);
    EXPECT_FALSE(manager.IsNight());
    // Disabling goes back to day, which is told only where it was night before.
    EXPECT_EQ(listener.Calls(), c.night ? (std::vector<bool>{true, false}) : std::vector<bool>{});
  }
}

// ForceDayMode tells the change at once and holds it for 30 steps. The clock is then only some ten
// minutes further on and it is still night in Munich, so the next decision returns to night.
TEST_F(NightModeTest, ForcedDayLastsFiveMinutes) {
  clock.SetUnixTimeMs(kNovemberNight);
  StorePosition(kMunichLatitude, kMunichLongitude);
  RefPtr<GPS> gps = MakeGps();
  RecordingListener listener;
  NightModeManager manager(gps.Get(), mgr.Get());
  manager.AddListener(&listener);
  manager.SetEnabled(true);
  mgr->RunUntilIdle();
  Run(300000);
  ASSERT_EQ(listener.Calls(), std::vector<bool>{true});

  manager.ForceDayMode();
  EXPECT_EQ(listener.Calls(), (std::vector<bool>{true, false}));
  Run(290000);
  EXPECT_EQ(listener.Calls(), (std::vector<bool>{true, false}));
  Run(10000);
  EXPECT_EQ(listener.Calls(), (std::vector<bool>{true, false, true}));
  manager.SetEnabled(false);
}

// No position is stored at the start, so the sun times can only come from the delivered fix.
TEST_F(NightModeTest, FixIsStoredAndUsed) {
  clock.SetUnixTimeMs(kNovemberNight);
  RefPtr<GPS> gps = MakeGps();
  RecordingListener listener;
  NightModeManager manager(gps.Get(), mgr.Get());
  manager.AddListener(&listener);
  manager.SetEnabled(true);
  // 48.25 and 11.625 have exact binary forms, which is why the stored values can be compared for
  // equality below.
  DeliverFix(gps.Get(), 48.25, 11.625, 0.0f);
  mgr->RunUntilIdle();

  for (const wchar_t* name : {NightModeManager::kLongitudeValue, NightModeManager::kLatitudeValue}) {
    const plat::RegistryValue value = Stored(name);
    // The type is a string although the data are the eight raw bytes of a double; readers of the
    // value must go by its size and not treat it as text.
    EXPECT_EQ(value.type, plat::REG_SZ);
    EXPECT_EQ(value.data.size(), 8u);
  }
  EXPECT_EQ(StoredDegrees(NightModeManager::kLongitudeValue), 11.625);
  EXPECT_EQ(StoredDegrees(NightModeManager::kLatitudeValue), 48.25);
  EXPECT_FALSE(gps->KeepAwake());
  Run(300000);
  EXPECT_EQ(listener.Calls(), std::vector<bool>{true});
  manager.SetEnabled(false);
}

// Without a fix, a stored position that is no position (a value of the
// wrong size, not a number, off the globe) decides nothing: it is told once,
// not at every run, and the GPS stays started for a fix.
TEST_F(NightModeTest, WithoutAnyPositionNothingIsDecided) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    const char* what;
    double longitude, latitude;
    bool shortValue;
    const char* told;
  } cases[] = {
      {"longitude of 4 bytes", 0.0, 48.0, true, "has 4 bytes"},
      {"longitude not a number", nan, 48.0, false, "not a valid position"},
      {"latitude not a number", 11.5, nan, false, "not a valid position"},
      {"latitude beyond the pole", 11.5, 91.0, false, "not a valid position"},
      {"longitude off the globe", 200.0, 48.0, false, "not a valid position"},
      {"infinite latitude", 11.5, -inf, false, "not a valid position"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    clock.SetUnixTimeMs(kNovemberNight);
    RefPtr<GPS> gps = MakeGps();
    RecordingListener listener;
    NightModeManager manager(gps.Get(), mgr.Get());
    manager.AddListener(&listener);
    if (c.shortValue) {
      // Only the longitude is too short. The latitude is stored in full, so the message can come
      // from nothing else.
      const uint8_t shortValue[4] = {1, 2, 3, 4};
      ASSERT_EQ(MxpRegistryUtils::SetStringBuffer(VelaSettings::kRegistryKey, NightModeManager::kLongitudeValue,
                                                  shortValue, 4),
                0);
      StoreDegrees(NightModeManager::kLatitudeValue, c.latitude);
    } else {
      StorePosition(c.latitude, c.longitude);
    }
    // Capturing starts before the manager is enabled, so that a message from the very first step
    // is counted as well.
    CaptureStdout();
    manager.SetEnabled(true);
    mgr->RunUntilIdle();
    // One hour and five minutes, or 390 steps: long enough to show that the message is not
    // repeated with later runs.
    Run(3600000 + 300000);
    const std::string out = GetCapturedStdout();
    size_t told = 0;
    for (size_t at = out.find(c.told); at != std::string::npos; at = out.find(c.told, at + 1)) ++told;
    EXPECT_EQ(told, 1u) << out;
    EXPECT_TRUE(listener.Calls().empty());
    EXPECT_FALSE(manager.IsNight());
    EXPECT_TRUE(gps->KeepAwake());  // still waiting for a fix
    manager.SetEnabled(false);
    EXPECT_FALSE(gps->KeepAwake());
    // Clears the bad values before the next case writes its own.
    ForgetPosition();
  }
}

// GPS starts are counted. The test holds one of its own, so the GPS must stay awake whatever the
// manager does with its start.
TEST_F(NightModeTest, DisablingKeepsAnotherUsersGpsStart) {
  clock.SetUnixTimeMs(kNovemberNight);
  StorePosition(kMunichLatitude, kMunichLongitude);
  RefPtr<GPS> gps = MakeGps();
  ASSERT_EQ(gps->StartGPS(), S_OK);  // say, a track logger
  {
    NightModeManager manager(gps.Get(), mgr.Get());
    manager.SetEnabled(true);
    mgr->RunUntilIdle();  // releases its own start once the sun times are known
    manager.SetEnabled(false);
    EXPECT_TRUE(gps->KeepAwake());
    // No job step follows, so the manager still holds its GPS start when it is destroyed at the
    // end of the block.
    manager.SetEnabled(true);
  }  // destroyed while enabled: only its own start is released
  EXPECT_TRUE(gps->KeepAwake());
  // Gives back the test's own start. That the GPS then sleeps also shows that the manager left
  // none behind.
  gps->StopGPS();
  EXPECT_FALSE(gps->KeepAwake());
}

TEST_F(NightModeTest, RefusedJobLeavesItDisabledWithGpsReleased) {
  RefPtr<GPS> gps = MakeGps();
  RefPtr<FakeMgr> fake(new FakeMgr);
  fake->refuse = true;
  NightModeManager manager(gps.Get(), fake.Get());
  CaptureStdout();
  manager.SetEnabled(true);
  const std::string out = GetCapturedStdout();
  EXPECT_NE(out.find("Failed to add NightModeManager job"), std::string::npos) << out;
  EXPECT_FALSE(manager.IsEnabled());
  // The GPS start made while enabling must be undone when the job is refused, or the device would
  // be kept awake for nothing.
  EXPECT_FALSE(gps->KeepAwake());

  // A refusal is not final: the same manager can be enabled once jobs are accepted again.
  fake->refuse = false;
  manager.SetEnabled(true);
  ASSERT_EQ(fake->added.size(), 1u);
  // The manager registers itself as the job, by plain pointer, so it has to be removed before it
  // goes away.
  EXPECT_EQ(fake->added[0].job, &manager);
  EXPECT_EQ(fake->added[0].parameter, 1000);
  EXPECT_EQ(fake->added[0].interval, 10000u);
  manager.SetEnabled(false);
  EXPECT_EQ(fake->removed, 1);
  EXPECT_FALSE(gps->KeepAwake());

  // The job manager accepts jobs by now, so the missing GPS is the only reason to stay disabled.
  NightModeManager withoutGps(nullptr, fake.Get());
  CaptureStdout();
  withoutGps.SetEnabled(true);
  const std::string noGps = GetCapturedStdout();
  EXPECT_NE(noGps.find("Failed to start GPS"), std::string::npos) << noGps;
  EXPECT_FALSE(withoutGps.IsEnabled());
}

// Disabling waits for a step in progress; that step may be telling the
// listeners, which needs the manager's lock.
TEST_F(NightModeTest, DisablingWhileAStepTellsTheListenersDoesNotDeadlock) {
  clock.SetUnixTimeMs(kNovemberNight);
  RefPtr<GPS> gps = MakeGps();
  RefPtr<FakeMgr> fake(new FakeMgr);
  RecordingListener listener;
  NightModeManager manager(gps.Get(), fake.Get());
  manager.AddListener(&listener);
  // A recorder runs the GPS all along: the next step finds the live fix.
  ASSERT_EQ(gps->StartGPS(), S_OK);
  manager.SetEnabled(true);
  DeliverFix(gps.Get(), kMunichLatitude, kMunichLongitude, 0.0f);
  bool touch = true;
  // FakeMgr only notes jobs and does not run them, so the test calls the steps itself.
  manager.executeJob(&touch, nullptr);  // sun times known, decision due in five minutes
  // Far enough for the next step both to store the position again and to make the decision that
  // tells the listeners.
  clock.Advance(NightModeManager::kSunTimesIntervalMs);

  // The next step stops when it stores the position, until disabling waits
  // for it.
  std::atomic<bool> paused{false}, resume{false}, stepDone{false};
  // Registered after the first step, so only the store made by the second one is held up.
  const auto watch = plat::RegistryStore::Get().Watch(plat::RegistryRoot::LocalMachine, VelaSettings::kRegistryKey,
                                                      NightModeManager::kLatitudeValue, [&] {
                                                        paused = true;
                                                        testsupport::WaitUntil([&] { return resume.load(); });
                                                      });
  std::thread step([&] {
    bool t = true;
    manager.executeJob(&t, nullptr);
    stepDone = true;
  });
  ASSERT_TRUE(testsupport::WaitUntil([&] { return paused.load(); }));
  bool stepEndedInsideRemove = false;
  fake->onRemove = [&](IBackgroundJob*) {
    resume = true;
    // The step can end only if it gets the manager's lock to tell the listeners. Were SetEnabled
    // to hold that lock during RemoveJob, the wait would run out after 5000 ms and the test would
    // fail instead of hanging.
    stepEndedInsideRemove = testsupport::WaitUntil([&] { return stepDone.load(); }, 5000);
  };
  manager.SetEnabled(false);
  // Lets the step go on even if RemoveJob was not called, so that the join can return.
  resume = true;
  step.join();
  plat::RegistryStore::Get().Unwatch(watch);
  EXPECT_TRUE(stepEndedInsideRemove);
  // The night told by the step comes first, then the return to day from disabling.
  EXPECT_EQ(listener.Calls(), (std::vector<bool>{true, false}));
  gps->StopGPS();
}
