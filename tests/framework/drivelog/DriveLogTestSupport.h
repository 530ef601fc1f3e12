// Shared by the drive-log page tests: the UI logic on a fake clock with the
// rendered resources, a temporary data folder, an empty observer registry,
// and drive-log folders written through LogfileHelper.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include "Platform/Core/Paths.h"
#include "Platform/Core/TextCodec.h"
#include "Source/Components/UIComponentText.h"
#include "VelaPanel/Car/DriveLogObserverRegistry.h"
#include "VelaPanel/Car/LogfileHelper.h"
#include "framework/panellists/PanelListsFixture.h"
#include "support/TestSupport.h"

namespace drivelogtest {

constexpr MxpFixed Px(int64_t pixels) { return MxpIntToFixed(pixels); }

inline std::wstring TextOf(UIComponentText* text) { return text != nullptr ? text->GetText() : L"<none>"; }

// Writes a closed log under dataFolder/logs: entries from (latitude,
// longitude) on by the steps given, 60 s and 1 km apart.
inline void WriteLog(const std::string& dataFolder, int32_t logId, int entries, double latitude, double longitude,
                     double latitudeStep, double longitudeStep) {
  ::mkdir((dataFolder + "/logs").c_str(), 0755);
  ASSERT_EQ(::mkdir((dataFolder + "/logs/" + std::to_string(logId)).c_str(), 0755), 0);
  const LogFileHandle file = LogfileHelper::CreateLogFile(LogfileHelper::GetLogFolder(logId));
  ASSERT_NE(file, kInvalidLogFile);
  ASSERT_EQ(LogfileHelper::WriteHeader(file), S_OK);
  for (int i = 0; i < entries; ++i) {
    ASSERT_EQ(LogfileHelper::WriteEntry(file, latitude + latitudeStep * i, longitude + longitudeStep * i,
                                        static_cast<double>(i), static_cast<uint32_t>(logId + 60 * i)),
              S_OK);
  }
  ASSERT_TRUE(LogfileHelper::CloseLogFile(file));
}

class DriveLogFixture : public PanelListsFixture {
 protected:
  void SetUp() override {
    PanelListsFixture::SetUp();
    m_oldData = plat::Environment::DataFolder();
    plat::Environment::SetDataFolder(plat::Utf8ToWide(dir.Path()));
    DriveLogObserverRegistry::ResetForTesting();
  }
  void TearDown() override {
    DriveLogObserverRegistry::ResetForTesting();
    plat::Environment::SetDataFolder(m_oldData);
    PanelListsFixture::TearDown();
  }

  std::string LogPath(int32_t logId) const { return dir.Path() + "/logs/" + std::to_string(logId); }

  // A closed log whose entries lie 60 s and 1 km apart, with the name and
  // the addresses when given.
  void MakeLog(int32_t logId, int entries = 3, const std::wstring& name = L"", const std::wstring& departure = L"",
               const std::wstring& destination = L"") {
    WriteLog(dir.Path(), logId, entries, 48.137, 11.575, 0.01, 0.01);
    if (HasFatalFailure()) return;
    if (!name.empty()) LogfileHelper::WriteName(logId, name);
    if (!departure.empty()) {
      ASSERT_TRUE(LogfileHelper::WriteAddresses(logId, departure, destination));
    }
  }

  testsupport::TempDir dir;

 private:
  std::wstring m_oldData;
};

}  // namespace drivelogtest
