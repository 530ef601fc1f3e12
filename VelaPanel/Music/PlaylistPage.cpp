/*
 * Runs the playlist page as two lists that trade places: one shows the current level, the other
 * holds the rows that are leaving. A click or a content event changes m_browser,
 * SwitchCurrentPlaylistList swaps the roles, RebuildList fills the new current list from the
 * browser and SlideLists moves both. Content events are queued by OnContentEvent and acted on in
 * Update. m_pendingLock guards that queue, m_lock the lists and the slide, and m_generation tells
 * which scan results have gone stale.
 */
#include "VelaPanel/Music/PlaylistPage.h"

#include <algorithm>
#include <new>
#include <utility>

#include "Platform/Core/CharClass.h"
#include "Source/Engine/MxpUIEngine.h"
#include "Source/Runtime/MxpLog.h"
#include "Source/Strings/MxpStringTable.h"
#include "Source/UI/Effects/MxpUIEffectCallback.h"
#include "Source/UI/Effects/MxpUIEffectManager.h"
#include "Source/UI/Effects/MxpUIInterpolationEffect.h"
#include "Source/UI/MxpUILogic.h"
#include "Source/UI/UIPageManager.h"
#include "VelaPanel/App/VelaApplication.h"
#include "VelaPanel/Layout/ScreenLayout.h"
#include "VelaPanel/Lists/PagedList.h"
#include "VelaPanel/Lists/PagedListControl.h"
#include "VelaPanel/Music/ContentUtils.h"
#include "VelaPanel/Music/FileFind.h"
#include "VelaPanel/Music/MusicState.h"
#include "VelaPanel/Music/PlayFromFolderItem.h"
#include "VelaPanel/Music/PlaylistFolderControlItem.h"
#include "VelaPanel/Music/PlaylistItem.h"
#include "VelaPanel/Music/VelaContentMgr.h"
#include "VelaPanel/Settings/InfoListItem.h"
#include "VelaPanel/Shell/ShellComponents.h"
#include "VelaPanel/Shell/ShellLayout.h"
#include "Source/Runtime/MxpFrameScheduler.h"

namespace {
constexpr MxpFixed F(int32_t pixels) { return MxpIntToFixed(pixels); }
constexpr uint32_t kLeftTop = MxpUINode::kAlignLeft | MxpUINode::kAlignTop;
constexpr MxpFixed kPressOffset = MxpIntToFixed(2);

// Gives an empty text when there is no string table.
std::wstring String(uint32_t id) {
  std::wstring text;
  MxpStringTable* strings = MxpStringTable::GetInstance();
  if (strings != nullptr) strings->GetString(text, id);
  return text;
}

// Whether `path` lies in `folder` (letters without case, at a path
// boundary).
bool IsOnFolder(const std::wstring& path, const std::wstring& folder) {
  if (folder.empty() || path.size() < folder.size()) return false;
  if (!plat::EqualsNoCase(path.substr(0, folder.size()), folder)) return false;
  // The character after the prefix decides: with folder \Card, the path \Card\Music has a
  // backslash at index 5 and is inside, while \Cardinal has an i there and is not. A folder that
  // ends in a backslash has its boundary inside the prefix already.
  return path.size() == folder.size() || folder.back() == L'\\' || path[folder.size()] == L'\\';
}

// The rows of a list that stand for playlist items.
std::vector<PlaylistItem*> PlaylistRows(PagedList* list) {
  std::vector<PlaylistItem*> rows;
  if (list == nullptr) return rows;
  const int count = list->GetChildCount();
  for (int i = 0; i < count; ++i) {
    // The cast leaves out the info text row, so a list with nothing but that text counts as having
    // no rows here.
    if (auto* row = dynamic_cast<PlaylistItem*>(list->GetChildAt(i))) rows.push_back(row);
  }
  return rows;
}
}  // namespace

const PlaylistPage::Layout& PlaylistPage::WvgaLayout() {
  static const Layout layout{117, 105, 308, 385, 225, 560, 120};
  return layout;
}

const PlaylistPage::Layout& PlaylistPage::QvgaLayout() {
  static const Layout layout{46, 52, 130, 192, 90, 213, 56};
  return layout;
}

