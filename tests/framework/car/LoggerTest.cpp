#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>

#include "CarTestSupport.h"
#include "VelaPanel/Car/GPSAutoLogger.h"
#include "VelaPanel/Car/GPSManualLogger.h"
#include "VelaPanel/Car/LogfileHelper.h"

namespace {

using cartest::CarTest;
using States = std::vector<int32_t>;

constexpr double kLongitude = 11.5;
constexpr double kStepDegrees = 0.001;  // about 111 m of latitude

// Knots that the GPS object turns into exactly this many km/h.
float KnotsFor(float kmh) {
  float knots = static_cast<float>(kmh / 1.852);
  for (int i = 0; i < 64 && static_cast<float>(knots * 1.852) != kmh; ++i) {
    knots = std::nextafter(knots, static_cast<float>(knots * 1.852) < kmh ? 1000.0f : 0.0f);
  }
  return knots;
}

class LoggerTest : public CarTest {
 protected:
  // One second on, then a fix at the next point of a straight road.
  void Drive(GPS* gps, float kmh, bool move = true) {
    clock.Advance(1000);
    if (move) m_latitude += kStepDegrees;
    Deliver(gps, plat::GpsFix(m_latitude, kLongitude, KnotsFor(kmh), 1.0f));
  }
  void Lose(GPS* gps) {
    clock.Advance(1000);
    DeliverNoFix(gps);
  }
  std::vector<GPSWaypoint> Entries(int32_t logId) {
    std::vector<GPSWaypoint> entries;
    EXPECT_EQ(LogfileHelper::GetRouteWaypoints(logId, entries, 1000), S_OK);
    return entries;
  }
  // Fills every folder name that a log created at the next `drives` Drives
  // could take.
  void BlockLogFolders(int drives = 1) {
    const int64_t next = clock.UnixTime() + 1;
    for (int i = 0; i < 4 + drives; ++i) {
      std::filesystem::create_directories(LogPath(static_cast<int32_t>(next + i)));
    }
  }

