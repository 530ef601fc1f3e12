// What the playback tests share: generated media files, a callback that
// records its notifications, and a fixture that owns a media manager with
// the file source registered, the fake audio sink and the captured log.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <numbers>
#include <string>
#include <vector>

#include "Platform/Core/SystemThread.h"
#include "Platform/Core/TextCodec.h"
#include "Platform/Media/MediaRuntime.h"
#include "Platform/Media/MediaWorker.h"
#include "Platform/Media/MediaSourceRegistry.h"
#include "Platform/Registry/RegistryStore.h"
#include "Source/Media/IMxpMediaItem.h"
#include "Source/Media/IMxpMediaNotifyCallback.h"
#include "Source/Media/MxpMediaManager.h"
#include "Source/Runtime/MxpEventWindow.h"
#include "support/MediaFiles.h"
#include "support/TestSupport.h"

namespace playbacktest {

using testsupport::MakeTaggedTrack;
using testsupport::MakeVideo;

struct Notification {
  uint32_t code;
  uint32_t parameter;
  uint32_t thread;
};

class RecordingCallback : public IMxpMediaNotifyCallback {
 public:
  void OnMediaNotify(uint32_t code, uint32_t parameter) override {
    std::lock_guard<std::mutex> lock(m_lock);
    m_notes.push_back({code, parameter, plat::SystemThread::CurrentId()});
  }
  std::vector<Notification> Notes() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_notes;
  }
  size_t Count(uint32_t code) {
    std::lock_guard<std::mutex> lock(m_lock);
    size_t n = 0;
    for (const Notification& note : m_notes) n += note.code == code ? 1 : 0;
    return n;
  }

 private:
  std::mutex m_lock;
  std::vector<Notification> m_notes;
};

inline void PutLe(std::string* out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// A mono 16-bit PCM WAVE file holding a 440 Hz tone.
inline bool WriteWave(const std::string& path, double seconds, uint32_t rate = 8000) {
  const uint32_t samples = static_cast<uint32_t>(seconds * rate);
  std::string data;
  data += "RIFF";
  PutLe(&data, 36 + samples * 2, 4);
  data += "WAVEfmt ";
  PutLe(&data, 16, 4);
  PutLe(&data, 1, 2);  // PCM
  PutLe(&data, 1, 2);  // mono
  PutLe(&data, rate, 4);
  PutLe(&data, rate * 2, 4);
  PutLe(&data, 2, 2);
  PutLe(&data, 16, 2);
  data += "data";
  PutLe(&data, samples * 2, 4);
  for (uint32_t i = 0; i < samples; ++i) {
    const double value = std::sin(2.0 * std::numbers::pi * 440.0 * i / rate) * 8000.0;
    PutLe(&data, static_cast<uint32_t>(static_cast<int32_t>(value)) & 0xFFFFu, 2);
  }
  std::ofstream file(path, std::ios::binary);
  file.write(data.data(), static_cast<std::streamsize>(data.size()));
  return static_cast<bool>(file);
}

inline bool WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(file);
}

// Why MP3 files cannot be made or played here; empty when they can.
inline std::string Mp3Unavailable() {
  std::string output;
  if (testsupport::RunCommand("command -v lame", &output) != 0) return "lame is not installed";
  if (!plat::MediaRuntime::IsElementAvailable("mpegaudioparse") ||
      !plat::MediaRuntime::IsElementAvailable("mpg123audiodec")) {
    return "no MP3 decoder in the media framework";
  }
  return std::string();
}

// An MP3 made by lame from a generated WAVE.
inline bool WriteMp3(const std::string& path, double seconds) {
  const std::string wave = path + ".src.wav";
  if (!WriteWave(wave, seconds, 44100)) return false;
  std::string output;
  const int status = testsupport::RunCommand("lame --quiet -b 64 '" + wave + "' '" + path + "'", &output);
  std::remove(wave.c_str());
  return status == 0;
}

inline std::wstring Wide(const std::string& path) { return plat::Utf8ToWide(path); }

class PlaybackFixture : public testing::Test {
 protected:
  void SetUp() override {
    if (!plat::MediaRuntime::Initialize() || !plat::MediaRuntime::IsElementAvailable("playbin")) {
      GTEST_SKIP() << "the media framework or its playbin is missing";
    }
    plat::MediaRuntime::SetAudioSinkName("fakesink");
    ClearMediaKeys();
    plat::MediaSourceRegistry::RegisterFileSource(plat::RegistryStore::Get(),
                                                  plat::MediaSourceRegistry::DefaultExtensions());
    testing::internal::CaptureStdout();
    m_capturing = true;
  }

  void TearDown() override {
    if (m_manager != nullptr) m_manager->Release();
    m_manager = nullptr;
    // A graph made without the manager is freed on the media worker too.
    plat::MediaWorker::WaitForPosted(5000);
    MxpEventWindow::ReleaseInstance();
    ClearMediaKeys();
    plat::MediaRuntime::SetAudioSinkName(std::string());
    if (m_capturing) {
      const std::string log = testing::internal::GetCapturedStdout();
      if (HasFailure()) std::printf("%s", log.c_str());
    }
  }

  static void ClearMediaKeys() {
    plat::RegistryStore& registry = plat::RegistryStore::Get();
    registry.DeleteKey(plat::RegistryRoot::LocalMachine, L"Software\\Classes\\Media Type");
    registry.DeleteKey(plat::RegistryRoot::LocalMachine, L"Software\\VOV\\DirectShow");
  }

  MxpMediaManager* Manager() {
    if (m_manager == nullptr) {
      EXPECT_EQ(MxpMediaManager::CreateInstance(&m_manager), S_OK);
    }
    return m_manager;
  }

  // Polls the manager on this thread, as the frame loop does, until the
  // condition holds (bounded).
  bool PumpUntil(const std::function<bool()>& condition, int limitMs = 10000) {
    return testsupport::WaitUntil(
        [&] {
          m_manager->ProcessEvents();
          return condition();
        },
        limitMs);
  }

  // The state the item is in; -1 while it changes (or cannot tell).
  static int32_t State(IMxpMediaItem* item) {
    int32_t state = -1;
    return item->GetState(&state) == S_OK ? state : -1;
  }

  // Waits until the item reports the state.
  static bool WaitForState(IMxpMediaItem* item, int32_t state) {
    return testsupport::WaitUntil([&] { return State(item) == state; });
  }

  testsupport::TempDir m_dir;
  MxpMediaManager* m_manager = nullptr;
  bool m_capturing = false;
};

}  // namespace playbacktest