PlaylistPage::PlaylistPage(MxpUIEngine* engine) : Page(engine), m_layout(&WvgaLayout()) {
  PlaceHiddenInTabArea();
  // Without a browser the page stays inert: clicks, events and rebuilds return early while
  // m_browser is empty.
  if (!Build()) return;
  LayOut(IsLandscapeScreen());
  m_browser = new (std::nothrow) PlaylistDataBrowser();
}

bool PlaylistPage::IsLandscapeScreen() const { return m_engine != nullptr && m_engine->IsLandscape(); }

bool PlaylistPage::Build() {
  if (m_screenSet.ApplyScreen()) m_layout = &QvgaLayout();

  m_playFromFolder = new (std::nothrow) PlayFromFolderItem(m_engine, kPressOffset, kPressOffset);
  if (m_playFromFolder == nullptr || !m_playFromFolder->IsInitialized()) {
    MXP_LOG_ERROR("Failed to initialize play from folder item\n");
    // Not yet a child of the page, so it is released here by hand.
    if (m_playFromFolder != nullptr) m_playFromFolder->Release();
    m_playFromFolder = nullptr;
    return false;
  }
  m_playFromFolder->SetAlignment(kLeftTop);
  m_playFromFolder->SetListener(this);
  AddFocusableChild(m_playFromFolder);

  m_folderControl = new (std::nothrow) PlaylistFolderControlItem(m_engine, kPressOffset, kPressOffset);
  if (m_folderControl == nullptr || !m_folderControl->IsInitialized()) {
    MXP_LOG_ERROR("Failed to initialize folder control item\n");
    if (m_folderControl != nullptr) m_folderControl->Release();
    m_folderControl = nullptr;
    return false;
  }
  m_folderControl->SetAlignment(kLeftTop);
  m_folderControl->SetItemListener(this);
  m_folderControl->SetTracksListener(this);
  m_folderControl->SetVisible(false);
  AddFocusableChild(m_folderControl);

  for (int i = 0; i < 2; ++i) {
    m_lists[i] = new (std::nothrow) PagedList(m_engine);
    if (m_lists[i] == nullptr) {
      if (i == 0) {
        MXP_LOG_ERROR("Failed to initialize first playlist list\n");
      } else {
        MXP_LOG_ERROR("Failed to initialize second playlist list\n");
      }
      return false;
    }
    m_lists[i]->SetAlignment(kLeftTop);
    AddFocusableChild(m_lists[i]);
  }
  // The second list stays hidden until it becomes the current one.
  ShowNode(m_lists[1], false);

  m_listControl = new (std::nothrow) PagedListControl(m_engine);
  if (m_listControl == nullptr) {
    MXP_LOG_ERROR("Failed to initialize list control\n");
    return false;
  }
  m_listControl->SetAlignment(kLeftTop);
  AddFocusableChild(m_listControl);
  return true;
}

VelaContentMgr* PlaylistPage::ContentManager() const {
  // A manager set on the page goes before the application's. Null when neither exists, which
  // callers have to test.
  if (m_contentManager != nullptr) return m_contentManager;
  return VelaApplication::HasInstance() ? VelaApplication::GetInstance()->GetContentManager() : nullptr;
}

// An index other than 1 means list 0, so the array is not read out of range.
PagedList* PlaylistPage::GetCurrentList() const { return m_lists[m_currentList == 1 ? 1 : 0]; }

PagedList* PlaylistPage::GetOtherList() const { return m_lists[m_otherList == 1 ? 1 : 0]; }

// ---- layout ----

MxpFixed PlaylistPage::ListWidth(bool landscape) const { return TabContentArea(landscape).width; }

MxpFixed PlaylistPage::ListHeight(bool landscape) const {
  const MxpFixed below = TabContentArea(landscape).height - F(landscape ? m_layout->landscapeListY : m_layout->portraitListY);
  // The landscape list ends at the page's bottom edge at the latest: rows
  // below it would be cut by the screen instead of faded by the list.
  if (landscape) return std::min(F(m_layout->landscapeListHeight), below);
  return below;
}

