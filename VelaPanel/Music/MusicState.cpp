/*
 * Holds the current playlist, its tracks and the order they play in, and builds the track list in
 * a background job made of short steps. EnsureLoaded restores the saved playlist and SetPlaylist
 * replaces it; both queue the job, whose steps collect paths, check that there are some and
 * publish them under m_stateLock. While m_busy is set the list holds just the restored track, and
 * stepping leaves it in place. m_loadLock is taken before m_jobLock and m_stateLock, and
 * m_settingsLock before m_stateLock.
 */
#include "VelaPanel/Music/MusicState.h"

#include <algorithm>
#include <climits>
#include <mutex>
#include <utility>

#include "Platform/Core/CharClass.h"
#include "Platform/Core/Clock.h"
#include "Source/Jobs/BackgroundMgrRegistry.h"
#include "Source/Runtime/MxpLog.h"
#include "VelaPanel/Music/ContentUtils.h"
#include "VelaPanel/Music/MusicSettings.h"
#include "VelaPanel/Music/VelaPlaylistParser.h"

namespace {

bool IsExistingFile(const std::wstring& path) {
  FileFindEntry entry;
  return FileFind::GetAttributes(path, &entry) && !entry.IsDirectory();
}

// Whether `path` lies in `folder` (or is it), letters compared without case.
bool IsInFolder(const std::wstring& path, const std::wstring& folder) {
  if (folder.empty() || path.size() < folder.size()) return false;
  if (!plat::EqualsNoCase(path.substr(0, folder.size()), folder)) return false;
  // The match must end at a path separator: for the folder "\Music", "\Music\a.mp3" is inside but
  // "\Musical\a.mp3" is not.
  return path.size() == folder.size() || folder.back() == L'\\' || path[folder.size()] == L'\\';
}

int32_t ClampCount(size_t count) { return static_cast<int32_t>(std::min<size_t>(count, INT32_MAX)); }

}  // namespace

namespace {
std::mutex g_seedLock;
uint32_t g_startSeed = 0;  // 0: not taken yet
}  // namespace

uint32_t MusicState::StartSeed() {
  std::lock_guard<std::mutex> lock(g_seedLock);
  if (g_startSeed == 0) {
    plat::Clock& clock = plat::Clock::Get();
    const uint64_t now = static_cast<uint64_t>(clock.UnixTimeMs());
    g_startSeed = static_cast<uint32_t>(now ^ (now >> 32)) ^ (clock.TickCount() * 2654435761u);
    // Zero marks a seed not yet taken, so a mix that comes out as zero is replaced. Otherwise the
    // next call would draw another seed.
    if (g_startSeed == 0) g_startSeed = 1;
  }
  return g_startSeed;
}

void MusicState::SetStartSeedForTests(uint32_t seed) {
  std::lock_guard<std::mutex> lock(g_seedLock);
  g_startSeed = seed;
}

MusicState::MusicState(IBackgroundMgr* manager, IContentEventDispatcher* announcer)
    : Serializer<PlaylistDataItem>(L"state_cache"),
      m_manager(BackgroundMgrRegistry::GetMgrOr(manager)),
      m_announcer(announcer),
      m_random(StartSeed()),
      m_orderSeed(m_random) {}

MusicState::~MusicState() {
  // A queued or running step would use this object after it is gone.
  if (m_manager) m_manager->RemoveJob(this);
  releaseJob();
  bool havePlaylist;
  {
    plat::Lock state(m_stateLock);
    havePlaylist = static_cast<bool>(m_playlist);
  }
  if (havePlaylist) {
    Save();
    // Forced, so that a restored track is written even when its list was still being built.
    StoreCurrentTrack(true);
  }
}

std::wstring MusicState::FolderOf(const RefPtr<PlaylistDataItem>& item) {
  std::wstring path = item->GetPath();
  // The browse root's path is a single backslash: the device's root.
  if (path == L"\\") return ContentUtils::GetDeviceRoot() + L"\\";
  // The result ends in a backslash because CollectFolder appends file names to it directly. An
  // empty path stays empty.
  if (!path.empty() && path.back() != L'\\') path.push_back(L'\\');
  return path;
}

