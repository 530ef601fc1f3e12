#include "VelaPanel/Music/VelaContentMgr.h"

#include <algorithm>
#include <climits>
#include <filesystem>
#include <system_error>
#include <thread>
#include <utility>

#include "Platform/Core/CharClass.h"
#include "Platform/Core/Clock.h"
#include "Platform/Core/Paths.h"
#include "Platform/Storage/ChangeNotifier.h"
#include "Source/Jobs/BackgroundMgrRegistry.h"
#include "Source/Runtime/MxpEventWindow.h"
#include "Source/Runtime/MxpKeepAlive.h"
#include "Source/Runtime/MxpLog.h"
#include "VelaPanel/Music/ContentUtils.h"
#include "VelaPanel/Music/FolderListingCache.h"
#include "VelaPanel/Music/MusicSettings.h"
#include "VelaPanel/Music/MusicState.h"
#include "VelaPanel/Music/PlaylistCache.h"
#include "VelaPanel/Music/PlaylistItemRegistry.h"

namespace {

constexpr const wchar_t* kPlaylistCacheFile = L"pls_cache";

// A copy without leading and trailing spaces.
std::wstring TrimSpaces(const std::wstring& text) {
  const size_t first = text.find_first_not_of(L' ');
  if (first == std::wstring::npos) return std::wstring();
  const size_t last = text.find_last_not_of(L' ');
  return text.substr(first, last - first + 1);
}

bool IsFolder(const std::wstring& path) {
  FileFindEntry entry;
  return FileFind::GetAttributes(path, &entry) && entry.IsDirectory();
}

std::wstring WithoutTrailingBackslash(std::wstring path) {
  while (path.size() > 1 && path.back() == L'\\') path.pop_back();
  return path;
}

// A folder as the file system resolves it (letter case, links): two
// spellings of one folder give one path. The part that is not there (a card
// that is out) stays as spelled.
std::string ResolvedFolder(const std::wstring& folder) {
  std::error_code error;
  const std::filesystem::path native(plat::ToNativePath(folder));
  std::filesystem::path resolved = std::filesystem::weakly_canonical(native, error);
  if (error) resolved = native.lexically_normal();
  std::string text = resolved.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

// Whether `path` is `folder` or lies below it: as spelled (letters without
// case), or as the file system resolves them.
bool IsWithin(const std::wstring& path, const std::wstring& folder, const std::string& resolvedPath,
              const std::string& resolvedFolder) {
  if (path.size() >= folder.size() && plat::EqualsNoCase(path.substr(0, folder.size()), folder) &&
      (path.size() == folder.size() || folder.back() == L'\\' || path[folder.size()] == L'\\')) {
    return true;
  }
  if (resolvedPath.compare(0, resolvedFolder.size(), resolvedFolder) != 0) return false;
  return resolvedPath.size() == resolvedFolder.size() || resolvedFolder.back() == '/' ||
         resolvedPath[resolvedFolder.size()] == '/';
}

// The folder a folder item lists: "\" (the browse root) is the device's
// root; the path ends in a backslash.
std::wstring ListedFolder(const std::wstring& path) {
  if (path == L"\\") return ContentUtils::GetDeviceRoot() + L"\\";
  if (!path.empty() && path.back() != L'\\') return path + L"\\";
  return path;
}

uint32_t Now() { return plat::Clock::Get().TickCount(); }

}  // namespace

// ---- names ----

std::wstring VelaContentMgr::FolderName(const std::wstring& path) {
  // Named as on the device: the device root in front is not part of it.
  std::wstring devicePath = path;
  const std::wstring root = ContentUtils::GetDeviceRoot();
  if (!root.empty() && devicePath.size() >= root.size() && devicePath.compare(0, root.size(), root) == 0) {
    devicePath = devicePath.substr(root.size());
  }
  const size_t last = devicePath.rfind(L'\\');
  if (last == std::wstring::npos || last == 0) return L"\\";
  const size_t before = devicePath.rfind(L'\\', last - 1);
  const size_t start = before == std::wstring::npos ? 0 : before + 1;
  const std::wstring name = devicePath.substr(start, last - start);
  return name.empty() ? std::wstring(L"\\") : name;
}

// ---- ScanFolderJob ----

VelaContentMgr::ScanFolderJob::ScanFolderJob(IContentEventDispatcher* dispatcher, const std::wstring& folder)
    : IContentEventProvider(dispatcher), m_folder(ListedFolder(folder)) {}

VelaContentMgr::ScanFolderJob::~ScanFolderJob() { releaseJob(); }

void VelaContentMgr::ScanFolderJob::releaseJob() {
  delete m_countJob;
  m_countJob = nullptr;
  m_find.Close();
}

HRESULT VelaContentMgr::ScanFolderJob::executeJob(bool* touch, BackgroundMgr::JobHelper* helper) {
  const uint32_t start = Now();
  for (;;) {
    if (m_countJob != nullptr) {
      const HRESULT hr = m_countJob->executeJob(touch, helper);
      if (hr == MXP_E_JOB_FINISHED) {
        delete m_countJob;
        m_countJob = nullptr;
      }
      return hr;
    }
    if (m_eventPending) {
      IContentEventDispatcher* dispatcher = GetEventDispatcher();
      // A dispatcher busy on another thread may be calling a listener that
      // waits for this job: try again at the next turn instead of waiting.
      if (dispatcher != nullptr && !dispatcher->TryFireEvent(kContentEventScanFinished, &m_result)) {
        std::this_thread::yield();
        *touch = false;
        return S_OK;
      }
      m_eventPending = false;
      m_countJob = new TrackCountJob(m_result);
      continue;
    }
    if (m_listed) {
      *touch = true;
      return MXP_E_JOB_FINISHED;
    }
    FileFindEntry entry;
    if (!m_find.IsOpen()) {
      // An empty folder, as one that cannot be listed, ends the scan
      // without an event; one with files but no sub-folders announces an
      // empty list.
      if (!m_find.Open(m_folder, false, &FolderListingCache::Shared()) || !m_find.Next(&entry)) {
        m_find.Close();
        m_listed = true;
        *touch = true;
        return MXP_E_JOB_FINISHED;
      }
    } else if (!m_find.Next(&entry)) {
      m_find.Close();
      m_listed = true;
      std::sort(m_result.begin(), m_result.end(), PlaylistDataItem::CompareByName);
      m_eventPending = true;
      continue;
    }
    if (entry.IsDirectory()) {
      const std::wstring path = m_folder + entry.name + L"\\";
      m_result.push_back(PlaylistItemRegistry::GetItem(FolderName(path), path, PlaylistDataItem::kKindFolder));
    }
    if (plat::TicksSince(Now(), start) >= kSliceMs) {
      *touch = false;
      return S_OK;
    }
  }
}

// ---- TrackCountJob ----

VelaContentMgr::TrackCountJob::TrackCountJob(const ItemList& items) : m_lastReport(Now()), m_items(items) {}

VelaContentMgr::TrackCountJob::~TrackCountJob() { releaseJob(); }

void VelaContentMgr::TrackCountJob::releaseJob() {
  // A folder counted half-way is left not counted (no event).
  if (m_find.IsOpen() && m_next < m_items.size() && m_items[m_next]) m_items[m_next]->ResetTrackCount();
  m_find.Close();
  m_items.clear();
  m_next = 0;
  m_count = 0;
}

HRESULT VelaContentMgr::TrackCountJob::executeJob(bool* touch, BackgroundMgr::JobHelper* helper) {
  const uint32_t start = Now();
  for (;;) {
    while (m_next < m_items.size() && !m_items[m_next]) ++m_next;
    if (m_next >= m_items.size()) {
      m_items.clear();
      m_next = 0;
      *touch = true;
      return MXP_E_JOB_FINISHED;
    }
    PlaylistDataItem* item = m_items[m_next].Get();
    FileFindEntry entry;
    bool more;
    if (!m_find.IsOpen()) {
      more = m_find.Open(ListedFolder(item->GetPath()), false, &FolderListingCache::Shared()) && m_find.Next(&entry);
      if (!more) {
        // A folder that cannot be listed (or is empty) has no tracks.
        m_find.Close();
        item->SetTrackCount(m_count, true);
        m_count = 0;
        ++m_next;
        *touch = false;
        return S_OK;
      }
    } else {
      more = m_find.Next(&entry);
    }
    if (more) {
      const uint32_t now = Now();
      if (!entry.IsDirectory() && !entry.IsHidden() && ContentUtils::IsAudioPath(entry.name)) {
        if (m_count < INT32_MAX) ++m_count;
        if (plat::TicksSince(now, m_lastReport) > kInterimReportMs) {
          if (!item->IsTrackCountFinal()) item->SetTrackCount(m_count, false);
          m_lastReport = now;
        }
      }
      if (plat::TicksSince(now, start) >= kSliceMs) {
        *touch = false;
        return S_OK;
      }
      continue;
    }
    m_find.Close();
    item->SetTrackCount(m_count, true);
    m_count = 0;
    ++m_next;
    *touch = false;
    return S_OK;
  }
}

// ---- VelaContentMgr ----

VelaContentMgr::VelaContentMgr(IBackgroundMgr* manager)
    : IContentEventProvider(nullptr), m_manager(BackgroundMgrRegistry::GetMgrOr(manager)) {
  m_playlistCache = new PlaylistCache(kPlaylistCacheFile, m_manager.Get());
  m_playlistCache->SetEventDispatcher(this);
  // The outcome of a chosen playlist is announced to this manager's
  // listeners (the playlist page).
  m_musicState = new MusicState(m_manager.Get(), this);
  AddListener(m_musicState);
  SetEventDispatcher(this);
}

VelaContentMgr::~VelaContentMgr() {
  Unsubscribe();
  // Jobs come off their manager before they go (each waits for a running
  // slice).
  CancelJobs();
  if (m_musicState != nullptr) RemoveListener(m_musicState);
  delete m_musicState;
  m_musicState = nullptr;
  delete m_playlistCache;
  m_playlistCache = nullptr;
  PlaylistItemRegistry::Clear();
  plat::Lock lock(m_callLogLock);
  m_callLog.Close();
}

void VelaContentMgr::Init() {
  std::vector<std::wstring> search;
  const std::wstring myMusic = ContentUtils::GetMyMusicFolder();
  if (!myMusic.empty()) search.push_back(myMusic);
  search.push_back(ContentUtils::GetMusicSubfolder());
  search.push_back(ContentUtils::GetPlaylistsSubfolder());
  const std::wstring card = ContentUtils::GetStorageCardFolder();
  if (!card.empty()) search.push_back(card);

  std::vector<std::wstring> browse;
  if (!card.empty()) browse.push_back(card + L"\\");
  for (const std::wstring& setting : MusicSettings::GetPlayFromFolderRoots()) {
    std::wstring folder = TrimSpaces(setting);
    if (folder.empty()) continue;
    std::replace(folder.begin(), folder.end(), L'/', L'\\');
    if (folder.back() != L'\\') folder.push_back(L'\\');
    if (folder.front() != L'\\') folder.insert(folder.begin(), L'\\');
    // Settings name device folders: they lie under the device root.
    folder = ContentUtils::OnDevice(folder);
    if (!IsFolder(folder)) continue;
    const bool listed = std::any_of(browse.begin(), browse.end(),
                                    [&folder](const std::wstring& other) { return plat::EqualsNoCase(other, folder); });
    if (!listed) browse.push_back(folder);
  }
  {
    plat::Lock lock(m_foldersLock);
    m_searchFolders = search;
    m_browseFolders = browse;
  }

  Subscribe();

  if (m_playlistCache != nullptr) {
    m_playlistCache->SetFolders(search);
    m_playlistCache->StartUpdate();
  }
}

void VelaContentMgr::Subscribe() {
  MxpEventWindow* events = MxpEventWindow::GetInstance();
  if (events == nullptr) return;
  const plat::WindowHandle window = events->GetWindow();
  plat::ChangeNotifier& notifier = plat::ChangeNotifier::Get();
  plat::ChangeNotifyRequest cards;
  cards.eventMask = plat::kFileChangeCardEvents;
  cards.recursive = true;
  const plat::ChangeNotifier::RegistrationId id = notifier.Register(window, cards);
  if (id == 0) {
    MXP_LOG_ERROR("Could not subscribe to storage card events\n");
    return;
  }
  m_registrations.push_back(id);
  if (events->SetMessageCallback(plat::WM_FILECHANGEINFO, this, 0) < 0) {
    MXP_LOG_ERROR("Failed to register with window events for WM_FILECHANGEINFO!\n");
    return;
  }
  m_subscribed = true;

  // Files changing in the folders the library shows: each folder tree is
  // watched once (a folder inside another watched one is left to it, and
  // two spellings of one folder are one).
  std::vector<std::wstring> folders;
  for (const std::wstring& folder : GetSearchFolders()) folders.push_back(WithoutTrailingBackslash(folder));
  for (const std::wstring& folder : GetBrowseFolders()) folders.push_back(WithoutTrailingBackslash(folder));
  std::vector<std::string> resolved;
  for (const std::wstring& folder : folders) resolved.push_back(ResolvedFolder(folder));
  for (size_t i = 0; i < folders.size(); ++i) {
    bool covered = false;
    for (size_t j = 0; j < folders.size() && !covered; ++j) {
      if (i == j) continue;
      const bool inside = IsWithin(folders[i], folders[j], resolved[i], resolved[j]);
      const bool same = inside && IsWithin(folders[j], folders[i], resolved[j], resolved[i]);
      // Of two equal entries the first is kept.
      covered = same ? j < i : inside;
    }
    if (covered) continue;
    plat::ChangeNotifyRequest files;
    files.eventMask = plat::kFileChangeFolderEvents;
    files.folder = folders[i];
    files.recursive = true;
    const plat::ChangeNotifier::RegistrationId watch = notifier.Register(window, files);
    if (watch == 0) {
      MXP_LOG_WARNING("Could not watch %ls for file changes\n", folders[i].c_str());
    } else {
      m_registrations.push_back(watch);
    }
  }
}

void VelaContentMgr::Unsubscribe() {
  // The registrations go first, so nothing more is posted; then the
  // listener, which waits for a call that runs.
  for (const uint64_t id : m_registrations) plat::ChangeNotifier::Get().Unregister(id);
  m_registrations.clear();
  if (m_subscribed) {
    MxpEventWindow* events = MxpEventWindow::GetInstance();
    if (events != nullptr) events->RemoveMessageCallback(plat::WM_FILECHANGEINFO, this);
    m_subscribed = false;
  }
}

std::vector<std::wstring> VelaContentMgr::GetBrowseFolders() {
  plat::Lock lock(m_foldersLock);
  return m_browseFolders;
}

std::vector<std::wstring> VelaContentMgr::GetSearchFolders() {
  plat::Lock lock(m_foldersLock);
  return m_searchFolders;
}

bool VelaContentMgr::CancelJobs() {
  plat::Lock lock(m_jobsLock);
  bool allEnded = true;
  // A job whose slice a shutdown left running is that slice's to the end of
  // the process: it is kept, never deleted under it.
  const auto cancel = [this, &allEnded](auto*& job) {
    if (job == nullptr) return;
    if (!m_manager || m_manager->RemoveJob(job)) {
      delete job;
    } else {
      MxpKeepAlive::Keep(job);
      allEnded = false;
    }
    job = nullptr;
  };
  cancel(m_scanJob);
  cancel(m_countJob);
  return allEnded;
}

void VelaContentMgr::GetPlaylists(ItemList& out) {
  CancelJobs();
  out.clear();
  if (m_playlistCache != nullptr) m_playlistCache->GetList(out);
}

void VelaContentMgr::BrowseFolder(ItemList& out, RefPtr<PlaylistDataItem> folder) {
  plat::Lock lock(m_jobsLock);
  CancelJobs();
  out.clear();
  if (folder && folder->GetKind() == PlaylistDataItem::kKindBrowseRoot) {
    std::vector<std::wstring> folders = GetBrowseFolders();
    std::sort(folders.begin(), folders.end());
    for (const std::wstring& path : folders) {
      out.push_back(PlaylistItemRegistry::GetItem(FolderName(path), path, PlaylistDataItem::kKindFolder));
    }
  } else if (folder) {
    m_scanJob = new ScanFolderJob(this, folder->GetPath());
    if (!m_manager || m_manager->AddJob(m_scanJob, kJobParameter, 0) == 0) {
      MXP_LOG_ERROR("Could not queue the scan of %ls\n", folder->GetPath().c_str());
      delete m_scanJob;
      m_scanJob = nullptr;
    }
  }
  ItemList counted = out;
  if (folder) counted.push_back(folder);
  m_countJob = new TrackCountJob(counted);
  if (!m_manager || m_manager->AddJob(m_countJob, kJobParameter, 0) == 0) {
    MXP_LOG_ERROR("Could not queue the track count\n");
    delete m_countJob;
    m_countJob = nullptr;
  }
}

void VelaContentMgr::OnWindowEvent(uint32_t message, uint32_t parameter) {
  // Listings kept for browsing are not trusted past a reported change.
  FolderListingCache::Shared().Clear();
  if (m_playlistCache != nullptr) m_playlistCache->StartUpdate();
  FireEvent(kContentEventContentChanged, nullptr);
}

bool VelaContentMgr::OpenCallLog() {
  plat::Lock lock(m_callLogLock);
  return m_callLog.Open();
}

uint32_t VelaContentMgr::GetCallLogCount() {
  plat::Lock lock(m_callLogLock);
  return m_callLog.GetCount();
}

// The seek and the read of one record stay together.
RefPtr<CallLogDataItem> VelaContentMgr::GetCallLogItem(uint32_t index) {
  plat::Lock lock(m_callLogLock);
  return m_callLog.GetDataItem(index);
}
