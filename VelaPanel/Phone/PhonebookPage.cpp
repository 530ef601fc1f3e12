/*
 * Shows the call log as a list of rows: a tap dials the row's number, a long press opens the
 * matching contact. Phone events only raise a reload flag; the next frame pass on the render
 * thread empties the list and queues a rebuild, and the task thread builds the rows and hands them
 * over if its load has not been overtaken. A finished rebuild marks the missed-call badge as due,
 * and a later frame pass reports it. The reload lock covers the load state together with the
 * list's rows, the call log lock covers reading the log. A contacts filter is kept ready beside
 * this to find whose number a call had.
 */
#include "VelaPanel/Phone/PhonebookPage.h"

#include <new>
#include <vector>

#include "Platform/Phone/ContactsSession.h"
#include "Source/Components/MxpUIComponentButton.h"
#include "Source/Contacts/ContactsFilter.h"
#include "Source/Engine/MxpUIEngine.h"
#include "Source/Factory/MxpUIComponentDescriptor.h"
#include "Source/Jobs/MxpUITaskManager.h"
#include "Source/Runtime/MxpLog.h"
#include "Source/Strings/MxpStringTable.h"
#include "Source/UI/MxpUILogic.h"
#include "Source/UI/UIPageManager.h"
#include "VelaPanel/App/VelaApplication.h"
#include "VelaPanel/Layout/ScreenSet.h"
#include "VelaPanel/Lists/PagedList.h"
#include "VelaPanel/Lists/PagedListControl.h"
#include "VelaPanel/Music/VelaContentMgr.h"
#include "VelaPanel/Phone/CallLogListItem.h"
#include "VelaPanel/Phone/ContactOid.h"
#include "VelaPanel/Phone/PhoneCalling.h"
#include "VelaPanel/Phone/PhoneStateMonitor.h"
#include "VelaPanel/Settings/InfoListItem.h"
#include "VelaPanel/Shell/ShellComponents.h"
#include "VelaPanel/Shell/ShellLayout.h"

namespace {
// The layout tables hold whole pixels while the nodes take fixed-point values, so table values go
// through here.
constexpr MxpFixed F(int32_t pixels) { return MxpIntToFixed(pixels); }
constexpr int32_t kInfoFont = 42;
constexpr int32_t kQvgaInfoFont = 32;

MxpUIInputManager* InputManager() {
  MxpUILogic* logic = MxpUILogic::getInstance();
  return logic != nullptr ? logic->GetInputManager() : nullptr;
}

bool IsOneOf(const std::wstring& id, std::initializer_list<const wchar_t*> ids) {
  for (const wchar_t* candidate : ids) {
    if (id == candidate) return true;
  }
  return false;
}
}  // namespace

// The initializers are positional: they must stay in the order in which Metrics declares its
// fields.
const PhonebookPage::Metrics& PhonebookPage::WvgaMetrics(bool landscape) {
  static const Metrics portrait{480, 584, 385, 166, 118, 355, 450};
  static const Metrics wide{662, 351, 566, 25, 88, 537, 250};
  return landscape ? wide : portrait;
}

const PhonebookPage::Metrics& PhonebookPage::QvgaMetrics(bool landscape) {
  // Upright the arrows and the keypad button share the right edge of the
  // 212-pixel page, one under the other.
  static const Metrics portrait{240, 212, 192, 36, 40, 177, 164};
  static const Metrics wide{263, 175, 218, 12, 35, 212, 125};
  return landscape ? wide : portrait;
}

const PhonebookPage::Metrics& PhonebookPage::GetMetrics(bool landscape) const {
  return m_qvga ? QvgaMetrics(landscape) : WvgaMetrics(landscape);
}

// The screen kind is set first because Init picks its images by it. Init's result is not looked
// at: a part that could not be made stays null, and the code that uses it later tests for that.
PhonebookPage::PhonebookPage(MxpUIEngine* engine, IBackgroundMgr* contactsManager, MxpUITaskManager* tasks)
    : PhonePage(engine), m_tasks(tasks) {
  m_qvga = ScreenSet::IsQvgaScreen();
  PlaceHiddenInTabArea();
  Init(contactsManager);
  // The reference from GetInstance ends with this statement; the monitor then stays because it
  // keeps itself while it has a listener.
  PhoneStateMonitor::GetInstance()->AddListener(this);
  m_listeningToPhone = true;
  OnOrientationChanged(engine != nullptr && engine->IsLandscape());
}