std::wstring MusicState::SavedForm(const std::wstring& path) {
  const std::wstring root = ContentUtils::GetDeviceRoot();
  // With the root "\Dev", "\Dev\Music\a.mp3" is saved as "\Music\a.mp3". The root itself is left
  // whole, since cutting it would leave an empty path.
  if (!root.empty() && IsInFolder(path, root) && path.size() > root.size()) return path.substr(root.size());
  return path;
}

std::wstring MusicState::FromSavedForm(const std::wstring& saved) {
  const std::wstring root = ContentUtils::GetDeviceRoot();
  // The browse root and paths of the device in use stand as they are.
  if (saved.empty() || saved == L"\\" || root.empty() || IsInFolder(saved, root)) return saved;
  const std::wstring onDevice = root + saved;
  // The path as saved wins only when it exists and the one under the root does not. When neither
  // exists the path under the root is returned, and the caller has to test it.
  if (!FileExistsW(onDevice) && FileExistsW(saved)) return saved;
  return onDevice;
}

// ---- accessors ----

std::wstring MusicState::GetPlaylistName() {
  // EnsureLoaded comes before m_stateLock here and in the accessors below that call it. It takes
  // m_loadLock and then m_stateLock, so calling it with m_stateLock held would reverse that order
  // and could deadlock.
  EnsureLoaded();
  plat::Lock state(m_stateLock);
  return m_playlist ? m_playlist->GetName() : std::wstring();
}

RefPtr<PlaylistDataItem> MusicState::GetPlaylist() {
  EnsureLoaded();
  plat::Lock state(m_stateLock);
  return m_playlist;
}

int32_t MusicState::GetTrackCount() {
  EnsureLoaded();
  plat::Lock state(m_stateLock);
  return m_playlist ? m_playlist->GetTrackCount() : 0;
}

RefPtr<AudioDataItem> MusicState::GetCurrentTrack() {
  EnsureLoaded();
  plat::Lock state(m_stateLock);
  return m_currentTrack;
}

int32_t MusicState::GetCurrentTrackNumber() {
  EnsureLoaded();
  plat::Lock state(m_stateLock);
  // The index counts from zero and the number from one, so no track (-1) gives 0. The sum is made
  // in 64 bits so that INT32_MAX does not overflow.
  return static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(m_currentIndex) + 1, INT32_MAX));
}

void MusicState::AddPlaylistListener(IContentEventListener* listener) {
  EnsureLoaded();
  RefPtr<PlaylistDataItem> playlist;
  {
    plat::Lock state(m_stateLock);
    playlist = m_playlist;
  }
  // The copied reference keeps the item alive if another thread replaces the playlist meanwhile.
  // The listener is added to this item and is not carried over to a later playlist.
  if (playlist) playlist->AddListener(listener);
}

void MusicState::RemovePlaylistListener(IContentEventListener* listener) {
  EnsureLoaded();
  RefPtr<PlaylistDataItem> playlist;
  {
    plat::Lock state(m_stateLock);
    playlist = m_playlist;
  }
  if (playlist) playlist->RemoveListener(listener);
}

bool MusicState::GetShuffle() {
  plat::Lock state(m_stateLock);
  return m_shuffle;
}

std::vector<std::wstring> MusicState::GetTrackPaths() {
  plat::Lock state(m_stateLock);
  std::vector<std::wstring> paths;
  for (const RefPtr<AudioDataItem>& track : m_tracks) paths.push_back(track ? track->GetPath() : std::wstring());
  return paths;
}

std::vector<int32_t> MusicState::GetOrder() {
  plat::Lock state(m_stateLock);
  return m_order;
}

int32_t MusicState::GetPosition() {
  plat::Lock state(m_stateLock);
  return m_position;
}

bool MusicState::IsBusy() {
  plat::Lock state(m_stateLock);
  return m_busy;
}

bool MusicState::IsJobQueued() {
  plat::Lock job(m_jobLock);
  return m_jobQueued;
}

// ---- play order ----

