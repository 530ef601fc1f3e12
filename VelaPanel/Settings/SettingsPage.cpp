#include "VelaPanel/Settings/SettingsPage.h"

#include <new>

#include "Platform/Shell/ShellService.h"
#include "Source/Runtime/MxpLog.h"
#include "Source/UI/UIPageManager.h"
#include "Source/UI/UISoftKeyBarManager.h"
#include "VelaPanel/App/VelaApplication.h"
#include "VelaPanel/Car/GPS.h"
#include "VelaPanel/Car/MapService.h"
#include "VelaPanel/Car/NightModeManager.h"
#include "VelaPanel/Settings/SettingsListItem.h"
#include "VelaPanel/Settings/SettingsTriggers.h"
#include "VelaPanel/Shell/ShellComponents.h"
#include "VelaSettings/VelaSettings.h"

using namespace SettingsTrigger;

namespace {
constexpr MxpFixed F(int32_t pixels) { return MxpIntToFixed(pixels); }

// The text of each row by trigger id.
uint32_t TextIdOf(uint32_t triggerId) {
  switch (triggerId) {
    case kAutoTrack: return 60002;
    case kDisplayUnits: return 60015;
    case kMapApplication: return 60022;
    case kDeleteAllTracks: return 60009;
    case kEmailAddress: return 60049;
    case kNightMode: return 60030;
    case kAutoStop: return 60001;
    case kLegalNotice: return 60021;
    default: return 0;
  }
}

// The log line of a row that cannot be made, by calling page.
const char* OutOfMemoryMessage(const std::wstring& pageId, uint32_t triggerId) {
  if (triggerId == kNightMode) return "Out of memory when creating a player setting item.";
  if (pageId == L"navigation") return "Out of memory when creating a navigation setting item.";
  if (pageId == L"drive-log") return "Out of memory when creating a drive log setting item.";
  return "Out of memory when creating a setting item.";
}

UIPageManager* Pages() { return ShellPageManager(); }

std::wstring CurrentPageName() {
  std::wstring name;
  if (UIPageManager* pages = Pages()) pages->GetCurrentPageName(&name);
  return name;
}

std::wstring PreviousPageName() {
  std::wstring name;
  if (UIPageManager* pages = Pages()) pages->GetPreviousPageName(&name);
  return name;
}

VelaApplication* App() { return VelaApplication::HasInstance() ? VelaApplication::GetInstance() : nullptr; }
}  // namespace

// Sideways the arrows stand right of the box, below the car page's speed
// panel that shows dimmed under it, the down arrow level with the box's
// bottom.
const SettingsBoxPage::BoxLayout& SettingsPage::WvgaLayout() {
  static const BoxLayout layout{F(435), F(88), F(42),  F(435), F(88), F(42), F(386), F(8), F(36), F(36),
                                {F(9000), F(9000), F(150), F(260), kKeepSpacing},
                                {F(650), F(143), F(150), F(260), F(62)}};
  return layout;
}

// In portrait a row takes its own 41 pixels and the 2 of the line below it,
// so that the box holds the rows it is sized for; the arrows stand above
// and below the box (there is no room beside it), and the box holds the
// rows that fit with them above the tab bar (three of the car page's five).
// Sideways as on the WVGA screen.
const SettingsBoxPage::BoxLayout& SettingsPage::QvgaLayout() {
  static const BoxLayout layout{F(217), F(43), F(16),  F(204), F(44), F(21), F(190), F(2), F(14), F(14),
                                {F(9000), F(9000), F(60), F(130), kKeepSpacing, true},
                                {F(270), F(74), F(60), F(130), F(28)}};
  return layout;
}

SettingsPage::SettingsPage(MxpUIEngine* engine) : SettingsBoxPage(engine, WvgaLayout(), QvgaLayout(), "SettingsPage") {
  if (VelaSettings::HasInstance()) {
    VelaSettings* settings = VelaSettings::GetInstance();
    m_autoTrack = settings->GetAutoTrack();
    m_nightMode = settings->GetNightPanel();
  }
  if (UIPageManager* pages = Pages()) pages->AddPageChangeListener(this);
}

void SettingsPage::Release() {
  if (DeferRelease()) return;
  if (UIPageManager* pages = Pages()) pages->RemovePageChangeListener(this);
  SettingsBoxPage::Release();
}

// ---- rows ----