  double m_latitude = 48.0;
};

TEST_F(LoggerTest, AutoLoggerFollowsTheSpeedProfile) {
  RefPtr<GPS> gps = MakeGps();
  cartest::StateRecorder states;
  GPSAutoLogger logger(gps, &states);
  ASSERT_TRUE(logger.Start());
  EXPECT_FALSE(logger.Start());  // only once

  Drive(gps.Get(), 10.0f);
  Drive(gps.Get(), 19.9f);
  EXPECT_EQ(states.States(), (States{1}));
  int32_t logId = 0;
  EXPECT_EQ(logger.GetLogId(logId), E_FAIL);

  // Exactly the start speed starts a log, still to be confirmed.
  Drive(gps.Get(), 20.0f);
  const double firstLatitude = m_latitude;
  const int64_t startTime = clock.UnixTime();
  ASSERT_EQ(logger.GetLogId(logId), S_OK);
  EXPECT_EQ(logId, startTime);
  EXPECT_FALSE(LogfileHelper::HasLogData(logId));  // held by the logger
  Drive(gps.Get(), 25.0f);
  Drive(gps.Get(), 25.0f);
  EXPECT_EQ(states.States(), (States{1, 2}));
  EXPECT_TRUE(lookup.Requests().empty());
  // The start time-out of sustained speed confirms it; the departure is
  // looked up at the first point.
  Drive(gps.Get(), 25.0f);
  EXPECT_EQ(states.States(), (States{1, 2, 3}));
  ASSERT_EQ(lookup.Requests().size(), 1u);
  EXPECT_TRUE(lookup.Requests()[0].departure);
  EXPECT_EQ(lookup.Requests()[0].logId, logId);
  EXPECT_DOUBLE_EQ(lookup.Requests()[0].latitude, firstLatitude);
  EXPECT_DOUBLE_EQ(lookup.Requests()[0].longitude, kLongitude);

  Drive(gps.Get(), 30.0f);
  Drive(gps.Get(), 3.0f);  // written, then stopping
  EXPECT_EQ(states.States(), (States{1, 2, 3, 4}));
  const double lastWritten = m_latitude;
  Drive(gps.Get(), 3.0f);         // kept back
  Drive(gps.Get(), 3.0f, false);  // within the dead zone: nothing
  Drive(gps.Get(), 10.0f);        // moving again: the kept points are written
  EXPECT_EQ(states.States(), (States{1, 2, 3, 4, 3}));
  EXPECT_GT(logger.GetDistance(), 0.0);
  EXPECT_EQ(logger.GetElapsedSeconds(), static_cast<uint32_t>(clock.UnixTime() - startTime));
  const double km = logger.GetDistance();
  const float kmh = logger.GetAverageSpeed();
  gps->SetDistanceUnits(1);
  EXPECT_DOUBLE_EQ(logger.GetDistance(), km * 0.621371192);
  EXPECT_NEAR(logger.GetAverageSpeed(), kmh * 0.621371192, 1e-3);
  gps->SetDistanceUnits(0);

  Drive(gps.Get(), 2.0f);  // written, stopping from here
  const double trackEnd = m_latitude;
  Lose(gps.Get());
  Drive(gps.Get(), 2.0f);  // kept back; back to stopping, the time runs on
  EXPECT_EQ(states.States(), (States{1, 2, 3, 4, 3, 4, 5, 4}));
  clock.Advance(6999);
  Drive(gps.Get(), 2.0f);  // 9999 ms below the stop speed
  EXPECT_EQ(logger.GetState(), kLoggerStopping);
  clock.Advance(1);
  Deliver(gps.Get(), plat::GpsFix(m_latitude, kLongitude, KnotsFor(2.0f), 1.0f));
  EXPECT_EQ(states.States(), (States{1, 2, 3, 4, 3, 4, 5, 4, 1}));
  EXPECT_EQ(logger.GetLogId(logId), E_FAIL);
  EXPECT_DOUBLE_EQ(logger.GetDistance(), 0.0);
  ASSERT_EQ(lookup.Requests().size(), 2u);
  EXPECT_FALSE(lookup.Requests()[1].departure);
  EXPECT_EQ(lookup.Requests()[1].logId, startTime);

  // The track ends at the last point written before the slow-down; points
  // kept back while stopping were dropped.
  const std::vector<GPSWaypoint> entries = Entries(static_cast<int32_t>(startTime));
  ASSERT_EQ(entries.size(), 9u);
  EXPECT_DOUBLE_EQ(entries.front().latitude, firstLatitude);
  EXPECT_DOUBLE_EQ(entries.front().distance, 0.0);
  EXPECT_EQ(entries.front().time, static_cast<uint32_t>(startTime));
  EXPECT_DOUBLE_EQ(entries[5].latitude, lastWritten);
  EXPECT_DOUBLE_EQ(entries.back().latitude, trackEnd);
  for (size_t i = 1; i < entries.size(); ++i) {
    EXPECT_NEAR(entries[i].latitude - entries[i - 1].latitude, kStepDegrees, 1e-9) << i;
    EXPECT_NEAR(entries[i].distance - entries[i - 1].distance,
                GPS::GetDistance(entries[i - 1].latitude, kLongitude, entries[i].latitude, kLongitude), 1e-9);
    EXPECT_GT(entries[i].time, entries[i - 1].time);
  }

  // Armed again: the next drive makes a new log.
  Drive(gps.Get(), 40.0f);
  EXPECT_EQ(logger.GetState(), kLoggerStarting);
  logger.Stop();
}

TEST_F(LoggerTest, AutoLoggerDropsAStartThatIsNotConfirmed) {
  RefPtr<GPS> gps = MakeGps();
  cartest::StateRecorder states;
  GPSAutoLogger logger(gps, &states);
  ASSERT_TRUE(logger.Start());
  Drive(gps.Get(), 50.0f);
  int32_t logId = 0;
  ASSERT_EQ(logger.GetLogId(logId), S_OK);
  EXPECT_TRUE(std::filesystem::exists(LogPath(logId)));
  Drive(gps.Get(), 10.0f);  // below the start speed: no time-out test
  EXPECT_EQ(logger.GetState(), kLoggerStarting);
  Lose(gps.Get());  // the new log goes again
  EXPECT_EQ(states.States(), (States{1, 2, 1}));
  EXPECT_FALSE(std::filesystem::exists(LogPath(logId)));

  // Stopped before the start was confirmed: the log must not stay open.
  Drive(gps.Get(), 50.0f);
  ASSERT_EQ(logger.GetLogId(logId), S_OK);
  logger.Stop();
  EXPECT_EQ(logger.GetState(), kLoggerStopped);
  EXPECT_EQ(logger.GetLogId(logId), E_FAIL);
  EXPECT_FALSE(std::filesystem::exists(LogPath(logId)));
  EXPECT_TRUE(lookup.Requests().empty());
  EXPECT_EQ(receiver.OpenSessions(), 0u);
}

TEST_F(LoggerTest, AutoLoggerStopClosesTheTrackAndTheStopTimeoutTakesEffectAtOnce) {
  RefPtr<GPS> gps = MakeGps();
  GPSAutoLogger logger(gps, nullptr);
  ASSERT_TRUE(logger.Start());
  for (int i = 0; i < 5; ++i) Drive(gps.Get(), 50.0f);
  ASSERT_EQ(logger.GetState(), kLoggerLogging);
  Drive(gps.Get(), 1.0f);
  ASSERT_EQ(logger.GetState(), kLoggerStopping);
  logger.SetStopTimeout(500);
  EXPECT_EQ(gps->GetSettings().StopTimeoutMs, 500u);
  Drive(gps.Get(), 1.0f);
  EXPECT_EQ(logger.GetState(), kLoggerStopped);
  EXPECT_EQ(lookup.Requests().size(), 2u);

  for (int i = 0; i < 5; ++i) Drive(gps.Get(), 50.0f);
  int32_t logId = 0;
  ASSERT_EQ(logger.GetLogId(logId), S_OK);
  logger.Stop();
  EXPECT_EQ(logger.GetState(), kLoggerStopped);
  EXPECT_TRUE(LogfileHelper::HasLogData(logId));
  EXPECT_EQ(Entries(logId).size(), 5u);
  ASSERT_EQ(lookup.Requests().size(), 4u);
  EXPECT_FALSE(lookup.Requests()[3].departure);
  EXPECT_EQ(receiver.OpenSessions(), 0u);
}

TEST_F(LoggerTest, ManualLoggerRecordsFromStartToStop) {
  GPSSettings settings = TestSettings();
  // A dead zone of exactly one step of the road: that step is not recorded.
  settings.Deadzone = GPS::GetDistance(48.0, kLongitude, 48.0 + kStepDegrees, kLongitude);
  RefPtr<GPS> gps = MakeGps(settings);
  cartest::StateRecorder states;
  GPSManualLogger logger(gps, &states);
  ASSERT_TRUE(logger.Start());
  EXPECT_EQ(states.States(), (States{2}));
  Lose(gps.Get());
  EXPECT_EQ(logger.GetState(), kLoggerWaitingForFix);
  int32_t logId = 0;
  ASSERT_EQ(logger.GetLogId(logId), S_OK);
  EXPECT_EQ(logId, 0);  // no log yet

  Drive(gps.Get(), 0.0f, false);  // the first fix opens the log, slow or not
  const int64_t startTime = clock.UnixTime();
  ASSERT_EQ(logger.GetLogId(logId), S_OK);
  EXPECT_EQ(logId, startTime);
  ASSERT_EQ(lookup.Requests().size(), 1u);
  EXPECT_TRUE(lookup.Requests()[0].departure);
  Drive(gps.Get(), 30.0f);  // exactly the dead zone: nothing
  m_latitude += kStepDegrees;
  Drive(gps.Get(), 30.0f);  // three steps from the last written point
  Lose(gps.Get());
  m_latitude += kStepDegrees;
  Drive(gps.Get(), 30.0f);
  EXPECT_EQ(states.States(), (States{2, 3, 5, 3}));
  EXPECT_EQ(logger.GetElapsedSeconds(), 4u);
  EXPECT_GT(logger.GetAverageSpeed(), 0.0f);

  logger.Stop();
  EXPECT_EQ(states.States(), (States{2, 3, 5, 3, 1}));
  EXPECT_EQ(logger.GetLogId(logId), E_FAIL);
  EXPECT_EQ(logger.GetElapsedSeconds(), 0u);
  ASSERT_EQ(lookup.Requests().size(), 2u);
  EXPECT_FALSE(lookup.Requests()[1].departure);
  EXPECT_EQ(lookup.Requests()[1].logId, startTime);
  const std::vector<GPSWaypoint> entries = Entries(static_cast<int32_t>(startTime));
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_NEAR(entries[1].latitude - entries[0].latitude, 3 * kStepDegrees, 1e-9);
  EXPECT_EQ(receiver.OpenSessions(), 0u);

  // A stopped manual logger may start again.
  ASSERT_TRUE(logger.Start());
  logger.Stop();
}

TEST_F(LoggerTest, NoLookupsWhileRoaming) {
  lookup.roaming = true;
  RefPtr<GPS> gps = MakeGps();
  GPSManualLogger logger(gps, nullptr);
  ASSERT_TRUE(logger.Start());
  Drive(gps.Get(), 30.0f);
  Drive(gps.Get(), 30.0f);
  ASSERT_EQ(logger.GetState(), kLoggerLogging);
  logger.Stop();
  EXPECT_TRUE(lookup.Requests().empty());
  EXPECT_TRUE(std::filesystem::exists(LogPath(static_cast<int32_t>(clock.UnixTime() - 1)) + "/log.dat"));
}

// A log that cannot be made: the manual logger stops (the recording the user
// started ends) and leaves the GPS, releasing only its own start; the
// automatic one logs the failure, stays armed with the GPS and makes the
// log at the next movement once it can, so that no drive is lost unseen.
TEST_F(LoggerTest, FailedLogCreationStopsTheManualLoggerAndTheAutomaticOneTriesAgain) {
  RefPtr<GPS> gps = MakeGps();
  ASSERT_EQ(gps->StartGPS(), S_OK);  // another user of GPS
  GPSManualLogger manual(gps, nullptr);
  cartest::StateRecorder states;
  GPSAutoLogger automatic(gps, &states);
  ASSERT_TRUE(manual.Start());
  ASSERT_TRUE(automatic.Start());
  BlockLogFolders();
  testing::internal::CaptureStdout();
  Drive(gps.Get(), 50.0f);
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_EQ(manual.GetState(), kLoggerStopped);
  EXPECT_EQ(automatic.GetState(), kLoggerStopped);
  EXPECT_TRUE(lookup.Requests().empty());
  EXPECT_NE(log.find("GPSAutoLogger::GPSStateChanged(): Could not create logfile; trying again"), std::string::npos)
      << log;

  // The folders free again: the automatic logger starts a track at the next
  // movement; the manual one hears nothing more.
  std::filesystem::remove_all(LogsPath());
  Drive(gps.Get(), 50.0f);
  EXPECT_EQ(manual.GetState(), kLoggerStopped);
  EXPECT_EQ(automatic.GetState(), kLoggerStarting);
  EXPECT_EQ(states.States(), (States{kLoggerStopped, kLoggerStarting}));
  int32_t logId = 0;
  ASSERT_EQ(automatic.GetLogId(logId), S_OK);
  EXPECT_TRUE(std::filesystem::exists(LogPath(logId) + "/log.dat"));

  // The other user's GPS still runs after the owner stops both loggers.
  manual.Stop();
  automatic.Stop();
  EXPECT_EQ(receiver.OpenSessions(), 1u);
  Drive(gps.Get(), 50.0f);
  gps->StopGPS();
  EXPECT_EQ(receiver.OpenSessions(), 0u);
}

// A file where the logs folder should be (as root, a folder cannot be made
// unwritable): the logger arms, each movement tries again, and once the file
// is gone the folder is made and the drive recorded.
TEST_F(LoggerTest, AutoLoggerRecordsOnceTheLogsFolderCanBeMade) {
  RefPtr<GPS> gps = MakeGps();
  GPSAutoLogger logger(gps, nullptr);
  std::ofstream(LogsPath()) << "in the way";
  ASSERT_TRUE(logger.Start());  // armed all the same
  EXPECT_EQ(logger.GetState(), kLoggerStopped);
  Drive(gps.Get(), 50.0f);
  Drive(gps.Get(), 50.0f);
  EXPECT_EQ(logger.GetState(), kLoggerStopped);
  EXPECT_TRUE(std::filesystem::is_regular_file(LogsPath()));

  std::filesystem::remove(LogsPath());
  Drive(gps.Get(), 50.0f);
  ASSERT_EQ(logger.GetState(), kLoggerStarting);
  for (int i = 0; i < 4; ++i) Drive(gps.Get(), 50.0f);
  ASSERT_EQ(logger.GetState(), kLoggerLogging);
  int32_t logId = 0;
  ASSERT_EQ(logger.GetLogId(logId), S_OK);
  logger.Stop();
  EXPECT_EQ(Entries(logId).size(), 5u);
  EXPECT_EQ(receiver.OpenSessions(), 0u);
}

// The automatic logger tries to make its log at every fix at the start
// speed: a cause that lasts is logged once (the cause and the logger's own
// line), a new cause once more, and after a log was made the old cause
// counts as new again.
TEST_F(LoggerTest, AutoLoggerLogsALastingFailureOnce) {
  RefPtr<GPS> gps = MakeGps();
  GPSAutoLogger logger(gps, nullptr);
  ASSERT_TRUE(logger.Start());
  auto count = [](const std::string& log, const std::string& what) {
    size_t n = 0;
    for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) ++n;
    return n;
  };
  struct Step {
    const char* what;
    std::function<void()> obstacle;
    size_t lines;  // error lines the three fixes write
  };
  const Step steps[] = {
      {"a file in the logs folder's place",
       [&] {
         std::filesystem::remove_all(LogsPath());
         std::ofstream(LogsPath()) << "in the way";
       },
       2},
      {"the same file again", [] {}, 0},
      {"every folder name taken",
       [&] {
         std::filesystem::remove(LogsPath());
         BlockLogFolders(3);
       },
       2},
      {"after a log was made, the file again",
       [&] {
         std::filesystem::remove_all(LogsPath());
         Drive(gps.Get(), 50.0f);
         ASSERT_EQ(logger.GetState(), kLoggerStarting);
         Lose(gps.Get());  // the unconfirmed log goes
         ASSERT_EQ(logger.GetState(), kLoggerStopped);
         std::filesystem::remove_all(LogsPath());
         std::ofstream(LogsPath()) << "in the way";
       },
       2},
  };
  for (const Step& step : steps) {
    step.obstacle();
    testing::internal::CaptureStdout();
    for (int i = 0; i < 3; ++i) Drive(gps.Get(), 50.0f);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(logger.GetState(), kLoggerStopped) << step.what;
    EXPECT_EQ(count(log, "[FB ERROR]"), step.lines) << step.what << "\n" << log;
    EXPECT_EQ(count(log, "Could not create logfile"), step.lines / 2) << step.what << "\n" << log;
  }
  logger.Stop();
}