PhonebookPage::~PhonebookPage() { Teardown(); }

bool PhonebookPage::Init(IBackgroundMgr* contactsManager) {
  const ScreenSet screenSet = m_qvga ? ScreenSet::Qvga() : ScreenSet();
  MxpUIComponentDescriptor descriptor;
  descriptor.typeCode = MxpUIComponentDescriptor::kTypeButton;
  descriptor.alignment = kAlignLeft | kAlignTop;
  descriptor.textureNames = {screenSet.GetImagePath(L"button_keypad.png"),
                             screenSet.GetImagePath(L"button_keypad_down.png")};
  m_keypadButton = CreateShellComponentAs<MxpUIComponentButton>(&descriptor, false);
  if (m_keypadButton == nullptr) return false;
  m_keypadButton->SetLayer(kKeypadLayer);
  m_keypadButton->SetListener(this);
  AddChild(m_keypadButton);

  m_callList = new (std::nothrow) PagedList(m_engine);
  if (m_callList == nullptr) {
    MXP_LOG_ERROR("Failed to initialize call list\n");
    return false;
  }
  AddFocusableChild(m_callList);
  m_callList->SetAlignment(kAlignLeft | kAlignTop);

  m_arrowControl = new (std::nothrow) PagedListControl(m_engine);
  if (m_arrowControl == nullptr) {
    MXP_LOG_ERROR("Failed to initialize call list control\n");
    return false;
  }
  m_arrowControl->SetAlignment(kAlignLeft | kAlignTop);
  // The list and its arrow control are linked both ways, so each hears of the other's changes.
  m_arrowControl->SetListener(m_callList);
  m_callList->SetListener(m_arrowControl);
  AddFocusableChild(m_arrowControl);

  m_filter.reset(new (std::nothrow) ContactsFilter(this, kContactAllFields, contactsManager));
  // Cleared before the request goes out: the report comes through OnFilterResult and may arrive at
  // once, and clearing afterwards could wipe it out.
  m_contactsReady = false;
  if (m_filter != nullptr) m_filter->RequestInitialize(0);

  // The first drawn frame loads the call log.
  m_reload = true;
  return true;
}

// Reached from both Release and the destructor, so each step undoes itself only once: the flags
// are cleared as they are used and the filter is already null the second time.
void PhonebookPage::Teardown() {
  if (m_listeningToPhone) {
    m_listeningToPhone = false;
    // RemoveListener takes the lock the monitor calls its listeners under, so once it returns no
    // call from another thread is still inside this page.
    PhoneStateMonitor::GetInstance()->RemoveListener(this);
  }
  // A rebuild still queued would find the page gone.
  if (m_taskQueued.exchange(false)) {
    if (MxpUITaskManager* tasks = TaskManager()) tasks->RemoveTask(m_taskId);
  }
  m_filter.reset();
}

// The child pointers are nulled before the base class releases the node, so that a late call meets
// null and not a child that has gone.
void PhonebookPage::Release() {
  if (DeferRelease()) return;
  Teardown();
  m_callLogListener = nullptr;
  m_keypadButton = nullptr;
  m_callList = nullptr;
  m_arrowControl = nullptr;
  PhonePage::Release();
}

// A task manager given to the constructor takes precedence over the application's; null when there
// is neither.
MxpUITaskManager* PhonebookPage::TaskManager() const {
  if (m_tasks != nullptr) return m_tasks;
  MxpUILogic* logic = MxpUILogic::getInstance();
  return logic != nullptr ? logic->GetTaskManager() : nullptr;
}

VelaContentMgr* PhonebookPage::ContentManager() const {
  if (m_contentManager != nullptr) return m_contentManager;
  return VelaApplication::HasInstance() ? VelaApplication::GetInstance()->GetContentManager() : nullptr;
}

// ---- enter and leave ----