std::vector<uint32_t> SettingsPage::RowsFor(const std::wstring& pageId) {
  if (pageId == L"navigation") return {kAutoTrack, kAutoStop, kDisplayUnits, kMapApplication, kNightMode};
  if (pageId == L"drive-log-list") return {kDeleteAllTracks, kNightMode};
  if (pageId == L"drive-log") return {kEmailAddress, kLegalNotice, kNightMode};
  if (pageId == L"player" || pageId == L"player-playlist" || pageId == L"phonebook" || pageId == L"phonesearch" ||
      pageId == L"contact") {
    return {kNightMode};
  }
  return {};
}

int SettingsPage::GetSettingsItemCount(const std::wstring& pageId) {
  const std::vector<uint32_t> rows = RowsFor(pageId);
  if (rows.empty()) MXP_LOG_ERROR("Page ID not found in GetSettingsItemCount.\n");
  return static_cast<int>(rows.size());
}

int SettingsPage::GetFrameRowCount(bool landscape) {
  const int rows = GetSettingsItemCount(m_callingPageId);
  return landscape && rows > 3 ? 3 : rows;
}

SettingsListItem* SettingsPage::CreateSettingsItem(const std::wstring& pageId, int index) {
  const std::vector<uint32_t> rows = RowsFor(pageId);
  if (index < 0 || index >= static_cast<int>(rows.size())) {
    MXP_LOG_ERROR("Unexpected settings item request.");
    return nullptr;
  }
  const uint32_t id = rows[static_cast<size_t>(index)];
  auto* row = new (std::nothrow) SettingsListItem(m_engine);
  if (row == nullptr) {
    MXP_LOG_ERROR("%s", OutOfMemoryMessage(pageId, id));
    return nullptr;
  }
  const bool toggle = id == kAutoTrack || id == kNightMode;
  const bool state = id == kAutoTrack ? m_autoTrack : id == kNightMode && m_nightMode;
  // A row that is only partly built is shown all the same.
  row->Init(String(TextIdOf(id)), id, this, toggle, state, toggle ? String(kOnText) : L"on",
            toggle ? String(kOffText) : L"off");
  return row;
}

void SettingsPage::FillRows() {
  const int count = GetSettingsItemCount(m_callingPageId);
  for (int i = 0; i < count; ++i) AppendRow(CreateSettingsItem(m_callingPageId, i), i + 1 < count);
}

// ---- enter and leave ----

int SettingsPage::GetTransitionType(std::wstring fromId, std::wstring toId) {
  if (toId != GetPageName()) return kFadeOut;
  return fromId == L"navigation" ? kFadeInLate : kFadeIn;
}

void SettingsPage::Activate(PageParameters&) {
  const std::wstring previous = PreviousPageName();
  const int kind = GetTransitionType(previous, GetPageName());
  if (previous != L"subsettings" && previous != L"edit-box") m_callingPageId = previous;
  BeginShow(kind);
}

bool SettingsPage::IsSettingsPage(const std::wstring& pageId) {
  return pageId == L"settings" || pageId == L"subsettings" || pageId == L"edit-box" || pageId == L"confirm-dialog";
}

void SettingsPage::OnShowFinished() {
  if (PreviousPageName() != L"subsettings") PushSoftKeys();
  SettingsBoxPage::OnShowFinished();
}

void SettingsPage::OnHideFinished() {
  SettingsBoxPage::OnHideFinished();
  if (!IsSettingsPage(CurrentPageName())) PopSoftKeys();
}

void SettingsPage::PushSoftKeys() {
  UISoftKeyBarManager* softKeys = ShellSoftKeys();
  if (softKeys == nullptr || m_softKeysPushed) return;
  softKeys->PushState();
  softKeys->SetText(UISoftKeyBarManager::kRightKey, String(kCloseText));
  softKeys->SetListener(UISoftKeyBarManager::kRightKey, this);
  m_softKeysPushed = true;
}

void SettingsPage::PopSoftKeys() {
  // Popped once per push: the page's own hiding and the end of a page it
  // listens to may both come after one showing.
  if (!m_softKeysPushed) return;
  m_softKeysPushed = false;
  if (UISoftKeyBarManager* softKeys = ShellSoftKeys()) softKeys->PopState();
}

// ---- back to the calling page ----

void SettingsPage::ListenToCurrentPage() {
  UIPageManager* pages = Pages();
  if (pages == nullptr) return;
  ListenTo(dynamic_cast<Page*>(pages->GetCurrentPage()));
}

