// What the player plays: the current playlist (a playlist file or a folder),
// its tracks, the play order, the position in it, the current track and the
// shuffle switch.
//
// The track list is built by a job (this object) on the priority-0
// background manager: a folder is listed in slices of kSliceMs, a playlist
// file examined one entry per step. SetPlaylist only queues that job: the
// current playlist plays on until the new one's list is ready (or, for a
// build longer than kBlockingMs, what was found by then, the rest appended
// later), which is announced with kContentEventPlaylistSet; a playlist
// without playable tracks is refused (kContentEventPlaylistRefused) and
// changes nothing.
//
// What survives a restart (and a pulled cable): the current playlist is
// written to the file "state_cache" (one record, version 0) when it is set
// and at shutdown; the current track's path and 0-based index go to the
// settings ("CurrentTrack", "CurrentTrackNumber") whenever the track
// changes. Both paths are saved as device paths (without the device root in
// front) and read against the device in use, so a data folder that is moved
// or copied plays from its own device; a path saved with the root in front
// (an earlier start) still reads. At the first accessor the saved state is
// read: the saved track
// is current at once ("busy": next, previous and shuffle wait) while the
// full list is built; the current track then keeps its place by path.
//
// Shuffling draws from a generator of the state's own, seeded once per start
// from the clock, so each start shuffles differently. Where the shuffle of
// the whole order began is saved with the current track ("ShuffleSeed"):
// after a restart the rebuilt list is shuffled from there and so keeps its
// order (a list that was built in parts keeps its current track by path).
//
// Threads: the accessors and SetPlaylist run on the UI thread, the job on
// the manager's worker, OnContentEvent on the thread that fires event 4.
// Lock order: the load lock first; the job lock and the state lock are never
// held together, and the job lock is never held while waiting for the job.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "Platform/Core/Sync.h"
#include "Source/Jobs/IBackgroundJob.h"
#include "Source/Jobs/IBackgroundMgr.h"
#include "Source/Runtime/RefPtr.h"
#include "VelaPanel/Music/AudioDataItem.h"
#include "VelaPanel/Music/FileFind.h"
#include "VelaPanel/Music/IContentEventDispatcher.h"
#include "VelaPanel/Music/IContentEventListener.h"
#include "VelaPanel/Music/PlaylistDataItem.h"
#include "VelaSettings/Serializer.h"

class MusicState : public Serializer<PlaylistDataItem>, public IBackgroundJob, public IContentEventListener {
 public:
  static constexpr uint32_t kVersion = 0;
  static constexpr uint32_t kBlockingMs = 1000;
  static constexpr uint32_t kSliceMs = 250;
  static constexpr int32_t kJobParameter = 250;
  // The seed the shuffle generators of this start begin with: taken from
  // the clock once per start.
  static uint32_t StartSeed();
  // Tests: the seed of the states made from now on, as a new start would
  // take it (0: from the clock again).
  static void SetStartSeedForTests(uint32_t seed);

  // kPhaseAnnounce: the list is done; the announcement waits for the
  // dispatcher.
  enum Phase : int32_t { kPhaseCollect = 0, kPhaseCheck = 1, kPhasePublish = 2, kPhaseAnnounce = 3 };

  // `manager`: the background manager the job is queued on; null takes the
  // priority-0 manager of BackgroundMgrRegistry. `announcer`: where the
  // outcome of SetPlaylist is announced (the content manager); may be null.
  explicit MusicState(IBackgroundMgr* manager = nullptr, IContentEventDispatcher* announcer = nullptr);
  // Takes the job off its manager, then saves the state.
  ~MusicState() override;

  std::wstring GetPlaylistName();
  RefPtr<PlaylistDataItem> GetPlaylist();
  // The playlist's track count, 0 without one.
  int32_t GetTrackCount();
  RefPtr<AudioDataItem> GetCurrentTrack();
  // The current track's place in playlist order (1-based); 0 without one.
  int32_t GetCurrentTrackNumber();
  // Listen to the current playlist's own events (track counts).
  void AddPlaylistListener(IContentEventListener* listener);
  void RemovePlaylistListener(IContentEventListener* listener);

  void SetShuffle(bool on);
  bool GetShuffle();
  // The next or previous track in play order, wrapping round; the current
  // one unchanged while the restored state waits for its list.
  RefPtr<AudioDataItem> NextTrack();
  RefPtr<AudioDataItem> PreviousTrack();

  // Queues the build of the item's track list and returns at once: S_OK,
  // or E_INVALIDARG (nothing changes) when the item is null or does not
  // exist. The state changes to the item when its list is ready
  // (kContentEventPlaylistSet on the announcer, from the job's thread), or
  // stays as it was when the item holds no playable tracks
  // (kContentEventPlaylistRefused). A later call supersedes a build still
  // running.
  HRESULT SetPlaylist(RefPtr<PlaylistDataItem> item);

  // Event kContentEventContentChanged: a playlist on the storage card is
  // built anew (the current track keeps its place by path).
  void OnContentEvent(int32_t event, void* data) override;

