/*
 * Drives a GPS object through its life on a test receiver and clock: counted starts and stops, a
 * thread that reads the receiver, listeners, and getters that answer from the last fix. A typical
 * test starts the object, delivers fixes that the thread passes on to the listeners, then stops it
 * and checks that no session or thread is left. Starts and stops must pair, because the thread
 * ends with the last user. One test works on the receiver alone, and the distance formula is
 * checked without either.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <vector>

#include "CarTestSupport.h"
#include "Source/Power/MxpPowerControl.h"
#include "Source/Runtime/MxpThreadManager.h"

namespace {

using cartest::CarTest;
using testsupport::WaitUntil;

// The listeners of a test share one order list and its lock, so the list shows the sequence of
// calls across all of them.
class CountingListener : public IGPSStateListener {
 public:
  CountingListener(std::vector<int>* order, std::mutex* lock, int id, bool answer = true)
      : m_order(order), m_lock(lock), m_id(id), m_answer(answer) {}
  bool GPSStateChanged() override {
    // The call comes on the GPS thread and the test reads the list on its own, so both take the
    // lock.
    std::lock_guard<std::mutex> guard(*m_lock);
    m_order->push_back(m_id);
    ++calls;
    // False asks the GPS to drop this listener after the call.
    return m_answer;
  }
  int calls = 0;

 private:
  std::vector<int>* m_order;
  std::mutex* m_lock;
  int m_id;
  bool m_answer;
};

class GpsTest : public CarTest {};

TEST_F(GpsTest, ThreadDeliversEveryUpdateToListenersInSetOrder) {
  RefPtr<GPS> gps = MakeGps();
  std::mutex lock;
  std::vector<int> order;
  CountingListener listeners[3] = {{&order, &lock, 0}, {&order, &lock, 1, false}, {&order, &lock, 2}};
  for (auto& listener : listeners) gps->AddListener(&listener);
  gps->AddListener(&listeners[0]);  // no duplicates

  ASSERT_EQ(gps->StartGPS(), S_OK);
  // StartGPS returns before its thread has opened the receiver, so the session has to be waited
  // for.
  ASSERT_TRUE(WaitUntil([&] { return receiver.OpenSessions() == 1; }));
  EXPECT_TRUE(gps->KeepAwake());
  DeliverFix(gps.Get(), 48.1, 11.5, 36.0f);
  DeliverFix(gps.Get(), 48.2, 11.5, 36.0f);

  // The set is ordered by address; the listener that answered false is
  // called once and never again.
  std::vector<int> expected;
  std::vector<CountingListener*> byAddress = {&listeners[0], &listeners[1], &listeners[2]};
  std::sort(byAddress.begin(), byAddress.end());
  for (CountingListener* listener : byAddress) expected.push_back(static_cast<int>(listener - listeners));
  // The second fix skips listener 1. Array elements lie at rising addresses, so the whole list is
  // 0, 1, 2, 0, 2; a duplicate entry for listener 0 would add another 0 to each pass.
  for (CountingListener* listener : byAddress) {
    if (listener != &listeners[1]) expected.push_back(static_cast<int>(listener - listeners));
  }
  {
    std::lock_guard<std::mutex> guard(lock);
    EXPECT_EQ(order, expected);
  }
  double latitude = 0.0;
  ASSERT_EQ(gps->GetPosition(&latitude, nullptr, nullptr), S_OK);
  EXPECT_DOUBLE_EQ(latitude, 48.2);

  // A removed listener hears nothing more.
  gps->RemoveListener(&listeners[0]);
  DeliverFix(gps.Get(), 48.3, 11.5, 36.0f);
  EXPECT_EQ(listeners[0].calls, 2);
  // Listener 2 heard all three fixes; listener 0 left after the second.
  EXPECT_EQ(listeners[2].calls, 3);

  gps->StopGPS();
  // No wait is needed: the last StopGPS, called from outside the GPS thread, returns once that
  // thread has ended and closed its session.
  EXPECT_EQ(receiver.OpenSessions(), 0u);
  EXPECT_FALSE(gps->KeepAwake());
}

TEST_F(GpsTest, CountedStartsEndTheThreadWithTheLastUser) {
  RefPtr<GPS> gps = MakeGps();
  // The thread manager is shared by the process, so the counts are compared with a baseline and
  // not with fixed numbers.
  const size_t threadsBefore = MxpThreadManager::GetInstance()->ThreadCount();
  ASSERT_EQ(gps->StartGPS(), S_OK);
  ASSERT_EQ(gps->StartGPS(), S_OK);  // no second thread
  EXPECT_EQ(MxpThreadManager::GetInstance()->ThreadCount(), threadsBefore + 1);
  ASSERT_TRUE(WaitUntil([&] { return receiver.OpenSessions() == 1; }));

  gps->StopGPS();  // the first user leaves: the thread goes on
  DeliverFix(gps.Get(), 48.1, 11.5, 10.0f);
  EXPECT_EQ(receiver.OpenSessions(), 1u);

  gps->StopGPS();  // the last one: the thread ended and closed the device
  EXPECT_EQ(receiver.OpenSessions(), 0u);
  EXPECT_EQ(MxpThreadManager::GetInstance()->ThreadCount(), threadsBefore);
  // The count must stay at 0 and not go below it, or the start that follows would not count as the
  // first one and would run no thread.
  gps->StopGPS();  // with the count at 0: nothing

  // And again from the start.
  ASSERT_EQ(gps->StartGPS(), S_OK);
  DeliverFix(gps.Get(), 48.2, 11.5, 10.0f);
  gps->StopGPS();
  EXPECT_EQ(receiver.OpenSessions(), 0u);
}

// The last fix ends with the thread: an hour later, and right after a new
// start, nobody takes it for a live one; the next record is the fix again.
TEST_F(GpsTest, AStoppedGpsHasNoFixUntilANewRecordArrives) {
  RefPtr<GPS> gps = MakeGps();
  ASSERT_EQ(gps->StartGPS(), S_OK);
  // An HDOP of 1.5 differs from the 50 expected after the stop, so a leftover value would show.
  DeliverFix(gps.Get(), 48.1, 11.5, 50.0f, 1.5f);
  double latitude = 0.0;
  float speed = 0.0f;
  ASSERT_EQ(gps->GetPosition(&latitude, nullptr, nullptr), S_OK);
  gps->StopGPS();

  clock.Advance(3600000);
  for (const char* when : {"stopped", "started again"}) {
    SCOPED_TRACE(when);
    EXPECT_EQ(gps->GetPosition(&latitude, nullptr, nullptr), E_FAIL);
    EXPECT_EQ(gps->GetSpeed(&speed), E_FAIL);
    EXPECT_EQ(gps->GetHDOP(), 50.0f);
    // Only the first pass finds the GPS stopped and starts it. The second pass checks it running
    // but without a record, and the count stays at 1 for the single StopGPS at the end.
    if (!gps->KeepAwake()) {
      ASSERT_EQ(gps->StartGPS(), S_OK);
    }
  }
  DeliverFix(gps.Get(), 48.3, 11.5, 36.0f, 1.5f);
  ASSERT_EQ(gps->GetPosition(&latitude, nullptr, nullptr), S_OK);
  EXPECT_DOUBLE_EQ(latitude, 48.3);
  ASSERT_EQ(gps->GetSpeed(&speed), S_OK);
  EXPECT_NEAR(speed, 36.0f, 0.01f);
  gps->StopGPS();
}

TEST_F(GpsTest, KeepsTheDeviceAwakeWhileTheThreadRuns) {
  RefPtr<MxpPowerControl> power(new MxpPowerControl());
  RefPtr<GPS> gps(new GPS(power, TestSettings()));
  ASSERT_EQ(gps->StartGPS(), S_OK);
  EXPECT_TRUE(gps->KeepAwake());  // at once, before the thread has run
  DeliverFix(gps.Get(), 48.1, 11.5, 10.0f);
  EXPECT_TRUE(gps->KeepAwake());
  gps->StopGPS();
  EXPECT_FALSE(gps->KeepAwake());
  power->Release();
}

TEST_F(GpsTest, AFailedOpenLeavesNoStopBehindForTheNextThread) {
  RefPtr<GPS> gps = MakeGps();
  receiver.FailNextOpen(plat::kErrorNotSupported);
  ASSERT_EQ(gps->StartGPS(), S_OK);  // the thread starts and ends at once
  gps->StopGPS();                     // sets the stop that no thread takes
  ASSERT_EQ(gps->StartGPS(), S_OK);
  // A leftover stop would end the new thread early; an open session and a delivered fix show that
  // it was cleared.
  ASSERT_TRUE(WaitUntil([&] { return receiver.OpenSessions() == 1; }));
  DeliverFix(gps.Get(), 48.1, 11.5, 10.0f);  // the new thread runs and delivers
  gps->StopGPS();
  EXPECT_EQ(receiver.OpenSessions(), 0u);
}

// A user releasing its start from inside a notification, on the GPS thread.
class StoppingListener : public IGPSStateListener {
 public:
  explicit StoppingListener(GPS* gps) : m_gps(gps) {}
  bool GPSStateChanged() override {
    // With one start outstanding this takes the count to 0 on the very thread that has to end, so
    // StopGPS cannot wait for that thread here.
    m_gps->StopGPS();
    // Leaves the listener set, so a later fix does not release a start that belongs to someone
    // else.
    return false;
  }

 private:
  // Borrowed; the test's RefPtr is declared before the listener and so outlives it.
  GPS* m_gps;
};

TEST_F(GpsTest, LastStopOnTheGpsThreadEndsItWithoutWaitingForItself) {
  RefPtr<GPS> gps = MakeGps();
  StoppingListener listener(gps.Get());
  gps->AddListener(&listener);
  ASSERT_EQ(gps->StartGPS(), S_OK);
  DeliverFix(gps.Get(), 48.1, 11.5, 10.0f);
  // Polled, because the stop came from the GPS thread itself and that thread closes the session
  // only after the notification has returned.
  ASSERT_TRUE(WaitUntil([&] { return receiver.OpenSessions() == 0; }));

  // The next start collects that thread and runs a new one.
  ASSERT_EQ(gps->StartGPS(), S_OK);
  ASSERT_TRUE(WaitUntil([&] { return receiver.OpenSessions() == 1; }));
  DeliverFix(gps.Get(), 48.2, 11.5, 10.0f);
  gps->StopGPS();
  EXPECT_EQ(receiver.OpenSessions(), 0u);
}

TEST_F(GpsTest, ReleasingTheObjectStopsAThreadThatStillRuns) {
  const size_t threadsBefore = MxpThreadManager::GetInstance()->ThreadCount();
  {
    RefPtr<GPS> gps = MakeGps();
    ASSERT_EQ(gps->StartGPS(), S_OK);
    DeliverFix(gps.Get(), 48.1, 11.5, 10.0f);
  }  // no StopGPS
  // Checked without a wait: dropping the last reference must end the thread before it returns.
  EXPECT_EQ(receiver.OpenSessions(), 0u);
  EXPECT_EQ(MxpThreadManager::GetInstance()->ThreadCount(), threadsBefore);

  // A thread that stopped itself is collected by the destructor.
  {
    RefPtr<GPS> gps = MakeGps();
    StoppingListener listener(gps.Get());
    gps->AddListener(&listener);
    ASSERT_EQ(gps->StartGPS(), S_OK);
    // The listener is destroyed before gps at the end of this block; by answering false it has
    // already left the set.
    DeliverFix(gps.Get(), 48.1, 11.5, 10.0f);
  }
  EXPECT_EQ(receiver.OpenSessions(), 0u);
  EXPECT_EQ(MxpThreadManager::GetInstance()->ThreadCount(), threadsBefore);
}

TEST_F(GpsTest, PositionSpeedAndHdopRules) {
  RefPtr<GPS> gps = MakeGps();
  ASSERT_EQ(gps->StartGPS(), S_OK);
  // No valid result is -1, so a getter that fails but still writes its output can be noticed.
  double latitude = -1.0, longitude = -1.0;
  float speed = -1.0f;
  // Nothing yet.
  EXPECT_EQ(gps->GetPosition(&latitude, &longitude, &speed), E_FAIL);
  EXPECT_EQ(gps->GetSpeed(&speed), E_FAIL);
  EXPECT_FLOAT_EQ(gps->GetHDOP(), 50.0f);

  // HDOP equal to MaxHDOP is valid, just above is not.
  DeliverFix(gps.Get(), 48.5, 11.25, 100.0f, 6.0f);
  ASSERT_EQ(gps->GetPosition(&latitude, &longitude, &speed), S_OK);
  EXPECT_DOUBLE_EQ(latitude, 48.5);
  EXPECT_DOUBLE_EQ(longitude, 11.25);
  EXPECT_NEAR(speed, 100.0f, 1e-4);
  // The smallest float above 6 pins the limit as inclusive: 6 passes, the very next value does
  // not.
  DeliverFix(gps.Get(), 48.6, 11.25, 100.0f, std::nextafter(6.0f, 7.0f));
  latitude = -1.0;
  EXPECT_EQ(gps->GetPosition(&latitude, &longitude, &speed), E_FAIL);
  EXPECT_DOUBLE_EQ(latitude, -1.0);  // untouched

  // Speed in mph with the units switched; the position's speed stays km/h.
  gps->SetDistanceUnits(1);
  EXPECT_EQ(gps->GetSettings().DistanceUnits, 1u);
  DeliverFix(gps.Get(), 48.5, 11.25, 100.0f, 2.0f);
  ASSERT_EQ(gps->GetSpeed(&speed), S_OK);
  // 100 km/h / 1.852 is about 53.996 knots, and times 1.1507795 about 62.137 mph.
  EXPECT_NEAR(speed, 100.0 / 1.852 * 1.1507795, 1e-3);
  ASSERT_EQ(gps->GetPosition(nullptr, nullptr, &speed), S_OK);
  EXPECT_NEAR(speed, 100.0f, 1e-4);

  // Without the speed flag: 0 from the position, a failure from GetSpeed.
  plat::GpsPosition noSpeed = plat::GpsFix(48.5, 11.25, 50.0f, 2.0f);
  // Only the flag goes; the 50 knots stay in the record, so a getter that ignored the flag would
  // return them.
  noSpeed.validFields &= ~plat::kGpsValidSpeed;
  Deliver(gps.Get(), noSpeed);
  speed = -1.0f;
  ASSERT_EQ(gps->GetPosition(nullptr, nullptr, &speed), S_OK);
  EXPECT_FLOAT_EQ(speed, 0.0f);
  EXPECT_EQ(gps->GetSpeed(&speed), E_FAIL);

  // HDOP is clamped to [1, 50]; 50 without the flag.
  const struct {
    float hdop;
    bool valid;
    float expected;
  } hdops[] = {{0.5f, true, 1.0f}, {70.0f, true, 50.0f}, {3.5f, true, 3.5f}, {3.5f, false, 50.0f}};
  for (const auto& h : hdops) {
    plat::GpsPosition position = plat::GpsFix(48.5, 11.25, 10.0f, h.hdop);
    // The last two rows both carry 3.5 and differ only in the flag, which turns the result from
    // 3.5 into 50.
    if (!h.valid) position.validFields &= ~plat::kGpsValidHdop;
    Deliver(gps.Get(), position);
    EXPECT_FLOAT_EQ(gps->GetHDOP(), h.expected) << h.hdop << " " << h.valid;
  }

  gps->StopGPS();
}

// Position and speed are judged apart: a bad coordinate or HDOP fails GetPosition but leaves
// GetSpeed working, and a bad speed does the reverse. The limits themselves count as valid, so -90
// and 180 pass while 91 and -180.5 do not.
TEST_F(GpsTest, UnusableValuesOfAFixAreNotTakenForAFixOrASpeed) {
  RefPtr<GPS> gps = MakeGps();
  ASSERT_EQ(gps->StartGPS(), S_OK);
  const double nan = std::nan("");
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    double latitude, longitude;
    float speedKnots, hdop;
    bool fix, speed;
  } cases[] = {
      {nan, 11.25, 20.0f, 2.0f, false, true},    {48.5, nan, 20.0f, 2.0f, false, true},
      {91.0, 11.25, 20.0f, 2.0f, false, true},   {48.5, -180.5, 20.0f, 2.0f, false, true},
      {-90.0, 180.0, 20.0f, 2.0f, true, true},   {48.5, 11.25, std::nanf(""), 2.0f, true, false},
      {48.5, 11.25, inf, 2.0f, true, false},     {48.5, 11.25, -3.0f, 2.0f, true, false},
      {48.5, 11.25, 1e30f, 2.0f, true, false},   {48.5, 11.25, 20.0f, std::nanf(""), false, true},
      {48.5, 11.25, 20.0f, -1.0f, false, true},
  };
  for (const auto& c : cases) {
    Deliver(gps.Get(), plat::GpsFix(c.latitude, c.longitude, c.speedKnots, c.hdop));
    double latitude = 0.0, longitude = 0.0;
    float speed = -1.0f;
    EXPECT_EQ(SUCCEEDED(gps->GetPosition(&latitude, &longitude, &speed)), c.fix) << c.latitude << " " << c.longitude;
    if (c.fix) {
      EXPECT_TRUE(std::isfinite(latitude) && std::isfinite(longitude));
      // The position stays good when its speed is NaN, infinite, negative or 1e30, but the speed
      // it hands out must still be a usable number.
      EXPECT_TRUE(speed >= 0.0f && std::isfinite(speed)) << c.speedKnots;
    }
    // Reset, so that the value from GetPosition cannot pass for the result of GetSpeed.
    speed = -1.0f;
    EXPECT_EQ(SUCCEEDED(gps->GetSpeed(&speed)), c.speed) << c.speedKnots;
    if (c.speed) {
      EXPECT_TRUE(speed >= 0.0f && std::isfinite(speed));
    }
    // Comparisons with NaN are false, so this also fails if a NaN HDOP gets through the clamp.
    EXPECT_TRUE(gps->GetHDOP() >= 1.0f && gps->GetHDOP() <= 50.0f);
  }
  gps->StopGPS();
}

// Uses the receiver directly, with no GPS object or thread, so signals and ages can be checked
// step by step on the test clock.
TEST_F(GpsTest, ReceiverReportsStalePositionsAsNoFixAndClosesForGood) {
  plat::Event location(false, false), state(false, false);
  const plat::GpsHandle handle = receiver.Open(&location, &state, nullptr);
  ASSERT_NE(handle, 0u);
  EXPECT_TRUE(state.Wait(0));  // the device went on
  plat::GpsDeviceState device;
  ASSERT_EQ(receiver.GetDeviceState(handle, &device), 0u);
  EXPECT_EQ(device.status, plat::GpsDeviceStatus::On);

  receiver.InjectFix(plat::GpsFix(48.5, 11.25, 10.0f, 2.0f));
  EXPECT_TRUE(location.Wait(0));
  plat::GpsPosition position;
  clock.Advance(GPS::kMaximumAgeMs);
  // A fix of exactly the maximum age still counts; one millisecond more makes it stale. The call
  // returns 0 in both cases, so callers must look at HasFix and not at the result alone.
  ASSERT_EQ(receiver.GetPosition(handle, &position, GPS::kMaximumAgeMs), 0u);
  EXPECT_TRUE(position.HasFix());
  clock.Advance(1);
  ASSERT_EQ(receiver.GetPosition(handle, &position, GPS::kMaximumAgeMs), 0u);
  EXPECT_FALSE(position.HasFix());
  EXPECT_EQ(position.validFields, 0u);
  // The stale fix was only withheld, not erased: a maximum age of 0 turns the age check off and
  // brings it back.
  ASSERT_EQ(receiver.GetPosition(handle, &position, 0), 0u);  // any age
  EXPECT_TRUE(position.HasFix());

  EXPECT_EQ(receiver.Close(handle), 0u);
  EXPECT_EQ(receiver.Close(handle), plat::kErrorInvalidHandle);
  EXPECT_EQ(receiver.GetPosition(handle, &position, 0), plat::kErrorInvalidHandle);
  receiver.InjectFix(plat::GpsFix(48.5, 11.25, 10.0f, 2.0f));
  // The earlier wait used up the signal of the first fix, so a signal here could only come from
  // the fix injected after the close.
  EXPECT_FALSE(location.Wait(0));  // a closed session is never woken
}

TEST(GpsDistanceTest, Haversine) {
  EXPECT_DOUBLE_EQ(GPS::GetDistance(48.1, 11.5, 48.1, 11.5), 0.0);
  // One degree of latitude on the sphere of radius 6371.01 km.
  EXPECT_NEAR(GPS::GetDistance(48.0, 11.0, 49.0, 11.0), 6371.01 * 0.0174532925, 1e-6);
  // A quarter of the equator, about 10007.56 km.
  EXPECT_NEAR(GPS::GetDistance(0.0, 0.0, 0.0, 90.0), 6371.01 * 0.0174532925 * 90, 1e-6);
  // Opposite points are half the circumference, not a failed asin.
  const double half = GPS::GetDistance(10.0, 20.0, -10.0, -160.0);
  // Rounding can push the argument of asin just above 1 for opposite points, and asin then gives
  // NaN.
  EXPECT_FALSE(std::isnan(half));
  // Twice the radius times asin(1), which is pi / 2, gives about 20015.1 km.
  EXPECT_NEAR(half, 12742.02 * std::asin(1.0), 1e-3);
}

}  // namespace
