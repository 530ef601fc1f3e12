// Shared by the music library's manager tests: the temporary device and data
// folders (MusicTest), the panel's settings key emptied around each test (and
// the event window released after it), a background manager driven on the
// test thread, a clock whose ticks move on every reading, a recorder of
// content events, and the storage-card and file changes the event window
// hears.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Core/FakeClock.h"
#include "Platform/Registry/RegistryStore.h"
#include "Platform/Storage/FileChange.h"
#include "Source/Jobs/BackgroundMgr.h"
#include "Source/Runtime/MxpEventWindow.h"
#include "Source/Runtime/RefPtr.h"
#include "VelaPanel/Music/IContentEventListener.h"
#include "VelaPanel/Music/MusicSettings.h"
#include "VelaPanel/Music/PlaylistDataItem.h"
#include "VelaPanel/Music/PlaylistItemRegistry.h"
#include "framework/music/MusicTestSupport.h"

namespace musiclibtest {

// Ticks that move by `step` ms every time they are read, so that every
// time slice of a job ends after one entry.
class SteppingClock : public plat::Clock {
 public:
  explicit SteppingClock(uint32_t step) : m_step(step) {}
  uint32_t TickCount() override { return m_tick.fetch_add(m_step); }
  int64_t UnixTimeMs() override { return 1700000000000LL; }
  int32_t UtcOffsetSeconds(int64_t) override { return 0; }
  void Sleep(uint32_t milliseconds) override { m_tick.fetch_add(milliseconds); }
  void SetStep(uint32_t step) { m_step = step; }

 private:
  std::atomic<uint32_t> m_tick{0xFFFF0000u};
  std::atomic<uint32_t> m_step;
};

// Records every content event (and, for the scan, the names it carried).
class EventRecorder : public IContentEventListener {
 public:
  void OnContentEvent(int32_t event, void* data) override {
    std::lock_guard<std::mutex> lock(m_lock);
    m_events.push_back(event);
    if (event == kContentEventScanFinished && data != nullptr) {
      std::vector<std::wstring> names;
      for (const auto& item : *static_cast<std::vector<RefPtr<PlaylistDataItem>>*>(data)) {
        names.push_back(item->GetName());
      }
      m_scans.push_back(names);
    }
  }
  std::vector<int32_t> Events() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_events;
  }
  size_t Count(int32_t event) {
    std::lock_guard<std::mutex> lock(m_lock);
    size_t n = 0;
    for (int32_t e : m_events) n += e == event ? 1 : 0;
    return n;
  }
  std::vector<std::vector<std::wstring>> Scans() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_scans;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_events.clear();
    m_scans.clear();
  }

 private:
  std::mutex m_lock;
  std::vector<int32_t> m_events;
  std::vector<std::vector<std::wstring>> m_scans;
};

// The kinds of change posted to the event window (WM_FILECHANGEINFO), heard
// from construction to destruction. Heard after the listeners that were
// registered before it, on the event window's thread.
class ChangesHeard : public IMxpEventWindowListener {
 public:
  static constexpr int kWaitLimitMs = 60000;

  ChangesHeard() : m_events(MxpEventWindow::GetInstance()) {
    if (m_events != nullptr) m_events->SetMessageCallback(plat::WM_FILECHANGEINFO, this, 0);
  }
  ~ChangesHeard() {
    if (m_events != nullptr) m_events->RemoveMessageCallback(plat::WM_FILECHANGEINFO, this);
  }
  void OnEvent(uint32_t message, uint32_t parameter) override {
    if (message != plat::WM_FILECHANGEINFO) return;
    std::lock_guard<std::mutex> lock(m_lock);
    m_heard |= parameter;
    m_changed.notify_all();
  }
  // Waits until every kind in `kinds` has been heard since the last Clear.
  bool WaitFor(uint32_t kinds) {
    std::unique_lock<std::mutex> lock(m_lock);
    return m_changed.wait_for(lock, std::chrono::milliseconds(kWaitLimitMs),
                              [&] { return (m_heard & kinds) == kinds; });
  }
  uint32_t Heard() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_heard;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_heard = 0;
  }

 private:
  MxpEventWindow* m_events;
  std::mutex m_lock;
  std::condition_variable m_changed;
  uint32_t m_heard = 0;
};

// The settings key and the item registry start empty and are emptied
// again at the end; a background manager without a worker runs the jobs.
class MusicLibTest : public musictest::MusicTest {
 protected:
  MusicLibTest() {
    ClearSettings();
    PlaylistItemRegistry::Clear();
  }
  ~MusicLibTest() override {
    ClearSettings();
    PlaylistItemRegistry::Clear();
    // No test inherits another's event window and its listeners.
    MxpEventWindow::ReleaseInstance();
  }
  static void ClearSettings() {
    plat::RegistryStore::Get().DeleteKey(plat::RegistryRoot::LocalMachine, MusicSettings::kKey);
  }
  // "PlayFromFolderRoot" as REG_MULTI_SZ.
  static void SetRoots(const std::vector<std::wstring>& roots) {
    std::wstring all;
    for (const std::wstring& root : roots) all += root + L'\0';
    all += L'\0';
    plat::RegistryValue value;
    value.type = plat::REG_MULTI_SZ;
    value.data = plat::WideToUtf16Le(all, false);
    plat::RegistryStore::Get().SetValue(plat::RegistryRoot::LocalMachine, MusicSettings::kKey,
                                        MusicSettings::kPlayFromFolderRoot, value);
  }
  size_t RunJobs() { return m_mgr->RunUntilIdle(); }

  RefPtr<BackgroundMgr> m_mgr{new BackgroundMgr(0, false)};
};

}  // namespace musiclibtest