void SettingsPage::ListenTo(Page* page) {
  // This page's own hiding pops the soft keys; listening to itself as well
  // would pop a second state.
  if (page == nullptr || page == this) return;
  const std::wstring id = page->GetPageName();
  IPageTransitionEventListener* previous = nullptr;
  if (ListenedBefore(id, &previous)) {
    if (page->GetTransitionListener() == this) return;
    StopListening(id);  // replaced meanwhile: heard again from here on
  }
  previous = page->GetTransitionListener();
  m_listened.push_back({id, previous});
  page->SetTransitionListener(this);
}

bool SettingsPage::ListenedBefore(const std::wstring& pageId, IPageTransitionEventListener** previous) const {
  for (const Listened& listened : m_listened) {
    if (listened.pageId != pageId) continue;
    *previous = listened.previous;
    return true;
  }
  return false;
}

void SettingsPage::StopListening(const std::wstring& pageId) {
  for (auto it = m_listened.begin(); it != m_listened.end(); ++it) {
    if (it->pageId != pageId) continue;
    IPageTransitionEventListener* previous = it->previous;
    m_listened.erase(it);
    UIPageManager* pages = Pages();
    auto* page = pages != nullptr ? dynamic_cast<Page*>(pages->GetPage(pageId)) : nullptr;
    if (page != nullptr && page->GetTransitionListener() == this) page->SetTransitionListener(previous);
    return;
  }
}

void SettingsPage::Select(const std::wstring& pageId, const PageParameters& parameters) {
  UIPageManager* pages = Pages();
  if (pages == nullptr) return;
  const bool outer = m_selecting;
  m_selecting = true;
  pages->SelectPage(pageId, parameters);
  m_selecting = outer;
}

void SettingsPage::ReturnToCallingPage() {
  // A second answer on the way back (a double "Close", Enter in the edit box
  // after its answer) finds the calling page current already: that page
  // keeps its own transition listener.
  if (CurrentPageName() == m_callingPageId) return;
  ListenToCurrentPage();
  Select(m_callingPageId, PageParameters());
}

void SettingsPage::OnPressOutside() { Select(m_callingPageId, PageParameters()); }

void SettingsPage::OnPageChanged(std::wstring pageId) {
  // This page's own ways out give the keys back when the page they leave
  // has gone: a second "Close" meanwhile must still find this page.
  if (m_selecting || IsSettingsPage(pageId)) return;
  PopSoftKeys();
}

void SettingsPage::OnSoftKey(int32_t) {
  if (m_state != kStateIdle && m_state != kStateShown) return;
  ReturnToCallingPage();
}

void SettingsPage::OnTransitionStarted(std::wstring pageId) {
  IPageTransitionEventListener* previous = nullptr;
  if (ListenedBefore(pageId, &previous) && previous != nullptr) previous->OnTransitionStarted(pageId);
}

void SettingsPage::OnTransitionFinished(std::wstring pageId) {
  IPageTransitionEventListener* previous = nullptr;
  if (!ListenedBefore(pageId, &previous)) {
    MXP_LOG_ERROR("Unable to find the page that we were listening to.");
    return;
  }
  if (previous != nullptr) previous->OnTransitionFinished(pageId);
  const std::wstring current = CurrentPageName();
  // The end of its showing: it is up, and still heard.
  if (pageId == current) return;
  StopListening(pageId);
  if (!IsSettingsPage(current)) PopSoftKeys();
}

// ---- the rows' answers ----

void SettingsPage::OnItemToggled(SettingsListItem* item, bool wasOn) {
  if (item == nullptr) return;
  VelaSettings* settings = VelaSettings::GetInstance();
  switch (item->GetId()) {
    case kAutoTrack:
      if (wasOn) {
        VelaApplication* app = App();
        if (app == nullptr) return;
        m_pendingConfirm = kConfirmAutoTrackOff;
        app->ShowConfirmDialog(this, {{L"text", String(kAutoTrackOffQuestion)},
                                      {L"lsk", String(kOkText)},
                                      {L"rsk", String(kCancelText)}});
      } else {
        m_autoTrack = true;
        settings->SetAutoTrack(true);
      }
      break;
    case kNightMode: {
      m_nightMode = !wasOn;
      settings->SetNightPanel(m_nightMode);
      VelaApplication* app = App();
      NightModeManager* nightMode = app != nullptr ? app->GetNightModeManager() : nullptr;
      if (nightMode != nullptr) nightMode->SetEnabled(m_nightMode);
      break;
    }
    default:
      MXP_LOG_ERROR("Unhandled setting toggled.");
      break;
  }
}