void PhonebookPage::Activate(PageParameters&) {
  EnterWithTransition();
  m_unseenMissedCalls = 0;
  m_badgeDue = false;
  if (m_callLogListener != nullptr) m_callLogListener->OnMissedCallCountChanged(0);
}

void PhonebookPage::Deactivate() { LeaveWithTransition(); }

// The first half answers for entering this page, the rest for leaving it. For example, coming from
// "player" slides in from the right and going back to it slides out right. The playlist and
// drive-log pages are named only for entering; leaving for them takes the default, up.
int PhonebookPage::GetTransitionType(std::wstring fromId, std::wstring toId) {
  if (toId == GetPageName()) {
    if (IsOneOf(fromId, {L"navigation", L"player", L"player-playlist", L"drive-log-list", L"drive-log"})) {
      return kSlideInFromRight;
    }
    if (fromId == kContactPageId) return kSlideInFromLeft;
    if (fromId == L"settings") return kFadeIn;
    return kSlideDownFromAbove;
  }
  if (IsOneOf(toId, {L"navigation", L"player"})) return kSlideOutRight;
  if (toId == kContactPageId) return kSlideOutLeft;
  if (toId == L"settings") return kFadeOut;
  return kSlideOutUp;
}

// ---- loading ----

void PhonebookPage::CollectDrawList(MxpUINode** heads) {
  // The badge first: a rebuild queued below may finish on the task thread
  // before this pass ends, and its count is told in the next pass.
  if (m_badgeDue.exchange(false) && m_callLogListener != nullptr && !HasFlag(kFlagVisible)) {
    m_callLogListener->OnMissedCallCountChanged(m_unseenMissedCalls.load());
  }
  // However many events came since the last frame, they make one rebuild. One that comes after the
  // exchange raises the flag again and restarts the load in the next frame.
  if (m_reload.exchange(false)) {
    ResetLoadState();
    BeginLoad();
  }
  PhonePage::CollectDrawList(heads);
}

void PhonebookPage::ResetLoadState() {
  // State and rows change under one lock, so a rebuild that checks its load under it cannot add
  // old rows to a list just emptied for a new load.
  plat::Lock lock(m_reloadLock);
  Page::ResetLoadState();
  if (m_callList != nullptr) m_callList->RemoveAllChildren();
}

void PhonebookPage::BeginLoad() {
  uint32_t load;
  {
    plat::Lock lock(m_reloadLock);
    if (GetLoadState() != kNotLoaded) return;
    Page::BeginLoad();
    // The serial travels with the task as its parameter and lets the rebuild tell later whether it
    // is still the current one.
    load = GetLoadSerial();
  }
  // Queued without the reload lock: the task thread holds the task manager's
  // lock while a rebuild takes the reload lock. Only this thread resets the
  // load state, so it is still "loading" here.
  MxpUITaskManager* tasks = TaskManager();
  // Set before the task is added: the task thread may run DoTask and clear the flag before AddTask
  // returns, and setting it afterwards would leave a finished task marked as queued.
  m_taskQueued = true;
  if (tasks == nullptr || FAILED(tasks->AddTask(static_cast<IMxpTaskListener*>(this), &m_taskId, load))) {
    m_taskQueued = false;
    MXP_LOG_ERROR("Couldn't queue the call list's rebuild\n");
    ClearLoaded();
  }
}

HRESULT PhonebookPage::DoTask(uintptr_t parameter, uint16_t) {
  m_taskQueued = false;
  ReloadCallList(static_cast<uint32_t>(parameter));
  return S_OK;
}

// For rows that never reached the list: until AddItems they belong to the rebuild, which has to
// release them itself.
void PhonebookPage::DestroyRows(std::vector<MxpUINode*>& rows) {
  for (MxpUINode* row : rows) row->Release();
  rows.clear();
}

