/*
 * Fills and empties a paged list of log rows and turns clicks on them into page changes or
 * questions. Activate only raises a reload flag; CollectDrawList turns it into BeginLoad, which
 * queues a UI task carrying the load's serial number, and FillList builds rows off the render
 * thread and adds them only if that serial is still the current one. m_pendingRow carries a
 * clicked row across the dialog and the log page, so a row whose log was deleted there can be
 * removed without a refill. The delete-all job shares its flags with the page under a separate
 * lock and holds back refilling until it ends.
 */
#include "VelaPanel/Car/DriveLogListPage.h"

#include <new>

#include "Source/Engine/MxpUIEngine.h"
#include "Source/Jobs/BackgroundMgrRegistry.h"
#include "Source/Jobs/MxpUITaskManager.h"
#include "Source/Runtime/MxpKeepAlive.h"
#include "Source/Runtime/MxpLog.h"
#include "Source/Strings/MxpStringTable.h"
#include "Source/UI/MxpUILogic.h"
#include "Source/UI/UIPageManager.h"
#include "VelaPanel/App/VelaApplication.h"
#include "VelaPanel/Car/DriveLogListItem.h"
#include "VelaPanel/Car/DriveLogPage.h"
#include "VelaPanel/Car/LogfileHelper.h"
#include "VelaPanel/Car/ToWString.h"
#include "VelaPanel/Lists/PagedList.h"
#include "VelaPanel/Lists/PagedListControl.h"
#include "VelaPanel/Phone/PhoneCalling.h"
#include "VelaPanel/Settings/InfoListItem.h"
#include "VelaPanel/Shell/BottomTabBarPage.h"
#include "VelaPanel/Shell/ShellComponents.h"
#include "VelaPanel/Shell/ShellLayout.h"

namespace {
constexpr MxpFixed F(int32_t pixels) { return MxpIntToFixed(pixels); }

constexpr uint32_t kCancelOkString = 60041;
constexpr uint32_t kYesString = 60061;
constexpr uint32_t kNoString = 60031;
constexpr uint32_t kRecordingString = 60046;
constexpr uint32_t kRoamingString = 60036;
constexpr uint32_t kNoTracksString = 60035;

// Values are whole pixels, turned into fixed point with F where they are used. Index 0 is portrait
// and 1 landscape: a WVGA landscape list is 662 by 351 with its arrows at x 566, so the arrows
// stand inside the list's width.
struct ListLayout {
  int32_t listWidth, listHeight;
  int32_t arrowX, arrowY;
  int32_t infoFont;
};
// Portrait and landscape, per screen kind.
constexpr ListLayout kWvga[2] = {{480, 584, 385, 166, 42}, {662, 351, 566, 70, 42}};
constexpr ListLayout kQvga[2] = {{240, 212, 192, 65, 21}, {263, 175, 218, 35, 21}};

std::wstring Text(uint32_t id) {
  std::wstring text;
  MxpStringTable::GetInstance()->GetString(text, id);
  return text;
}

MxpUILogic* Logic() { return MxpUILogic::getInstance(); }

// Null while no application exists, so callers test the result before using it.
VelaApplication* Application() { return VelaApplication::HasInstance() ? VelaApplication::GetInstance() : nullptr; }
}  // namespace

// The order matters: ApplyScreen selects the layout table, Init makes the list and arrows, and
// only then can OnOrientationChanged size and place them. The listener added here is removed in
// Release.
DriveLogListPage::DriveLogListPage(MxpUIEngine* engine, MxpUITaskManager* tasks) : Page(engine), m_tasks(tasks) {
  m_screenSet.ApplyScreen();
  PlaceHiddenInTabArea();
  Init();
  if (UIPageManager* pages = ShellPageManager()) pages->AddPageChangeListener(this);
  OnOrientationChanged(engine != nullptr && engine->IsLandscape());
}

DriveLogListPage::~DriveLogListPage() = default;