void SettingsPage::OnItemSelected(SettingsListItem* item, std::wstring text) {
  if (item == nullptr) return;
  // The row goes with the list once another page is selected: only its id
  // is read.
  const uint32_t id = item->GetId();
  VelaSettings* settings = VelaSettings::GetInstance();
  VelaApplication* app = App();
  if (id == kMapApplication && settings->GetNavigators().empty()) {
    MXP_LOG_INFO("Map application: no map application found to choose from (looked for %s)\n",
                 VelaSettings::NavigatorPlaces().c_str());
    return;
  }
  if (id < kDisplayUnits || id > kLegalNotice || id == kNightMode) return;

  switch (id) {
    case kDisplayUnits:
    case kMapApplication:
    case kAutoStop:
      Select(L"subsettings", {{L"settingsTriggerId", std::to_wstring(id)}});
      return;
    case kKilometres:
    case kMiles: {
      const int32_t units = id == kMiles ? 1 : 0;
      settings->SetDistanceUnits(units);
      if (app != nullptr) {
        if (RefPtr<GPS> gps = app->GetGPS()) gps->SetDistanceUnits(static_cast<uint32_t>(units));
      }
      ReturnToCallingPage();
      return;
    }
    case kNavigatorChoice:
      for (const NavigatorInfo& navigator : settings->GetNavigators()) {
        if (navigator.name == text) {
          settings->SetDefaultNavigator(navigator);
          break;
        }
      }
      ReturnToCallingPage();
      return;
    case kDeleteAllTracks:
      if (app == nullptr) return;
      m_pendingConfirm = kConfirmDeleteAllTracks;
      app->ShowConfirmDialog(
          this, {{L"text", String(kDeleteAllQuestion)}, {L"lsk", String(kOkText)}, {L"rsk", String(kCancelText)}});
      return;
    case kEmailAddress:
      if (app == nullptr) return;
      app->ShowEditBox(this, {{L"title", String(TextIdOf(kEmailAddress))},
                              {L"text", settings->GetEmail(false)},
                              {L"lsk", String(kOkText)},
                              {L"rsk", String(kCancelText)}});
      return;
    case kLegalNotice:
      OpenLegalNotice();
      ReturnToCallingPage();
      return;
    default:
      break;
  }
  for (const AutoStopChoice& choice : kAutoStopChoices) {
    if (choice.triggerId != id) continue;
    if (choice.minutes > 0) settings->SetStopTimeoutMs(choice.minutes * 60000);
    ReturnToCallingPage();
    return;
  }
}

std::wstring SettingsPage::TermsPageAddress() {
  std::wstring host;
  if (!MapService::GetHost(host)) return {};
  return L"http://" + host + L"/terms";
}

void SettingsPage::OpenLegalNotice() {
  const std::wstring address = TermsPageAddress();
  if (address.empty() || !plat::ShellService::Get().Open(address)) MXP_LOG_ERROR("ShellExecuteEx failed\n");
}

void SettingsPage::OnConfirmDialogAccepted() {
  const int32_t pending = m_pendingConfirm;
  m_pendingConfirm = kConfirmNone;
  switch (pending) {
    case kConfirmDeleteAllTracks: {
      // The calling page ("drive-log-list") deletes the logs when it sees
      // "deleteallitems". Only the dialog is listened to: the calling page
      // keeps its own transition listener.
      ListenToCurrentPage();
      Select(m_callingPageId, {{L"reloadpage", L""}, {L"deleteallitems", L""}});
      break;
    }
    case kConfirmAutoTrackOff:
      m_autoTrack = false;
      VelaSettings::GetInstance()->SetAutoTrack(false);
      ReturnToCallingPage();
      break;
    case kConfirmNone:
      MXP_LOG_ERROR("Got an event from a confirm dialog that shouldn't be active");
      break;
    default:
      MXP_LOG_ERROR("Got an event from an unknown confirm dialog");
      break;
  }
}

void SettingsPage::OnConfirmDialogDeclined() {
  ReturnToCallingPage();
  m_pendingConfirm = kConfirmNone;
}

void SettingsPage::OnEditBoxCancelled() { ReturnToCallingPage(); }

void SettingsPage::OnEditBoxAccepted(std::wstring text) {
  VelaSettings::GetInstance()->SetEmail(text);
  OnEditBoxCancelled();
}