uint32_t MusicState::NextRandom() {
  // The runtime library's classic generator: 15 bits per draw.
  m_random = m_random * 214013u + 2531011u;
  // From a state of 1 the line above gives 2745024, and the shift makes that 41.
  return (m_random >> 16) & 0x7FFFu;
}

// Needs m_stateLock held. Shuffles the entries from `from` to the end and leaves those before it
// in place. A shuffle of the whole order records its starting seed in m_orderSeed, so that the
// same list can be put in the same order after a restart. When a seed is passed in, m_random goes
// on afterwards from where it was.
void MusicState::ShuffleLocked(size_t from, const uint32_t* seed) {
  if (from >= m_order.size()) return;
  const uint32_t resume = m_random;
  if (from == 0 && seed != nullptr) m_random = *seed;
  if (from == 0) m_orderSeed = m_random;
  for (size_t i = m_order.size() - 1; i > from; --i) {
    // Two draws are joined into 30 bits, as one draw of 15 bits could not reach every place in a
    // list of more than 32768 tracks.
    const uint32_t draw = (NextRandom() << 15) | NextRandom();
    // With from 3 and i 9 the remainder is 0 to 6, so j lies between 3 and 9.
    const size_t j = from + draw % (i - from + 1);
    std::swap(m_order[i], m_order[j]);
  }
  if (from == 0 && seed != nullptr) m_random = resume;
}

// Makes the track at m_position current by way of m_order. A position or index out of range leaves
// no current track instead of failing, which is also how an empty list ends up. Needs m_stateLock
// held.
void MusicState::SelectPositionLocked() {
  if (m_position >= 0 && static_cast<size_t>(m_position) < m_order.size()) {
    const int32_t index = m_order[static_cast<size_t>(m_position)];
    if (index >= 0 && static_cast<size_t>(index) < m_tracks.size()) {
      m_currentIndex = index;
      m_currentTrack = m_tracks[static_cast<size_t>(index)];
      return;
    }
  }
  m_position = -1;
  m_currentIndex = -1;
  m_currentTrack.Release();
}

RefPtr<AudioDataItem> MusicState::NextTrack() { return Step(true); }

RefPtr<AudioDataItem> MusicState::PreviousTrack() { return Step(false); }

RefPtr<AudioDataItem> MusicState::Step(bool forward) {
  RefPtr<AudioDataItem> track;
  {
    plat::Lock state(m_stateLock);
    // While a restored list is being built, m_order holds the saved index, say 7, but m_tracks has
    // one entry. A step would find 7 out of range and clear the current track, so the track is
    // returned unchanged.
    if (!m_busy) {
      const int64_t size = static_cast<int64_t>(m_order.size());
      const int64_t to = static_cast<int64_t>(m_position) + (forward ? 1 : -1);
      // Past either end it wraps round to the other.
      if (forward) {
        m_position = to >= size ? 0 : static_cast<int32_t>(to);
      } else {
        // With 5 tracks, going back from 0 gives 4. Going forward from -1 gives 0, which
        // PublishFirstPart relies on to make the first entry current.
        m_position = to < 0 ? ClampCount(m_order.size()) - 1 : static_cast<int32_t>(to);
      }
      SelectPositionLocked();
    }
    track = m_currentTrack;
  }
  // Done after m_stateLock is released, on a reference of its own, so other threads need not wait
  // for it.
  AudioDataItem::EnsureMetaData(track);
  StoreCurrentTrack(false);
  return track;
}

void MusicState::SetShuffle(bool on) {
  EnsureLoaded();
  SetShuffleLocked(on);
  // A new order is kept with the current track.
  StoreCurrentTrack(false);
}