void DriveLogListPage::Release() {
  if (DeferRelease()) return;
  if (UIPageManager* pages = ShellPageManager()) pages->RemovePageChangeListener(this);
  // A deletion of all logs still queued goes with the page (a step of it
  // that runs is waited for, outside the lock its end takes). One that a
  // shutdown left running keeps the page to the end of the process.
  RefPtr<IBackgroundMgr> manager;
  {
    plat::Lock lock(m_deleteAllLock);
    manager = m_deleteAllManager;
  }
  if (manager && !manager->RemoveJob(this)) {
    // The page is detached but not released, since the worker may still be inside executeJob and
    // will then call releaseJob on this object.
    if (MxpUINode* parent = GetParent()) parent->RemoveChild(this, false);
    MxpKeepAlive::Keep(this);
    return;
  }
  Page::Release();
}

// If the list cannot be made, *control is not written, so callers pass pointers that are already
// null. If only the control fails, the list stays in the focus chain and works without arrows.
void CreateDriveLogList(UIFocusableComponent* owner, MxpUIEngine* engine, PagedList** list,
                        PagedListControl** control) {
  *list = new (std::nothrow) PagedList(engine);
  if (*list == nullptr) {
    MXP_LOG_ERROR("Failed to initialize drive log list\n");
    return;
  }
  (*list)->SetAlignment(MxpUINode::kAlignLeft | MxpUINode::kAlignTop);
  owner->AddFocusableChild(*list);
  *control = new (std::nothrow) PagedListControl(engine);
  if (*control == nullptr) {
    MXP_LOG_ERROR("Failed to initialize drive list control\n");
    return;
  }
  (*control)->SetAlignment(MxpUINode::kAlignLeft | MxpUINode::kAlignTop);
  (*control)->SetListener(*list);
  (*list)->SetListener(*control);
  owner->AddFocusableChild(*control);
}

void DriveLogListPage::Init() { CreateDriveLogList(this, m_engine, &m_list, &m_arrowControl); }

void DriveLogListPage::OnOrientationChanged(bool landscape) {
  const ListLayout& l = (m_screenSet.IsQvga() ? kQvga : kWvga)[landscape ? 1 : 0];
  const PageArea area = TabContentArea(landscape);
  SetSize(area.width, area.height);
  if (m_list != nullptr) m_list->SetSize(F(l.listWidth), F(l.listHeight));
  if (m_arrowControl != nullptr) m_arrowControl->SetPosition(F(l.arrowX), F(l.arrowY), 0);
  SetPosition(area.x, area.y, 0);
  Page::OnOrientationChanged(landscape);
}

// Serves both directions: when toId is another page the result is this page's way out, otherwise
// its way in. Coming from "drive-log" gives a slide from the left, from "navigation" one from the
// right, and from "confirm-dialog" a fade.
int DriveLogListPage::GetTransitionType(std::wstring fromId, std::wstring toId) {
  if (toId != GetPageName()) {
    if (toId == L"settings" || toId == L"confirm-dialog") return kFadeOut;
    return toId == L"navigation" ? kSlideOutRight : kSlideOutLeft;
  }
  if (fromId == L"settings" || fromId == L"subsettings" || fromId == L"edit-box" || fromId == L"confirm-dialog") {
    return kFadeIn;
  }
  return fromId == kLogPageId ? kSlideInFromLeft : kSlideInFromRight;
}

void DriveLogListPage::Activate(PageParameters& parameters) {
  const int type = GetTransitionType(ShellPreviousPageName(), GetPageName());
  if (IsFadeKind(type)) {
    // Back from a dialog or the settings: the page stood under it, unless
    // the drive-log page deleted its log and comes back through here.
    if (parameters.count(L"deletedItem") != 0) {
      m_itemDeleted = true;
      // The real previous page gives a fade here, so the log page's id is passed instead to get
      // the slide from the left. OnShowFinished then removes the deleted row.
      StartSlideTransition(GetTransitionType(kLogPageId, GetPageName()));
    }
  } else {
    StartSlideTransition(type);
  }
  SetInputActive(true);
  // Without this reset, rows that are already loaded stay, because BeginLoad ignores the reload
  // request below unless the state is kNotLoaded.
  if (parameters.count(L"reloadpage") != 0) ResetLoadState();
  if (parameters.count(L"deleteallitems") != 0) {
    plat::Lock lock(m_deleteAllLock);
    if (!m_deleteAllRunning) {
      // Set before AddJob and under the lock, so a job that finishes at once waits in releaseJob
      // and clears the flag afterwards. A second request during a running deletion queues nothing.
      m_deleteAllRunning = true;
      m_deleteAllManager = BackgroundMgrRegistry::GetMgrOr(nullptr, 0);
      if (!m_deleteAllManager || m_deleteAllManager->AddJob(this, 0, 0) == 0) {
        MXP_LOG_ERROR("Could not queue the deletion of all drive logs\n");
        m_deleteAllRunning = false;
      }
    }
  }
  {
    plat::Lock lock(m_deleteAllLock);
    // Kept apart from the queueing above so that it also covers a return to the page while an
    // earlier deletion still runs. The flag keeps one begin for one end.
    if (m_deleteAllRunning && !m_deleteAllShowsLoading) {
      if (VelaApplication* app = Application()) {
        app->BeginLoadingActivity(true);
        m_deleteAllShowsLoading = true;
      }
    }
  }
  m_reloadRequested = true;
  parameters.clear();
}