TEST_F(LoggerTest, FailedLogCreationOfTheOnlyUserEndsTheGpsThread) {
  RefPtr<GPS> gps = MakeGps();
  GPSManualLogger logger(gps, nullptr);
  ASSERT_TRUE(logger.Start());
  BlockLogFolders();
  Drive(gps.Get(), 50.0f);
  EXPECT_EQ(logger.GetState(), kLoggerStopped);
  // Its start was released on the GPS thread, which ends by itself.
  ASSERT_TRUE(testsupport::WaitUntil([&] { return receiver.OpenSessions() == 0; }));
  logger.Stop();
  // The logger can try again.
  std::filesystem::remove_all(LogsPath());
  ASSERT_TRUE(logger.Start());
  Drive(gps.Get(), 50.0f);
  EXPECT_EQ(logger.GetState(), kLoggerLogging);
  logger.Stop();
  EXPECT_EQ(receiver.OpenSessions(), 0u);
}

TEST_F(LoggerTest, LoggersWithoutGpsDoNotStart) {
  GPSManualLogger manual(RefPtr<GPS>(), nullptr);
  GPSAutoLogger automatic(RefPtr<GPS>(), nullptr);
  EXPECT_FALSE(manual.Start());
  EXPECT_FALSE(automatic.Start());
  manual.Stop();
  automatic.Stop();
  EXPECT_EQ(manual.GetState(), kLoggerStopped);
}

}  // namespace