// Runs on the task thread. Rows are built without the reload lock, so the render thread is not
// held up, and are added under it after a last check. If load 3 is still building when a missed
// call makes the next frame start load 4, load 3 releases its rows and leaves the list to load 4.
void PhonebookPage::ReloadCallList(uint32_t load) {
  if (m_callList == nullptr) return;
  uint32_t count = 0;
  VelaContentMgr* content = ContentManager();
  if (content != nullptr) {
    // GetCallLogItem takes the same lock, so opening the log and reading from it are not mixed
    // between threads.
    plat::Lock lock(m_callLogLock);
    content->OpenCallLog();
    count = content->GetCallLogCount();
  }

  // Also the case when there is no content manager. The list then gets a single text row, sized
  // for both orientations.
  if (count == 0) {
    m_unseenMissedCalls = 0;
    const Metrics& portrait = GetMetrics(false);
    const Metrics& landscape = GetMetrics(true);
    auto* info = new (std::nothrow) InfoListItem(m_engine, F(portrait.listWidth), F(portrait.listHeight),
                                                 F(landscape.listWidth), F(landscape.listHeight));
    if (info == nullptr) return;
    info->SetLayer(kInfoLayer);
    info->SetFontSize(F(m_qvga ? kQvgaInfoFont : kInfoFont));
    std::wstring text;
    MxpStringTable::GetInstance()->GetString(text, kNoCallsStringId);
    info->SetText(text);
    {
      plat::Lock lock(m_reloadLock);
      if (!IsLoading(load)) {
        // Reset meanwhile: a newer rebuild follows.
        info->Release();
        return;
      }
      m_callList->AddItem(info, false);
      SetLoaded();
    }
    if (m_arrowControl != nullptr) m_arrowControl->ClearFlags(kFlagVisible, false);
  } else {
    std::vector<MxpUINode*> rows;
    rows.reserve(count);
    MxpUIInputManager* input = InputManager();
    for (uint32_t i = 0; i < count; ++i) {
      // An early way out without the lock, to save building rows nobody wants; the check that
      // decides is the one under the lock below.
      if (!IsLoading(load)) {
        DestroyRows(rows);
        return;
      }
      // The row gets its index in the log and this page, not the record itself.
      auto* row = new (std::nothrow) CallLogListItem(m_engine, i, input, this);
      if (row == nullptr) {
        MXP_LOG_ERROR("Failed to create a call list item\n");
        DestroyRows(rows);
        return;
      }
      row->SetListener(this);
      row->JoinInput();
      rows.push_back(row);
    }
    plat::Lock lock(m_reloadLock);
    if (!IsLoading(load)) {
      DestroyRows(rows);
      return;
    }
    // From here the rows are the list's, so they are no longer released here.
    m_callList->AddItems(rows.data(), false, static_cast<int>(rows.size()));
    SetLoaded();
    // Rows added while the page is shown take input with it.
    if (IsCurrentPage()) SetInputActive(true);
  }
  // The badge is the render thread's: its next pass tells it.
  m_badgeDue = true;
  MxpUINode::SetSceneChanged(true);
}

// ---- outside events ----

void PhonebookPage::OnMissedCall() {
  m_reload = true;
  if (!HasFlag(kFlagVisible)) ++m_unseenMissedCalls;
  // The frame loop may be idle: the reload runs in the next drawn frame.
  MxpUINode::SetSceneChanged(true);
}

void PhonebookPage::OnCallEnded() {
  m_reload = true;
  MxpUINode::SetSceneChanged(true);
}

// The count and cookie do not matter here: a report means the filter has its contacts, and until
// the first one FindContactForNumber returns 0.
void PhonebookPage::OnFilterResult(uint32_t, uint32_t) { m_contactsReady = true; }

// ---- buttons and rows ----

void PhonebookPage::OnButtonClicked(MxpUIComponent* button) {
  if (button == nullptr) return;
  if (button == m_keypadButton) {
    UIPageManager* pages = ShellPageManager();
    if (pages != nullptr) pages->SelectPageByName(kSearchPageId);
    return;
  }
  auto* row = dynamic_cast<CallLogListItem*>(button);
  // A row that has left the list, as after a reload, is ignored.
  if (row == nullptr || m_callList == nullptr || row->GetParent() != m_callList) return;
  // A row tapped before it showed its record reads it now.
  if (!row->IsLoaded()) row->LoadContent();
  RefPtr<CallLogDataItem> item = row->GetCallLogItem();
  if (item) MakePhoneCall(item->GetNumber());
}

