// Shared by the music library's tests: a temporary device root and data
// folder, files written by bytes, and the log captured per test.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "Platform/Core/Paths.h"
#include "Platform/Core/TextCodec.h"
#include "Platform/Registry/RegistryStore.h"
#include "support/TestSupport.h"

namespace musictest {

// Device form of a Linux path.
inline std::wstring Device(const std::string& path) {
  std::wstring wide = plat::Utf8ToWide(path);
  for (auto& c : wide) {
    if (c == L'/') c = L'\\';
  }
  return wide;
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadBytes(const std::string& path) {
  std::string bytes;
  plat::ReadWholeFile(path, &bytes);
  return bytes;
}

inline bool Exists(const std::string& path) { return std::filesystem::exists(path); }

constexpr const wchar_t* kCardKey = L"System\\StorageManager\\Profiles\\SDMemory\\";

// The storage card's registry value for one test (removed when `folder` is
// null); the old value comes back at the end.
class ScopedCardValue {
 public:
  explicit ScopedCardValue(const wchar_t* folder) {
    auto& registry = plat::RegistryStore::Get();
    m_had = registry.QueryValue(plat::RegistryRoot::LocalMachine, kCardKey, L"Folder", &m_old);
    if (folder == nullptr) {
      registry.DeleteValue(plat::RegistryRoot::LocalMachine, kCardKey, L"Folder");
    } else {
      registry.SetString(plat::RegistryRoot::LocalMachine, kCardKey, L"Folder", folder);
    }
  }
  ~ScopedCardValue() {
    auto& registry = plat::RegistryStore::Get();
    if (m_had) {
      registry.SetValue(plat::RegistryRoot::LocalMachine, kCardKey, L"Folder", m_old);
    } else {
      registry.DeleteValue(plat::RegistryRoot::LocalMachine, kCardKey, L"Folder");
    }
  }

 private:
  bool m_had = false;
  plat::RegistryValue m_old;
};

// A test with its own device root (<temp>/device) and data folder
// (<temp>/data), the storage card named "Storage Card", and the log
// captured (printed when the test failed).
class MusicTest : public testing::Test {
 protected:
  MusicTest()
      : m_oldRoot(plat::Environment::DeviceRoot()),
        m_oldData(plat::Environment::DataFolder()),
        m_card(L"Storage Card") {
    std::filesystem::create_directories(RootPath());
    std::filesystem::create_directories(DataPath());
    plat::Environment::SetDeviceRoot(Device(RootPath()));
    plat::Environment::SetDataFolder(Device(DataPath()));
  }
  ~MusicTest() override {
    plat::Environment::SetDeviceRoot(m_oldRoot);
    plat::Environment::SetDataFolder(m_oldData);
  }
  void SetUp() override { testing::internal::CaptureStdout(); }
  void TearDown() override {
    m_log += testing::internal::GetCapturedStdout();
    if (HasFailure()) std::printf("%s", m_log.c_str());
  }
  // The log so far (capturing goes on).
  const std::string& Log() {
    m_log += testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    return m_log;
  }
  bool Logged(const std::string& text) { return Log().find(text) != std::string::npos; }
  size_t CountLogged(const std::string& text) {
    size_t count = 0;
    for (size_t at = Log().find(text); at != std::string::npos; at = Log().find(text, at + 1)) ++count;
    return count;
  }

  std::string RootPath() const { return m_dir.Path() + "/device"; }
  std::string DataPath() const { return m_dir.Path() + "/data"; }
  // A device path under the root: On(L"\\MUSIC\\a.mp3").
  std::wstring On(const std::wstring& devicePath) const { return Device(RootPath()) + devicePath; }
  // A Linux path under the root: Native("MUSIC/a.mp3").
  std::string Native(const std::string& relative) const { return RootPath() + "/" + relative; }
  void Put(const std::string& relative, const std::string& bytes = "x") { WriteBytes(Native(relative), bytes); }

  testsupport::TempDir m_dir;

 private:
  std::wstring m_oldRoot;
  std::wstring m_oldData;
  ScopedCardValue m_card;
  std::string m_log;
};

}  // namespace musictest
