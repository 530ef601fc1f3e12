#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "Platform/Core/Paths.h"
#include "Platform/Devices/DeviceIo.h"
#include "Platform/Core/LastError.h"
#include "Platform/Core/Result.h"
#include "support/TestSupport.h"

using namespace plat;

TEST(Paths, DevicePathsMapToLinuxWithCaseInsensitiveFallback) {
  testsupport::TempDir dir;
  std::filesystem::create_directories(dir.Path() + "/Resources/WVGA");
  std::ofstream(dir.Path() + "/Resources/WVGA/rim_load.png") << "x";
  std::wstring device;
  for (char c : dir.Path()) device.push_back(c == '/' ? L'\\' : static_cast<wchar_t>(c));
  EXPECT_EQ(ToNativePath(device + L"\\Resources\\WVGA\\rim_load.png"), dir.Path() + "/Resources/WVGA/rim_load.png");
  EXPECT_EQ(ToNativePath(device + L"\\resources\\wvga\\RIM_LOAD.PNG"), dir.Path() + "/Resources/WVGA/rim_load.png");
  // A missing file keeps the name it was asked for.
  EXPECT_EQ(ToNativePath(device + L"\\RESOURCES\\missing.png"), dir.Path() + "/Resources/missing.png");
}

TEST(Paths, AtomicWriteReplacesWholeFiles) {
  testsupport::TempDir dir;
  const std::string file = dir.File("state");
  ASSERT_TRUE(WriteFileAtomically(file, "first", 5));
  ASSERT_TRUE(WriteFileAtomically(file, "second", 6));
  std::string text;
  ASSERT_TRUE(ReadWholeFile(file, &text));
  EXPECT_EQ(text, "second");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
  EXPECT_FALSE(WriteFileAtomically(dir.File("no/such/folder"), "x", 1));
}

TEST(Paths, ConcurrentAtomicWritesOfOneFileEachLandWhole) {
  testsupport::TempDir dir;
  const std::string file = dir.File("shared");
  const std::string contents[2] = {std::string(256 * 1024, 'a'), std::string(128 * 1024, 'b')};
  std::atomic<int> failures{0};
  std::vector<std::thread> writers;
  for (const std::string& text : contents) {
    writers.emplace_back([&, text] {
      for (int i = 0; i < 20; ++i) {
        if (!WriteFileAtomically(file, text.data(), text.size())) ++failures;
      }
    });
  }
  for (auto& w : writers) w.join();
  EXPECT_EQ(failures.load(), 0);
  std::string text;
  ASSERT_TRUE(ReadWholeFile(file, &text));
  EXPECT_TRUE(text == contents[0] || text == contents[1]) << text.size();
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);  // no temporary left
}

TEST(Paths, AtomicWriteRemovesOnlyTheTemporariesOfProcessesThatAreGone) {
  testsupport::TempDir dir;
  const std::string file = dir.File("state");
  // A process that has ended (and been waited for) cannot be writing.
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ASSERT_GT(gone, 0);
  ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
  const std::vector<std::string> kept = {
      "state",
      "state.tmp-" + std::to_string(::getppid()),  // a running process may be writing it
      "state.tmp-12ab",                             // not a temporary of ours
      "other.tmp-" + std::to_string(gone),          // another file's
  };
  for (const std::string& name : kept) std::ofstream(dir.File(name)) << "x";
  std::ofstream(dir.File("state.tmp-" + std::to_string(gone))) << "half a write";

  ASSERT_TRUE(WriteFileAtomically(file, "whole", 5));
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  std::vector<std::string> expected = kept;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
}

TEST(DeviceIo, SimulatedJoystickSwitchesAndMissingDevicesFail) {
  auto joystick = std::make_shared<SimulatedJoystick>();
  DeviceIo::Register(L"OJR1:", joystick);
  const DeviceHandle h = DeviceIo::Open(L"ojr1:");
  ASSERT_NE(h, 0u);
  const int32_t off[2] = {0, -1};
  EXPECT_TRUE(DeviceIo::IoControl(h, SimulatedJoystick::kControlEnable, off, sizeof off, nullptr, 0, nullptr));
  EXPECT_FALSE(joystick->IsEnabled());
  EXPECT_TRUE(DeviceIo::Close(h));
  EXPECT_FALSE(DeviceIo::Close(h));
  EXPECT_EQ(DeviceIo::Open(L"NOPE:"), 0u);
  EXPECT_EQ(GetLastError(), kErrorFileNotFound);
  DeviceIo::Unregister(L"OJR1:");
}