void DriveLogListPage::Deactivate() {
  {
    plat::Lock lock(m_deleteAllLock);
    // Either this or releaseJob ends the loading activity, whichever comes first; the flag, tested
    // and cleared under the lock, stops the other from ending it again.
    if (m_deleteAllShowsLoading) {
      if (VelaApplication* app = Application()) app->EndLoadingActivity(true);
      m_deleteAllShowsLoading = false;
    }
  }
  const int type = GetTransitionType(GetPageName(), ShellCurrentPageName());
  if (!IsFadeKind(type)) StartSlideTransition(type);
  SetInputActive(false);
}

void DriveLogListPage::CollectDrawList(MxpUINode** heads) {
  // The request stays pending, checked on each pass, while a deletion runs, so the fill does not
  // list logs that are about to go.
  if (m_reloadRequested && !IsDeleteAllRunning()) {
    m_reloadRequested = false;
    BeginLoad();
  }
  Page::CollectDrawList(heads);
}

bool DriveLogListPage::IsDeleteAllRunning() {
  plat::Lock lock(m_deleteAllLock);
  return m_deleteAllRunning;
}

// ---- load state and the fill ----

void DriveLogListPage::BeginLoad() {
  uint32_t load;
  {
    // The state check, the switch to loading and the serial are taken under one lock, so a reset
    // cannot slip between them and the task gets the serial of this very load.
    plat::Lock lock(m_recordsLock);
    if (GetLoadState() != kNotLoaded) return;
    Page::BeginLoad();
    load = GetLoadSerial();
  }
  MxpUILogic* logic = Logic();
  MxpUITaskManager* tasks = m_tasks != nullptr ? m_tasks : logic != nullptr ? logic->GetTaskManager() : nullptr;
  uint16_t taskId = 0;
  if (tasks == nullptr || FAILED(tasks->AddTask(static_cast<IMxpTaskListener*>(this), &taskId, load))) {
    MXP_LOG_ERROR("Could not queue the drive log list's fill\n");
    // Back to not loaded, otherwise the page would stay at loading and later requests would be
    // ignored.
    ClearLoaded();
  }
}

void DriveLogListPage::ResetLoadState() {
  plat::Lock lock(m_recordsLock);
  Page::ResetLoadState();
  // The pending row is one of the children dropped next, so the pointer must not outlive them.
  m_pendingRow = nullptr;
  if (m_list != nullptr) m_list->RemoveAllChildren();
}

HRESULT DriveLogListPage::DoTask(uintptr_t parameter, uint16_t) {
  FillList(static_cast<uint32_t>(parameter));
  return S_OK;
}

std::vector<DriveLogInfo> DriveLogListPage::GetLogRecords() {
  plat::Lock lock(m_recordsLock);
  return m_logRecords;
}

