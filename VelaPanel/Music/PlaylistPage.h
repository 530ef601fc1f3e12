// The page "player-playlist": what the player plays. Level 0 lists the
// cached playlists under the "Play from folder" header; level 1 lists the
// sub-folders of one folder reached from there, under the folder header
// (up, and play the folder). Opening a folder slides the new list in while
// the old one slides out. Choosing a playlist, or the folder header's play
// button, gives it to the music state, whose track list is built in the
// background under the waiting indicator; once the music state has taken
// it, "player" is selected with "new-playlist" (a playlist it refuses
// leaves the page as it is). Where the user stands lives in a
// PlaylistDataBrowser.
//
// Threads: built on the page loader's thread; everything else on the render
// thread. Content events (a scan finished, the playlists ready, the
// content changed) arrive on the background worker or the event window's
// thread while the page is shown: they are only queued there and handled
// by the page's per-frame hook under the page lock, so that the page never
// waits for a job that waits for it and the scene changes on the render
// thread only.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "Platform/Core/Sync.h"
#include "Source/Runtime/RefPtr.h"
#include "VelaPanel/Layout/ScreenSet.h"
#include "VelaPanel/Music/IContentEventListener.h"
#include "VelaPanel/Music/ITracksChangeListener.h"
#include "VelaPanel/Music/PlaylistDataBrowser.h"
#include "VelaPanel/Music/PlaylistItemListener.h"
#include "VelaPanel/Shell/Page.h"

class MxpUIEffect;
class PagedList;
class PagedListControl;
class PlayFromFolderItem;
class PlaylistFolderControlItem;
class VelaContentMgr;

class PlaylistPage : public Page,
                     public PlaylistItemListener,
                     public IContentEventListener,
                     public ITracksChangeListener {
 public:
  static constexpr const wchar_t* kPageId = L"player-playlist";
  static constexpr const wchar_t* kPlayerPageId = L"player";
  static constexpr const wchar_t* kNewPlaylistParameter = L"new-playlist";
  static constexpr int32_t kSlideMs = 400;
  static constexpr uint32_t kNoPlaylistsId = 60033;
  static constexpr uint32_t kPressPlayId = 60044;
  static constexpr int kListForward = 0;
  static constexpr int kListBackward = 1;

  // Pixels.
  struct Layout {
    int32_t portraitListY, landscapeListY, landscapeListHeight;
    int32_t portraitControlX, portraitControlY, landscapeControlX, landscapeControlY;
  };
  static const Layout& WvgaLayout();
  static const Layout& QvgaLayout();

  explicit PlaylistPage(MxpUIEngine* engine);

  // The content manager the page browses with (not owned); null, the
  // default, takes the application's.
  void SetContentManager(VelaContentMgr* manager) { m_contentManager = manager; }

  // IUIPage: enter (the playlists, from the start) and leave.
  void Activate(PageParameters& parameters) override;
  void Deactivate() override;
  // Handles the content events queued since the last frame.
  void Update() override;
  int GetTransitionType(std::wstring fromId, std::wstring toId) override { return GetTransition(fromId, toId); }
  virtual int GetTransition(const std::wstring& fromId, const std::wstring& toId);
  void OnOrientationChanged(bool landscape) override;
  void Release() override;

  void OnItemClicked(RefPtr<PlaylistDataItem> item) override;
  // Queued for Update: 0 at level 1 (with a copy of the folders), 1 at
  // level 0, 4 at level 1; 5 and 6 for the playlist chosen last.
  void OnContentEvent(int32_t event, void* data) override;
  void OnTracksChanged(int32_t count) override;

  void SwitchCurrentPlaylistList();
  void RebuildList();
  void ShowInfoText(const std::wstring& text);
  void SlideLists(int direction);
  // The slide's steps of the first and the second list.
  void OnFirstListPosition(int event, MxpUIEffect* effect);
  void OnSecondListPosition(int event, MxpUIEffect* effect);

  // Inspection.
  RefPtr<PlaylistDataBrowser> GetBrowser() const { return m_browser; }
  PagedList* GetCurrentList() const;
  PagedList* GetOtherList() const;
  int GetCurrentListIndex() const { return m_currentList; }
  PagedListControl* GetListControl() const { return m_listControl; }
  PlayFromFolderItem* GetPlayFromFolderItem() const { return m_playFromFolder; }
  PlaylistFolderControlItem* GetFolderControlItem() const { return m_folderControl; }
  bool IsFolderLevelShown() const { return m_folderLevelShown; }
  bool IsInfoTextShown() const { return m_infoTextShown; }
  bool IsSliding() const { return m_slideEffects[0] != nullptr || m_slideEffects[1] != nullptr; }
  // The playlist chosen and not yet taken or refused by the music state.
  RefPtr<PlaylistDataItem> GetChoice() const { return m_choice; }

 protected:
  ~PlaylistPage() override = default;

 private:
  struct PendingEvent {
    int32_t event;
    uint32_t generation;
    PlaylistDataBrowser::ItemList list;
    RefPtr<PlaylistDataItem> playlist;  // events 5 and 6
  };

  bool Build();
  VelaContentMgr* ContentManager() const;
  void HandleEvent(const PendingEvent& pending);
  void OnContentChanged();
  // Cancels the jobs and starts a new generation of browsing: scan results
  // queued before belong to the folder left behind.
  void CancelJobs();
  void BrowseFolder(PlaylistDataBrowser::ItemList& out, RefPtr<PlaylistDataItem> folder);
  void ResetToPlaylists();
  void OpenItem(RefPtr<PlaylistDataItem> item);
  void SelectPlayer(bool newPlaylist);
  // The wait for the music state's answer to a choice begins or ends (the
  // waiting indicator shows meanwhile).
  void BeginChoice(const RefPtr<PlaylistDataItem>& item);
  void EndChoice();
  void StopSlide();
  // Hides the other list and lets its rows go.
  void ClearOtherList();
  void OnListPosition(int index, int event, MxpUIEffect* effect);
  void LayOut(bool landscape);
  void StopListening();
  MxpFixed ListWidth(bool landscape) const;
  MxpFixed ListHeight(bool landscape) const;
  bool IsLandscapeScreen() const;

  plat::CriticalSection m_lock;
  PlayFromFolderItem* m_playFromFolder = nullptr;
  PlaylistFolderControlItem* m_folderControl = nullptr;
  PagedList* m_lists[2] = {nullptr, nullptr};
  PagedListControl* m_listControl = nullptr;
  RefPtr<PlaylistDataBrowser> m_browser;
  int m_currentList = 0;
  int m_otherList = 1;
  bool m_folderLevelShown = false;
  bool m_infoTextShown = false;

  VelaContentMgr* m_contentManager = nullptr;
  bool m_listening = false;
  MxpUIEffect* m_slideEffects[2] = {nullptr, nullptr};
  int32_t m_notedTrackCount = 0;
  // Render thread only.
  RefPtr<PlaylistDataItem> m_choice;
  ScreenSet m_screenSet;
  const Layout* m_layout;

  // Content events waiting for the render thread.
  plat::CriticalSection m_pendingLock;
  std::vector<PendingEvent> m_pending;
  std::atomic<uint32_t> m_generation{0};
};