void PlaylistPage::LayOut(bool landscape) {
  const PageArea area = TabContentArea(landscape);
  SetSize(area.width, area.height);
  SetPosition(area.x, area.y, 0);
  const MxpFixed y = F(landscape ? m_layout->landscapeListY : m_layout->portraitListY);
  const MxpFixed width = ListWidth(landscape);
  const MxpFixed height = ListHeight(landscape);
  for (int i = 0; i < 2; ++i) {
    if (m_lists[i] == nullptr) continue;
    m_lists[i]->SetSize(width, height);
    // The list not in use waits one width to the right, beside the page's own area.
    m_lists[i]->SetPosition(i == m_currentList ? 0 : width, y, 0);
  }
  if (m_listControl != nullptr) {
    m_listControl->SetPosition(F(landscape ? m_layout->landscapeControlX : m_layout->portraitControlX),
                               F(landscape ? m_layout->landscapeControlY : m_layout->portraitControlY), 0);
  }
  // Only the portrait pass places the header items; in landscape they keep the position they have.
  if (!landscape) {
    if (m_playFromFolder != nullptr) m_playFromFolder->SetPosition(0, 0, 0);
    if (m_folderControl != nullptr) m_folderControl->SetPosition(0, 0, 0);
  }
}

void PlaylistPage::OnOrientationChanged(bool landscape) {
  {
    plat::Lock lock(m_lock);
    // A slide under way ends where it was going.
    if (IsSliding()) {
      // Stopped before LayOut, as a running effect would go on writing positions worked out for
      // the old width.
      StopSlide();
      ClearOtherList();
    }
    LayOut(landscape);
  }
  Page::OnOrientationChanged(landscape);
}

// ---- entering and leaving ----

int PlaylistPage::GetTransition(const std::wstring& fromId, const std::wstring& toId) {
  if (toId == GetPageName()) {
    if (fromId != kPlayerPageId) MxpLog("Entered playlist page from %ls\n", fromId.c_str());
    return fromId == L"settings" ? kFadeIn : kSlideInFromRight;
  }
  if (toId == L"navigation" || toId == kPlayerPageId) return kSlideOutRight;
  if (toId == L"settings") return kFadeOut;
  return kSlideOutLeft;
}

void PlaylistPage::Activate(PageParameters&) {
  EnterWithTransition();
  VelaContentMgr* content = ContentManager();
  {
    plat::Lock pending(m_pendingLock);
    // Events left from an earlier stay must not act on the new list. They are cleared before
    // listening starts, so that no new event is dropped with them.
    m_pending.clear();
  }
  // Listening first: playlists that become ready while the list is read
  // are announced to the page, not lost.
  if (content != nullptr && !m_listening) {
    content->AddListener(this);
    m_listening = true;
  }
  ResetToPlaylists();
}

void PlaylistPage::StopListening() {
  // Call this without holding m_pendingLock: the wait below is for an event that may itself need
  // that lock in OnContentEvent.
  VelaContentMgr* content = ContentManager();
  // Waits for an event being delivered to this page.
  if (content != nullptr && m_listening) content->RemoveListener(this);
  m_listening = false;
}

void PlaylistPage::Deactivate() {
  // Comes first, so that no event can enter the queue after it is cleared below.
  StopListening();
  // Left before the music state answered: its answer selects nothing.
  EndChoice();
  CancelJobs();
  {
    plat::Lock pending(m_pendingLock);
    m_pending.clear();
  }
  LeaveWithTransition();
}

void PlaylistPage::Release() {
  if (DeferRelease()) return;
  StopListening();
  EndChoice();
  {
    plat::Lock lock(m_lock);
    // Empties the effect slots, so OnListPosition ignores a callback that still comes in.
    StopSlide();
  }
  m_browser.Release();
  Page::Release();
}

// ---- the content manager ----

void PlaylistPage::CancelJobs() {
  VelaContentMgr* content = ContentManager();
  if (content != nullptr) content->CancelJobs();
  // Raised after the cancelling, so a scan result that slips in meanwhile carries the old number
  // and HandleEvent drops it: queued with 7, compared with 8.
  ++m_generation;
}

void PlaylistPage::BrowseFolder(PlaylistDataBrowser::ItemList& out, RefPtr<PlaylistDataItem> folder) {
  out.clear();
  // Comes before the new browse, so the result of that browse is stamped with the new generation
  // and is accepted.
  CancelJobs();
  VelaContentMgr* content = ContentManager();
  if (content != nullptr) content->BrowseFolder(out, folder);
}

void PlaylistPage::ResetToPlaylists() {
  PlaylistDataBrowser::ItemList playlists;
  VelaContentMgr* content = ContentManager();
  if (content != nullptr) content->GetPlaylists(playlists);
  // A scan still running for a folder is not cancelled here, only made stale.
  ++m_generation;
  plat::Lock lock(m_lock);
  if (!m_browser) return;
  m_browser->Reset(playlists);
  RebuildList();
}

