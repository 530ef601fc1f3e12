// The playlist files found in the playlist search folders, each an item of
// kind kKindPlaylist with its track count. The list of the last run is shown
// at once (from the cache file), then rebuilt as a background job on the
// priority-0 manager, one step per turn: load the file (when the list is
// empty), search the folders, count one playlist per step, save. Content
// event kContentEventPlaylistsReady is fired after the load and after each
// rebuild; the published list changes only when a run completes.
//
// Threads: StartUpdate runs on the content manager's callers (the UI thread
// at start-up, the event window's thread on changes), the job on the
// manager's worker, GetList on the UI thread. The list lock guards the list
// and the file, the state lock the running flag and the step; where both
// are held the list lock comes first. Events are fired with neither held.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Platform/Core/Sync.h"
#include "Source/Jobs/IBackgroundJob.h"
#include "Source/Jobs/IBackgroundMgr.h"
#include "Source/Runtime/RefPtr.h"
#include "VelaPanel/Music/IContentEventProvider.h"
#include "VelaPanel/Music/PlaylistDataItem.h"
#include "VelaSettings/Serializer.h"

class PlaylistCache : public Serializer<PlaylistDataItem>, public IContentEventProvider, public IBackgroundJob {
 public:
  static constexpr uint32_t kVersion = 0xCE03;
  static constexpr int32_t kJobParameter = 500;

  enum Step : int32_t { kStepLoad = 0, kStepSearch = 1, kStepCount = 2, kStepSave = 3 };

  // `manager`: the background manager the job is queued on; null takes the
  // priority-0 manager of BackgroundMgrRegistry.
  explicit PlaylistCache(const std::wstring& fileName, IBackgroundMgr* manager = nullptr);
  // Takes the job off its manager first (waiting for a running step).
  ~PlaylistCache() override;

  // The folders to search (taken over); empties the list and the run's
  // state without queueing anything.
  void SetFolders(std::vector<std::wstring> folders);
  // (Re)starts a run: a queued run is taken off first. The run begins with
  // the search when the list holds items, else with loading the file.
  void StartUpdate();
  // Appends the published list to `out`.
  void GetList(std::vector<RefPtr<PlaylistDataItem>>& out);
  // Writes the published list to the cache file.
  bool Save();
  // Replaces the list with the cache file's, when its version is kVersion;
  // else leaves the list empty.
  void LoadCache();

  HRESULT executeJob(bool* touch, BackgroundMgr::JobHelper* helper) override;
  void releaseJob() override;

  bool IsRunning();
  int32_t GetStep();

 private:
  RefPtr<IBackgroundMgr> m_manager;

  std::vector<std::wstring> m_folders;           // under the state lock
  std::vector<RefPtr<PlaylistDataItem>> m_found;    // job only
  std::vector<RefPtr<PlaylistDataItem>> m_counted;  // job only
  size_t m_next = 0;                                // job only: next found item to count
  std::vector<RefPtr<PlaylistDataItem>> m_list;     // under the list lock

  plat::CriticalSection m_stateLock;
  bool m_running = false;
  int32_t m_step = kStepLoad;

  plat::CriticalSection m_listLock;
  // Held through the whole of StartUpdate, so two callers cannot both queue
  // the job.
  plat::CriticalSection m_startLock;
};