// Takes m_stateLock itself. Without a playlist, or while the list is being built, only the flag
// changes, and Publish shuffles by it later.
void MusicState::SetShuffleLocked(bool on) {
  plat::Lock state(m_stateLock);
  m_shuffle = on;
  if (!m_playlist || m_busy) return;
  if (on) {
    ShuffleLocked(0);
    const auto found = std::find(m_order.begin(), m_order.end(), m_currentIndex);
    // The current track stays and only its place moves: if index 2 lands in the order 4, 2, 0, 1,
    // 3, the position becomes 1.
    if (found != m_order.end()) m_position = static_cast<int32_t>(found - m_order.begin());
  } else {
    // The order holds each index once, so sorting gives 0, 1, 2 and so on, and the current track's
    // position equals its index.
    std::sort(m_order.begin(), m_order.end());
    if (m_currentIndex >= 0 && static_cast<size_t>(m_currentIndex) < m_order.size()) {
      m_position = m_order[static_cast<size_t>(m_currentIndex)];
    } else {
      m_position = -1;
      m_currentIndex = -1;
      m_currentTrack.Release();
    }
  }
}

void MusicState::StoreCurrentTrack(bool always) {
  // Held until the values are written, so that two threads cannot write their snapshots in the
  // wrong order. m_stateLock is held for the snapshot alone and not during the registry writes.
  plat::Lock settings(m_settingsLock);
  std::wstring path;
  int32_t index;
  uint32_t seed;
  bool trackChanged;
  bool seedChanged;
  {
    plat::Lock state(m_stateLock);
    // Without a current track the registry keeps the last one stored.
    if (!m_currentTrack || (m_busy && !always)) return;
    path = m_currentTrack->GetPath();
    index = m_currentIndex;
    seed = m_orderSeed;
    trackChanged = always || path != m_storedTrack || index != m_storedIndex;
    seedChanged = always || !m_seedStored || seed != m_storedSeed;
    m_storedTrack = path;
    m_storedIndex = index;
    m_storedSeed = seed;
    m_seedStored = true;
  }
  if (trackChanged) {
    MusicSettings::SetCurrentTrack(SavedForm(path));
    // This is the index from zero, not the number from one that GetCurrentTrackNumber returns, and
    // EnsureLoaded reads it back as an index.
    MusicSettings::SetCurrentTrackNumber(index);
  }
  if (seedChanged) MusicSettings::SetShuffleSeed(seed);
}

// ---- the saved state ----

bool MusicState::Save() {
  RefPtr<PlaylistDataItem> playlist;
  {
    plat::Lock state(m_stateLock);
    playlist = m_playlist;
  }
  if (playlist) {
    // Kept as a device path: a copy of the item with the path so written.
    RefPtr<PlaylistDataItem> saved(
        new PlaylistDataItem(playlist->GetName(), SavedForm(playlist->GetPath()), playlist->GetKind()));
    saved->SetTrackCount(playlist->GetStoredTrackCount(), false);
    playlist = saved;
  }
  plat::Lock file(m_fileLock);
  return SaveObjects(kVersion, std::vector<RefPtr<PlaylistDataItem>>{playlist});
}

void MusicState::Load() {
  std::vector<RefPtr<PlaylistDataItem>> list;
  {
    plat::Lock file(m_fileLock);
    list = LoadObjects();
  }
  // Anything but exactly one item counts as no saved playlist, and m_playlist is left as it was.
  if (list.size() != 1 || !list[0]) return;
  RefPtr<PlaylistDataItem> playlist = list[0];
  const std::wstring path = FromSavedForm(playlist->GetPath());
  if (path != playlist->GetPath()) {
    RefPtr<PlaylistDataItem> onDevice(new PlaylistDataItem(playlist->GetName(), path, playlist->GetKind()));
    onDevice->SetTrackCount(playlist->GetStoredTrackCount(), false);
    playlist = onDevice;
  }
  plat::Lock state(m_stateLock);
  m_playlist = playlist;
}