// ---- clicks ----

void PlaylistPage::SelectPlayer(bool newPlaylist) {
  UIPageManager* pages = ShellPageManager();
  if (pages == nullptr) return;
  PageParameters parameters;
  if (newPlaylist) parameters[kNewPlaylistParameter] = L"";
  pages->SelectPage(kPlayerPageId, parameters);
}

void PlaylistPage::BeginChoice(const RefPtr<PlaylistDataItem>& item) {
  // A second choice replaces the first without starting the loading activity again, so a single
  // EndChoice balances both.
  if (!m_choice && VelaApplication::HasInstance()) VelaApplication::GetInstance()->BeginLoadingActivity(true);
  m_choice = item;
}

void PlaylistPage::EndChoice() {
  // m_choice is the record that a loading activity is open, so a repeated call does nothing.
  if (!m_choice) return;
  m_choice.Release();
  if (VelaApplication::HasInstance()) VelaApplication::GetInstance()->EndLoadingActivity(true);
}

void PlaylistPage::OnItemClicked(RefPtr<PlaylistDataItem> item) {
  if (!m_browser) return;
  const int32_t level = m_browser->GetLevel();
  const RefPtr<PlaylistDataItem> current = m_browser->GetCurrent();
  const int32_t kind = item ? item->GetKind() : -1;

  // What a click means depends on the level. Among playlists, a playlist plays and the current
  // item opens; among folders, the current item plays and other folders open. The current item can
  // have a folder kind too, so this test must come before the one for opening, or the folder would
  // be listed again instead of played.
  const bool play = (level == PlaylistDataBrowser::kLevelPlaylists && kind == PlaylistDataItem::kKindPlaylist) ||
                    (level == PlaylistDataBrowser::kLevelFolders && item && item == current);
  if (play) {
    // An answer that comes before BeginChoice has run is not lost: OnContentEvent only queues it,
    // and Update looks at it later.
    VelaContentMgr* content = ContentManager();
    MusicState* state = content != nullptr ? content->GetMusicState() : nullptr;
    // The track list is built in the background; the player is selected
    // when the music state has taken the playlist. One that is gone or holds
    // no tracks is refused: nothing changes.
    if (state != nullptr && SUCCEEDED(state->SetPlaylist(item))) BeginChoice(item);
    return;
  }
  const bool open = (level == PlaylistDataBrowser::kLevelPlaylists && item && item == current) ||
                    (level == PlaylistDataBrowser::kLevelFolders &&
                     (kind == PlaylistDataItem::kKindFolder || kind == PlaylistDataItem::kKindBrowseRoot));
  if (open) {
    OpenItem(item);
    return;
  }
  if (level == PlaylistDataBrowser::kLevelFolders && kind == PlaylistDataItem::kKindUp) {
    CancelJobs();
    PlaylistDataBrowser::ItemList playlists;
    VelaContentMgr* content = ContentManager();
    if (content != nullptr) content->GetPlaylists(playlists);
    plat::Lock lock(m_lock);
    // The order matters: the switch leaves the old rows in the other list, the browser gets its
    // new state, RebuildList reads that state, and the slide moves what both lists then hold.
    // Without the switch the old rows would be removed at once.
    SwitchCurrentPlaylistList();
    m_browser->Reset(playlists);
    RebuildList();
    SlideLists(kListBackward);
    return;
  }
  if (kind == PlaylistDataItem::kKindBesideRoot) {
    SelectPlayer(false);
    return;
  }
  MXP_LOG_ERROR("Invalid PlaylistItem clicked!\n");
}

void PlaylistPage::OpenItem(RefPtr<PlaylistDataItem> item) {
  // Asked before Enter, which gives the browser a new state and may change its back item.
  const bool back = item == m_browser->GetBack();
  PlaylistDataBrowser::ItemList list;
  // Filled before m_lock is taken, so browsing a folder does not hold up code that needs the lock.
  BrowseFolder(list, item);
  plat::Lock lock(m_lock);
  SwitchCurrentPlaylistList();
  m_browser->Enter(item, list);
  RebuildList();
  SlideLists(back ? kListBackward : kListForward);
}

// ---- content events ----

