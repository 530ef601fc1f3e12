#include "VelaPanel/Music/PlaylistCache.h"

#include <algorithm>
#include <set>
#include <utility>

#include "Source/Jobs/BackgroundMgrRegistry.h"
#include "Source/Media/MxpParserUtils.h"
#include "Source/Runtime/MxpLog.h"
#include "VelaPanel/Music/ContentUtils.h"
#include "VelaPanel/Music/IContentEventDispatcher.h"
#include "VelaPanel/Music/PlaylistItemRegistry.h"

PlaylistCache::PlaylistCache(const std::wstring& fileName, IBackgroundMgr* manager)
    : Serializer<PlaylistDataItem>(fileName),
      IContentEventProvider(nullptr),
      m_manager(BackgroundMgrRegistry::GetMgrOr(manager)) {}

PlaylistCache::~PlaylistCache() {
  // A queued or running step would use this object after it is gone.
  plat::Lock start(m_startLock);
  if (m_manager) m_manager->RemoveJob(this);
}

void PlaylistCache::SetFolders(std::vector<std::wstring> folders) {
  plat::Lock list(m_listLock);
  m_list.clear();
  plat::Lock state(m_stateLock);
  m_folders = std::move(folders);
  m_running = false;
  m_step = kStepLoad;
}

void PlaylistCache::StartUpdate() {
  plat::Lock start(m_startLock);
  // A queued run is taken off (waiting for its running step) outside the
  // state lock, which that step may need. It is asked also when the run
  // looks finished: its last step may still be returning.
  if (m_manager) m_manager->RemoveJob(this);
  bool hasItems;
  {
    plat::Lock list(m_listLock);
    hasItems = !m_list.empty();
  }
  {
    plat::Lock state(m_stateLock);
    m_step = hasItems ? kStepSearch : kStepLoad;
    m_running = true;
  }
  if (!m_manager || m_manager->AddJob(this, kJobParameter, 0) == 0) {
    MXP_LOG_ERROR("Could not queue the playlist search\n");
    plat::Lock state(m_stateLock);
    m_running = false;
    m_step = kStepLoad;
  }
}

void PlaylistCache::GetList(std::vector<RefPtr<PlaylistDataItem>>& out) {
  plat::Lock list(m_listLock);
  out.insert(out.end(), m_list.begin(), m_list.end());
}

bool PlaylistCache::Save() {
  plat::Lock list(m_listLock);
  return SaveObjects(kVersion, m_list);
}

void PlaylistCache::LoadCache() {
  plat::Lock list(m_listLock);
  m_list.clear();
  const uint32_t version = GetVersion();
  if (version != kVersion) {
    if (version != 0) {
      MXP_LOG_WARNING("Playlist cache %ls has version 0x%x; it is not used\n", GetMainPath().c_str(), version);
    }
    return;
  }
  for (RefPtr<PlaylistDataItem>& item : LoadObjects()) {
    // Only playlist files belong in this list (a damaged file may say
    // otherwise).
    if (item && item->GetKind() == PlaylistDataItem::kKindPlaylist) m_list.push_back(item);
  }
}

bool PlaylistCache::IsRunning() {
  plat::Lock state(m_stateLock);
  return m_running;
}

int32_t PlaylistCache::GetStep() {
  plat::Lock state(m_stateLock);
  return m_step;
}

HRESULT PlaylistCache::executeJob(bool* touch, BackgroundMgr::JobHelper* helper) {
  IContentEventDispatcher* const dispatcher = GetEventDispatcher();
  switch (GetStep()) {
    case kStepLoad: {
      LoadCache();
      if (dispatcher != nullptr) dispatcher->FireEvent(kContentEventPlaylistsReady, nullptr);
      plat::Lock state(m_stateLock);
      m_step = kStepSearch;
      *touch = false;
      return S_OK;
    }
    case kStepSearch: {
      std::vector<std::wstring> folders;
      {
        plat::Lock state(m_stateLock);
        folders = m_folders;
      }
      // One search over all folders: a file that two of them reach (My
      // Music is "\MUSIC" on the user's home) is found once.
      std::vector<std::wstring> paths;
      ContentUtils::FindPlaylistFiles(folders, ContentUtils::kSearchDepth, &paths);
      m_found.clear();
      m_counted.clear();
      std::set<const PlaylistDataItem*> found;
      for (const std::wstring& path : paths) {
        wchar_t title[kMxpMaxPath] = {};
        if (FAILED(MxpParserUtils::GetTitleFromFileName(path.c_str(), static_cast<int>(path.size()), title))) {
          continue;
        }
        title[kMxpMaxPath - 1] = L'\0';
        RefPtr<PlaylistDataItem> item = PlaylistItemRegistry::GetItem(title, path, PlaylistDataItem::kKindPlaylist);
        // One file reached by paths that differ only in case (a file system
        // that folds case) is one item.
        if (found.insert(item.Get()).second) m_found.push_back(item);
      }
      // Names that differ only in case ("Clash", "clash") keep one order
      // from run to run: by their paths.
      std::sort(m_found.begin(), m_found.end(),
                [](const RefPtr<PlaylistDataItem>& a, const RefPtr<PlaylistDataItem>& b) {
                  if (PlaylistDataItem::CompareByName(a, b)) return true;
                  if (PlaylistDataItem::CompareByName(b, a)) return false;
                  return a->GetPath() < b->GetPath();
                });
      m_next = 0;
      plat::Lock state(m_stateLock);
      m_step = kStepCount;
      *touch = false;
      return S_OK;
    }
    case kStepCount: {
      if (m_next < m_found.size()) {
        const RefPtr<PlaylistDataItem> item = m_found[m_next++];
        std::vector<std::wstring> tracks;
        ContentUtils::GetTrackFiles(item, tracks, 0);
        // A playlist without playable tracks is left out of the list.
        if (!tracks.empty()) {
          item->SetTrackCount(static_cast<int32_t>(std::min<size_t>(tracks.size(), INT32_MAX)), true);
          m_counted.push_back(item);
        }
        *touch = false;
        return S_OK;
      }
      {
        plat::Lock list(m_listLock);
        m_list = m_counted;
      }
      if (dispatcher != nullptr) dispatcher->FireEvent(kContentEventPlaylistsReady, nullptr);
      m_counted.clear();
      m_found.clear();
      plat::Lock state(m_stateLock);
      m_step = kStepSave;
      *touch = false;
      return S_OK;
    }
    case kStepSave: {
      Save();
      plat::Lock state(m_stateLock);
      m_running = false;
      m_step = kStepLoad;
      *touch = true;
      return MXP_E_JOB_FINISHED;
    }
    default:
      *touch = true;
      return MXP_E_JOB_FINISHED;
  }
}

void PlaylistCache::releaseJob() {
  {
    plat::Lock state(m_stateLock);
    m_running = false;
    m_step = kStepLoad;
  }
  m_found.clear();
  m_counted.clear();
  m_next = 0;
}