void MusicState::EnsureLoaded() {
  plat::Lock load(m_loadLock);
  // Another caller waits on m_loadLock until the restore is complete. m_loaded is set at the very
  // end, so OnContentEvent, which tests it without this lock, ignores events until then.
  if (m_loaded) return;
  RemoveQueuedJob(false);
  releaseJob();

  RefPtr<PlaylistDataItem> restored;
  RefPtr<AudioDataItem> track;
  Load();
  {
    plat::Lock state(m_stateLock);
    restored = m_playlist;
  }
  if (restored) {
    const std::wstring path = FromSavedForm(MusicSettings::GetCurrentTrack());
    if (IsExistingFile(path)) {
      track = new AudioDataItem(path);
      AudioDataItem::EnsureMetaData(track);
      // A number out of range (a damaged setting) counts as the first.
      int32_t index = MusicSettings::GetCurrentTrackNumber();
      if (index < 0 || index == INT32_MAX) index = 0;
      uint32_t seed = 0;
      const bool haveSeed = MusicSettings::GetShuffleSeed(&seed);
      plat::Lock state(m_stateLock);
      m_currentTrack = track;
      m_currentIndex = index;
      m_position = 0;
      m_tracks.assign(1, track);
      // The one known track stands at position 0 under its saved index, so its number is right
      // before the full list is built.
      m_order.assign(1, index);
      m_busy = true;
      m_storedTrack = path;
      m_storedIndex = index;
      // The rebuilt list is shuffled as the saved order was.
      if (haveSeed) {
        m_restoreSeedPending = true;
        m_restoreSeed = seed;
        // With m_orderSeed and m_storedSeed equal, StoreCurrentTrack does not write the same seed
        // again. Publish shuffles from m_restoreSeed.
        m_orderSeed = seed;
        m_storedSeed = seed;
        m_seedStored = true;
      }
    } else {
      // Without its track the saved playlist is dropped: the player starts
      // without one.
      plat::Lock state(m_stateLock);
      m_playlist.Release();
      restored.Release();
    }
  }
  if (restored) QueueJob(restored, false);
  m_loaded = true;
}

// ---- setting a playlist ----

void MusicState::RemoveQueuedJob(bool claim) {
  for (;;) {
    {
      plat::Lock job(m_jobLock);
      m_jobQueued = false;
    }
    // Asked also when no job looks queued: a finished step may still be
    // returning.
    if (m_manager) m_manager->RemoveJob(this);
    plat::Lock job(m_jobLock);
    // If the flag is set again, another thread queued a job after the removal, and the loop
    // removes that one too.
    if (!m_jobQueued) {
      m_jobQueued = claim;
      return;
    }
  }
}

void MusicState::QueueJob(const RefPtr<PlaylistDataItem>& playlist, bool onlyWhenIdle) {
  plat::Lock job(m_jobLock);
  if (onlyWhenIdle && m_jobQueued) return;
  releaseJob();
  m_jobPlaylist = playlist;
  m_jobChosen = false;
  // m_jobLock is held across AddJob, so a step that starts at once cannot clear the flag in
  // FinishJob before it is set below.
  if (!m_manager || m_manager->AddJob(this, kJobParameter, 0) == 0) {
    MXP_LOG_ERROR("Could not queue the track list of %ls\n", playlist->GetPath().c_str());
    m_jobPlaylist.Release();
    m_jobQueued = false;
    return;
  }
  m_jobQueued = true;
}

// S_OK means only that the job is queued. Whether the playlist was taken is told later by
// kContentEventPlaylistSet or kContentEventPlaylistRefused, and until then the current playlist
// stays in place.
HRESULT MusicState::SetPlaylist(RefPtr<PlaylistDataItem> item) {
  if (!item || !FileExistsW(item->GetKind() == PlaylistDataItem::kKindPlaylist ? item->GetPath() : FolderOf(item))) {
    return E_INVALIDARG;
  }
  plat::Lock load(m_loadLock);
  // A build still queued (a restore, a rebuild, an earlier choice) gives way.
  RemoveQueuedJob(true);
  releaseJob();
  m_jobPlaylist = item;
  m_jobChosen = true;
  // executeJob measures kBlockingMs from here to decide when to publish a first part.
  m_jobStart = plat::Clock::Get().TickCount();
  // The choice overrides the saved state, which is not read any more.
  m_loaded = true;
  plat::Lock job(m_jobLock);
  if (!m_manager || m_manager->AddJob(this, kJobParameter, 0) == 0) {
    MXP_LOG_ERROR("Could not queue the track list of %ls\n", item->GetPath().c_str());
    releaseJob();
    m_jobPlaylist.Release();
    m_jobQueued = false;
    return E_FAIL;
  }
  return S_OK;
}

