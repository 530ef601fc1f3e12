// Shared fixture of the map-service tests: the drive-logging fixture (data
// folder, fake clock, simulated GPS), a simulated address table with a
// usable address, the map service host in the registry, drive logs built
// from positions, an observer that records codes, and the log captured
// (printed when a test failed).
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Core/Paths.h"
#include "Platform/Core/TextCodec.h"
#include "Platform/Net/ConnectionManager.h"
#include "Platform/Net/SimulatedAddressSource.h"
#include "Platform/Registry/RegistryStore.h"
#include "Source/Net/InternetConnectionListener.h"
#include "VelaPanel/Car/DriveLogObserverRegistry.h"
#include "VelaPanel/Car/LogfileHelper.h"
#include "VelaPanel/Car/MapService.h"
#include "VelaSettings/VelaSettings.h"
#include "framework/car/CarTestSupport.h"

namespace addresstest {

class RecordingObserver : public IDriveLogObserver {
 public:
  void DriveLogChanged(int32_t logId, DriveLogChange change) override {
    std::lock_guard<std::mutex> lock(m_lock);
    m_changes.emplace_back(logId, static_cast<int>(change));
  }
  std::vector<std::pair<int32_t, int>> Changes() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_changes;
  }

 private:
  std::mutex m_lock;
  std::vector<std::pair<int32_t, int>> m_changes;
};

class AddressTest : public cartest::CarTest {
 protected:
  using Point = std::pair<double, double>;  // latitude, longitude

  AddressTest() {
    addresses.SetAddresses({plat::IpAddress::V4(127, 0, 0, 1), plat::IpAddress::V4(192, 168, 1, 5)});
    plat::ConnectionManager::Get().ResetSimulation();
    testing::internal::CaptureStdout();
  }
  ~AddressTest() override {
    if (InternetConnectionListener* listener = InternetConnectionListener::GetInstance()) listener->Release();
    plat::ConnectionManager::Get().ResetSimulation();
    plat::RegistryStore::Get().DeleteValue(plat::RegistryRoot::LocalMachine, VelaSettings::kRegistryKey,
                                           MapService::kHostValueName);
    const std::string out = Log();
    if (testing::Test::HasFailure()) std::printf("%s", out.c_str());
  }

  // The captured log so far (capturing ends at the first call).
  std::string Log() {
    if (!m_captured) {
      m_log = testing::internal::GetCapturedStdout();
      m_captured = true;
    }
    return m_log;
  }

  static void UseHost(const std::string& host) {
    plat::RegistryStore::Get().SetString(plat::RegistryRoot::LocalMachine, VelaSettings::kRegistryKey,
                                         MapService::kHostValueName, plat::Utf8ToWide(host));
  }

  // A log folder with log.dat holding the points (each 1 km on, 60 s on);
  // the observer is registered for it.
  int32_t MakeLog(int32_t logId, const std::vector<Point>& points) {
    ::mkdir(LogsPath().c_str(), 0755);
    EXPECT_EQ(::mkdir(LogPath(logId).c_str(), 0755), 0);
    if (!points.empty()) {
      const LogFileHandle file = LogfileHelper::CreateLogFile(LogfileHelper::GetLogFolder(logId));
      EXPECT_NE(file, kInvalidLogFile);
      EXPECT_EQ(LogfileHelper::WriteHeader(file), S_OK);
      for (size_t i = 0; i < points.size(); ++i) {
        EXPECT_EQ(LogfileHelper::WriteEntry(file, points[i].first, points[i].second, static_cast<double>(i),
                                            static_cast<uint32_t>(logId + 60 * i)),
                  S_OK);
      }
      EXPECT_TRUE(LogfileHelper::CloseLogFile(file));
    }
    DriveLogObserverRegistry::Register(&observer, logId);
    return logId;
  }

  std::string LogFile(int32_t logId, const std::string& name) const { return LogPath(logId) + "/" + name; }
  // The file's bytes, or "<none>" when it does not exist.
  std::string ReadLogFile(int32_t logId, const std::string& name) const {
    std::string bytes;
    return plat::ReadWholeFile(LogFile(logId, name), &bytes) ? bytes : std::string("<none>");
  }
  void WriteLogFile(int32_t logId, const std::string& name, const std::string& bytes) const {
    ASSERT_TRUE(plat::WriteFileAtomically(LogFile(logId, name), bytes.data(), bytes.size()));
  }

  plat::SimulatedAddressSource addresses;
  RecordingObserver observer;

 private:
  plat::ScopedAddressSource m_scopedAddresses{&addresses};
  bool m_captured = false;
  std::string m_log;
};

}  // namespace addresstest