void PlaylistPage::OnContentEvent(int32_t event, void* data) {
  // The generation is noted on arrival, not when the event is handled, so a folder change in
  // between shows up.
  PendingEvent pending{event, m_generation.load(), {}, {}};
  switch (event) {
    case kContentEventScanFinished:
      // Copied, since the event is handled after this call has returned.
      if (data != nullptr) pending.list = *static_cast<PlaylistDataBrowser::ItemList*>(data);
      break;
    case kContentEventPlaylistsReady:
    case kContentEventContentChanged:
      break;
    case kContentEventPlaylistSet:
    case kContentEventPlaylistRefused:
      pending.playlist = static_cast<PlaylistDataItem*>(data);
      break;
    default:
      return;
  }
  {
    plat::Lock lock(m_pendingLock);
    m_pending.push_back(std::move(pending));
  }
  // Handled by the next pass's per-frame hook.
  MxpFrameScheduler::Wake();
}

void PlaylistPage::Update() {
  std::vector<PendingEvent> pending;
  {
    plat::Lock lock(m_pendingLock);
    // Swapped out so that OnContentEvent can go on queuing while the handlers run; what it adds
    // then waits for the next call.
    pending.swap(m_pending);
  }
  for (const PendingEvent& event : pending) HandleEvent(event);
}

void PlaylistPage::HandleEvent(const PendingEvent& pending) {
  if (!m_browser) return;
  const int32_t level = m_browser->GetLevel();
  switch (pending.event) {
    case kContentEventPlaylistSet:
    case kContentEventPlaylistRefused:
      // Only the answer to the last choice counts.
      if (!m_choice || pending.playlist != m_choice) return;
      // Ended before the page change, so that a Deactivate during that change finds no open
      // choice.
      EndChoice();
      if (pending.event == kContentEventPlaylistSet) SelectPlayer(true);
      return;
    case kContentEventScanFinished:
      // A scan of a folder left behind changes nothing.
      if (level != PlaylistDataBrowser::kLevelFolders || pending.generation != m_generation.load()) return;
      {
        plat::Lock lock(m_lock);
        m_browser->SetList(pending.list);
        RebuildList();
      }
      break;
    case kContentEventPlaylistsReady:
      // Below the playlists the news can wait: going up reads them again.
      if (level == PlaylistDataBrowser::kLevelPlaylists) ResetToPlaylists();
      break;
    case kContentEventContentChanged:
      if (level == PlaylistDataBrowser::kLevelFolders) OnContentChanged();
      break;
    default:
      break;
  }
}

void PlaylistPage::OnContentChanged() {
  const RefPtr<PlaylistDataItem> current = m_browser->GetCurrent();
  if (!current) return;
  // A missing folder is left through OnItemClicked, so this change slides as a click does.
  if (!FileExistsW(current->GetPath())) {
    // The folder went (with its storage card): the browse root instead,
    // under its name.
    OnItemClicked(PlaylistDataBrowser::MakeRoot());
    return;
  }
  const std::wstring card = ContentUtils::GetStorageCardFolder();
  // Without a storage card, or for a folder outside it, the list on screen stays.
  if (card.empty() || !IsOnFolder(current->GetPath(), card)) return;
  // The folder is listed again where it stands, without a slide.
  PlaylistDataBrowser::ItemList list;
  BrowseFolder(list, current);
  plat::Lock lock(m_lock);
  m_browser->Enter(current, list);
  RebuildList();
}

void PlaylistPage::OnTracksChanged(int32_t count) {
  // A count of 0 adds nothing, and it does not take away a text already shown.
  if (count <= 0) return;
  plat::Lock lock(m_lock);
  // Only under a folder without sub-folders, as a rebuild would show it.
  if (m_folderLevelShown && PlaylistRows(GetCurrentList()).empty()) ShowInfoText(String(kPressPlayId));
}

// ---- the lists ----

void PlaylistPage::SwitchCurrentPlaylistList() {
  // Swaps the roles only; no list moves or changes its rows. The callers hold m_lock already, so
  // it has to be a lock that its owner can take again.
  plat::Lock lock(m_lock);
  if (m_currentList == 0) {
    m_currentList = 1;
    m_otherList = 0;
  } else if (m_currentList == 1) {
    m_currentList = 0;
    m_otherList = 1;
  } else {
    MXP_LOG_ERROR("PlaylistPage::SwitchCurrentPlaylistList Invalid current list!\n");
    m_currentList = 0;
    m_otherList = 1;
  }
}