void MusicState::OnContentEvent(int32_t event, void* data) {
  if (event != kContentEventContentChanged || !m_loaded.load()) return;
  RefPtr<PlaylistDataItem> playlist;
  {
    plat::Lock state(m_stateLock);
    playlist = m_playlist;
  }
  if (!playlist) return;
  const std::wstring card = ContentUtils::GetStorageCardFolder();
  const std::wstring path = playlist->GetPath();
  // When the card is out the path does not exist, and the known tracks are kept. A rebuild would
  // find nothing and Check would clear them.
  if (card.empty() || !IsInFolder(path, card) || !FileExistsW(path)) return;
  // Nothing is queued if a job is pending already. This job is not a user's choice, so Publish
  // looks for the current track in the new list and keeps it.
  QueueJob(playlist, true);
}

// ---- the job ----

HRESULT MusicState::executeJob(bool* touch, BackgroundMgr::JobHelper* helper) {
  // Nothing goes on before an announcement is made.
  if (m_announceEvent >= 0 && !RetryAnnounce()) {
    *touch = false;
    return S_OK;
  }
  // Done chose this phase because an event was still undelivered. Getting here means the retry
  // above delivered it, so the job can end.
  if (m_phase == kPhaseAnnounce) {
    FinishJob();
    *touch = true;
    return MXP_E_JOB_FINISHED;
  }
  if (!m_jobPlaylist) {
    FinishJob();
    *touch = true;
    return MXP_E_JOB_FINISHED;
  }
  // A chosen playlist that takes long to collect starts with the tracks found so far. This happens
  // once per job, as m_published is no longer negative afterwards, and not before at least one
  // track is found.
  if (m_jobChosen && m_phase == kPhaseCollect && m_published < 0 && !m_found.empty() &&
      plat::TicksSince(plat::Clock::Get().TickCount(), m_jobStart) >= kBlockingMs) {
    PublishFirstPart();
    *touch = false;
    return S_OK;
  }
  switch (m_phase) {
    case kPhaseCollect:
      return m_jobPlaylist->GetKind() == PlaylistDataItem::kKindPlaylist ? CollectPlaylist(touch)
                                                                         : CollectFolder(touch);
    case kPhaseCheck:
      return Check(touch);
    case kPhasePublish:
      return Publish(touch);
    default:
      FinishJob();
      *touch = true;
      return MXP_E_JOB_FINISHED;
  }
}

HRESULT MusicState::CollectFolder(bool* touch) {
  plat::Clock& clock = plat::Clock::Get();
  const uint32_t start = clock.TickCount();
  const std::wstring folder = FolderOf(m_jobPlaylist);
  *touch = false;
  // The search stays open between steps and m_found grows with each. Opening it marks the first
  // step, when leftovers are cleared.
  if (!m_find.IsOpen()) {
    m_found.clear();
    if (!m_find.Open(folder)) {
      // A folder that cannot be listed counts as empty.
      m_phase = kPhaseCheck;
      return S_OK;
    }
  }
  FileFindEntry entry;
  for (;;) {
    if (!m_find.Next(&entry)) {
      m_find.Close();
      // After a first part was published the order must stay as found, because m_tracks and
      // m_order already refer to those places.
      if (m_sortFound) std::sort(m_found.begin(), m_found.end());
      m_phase = kPhaseCheck;
      return S_OK;
    }
    if (!entry.IsDirectory() && !entry.IsHidden() && ContentUtils::IsAudioPath(entry.name)) {
      m_found.push_back(folder + entry.name);
    }
    // Tested after an entry is handled, so every step gets at least one further however short the
    // slice.
    if (plat::TicksSince(clock.TickCount(), start) >= kSliceMs) return S_OK;
  }
}