void DriveLogListPage::FillList(uint32_t load) {
  std::vector<DriveLogInfo> records;
  // Reading the logs and building rows happen without the records lock, so the render thread is
  // not held up; the load is checked again under the lock before anything is handed over.
  LogfileHelper::GetLogList(records, true);
  if (records.empty()) {
    // The state stays at loading: nothing to fill again before a reset.
    InfoListItem* info = MakeNoTracksRow();
    plat::Lock lock(m_recordsLock);
    // A reset may have come while the logs were read. The notice row then belongs to no list and
    // is released here.
    if (!IsLoading(load)) {
      if (info != nullptr) info->Release();
      return;
    }
    m_logRecords = records;
    if (info != nullptr && m_list != nullptr) {
      m_list->AddItem(info, false);
    } else if (info != nullptr) {
      info->Release();
    }
    return;
  }
  MxpUILogic* logic = Logic();
  MxpUIInputManager* input = logic != nullptr ? logic->GetInputManager() : nullptr;
  std::vector<MxpUINode*> rows;
  rows.reserve(records.size());
  bool stale = false;
  bool failed = false;
  for (const DriveLogInfo& record : records) {
    // Checked before each row so that an overtaken fill stops early. The check under the lock
    // below is the one that decides.
    if (!IsLoading(load)) {
      stale = true;
      break;
    }
    auto* row = new (std::nothrow) DriveLogListItem(m_engine, record, input);
    if (row == nullptr) {
      failed = true;
      break;
    }
    row->SetListener(this);
    if (IsShellCurrentPage(this)) row->Activate();
    row->JoinInput();
    rows.push_back(row);
  }
  {
    plat::Lock lock(m_recordsLock);
    if (!stale && IsLoading(load)) {
      if (!failed && m_list != nullptr) {
        m_logRecords = records;
        // From here the list holds the rows, so the return must skip the release loop at the end.
        // A fill is all or nothing: if the seventh of ten rows cannot be made, the six finished
        // ones are released and the list stays empty.
        m_list->AddItems(rows.data(), false, static_cast<int>(rows.size()));
        SetLoaded();
        return;
      }
      // Tried again at the next entry.
      ClearLoaded();
    }
  }
  // An overtaken fill leaves the list and the load state to the newer one.
  for (MxpUINode* row : rows) row->Release();
}

InfoListItem* DriveLogListPage::MakeNoTracksRow() {
  const bool qvga = m_screenSet.IsQvga();
  const ListLayout& portrait = (qvga ? kQvga : kWvga)[0];
  const ListLayout& landscape = (qvga ? kQvga : kWvga)[1];
  auto* info = new (std::nothrow) InfoListItem(m_engine, F(portrait.listWidth), F(portrait.listHeight),
                                               F(landscape.listWidth), F(landscape.listHeight));
  if (info == nullptr) return nullptr;
  info->SetLayer(kInfoLayer);
  info->SetFontSize(F(portrait.infoFont));
  info->SetText(Text(kNoTracksString));
  return info;
}

void DriveLogListPage::AddNoTracksRow() {
  InfoListItem* info = MakeNoTracksRow();
  if (info == nullptr) return;
  plat::Lock lock(m_recordsLock);
  // After a reset the row is released instead, since the next fill adds its own notice if there
  // are still no logs.
  if (GetLoadState() != kNotLoaded && m_list != nullptr) {
    m_list->AddItem(info, false);
  } else {
    info->Release();
  }
}

// ---- clicks and dialogs ----

void DriveLogListPage::OnButtonClicked(MxpUIComponent* component) {
  auto* row = dynamic_cast<DriveLogListItem*>(component);
  if (row == nullptr) return;
  const DriveLogInfo record = row->GetEntry();
  VelaApplication* app = Application();
  // Tested before roaming, so a log still being recorded never leads to the question. m_pendingRow
  // is left alone because the notice opens nothing.
  if (LogfileHelper::IsBeingRecorded(record.logId)) {
    m_dialogMode = kRecordingNotice;
    if (app != nullptr) app->ShowConfirmDialog(this, {{L"rsk", Text(kCancelOkString)}, {L"text", Text(kRecordingString)}});
    return;
  }
  if (IsPhoneRoaming()) {
    m_dialogMode = kRoamingQuestion;
    // Kept for the dialog's answer, which arrives in OnConfirmDialogAccepted or
    // OnConfirmDialogDeclined without naming a row.
    m_pendingRow = row;
    if (app != nullptr) {
      app->ShowConfirmDialog(this, {{L"lsk", Text(kYesString)}, {L"rsk", Text(kNoString)}, {L"text", Text(kRoamingString)}});
    }
    return;
  }
  if (!IsShellCurrentPage(this)) return;
  // Remembered so that OnShowFinished can remove this row if its log is deleted on the log page.
  m_pendingRow = row;
  OpenLog(record, 1);
}

void DriveLogListPage::OnConfirmDialogAccepted() {
  if (m_dialogMode != kRoamingQuestion || m_pendingRow == nullptr) return;
  m_dialogMode = kNoDialog;
  OpenLog(m_pendingRow->GetEntry(), 1);
  // Deactivate chooses its transition from the shell's current page, so it follows OpenLog, which
  // selects the log page.
  Deactivate();
}