void PlaylistPage::RebuildList() {
  plat::Lock lock(m_lock);
  PagedList* current = GetCurrentList();
  PagedList* other = GetOtherList();
  if (current == nullptr || !m_browser) return;

  // The arrows follow the current list from now on.
  if (other != nullptr) other->SetListener(nullptr);
  if (m_listControl != nullptr) m_listControl->SetListener(current);
  current->SetListener(m_listControl);
  // When no switch came first, as after a finished scan, this replaces the rows in place.
  current->RemoveAllChildren();

  const int32_t level = m_browser->GetLevel();
  m_folderLevelShown = level != PlaylistDataBrowser::kLevelPlaylists;
  // Cleared with the rows, since ShowInfoText refuses to add a second text while it is set.
  m_infoTextShown = false;
  m_notedTrackCount = 0;

  const RefPtr<PlaylistDataItem> currentNode = m_browser->GetCurrent();
  if (m_folderLevelShown) {
    if (m_folderControl != nullptr) {
      m_folderControl->SetUpItem(m_browser->GetBack());
      m_folderControl->SetFolderItem(currentNode);
    }
    m_notedTrackCount = currentNode ? currentNode->GetTrackCount() : 0;
  } else if (m_playFromFolder != nullptr) {
    m_playFromFolder->SetFirstItem(m_browser->GetBack());
    m_playFromFolder->SetSecondItem(currentNode);
  }

  std::vector<MxpUINode*> rows;
  for (const RefPtr<PlaylistDataItem>& item : m_browser->GetList()) {
    if (!item) continue;
    auto* row = new (std::nothrow) PlaylistItem(m_engine, item);
    if (row == nullptr) continue;
    row->SetListener(this);
    rows.push_back(row);
  }
  if (!rows.empty()) current->AddItems(rows.data(), false, static_cast<int>(rows.size()));
  MXP_LOG_INFO("Listed %d %ls\n", static_cast<int>(rows.size()), m_folderLevelShown ? L"folders" : L"playlists");

  // An empty list explains itself. A folder with 0 tracks so far stays blank; OnTracksChanged adds
  // the text when tracks turn up.
  if (rows.empty()) {
    if (!m_folderLevelShown) {
      ShowInfoText(String(kNoPlaylistsId));
    } else if (m_notedTrackCount >= 1) {
      ShowInfoText(String(kPressPlayId));
    }
  }

  if (m_folderControl != nullptr) m_folderControl->SetVisible(m_folderLevelShown);
  if (m_playFromFolder != nullptr) m_playFromFolder->SetVisible(!m_folderLevelShown);
  if (m_folderControl != nullptr) m_folderControl->UpdatePressOffset();

  const bool landscape = IsLandscapeScreen();
  const MxpFixed y = F(landscape ? m_layout->landscapeListY : m_layout->portraitListY);
  // The resting positions, for the callers that do not slide; SlideLists replaces them with its
  // start positions.
  current->SetPosition(0, y, 0);
  ShowNode(current, true);
  if (other != nullptr) other->SetPosition(ListWidth(landscape), y, 0);
}

void PlaylistPage::ShowInfoText(const std::wstring& text) {
  plat::Lock lock(m_lock);
  PagedList* current = GetCurrentList();
  if (m_infoTextShown || current == nullptr) return;
  // Gets the list area of both orientations, whichever is in use now.
  auto* info = new (std::nothrow)
      InfoListItem(m_engine, ListWidth(false), ListHeight(false), ListWidth(true), ListHeight(true));
  if (info == nullptr) return;
  info->SetText(text);
  current->AddItem(info, true);
  m_infoTextShown = true;
}

void PlaylistPage::StopSlide() {
  // Call with m_lock held. The lists stay where the effects left them, so a caller that goes on
  // using them places them anew.
  for (MxpUIEffect*& effect : m_slideEffects) {
    // A stopped effect is deleted by its manager without telling the page.
    if (effect != nullptr) effect->Stop();
    effect = nullptr;
  }
}

