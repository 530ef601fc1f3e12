// Shared fixture of the drive-logging tests: a temporary data folder, the
// fake clock, the simulated GPS receiver, an empty observer registry and a
// recording address lookup.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/Core/FakeClock.h"
#include "Platform/Core/Paths.h"
#include "Platform/Core/TextCodec.h"
#include "Platform/Gps/SimulatedGps.h"
#include "Source/Runtime/RefPtr.h"
#include "VelaPanel/Car/DriveLogObserverRegistry.h"
#include "VelaPanel/Car/GPS.h"
#include "VelaPanel/Car/GPSLogger.h"
#include "VelaPanel/Car/IAddressLookup.h"
#include "support/TestSupport.h"

namespace cartest {

// "$" + body + "*" + the body's checksum.
inline std::string NmeaSentence(const std::string& body) {
  unsigned sum = 0;
  for (char c : body) sum ^= static_cast<unsigned char>(c);
  char tail[8];
  std::snprintf(tail, sizeof tail, "*%02X", sum);
  return "$" + body + tail;
}

// Records the lookups the loggers ask for (on the GPS thread).
class RecordingLookup : public IAddressLookup {
 public:
  struct Request {
    int32_t logId;
    bool departure;  // else both ends
    double latitude;
    double longitude;
  };

  bool IsRoaming() override { return roaming.load(); }
  bool QueueDepartureLookup(int32_t logId, double latitude, double longitude) override {
    std::lock_guard<std::mutex> lock(m_lock);
    m_requests.push_back({logId, true, latitude, longitude});
    return true;
  }
  bool QueueEndpointsLookup(int32_t logId) override {
    std::lock_guard<std::mutex> lock(m_lock);
    m_requests.push_back({logId, false, 0.0, 0.0});
    return true;
  }
  std::vector<Request> Requests() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_requests;
  }

  std::atomic<bool> roaming{false};

 private:
  std::mutex m_lock;
  std::vector<Request> m_requests;
};

// Records logger state changes (from any thread).
class StateRecorder : public IGPSLoggerStateListener {
 public:
  void LoggerStateChanged(int32_t newState, int32_t oldState) override {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_states.empty()) {
      EXPECT_EQ(oldState, m_states.back());
    }
    m_states.push_back(newState);
  }
  std::vector<int32_t> States() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_states;
  }

 private:
  std::mutex m_lock;
  std::vector<int32_t> m_states;
};

class CarTest : public ::testing::Test {
 protected:
  CarTest() : m_scopedClock(&clock), m_scopedGps(&receiver) {
    m_oldData = plat::Environment::DataFolder();
    plat::Environment::SetDataFolder(plat::Utf8ToWide(dir.Path()));
    DriveLogObserverRegistry::ResetForTesting();
    GPSLogger::SetAddressLookup(&lookup);
  }
  ~CarTest() override {
    GPSLogger::SetAddressLookup(nullptr);
    DriveLogObserverRegistry::ResetForTesting();
    plat::Environment::SetDataFolder(m_oldData);
  }

  // A GPS object on the simulated receiver with test settings.
  static GPSSettings TestSettings() {
    GPSSettings settings;
    settings.MaxHDOP = 6.0f;
    settings.Deadzone = 0.006;
    settings.StartSpeedKmh = 20;
    settings.StartTimeoutMs = 3000;
    settings.StopSpeedKmh = 5;
    settings.StopTimeoutMs = 10000;
    return settings;
  }
  RefPtr<GPS> MakeGps(const GPSSettings& settings = TestSettings()) {
    return RefPtr<GPS>(new GPS(RefPtr<MxpPowerControl>(), settings));
  }

  // Publishes a position and waits until the GPS thread has told every
  // listener of it. The thread must have opened the device first.
  void Deliver(GPS* gps, const plat::GpsPosition& position) {
    ASSERT_TRUE(testsupport::WaitUntil([&] { return receiver.OpenSessions() > 0; }));
    const uint32_t before = gps->GetUpdateCount();
    receiver.InjectFix(position);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return gps->GetUpdateCount() > before; }));
  }
  void DeliverFix(GPS* gps, double latitude, double longitude, float speedKmh, float hdop = 1.0f) {
    Deliver(gps, plat::GpsFix(latitude, longitude, static_cast<float>(speedKmh / 1.852), hdop));
  }
  void DeliverNoFix(GPS* gps) {
    plat::GpsPosition position;
    position.validFields = plat::kGpsValidUtcTime;
    Deliver(gps, position);
  }

  std::string LogsPath() const { return dir.Path() + "/logs"; }
  std::string LogPath(int32_t logId) const { return LogsPath() + "/" + std::to_string(logId); }

  testsupport::TempDir dir;
  plat::FakeClock clock{0xFFFFF000u, 1700000000000LL};
  plat::SimulatedGps receiver;
  RecordingLookup lookup;

 private:
  plat::ScopedClock m_scopedClock;
  plat::ScopedGpsReceiver m_scopedGps;
  std::wstring m_oldData;
};

// A logger that lets the tests drive its log file.
class FileLogger : public GPSLogger {
 public:
  FileLogger() : GPSLogger(nullptr) {}
  float GetAverageSpeed() override { return 0.0f; }
  double GetDistance() override { return 0.0; }
  uint32_t GetElapsedSeconds() override { return 0; }
  using GPSLogger::CloseLog;
  using GPSLogger::CreateLog;
  using GPSLogger::EnsureLogsFolder;
  using GPSLogger::SetState;
  using GPSLogger::WriteEntry;
};

}  // namespace cartest
