// The music library's hub: owns the playlist cache and the music state,
// keeps the folders the user can browse ("Play from folder"), hears storage
// cards come and go and files change, and runs the browsing jobs: a scan of
// one folder's sub-folders (ScanFolderJob) and a count of the audio files of
// each listed folder (TrackCountJob), both on the priority-0 background
// manager in slices of about kSliceMs. Everything that changes is announced
// as a content event on this manager's dispatcher.
//
// Threads: the application creates and destroys it on the UI thread; the
// pages call it from the UI thread and from their content-event handlers
// (the event window's thread for kContentEventContentChanged). CancelJobs
// waits for a running slice: a caller must not hold a lock that its own
// content-event handler takes (a scan slice may be calling that handler).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Platform/Core/Sync.h"
#include "Source/Jobs/IBackgroundJob.h"
#include "Source/Jobs/IBackgroundMgr.h"
#include "Source/Runtime/IMxpEventWindowListener.h"
#include "Source/Runtime/RefPtr.h"
#include "VelaPanel/Music/FileFind.h"
#include "VelaPanel/Music/IContentEventDispatcher.h"
#include "VelaPanel/Music/IContentEventProvider.h"
#include "VelaPanel/Music/PlaylistDataItem.h"
#include "VelaPanel/Phone/CallLogDataItem.h"
#include "VelaPanel/Phone/PhoneCallLog.h"

class MusicState;
class PlaylistCache;

class VelaContentMgr final : public IContentEventProvider, public IContentEventDispatcher, public IMxpEventWindowListener {
 public:
  using ItemList = std::vector<RefPtr<PlaylistDataItem>>;

  static constexpr uint32_t kSliceMs = 250;
  static constexpr uint32_t kInterimReportMs = 1000;
  static constexpr int32_t kJobParameter = 250;

  class TrackCountJob;

  // Lists the sub-folders of one folder; fires kContentEventScanFinished
  // with them (sorted by name), then counts their tracks.
  class ScanFolderJob : public IContentEventProvider, public IBackgroundJob {
   public:
    ScanFolderJob(IContentEventDispatcher* dispatcher, const std::wstring& folder);
    ~ScanFolderJob() override;
    HRESULT executeJob(bool* touch, BackgroundMgr::JobHelper* helper) override;
    void releaseJob() override;

   private:
    std::wstring m_folder;  // ends in a backslash
    FileFind m_find;
    bool m_listed = false;        // the listing is done
    bool m_eventPending = false;  // the result waits to be announced
    ItemList m_result;
    TrackCountJob* m_countJob = nullptr;
  };

  // Counts the audio files of each item's folder, one folder per slice at
  // most, reporting interim counts at most once a second.
  class TrackCountJob : public IBackgroundJob {
   public:
    explicit TrackCountJob(const ItemList& items);
    ~TrackCountJob() override;
    HRESULT executeJob(bool* touch, BackgroundMgr::JobHelper* helper) override;
    void releaseJob() override;

   private:
    uint32_t m_lastReport;
    ItemList m_items;
    size_t m_next = 0;
    FileFind m_find;
    int32_t m_count = 0;
  };

  // `manager`: where the jobs are queued; null takes the priority-0
  // manager of BackgroundMgrRegistry.
  explicit VelaContentMgr(IBackgroundMgr* manager = nullptr);
  ~VelaContentMgr();
  VelaContentMgr(const VelaContentMgr&) = delete;
  VelaContentMgr& operator=(const VelaContentMgr&) = delete;

  // Builds the folder lists, subscribes to storage-card and file-change
  // notifications through the event window, and starts the playlist cache.
  void Init();

  // Cancels the running jobs, then copies the playlist cache's list.
  void GetPlaylists(ItemList& out);
  // Cancels the running jobs and starts new ones for `folder`. `out` gets
  // what is known at once: the browse folders (sorted) for the browse root,
  // nothing for an ordinary folder, whose sub-folders arrive with
  // kContentEventScanFinished.
  void BrowseFolder(ItemList& out, RefPtr<PlaylistDataItem> folder);
  // Takes the scan and the count job off the manager (waiting for a running
  // slice) and destroys them. False when a shutdown left a slice of one
  // running: that job is kept to the end of the process, and so must be this
  // manager, whose events the slice may still fire.
  bool CancelJobs();

  // A storage card came or went, or files changed: the playlist cache starts
  // again and kContentEventContentChanged is fired.
  void OnWindowEvent(uint32_t message, uint32_t parameter);
  void OnEvent(uint32_t message, uint32_t parameter) override { OnWindowEvent(message, parameter); }

  MusicState* GetMusicState() { return m_musicState; }
  PlaylistCache* GetPlaylistCache() { return m_playlistCache; }
  // The browse folders (each ends in a backslash) and the playlist search
  // folders, as Init built them.
  std::vector<std::wstring> GetBrowseFolders();
  std::vector<std::wstring> GetSearchFolders();

  // The phone's call log, kept open from the first call until destruction.
  // Safe from any thread: the phone-book page reads it from the UI task
  // thread (its rebuild) and from the render thread (its rows).
  bool OpenCallLog();
  uint32_t GetCallLogCount();
  RefPtr<CallLogDataItem> GetCallLogItem(uint32_t index);

  // The name of a folder path: the text between its last two backslashes,
  // "\" when that is empty.
  static std::wstring FolderName(const std::wstring& path);

 private:
  void Subscribe();
  void Unsubscribe();

  RefPtr<IBackgroundMgr> m_manager;
  PlaylistCache* m_playlistCache = nullptr;
  MusicState* m_musicState = nullptr;

  plat::CriticalSection m_foldersLock;
  std::vector<std::wstring> m_browseFolders;
  std::vector<std::wstring> m_searchFolders;

  // The running jobs; under the jobs lock (the UI thread and the event
  // window's thread browse).
  plat::CriticalSection m_jobsLock;
  ScanFolderJob* m_scanJob = nullptr;
  TrackCountJob* m_countJob = nullptr;

  bool m_subscribed = false;                // registered with the event window
  std::vector<uint64_t> m_registrations;  // change-notifier registrations

  // Guards the call log alone; held only around the phone's call-log
  // calls, never while calling back into the panel.
  plat::CriticalSection m_callLogLock;
  PhoneCallLog m_callLog;
};