HRESULT MusicState::CollectPlaylist(bool* touch) {
  *touch = false;
  // The first step parses the whole playlist, and each step then handles one entry. The tracks
  // keep the playlist's own order and repeated entries stay.
  if (!m_entriesRead) {
    m_found.clear();
    m_entries.clear();
    VelaPlaylistParser::ParsePlaylist(m_jobPlaylist.Get(), m_entries, 0);
    m_entriesRead = true;
    m_nextEntry = 0;
  }
  if (m_nextEntry < m_entries.size()) {
    std::wstring entry = m_entries[m_nextEntry++];
    if (!FileExistsW(entry)) ContentUtils::LocateTrackFile(entry, m_jobPlaylist->GetPath());
    // Tested again after the attempt to locate the file. An entry that is still missing, is a
    // folder or is not audio is left out.
    if (IsExistingFile(entry) && ContentUtils::IsAudioPath(entry)) m_found.push_back(entry);
    return S_OK;
  }
  m_entries.clear();
  m_entriesRead = false;
  m_nextEntry = 0;
  m_phase = kPhaseCheck;
  return S_OK;
}

HRESULT MusicState::Check(bool* touch) {
  if (!m_found.empty()) {
    m_phase = kPhasePublish;
    *touch = false;
    return S_OK;
  }
  if (m_jobChosen) {
    // Nothing to play: the choice is refused and the state stays as it was.
    Announce(kContentEventPlaylistRefused);
    RefPtr<PlaylistDataItem> current;
    {
      plat::Lock state(m_stateLock);
      // m_busy still set means that the restored list was never published. Without a new build the
      // player would stay on its one track and could not step.
      if (m_busy) current = m_playlist;
    }
    if (current) {
      // The choice had cancelled the build of a restored list: it goes on.
      m_jobPlaylist = current;
      m_jobChosen = false;
      m_phase = kPhaseCollect;
      m_sortFound = true;
      m_published = -1;
      *touch = false;
      return S_OK;
    }
    return Done(touch);
  }
  {
    plat::Lock state(m_stateLock);
    // A rebuild that found nothing empties the list, but m_playlist stays set.
    ClearTracksLocked();
  }
  return Done(touch);
}

void MusicState::ClearTracksLocked() {
  m_tracks.clear();
  m_order.clear();
  m_position = -1;
  m_currentIndex = -1;
  m_currentTrack.Release();
  // Also lets Step move again, which PublishFirstPart needs when it calls NextTrack straight after
  // this.
  m_busy = false;
}

void MusicState::PublishFirstPart() {
  // Appended to as found from now on: indices into it are published.
  m_sortFound = false;
  const size_t count = m_found.size();
  m_jobPlaylist->SetTrackCount(ClampCount(count), false);
  {
    plat::Lock state(m_stateLock);
    // The chosen playlist replaces the current one.
    m_playlist = m_jobPlaylist;
    ClearTracksLocked();
    for (size_t i = 0; i < count; ++i) {
      m_tracks.push_back(RefPtr<AudioDataItem>(new AudioDataItem(m_found[i])));
      m_order.push_back(ClampCount(i));
    }
    // The last place in m_found already handed over: 40 tracks give 39, and Publish goes on from
    // 40.
    m_published = ClampCount(count) - 1;
    if (m_shuffle) ShuffleLocked(0);
  }
  // The first entry of the order becomes current.
  NextTrack();
  // Kept at once, so a pulled cable does not lose the choice.
  Save();
  Announce(kContentEventPlaylistSet);
}