// Unlike a tap, this does not load the record: a row without one does nothing, and neither does a
// number no contact has.
void PhonebookPage::OnButtonLongPress(MxpUIComponent* button) {
  auto* row = dynamic_cast<CallLogListItem*>(button);
  if (row == nullptr || m_callList == nullptr || row->GetParent() != m_callList) return;
  RefPtr<CallLogDataItem> item = row->GetCallLogItem();
  if (!item) return;
  const uint32_t oid = FindContactForNumber(item->GetNumber(), item->GetName());
  if (oid == 0) return;
  UIPageManager* pages = ShellPageManager();
  if (pages != nullptr) pages->SelectPage(kContactPageId, {{contactoid::kParameter, contactoid::ToText(oid)}});
}

// Returns the contact's id, or 0 for none. The contacts are first narrowed by the first letter of
// the logged name, which keeps the usual search short, and only then walked in full.
uint32_t PhonebookPage::FindContactForNumber(std::wstring number, std::wstring name) {
  if (!m_contactsReady.load() || m_filter == nullptr) return 0;
  // One step per digit (and a leading plus sign) of the number, over the
  // number fields only.
  ContactsFilter::FilterStack stack(kContactNumberFields);
  stack.PushNumber(number);
  const std::wstring wanted = plat::ContactsSession::NormalizeNumber(number);
  // A withheld caller's empty number is nobody's.
  if (wanted.empty()) return 0;
  auto walk = [&]() -> uint32_t {
    for (ContactsFilter::ResultIterator it = m_filter->Begin(); !it.IsEnd(); ++it) {
      std::shared_ptr<const plat::ContactRecord> contact = it.GetContact();
      if (!contact) continue;
      const uint32_t bits = ContactsFilter::MatchContact(stack, *contact, kContactNumberFields);
      // The steps match a number that begins with the call's digits; only
      // one with the same digits throughout is the caller's.
      for (uint32_t bit = 1; bit <= kContactAllFields; bit <<= 1) {
        if ((bits & bit) == 0) continue;
        const std::wstring* field = ContactFieldByBit(*contact, bit);
        if (field != nullptr && plat::ContactsSession::NormalizeNumber(*field) == wanted) return contact->oid;
      }
    }
    return 0;
  };
  // An empty name is allowed: substr at position 0 then gives an empty text and does not throw.
  m_filter->AddFilter(name.substr(0, 1));
  uint32_t oid = walk();
  // Takes the letter off again before the second walk, which must see every contact, and leaves
  // the filter unnarrowed for the next search.
  m_filter->Reset();
  // The log may name the caller by a text none of the contact's name fields
  // begins with (a company known by its display name only): then every
  // contact's numbers are tried.
  if (oid == 0) oid = walk();
  return oid;
}

bool PhonebookPage::GetCallLogItem(RefPtr<CallLogDataItem>& out, uint32_t index) {
  // Emptied first, so that a false return never leaves the caller with an earlier record.
  out.Release();
  VelaContentMgr* content = ContentManager();
  if (content == nullptr) return false;
  plat::Lock lock(m_callLogLock);
  content->OpenCallLog();
  out = content->GetCallLogItem(index);
  return static_cast<bool>(out);
}

LongpressIndicator* PhonebookPage::GetLongpressIndicator() {
  if (m_longpressIndicator != nullptr) return m_longpressIndicator;
  return VelaApplication::HasInstance() ? VelaApplication::GetInstance()->GetLongpressIndicator() : nullptr;
}

// ---- layout ----

void PhonebookPage::OnOrientationChanged(bool landscape) {
  const Metrics& m = GetMetrics(landscape);
  const PageArea area = TabContentArea(landscape);
  SetSize(area.width, area.height);
  if (m_callList != nullptr) m_callList->SetSize(F(m.listWidth), F(m.listHeight));
  if (m_arrowControl != nullptr) {
    m_arrowControl->SetPosition(F(m.arrowsX), F(m.arrowsY), 0);
    m_arrowControl->SetButtonSpacing(F(m.arrowGap));
  }
  if (m_keypadButton != nullptr) m_keypadButton->SetPosition(F(m.keypadX), F(m.keypadY), 0);
  SetPosition(area.x, area.y, 0);
  PhonePage::OnOrientationChanged(landscape);
}