// Declining the roaming question still opens the log, only with downloads disallowed. Dismissing
// the recording notice takes the lower path and returns to this page.
void DriveLogListPage::OnConfirmDialogDeclined() {
  if (m_dialogMode == kRoamingQuestion && m_pendingRow != nullptr) {
    m_dialogMode = kNoDialog;
    OpenLog(m_pendingRow->GetEntry(), 0);
    Deactivate();
    return;
  }
  m_pendingRow = nullptr;
  m_dialogMode = kNoDialog;
  if (UIPageManager* pages = ShellPageManager()) pages->SelectPageByName(GetPageName());
}

void DriveLogListPage::OpenLog(const DriveLogInfo& record, uint32_t allowDownload) {
  PageParameters parameters;
  // The log id doubles as the timestamp. The cast makes a negative id a large unsigned value: -1
  // becomes 4294967295.
  parameters[L"timestamp"] = ToWString(static_cast<uint32_t>(record.logId));
  parameters[L"allowdownload"] = allowDownload != 0 ? L"1" : L"0";
  UIPageManager* pages = ShellPageManager();
  if (pages == nullptr) return;
  if (pages->GetPage(kLogPageId) == nullptr) {
    VelaApplication* app = Application();
    IPageTransitionEventListener* tabBar = app != nullptr ? app->GetTabBar() : nullptr;
    VelaApplication::SetUpPage(new (std::nothrow) DriveLogPage(m_engine), kLogPageId, tabBar, false, nullptr);
  }
  pages->SelectPage(kLogPageId, parameters);
}

// ---- page changes and transitions ----

void DriveLogListPage::OnPageChanged(std::wstring name) {
  if (name == kLogPageId) {
    m_logOpened = true;
    return;
  }
  // These pages leave the list's state as it is: the dialog's answer still needs m_pendingRow, and
  // coming back must find the rows in place.
  if (name == GetPageName() || name == L"settings" || name == L"edit-box" || name == L"confirm-dialog") return;
  m_pendingRow = nullptr;
  m_itemDeleted = false;
  // OnHideFinished kept the rows because the log was open, so they are dropped here. If no log was
  // opened, the drop is left to OnHideFinished, after the slide has ended.
  if (m_logOpened) ResetLoadState();
  m_logOpened = false;
}

void DriveLogListPage::OnHideFinished() {
  if (!m_logOpened) ResetLoadState();
}

void DriveLogListPage::OnShowFinished() {
  // Waits for the end of the slide so the row does not vanish in the middle of it. Deleting the
  // only log brings the count to 0, and the notice row takes its place.
  if (m_itemDeleted && m_pendingRow != nullptr && m_list != nullptr) {
    m_list->RemoveChild(m_pendingRow, true);
    if (m_list->GetItemCount() == 0) AddNoTracksRow();
  }
  m_pendingRow = nullptr;
  m_itemDeleted = false;
}

// ---- delete all ----

HRESULT DriveLogListPage::executeJob(bool*, BackgroundMgr::JobHelper*) {
  std::vector<DriveLogInfo> records;
  if (SUCCEEDED(LogfileHelper::GetLogList(records, true))) {
    int32_t deleted = 0;
    bool any = false;
    for (const DriveLogInfo& record : records) {
      // Neighbouring records with the same id are deleted once: ids 9, 9, 7 give two deletions.
      // The flag any lets a first record with id 0 through, which would otherwise match the
      // initial value of deleted.
      if (any && record.logId == deleted) continue;
      LogfileHelper::DeleteLog(record.logId);
      deleted = record.logId;
      any = true;
    }
  }
  // Runs even when the logs could not be listed, otherwise the waiting refill would never start.
  releaseJob();
  return MXP_E_JOB_FINISHED;
}

// A repeated call does no harm: the flags are already false and the loading activity is not ended
// twice.
void DriveLogListPage::releaseJob() {
  plat::Lock lock(m_deleteAllLock);
  m_deleteAllRunning = false;
  if (m_deleteAllShowsLoading) {
    if (VelaApplication* app = Application()) app->EndLoadingActivity(true);
    m_deleteAllShowsLoading = false;
  }
}