void PlaylistPage::SlideLists(int direction) {
  plat::Lock lock(m_lock);
  PagedList* current = GetCurrentList();
  PagedList* other = GetOtherList();
  if (m_lists[0] == nullptr) MXP_LOG_ERROR("First list is NULL\n");
  if (m_lists[1] == nullptr) MXP_LOG_ERROR("Second list is NULL\n");
  if (current == nullptr || other == nullptr) return;
  StopSlide();

  const MxpFixed width = ListWidth(IsLandscapeScreen());
  const bool forward = direction == kListForward;
  // With a width of 480, forward brings the current list from 480 to 0 and sends the other from 0
  // to -480; backward runs from -480 to 0 and from 0 to 480.
  const MxpFixed currentFrom = forward ? width : -width;
  const MxpFixed otherTo = forward ? -width : width;
  const MxpFixed y = current->GetPosition().y;
  // The first frame already shows where the slide begins.
  current->SetPosition(currentFrom, y, 0);
  other->SetPosition(0, other->GetPosition().y, 0);

  MxpUILogic* logic = MxpUILogic::getInstance();
  MxpUIEffectManager* effects = logic != nullptr ? logic->GetEffectManager() : nullptr;
  for (int i = 0; i < 2; ++i) {
    // Callbacks are bound to the array index, while the distances depend on the role, since either
    // list can be the current one.
    const bool isCurrent = m_lists[i] == current;
    auto* callback = new (std::nothrow) MxpUIEffectCallback<PlaylistPage>(
        this, i == 0 ? &PlaylistPage::OnFirstListPosition : &PlaylistPage::OnSecondListPosition);
    MxpUIInterpolationEffect* effect = nullptr;
    if (effects == nullptr || callback == nullptr ||
        FAILED(effects->CreateInterpolationEffect(callback, isCurrent ? currentFrom : 0, isCurrent ? 0 : otherTo,
                                                  kSlideMs, 0, MxpUIEffect::kCurveLinear,
                                                  MxpUIEffect::kEasingQuadOut, &effect)) ||
        effect == nullptr) {
      // Without a manager nobody received the callback, so it is freed here; deleting null does
      // nothing.
      if (effects == nullptr) delete callback;
      continue;
    }
    m_slideEffects[i] = effect;
  }
  if (m_slideEffects[0] == nullptr && m_slideEffects[1] == nullptr) {
    // No slide: the lists stand where they end.
    current->SetPosition(0, y, 0);
    ClearOtherList();
  }
}

void PlaylistPage::ClearOtherList() {
  PagedList* other = GetOtherList();
  if (other == nullptr) return;
  // PlaylistItem::Release may be put off and then leaves the row listening, so the rows are
  // detached by hand before they are removed.
  for (PlaylistItem* row : PlaylistRows(other)) row->DetachFromItem();
  ShowNode(other, false);
  other->RemoveAllChildren();
}

void PlaylistPage::OnFirstListPosition(int event, MxpUIEffect* effect) { OnListPosition(0, event, effect); }

void PlaylistPage::OnSecondListPosition(int event, MxpUIEffect* effect) { OnListPosition(1, event, effect); }

void PlaylistPage::OnListPosition(int index, int event, MxpUIEffect* effect) {
  plat::Lock lock(m_lock);
  // Only the slide under way moves the lists.
  if (effect == nullptr || effect != m_slideEffects[index]) return;
  // The null test above matters because a stopped slide leaves null in the slot, which a null
  // effect would match.
  PagedList* list = m_lists[index];
  if (list == nullptr) {
    if (index == 0) {
      MXP_LOG_ERROR("First list is NULL\n");
    } else {
      MXP_LOG_ERROR("Second list is NULL\n");
    }
    return;
  }
  PagedList* other = GetOtherList();
  switch (event) {
    case IMxpUIEffectCallback::kEventUpdate:
      list->SetPosition(effect->GetValue(), list->GetPosition().y, 0);
      break;
    case IMxpUIEffectCallback::kEventStarted:
      list->SetPosition(effect->GetValue(), list->GetPosition().y, 0);
      // Runs once for each list; the second run finds the rows already detached, which does no
      // harm.
      ShowNode(m_lists[0], true);
      ShowNode(m_lists[1], true);
      // The rows leaving neither follow their items nor take clicks.
      for (PlaylistItem* row : PlaylistRows(other)) {
        row->DetachFromItem();
        row->SetListener(nullptr);
      }
      break;
    case IMxpUIEffectCallback::kEventFinished:
      list->SetPosition(effect->GetValue(), list->GetPosition().y, 0);
      // The slot is emptied first, so that only the later of the two ends clears the leaving list,
      // when neither list moves any more.
      m_slideEffects[index] = nullptr;
      if (m_slideEffects[0] == nullptr && m_slideEffects[1] == nullptr) ClearOtherList();
      break;
    default:
      break;
  }
}