  bool Save();
  void Load();
  void EnsureLoaded();

  HRESULT executeJob(bool* touch, BackgroundMgr::JobHelper* helper) override;
  void releaseJob() override;

  // For tests and diagnostics.
  std::vector<std::wstring> GetTrackPaths();
  std::vector<int32_t> GetOrder();
  int32_t GetPosition();
  bool IsBusy();
  bool IsJobQueued();

 private:
  // Takes a queued job off its manager (the job lock is not held while
  // waiting for a running step); with `claim` the job-queued flag is left
  // set, so no event queues a job meanwhile.
  void RemoveQueuedJob(bool claim);
  // Sets the job up for `playlist` and queues it, unless one is queued.
  void QueueJob(const RefPtr<PlaylistDataItem>& playlist, bool onlyWhenIdle);
  // One step through the play order (NextTrack, PreviousTrack).
  RefPtr<AudioDataItem> Step(bool forward);
  // With the state lock held: makes order[position] current.
  void SelectPositionLocked();
  // Shuffles the order from `from` on; with `seed`, the draws of a whole
  // order start there and the generator then goes on where it was.
  void ShuffleLocked(size_t from, const uint32_t* seed = nullptr);
  // SetShuffle's work under the state lock.
  void SetShuffleLocked(bool on);
  uint32_t NextRandom();
  // Writes the current track to the settings when it changed (`always`:
  // also when it did not, and also while busy).
  void StoreCurrentTrack(bool always);
  // The folder a kind-other-than-playlist item lists ("\" is the device
  // root).
  static std::wstring FolderOf(const RefPtr<PlaylistDataItem>& item);
  // A path of the device in use as it is saved: without the device root.
  static std::wstring SavedForm(const std::wstring& path);
  // A saved path on the device in use: the device path under the device
  // root, else (saved with a root in front) the path itself when that
  // exists.
  static std::wstring FromSavedForm(const std::wstring& saved);

  HRESULT CollectFolder(bool* touch);
  HRESULT CollectPlaylist(bool* touch);
  HRESULT Check(bool* touch);
  HRESULT Publish(bool* touch);
  // A chosen playlist whose build has run kBlockingMs: what was found so far
  // becomes the state, unsorted, and the rest is appended later.
  void PublishFirstPart();
  // With the state lock held: no tracks, no current track, not busy.
  void ClearTracksLocked();
  // Tells the announcer the outcome for the chosen playlist; false while
  // another thread holds the dispatcher: RetryAnnounce at the next step.
  bool Announce(int32_t event);
  bool RetryAnnounce();
  // The job's work is done: it finishes, or waits in kPhaseAnnounce until
  // its announcement is made.
  HRESULT Done(bool* touch);
  void FinishJob();

  RefPtr<IBackgroundMgr> m_manager;
  IContentEventDispatcher* m_announcer;

  // Under the state lock.
  RefPtr<PlaylistDataItem> m_playlist;
  RefPtr<AudioDataItem> m_currentTrack;
  std::vector<RefPtr<AudioDataItem>> m_tracks;
  std::vector<int32_t> m_order;
  int32_t m_position = -1;
  int32_t m_currentIndex = -1;
  bool m_shuffle = false;
  bool m_busy = false;
  uint32_t m_random;
  uint32_t m_orderSeed;  // m_random when the whole order was last shuffled
  // The saved order's seed, for the rebuild of a restored playlist.
  bool m_restoreSeedPending = false;
  uint32_t m_restoreSeed = 0;
  // What the settings hold (so a track change writes them once).
  std::wstring m_storedTrack;
  int32_t m_storedIndex = -1;
  uint32_t m_storedSeed = 0;
  bool m_seedStored = false;

  std::atomic<bool> m_loaded{false};  // set under the load lock
  bool m_jobQueued = false;  // under the job lock

  // The job's own state: set up under the job lock while no job is queued,
  // then used by the job alone.
  std::vector<std::wstring> m_found;
  int32_t m_phase = kPhaseCollect;
  RefPtr<PlaylistDataItem> m_jobPlaylist;
  FileFind m_find;
  bool m_sortFound = true;
  int32_t m_published = -1;
  // The job builds a playlist chosen with SetPlaylist (else it rebuilds the
  // current one), begun at m_jobStart.
  bool m_jobChosen = false;
  uint32_t m_jobStart = 0;
  // The announcement still to be made (-1: none) and its playlist.
  int32_t m_announceEvent = -1;
  RefPtr<PlaylistDataItem> m_announceItem;
  std::vector<std::wstring> m_entries;
  size_t m_nextEntry = 0;
  bool m_entriesRead = false;

  plat::CriticalSection m_stateLock;
  plat::CriticalSection m_jobLock;
  plat::CriticalSection m_loadLock;
  plat::CriticalSection m_fileLock;      // one load or save of the file at a time
  plat::CriticalSection m_settingsLock;  // one settings write at a time, taken before the state lock
};