HRESULT MusicState::Publish(bool* touch) {
  const RefPtr<PlaylistDataItem> playlist = m_jobPlaylist;
  // True when the chosen list was complete before a first part was due. The switch of playlist,
  // the save and the event are then still to be done here.
  const bool firstOfChoice = m_jobChosen && m_published < 0;
  playlist->SetTrackCount(ClampCount(m_found.size()), true);
  RefPtr<AudioDataItem> chosen;
  {
    plat::Lock state(m_stateLock);
    if (firstOfChoice) {
      // The chosen playlist replaces the current one.
      m_playlist = m_jobPlaylist;
      ClearTracksLocked();
    }
    if (m_published < 0) {
      m_tracks.clear();
      m_order.clear();
    }
    const size_t first = m_published < 0 ? 0 : static_cast<size_t>(m_published) + 1;
    // With 40 tracks published and 100 found, 40 to 99 are added and only those places are
    // shuffled, so the order already in play does not change. For a rebuild both lists were
    // emptied, and the whole order is shuffled.
    const size_t shuffleFrom = m_order.size();
    for (size_t i = first; i < m_found.size(); ++i) {
      m_order.push_back(ClampCount(m_tracks.size()));
      m_tracks.push_back(RefPtr<AudioDataItem>(new AudioDataItem(m_found[i])));
    }
    // A restored playlist's list is shuffled as it was before the restart.
    const bool restoring = !m_jobChosen && m_restoreSeedPending;
    // Cleared in every case, so that the saved seed serves one build at most and later rebuilds
    // get a new order.
    m_restoreSeedPending = false;
    if (m_shuffle) ShuffleLocked(shuffleFrom, restoring ? &m_restoreSeed : nullptr);

    // The current track keeps playing: its place is found by its path.
    bool kept = false;
    if (m_currentTrack) {
      const std::wstring current = m_currentTrack->GetPath();
      for (size_t i = 0; i < m_tracks.size() && !kept; ++i) {
        if (m_tracks[i]->GetPath() != current) continue;
        // The existing object goes into the list, so the current track and its list entry remain
        // one item. Its index is taken anew, since files added or removed may have shifted it.
        m_tracks[i] = m_currentTrack;
        m_currentIndex = ClampCount(i);
        const auto place = std::find(m_order.begin(), m_order.end(), m_currentIndex);
        m_position = place != m_order.end() ? static_cast<int32_t>(place - m_order.begin()) : 0;
        kept = true;
      }
    }
    if (!kept) {
      m_position = 0;
      // The track is gone or the playlist is new, so the first entry of the order becomes current.
      SelectPositionLocked();
      chosen = m_currentTrack;
    }
    // Must come before StoreCurrentTrack, which writes nothing while m_busy is set.
    m_busy = false;
  }
  AudioDataItem::EnsureMetaData(chosen);
  StoreCurrentTrack(false);
  if (firstOfChoice) {
    Save();
    Announce(kContentEventPlaylistSet);
  }
  return Done(touch);
}

bool MusicState::Announce(int32_t event) {
  m_announceEvent = event;
  // A reference of its own, because Check may put another playlist into m_jobPlaylist before the
  // event is delivered.
  m_announceItem = m_jobPlaylist;
  return RetryAnnounce();
}

bool MusicState::RetryAnnounce() {
  // Fired without any lock of this object held: a listener may call in.
  if (m_announcer != nullptr && !m_announcer->TryFireEvent(m_announceEvent, m_announceItem.Get())) return false;
  m_announceEvent = -1;
  m_announceItem.Release();
  return true;
}

// Ends the job unless an event is still undelivered. In that case the job stays alive in
// kPhaseAnnounce, and executeJob tries the event again at each step.
HRESULT MusicState::Done(bool* touch) {
  if (m_announceEvent >= 0) {
    m_phase = kPhaseAnnounce;
    *touch = false;
    return S_OK;
  }
  FinishJob();
  *touch = true;
  return MXP_E_JOB_FINISHED;
}

void MusicState::FinishJob() {
  m_phase = kPhaseCollect;
  m_jobChosen = false;
  m_jobPlaylist.Release();
  m_find.Close();
  // Last: once the flag is clear another job may be set up.
  plat::Lock job(m_jobLock);
  m_jobQueued = false;
}

// Puts the step fields back to their starting values and drops an undelivered event. They are not
// guarded by a lock, so no step may be running. m_jobPlaylist and m_jobQueued are left to the
// caller.
void MusicState::releaseJob() {
  m_find.Close();
  m_jobChosen = false;
  m_announceEvent = -1;
  m_announceItem.Release();
  m_phase = kPhaseCollect;
  m_sortFound = true;
  m_published = -1;
  m_entries.clear();
  m_entriesRead = false;
  m_nextEntry = 0;
  m_found.clear();
}
