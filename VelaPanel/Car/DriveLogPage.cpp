/*
 * Shows one drive log as a list of rows and swaps the list for a map picture on a tap. Activate
 * reads the page parameters, then BeginLoad builds the rows and any map found on disk. From then
 * on CollectDrawList picks up what other threads report through two atomic flags: a map file was
 * written, or a download ended. Map and overlay pointers are null while their nodes do not exist,
 * and that null decides what gets built. Deactivate undoes the visit when the page slides away,
 * but leaves it intact when it only fades behind a dialog or the settings.
 */
#include "VelaPanel/Car/DriveLogPage.h"

#include <algorithm>
#include <new>
#include <vector>

#include "Platform/Shell/ShellService.h"
#include "Source/Components/MxpUIComponentButton.h"
#include "Source/Components/MxpUIComponentImage.h"
#include "Source/Engine/MxpUIEngine.h"
#include "Source/Engine/MxpUINodeSprite.h"
#include "Source/Jobs/BackgroundMgrRegistry.h"
#include "Source/Runtime/MxpLog.h"
#include "Source/Runtime/NumberFormatException.h"
#include "Source/Strings/MxpStringTable.h"
#include "Source/UI/MxpUIInputManager.h"
#include "Source/UI/MxpUILogic.h"
#include "Source/UI/UIPageManager.h"
#include "Source/Util/MxpStringUtils.h"
#include "VelaPanel/App/VelaApplication.h"
#include "VelaPanel/Car/AddressFetcherJob.h"
#include "VelaPanel/Car/DriveLogHeaderItem.h"
#include "VelaPanel/Car/DriveLogItem.h"
#include "VelaPanel/Car/DriveLogObserverRegistry.h"
#include "VelaPanel/Car/GPS.h"
#include "VelaPanel/Car/GoogleStaticMapRetriever.h"
#include "VelaPanel/Car/DriveLogListPage.h"
#include "VelaPanel/Car/LogfileHelper.h"
#include "VelaPanel/Car/MapService.h"
#include "VelaPanel/Lists/PagedList.h"
#include "VelaPanel/Lists/PagedListControl.h"
#include "VelaPanel/Shell/ShellComponents.h"
#include "VelaPanel/Shell/ShellLayout.h"
#include "VelaSettings/VelaSettings.h"
#include "Source/Runtime/MxpFrameScheduler.h"

namespace {
constexpr MxpFixed F(int32_t pixels) { return MxpIntToFixed(pixels); }

constexpr uint32_t kCancelString = 60006;
constexpr uint32_t kDeleteTrackString = 60011;
constexpr uint32_t kNoString = 60031;
constexpr uint32_t kOkString = 60041;
constexpr uint32_t kRenameTrackString = 60047;
constexpr uint32_t kYesString = 60061;

constexpr const wchar_t* kMapImage = L"\\log_map.png";
constexpr const wchar_t* kInfoImage = L"\\log_info.png";

std::wstring Text(uint32_t id) {
  std::wstring text;
  MxpStringTable::GetInstance()->GetString(text, id);
  return text;
}

// GetInstance is called only once an instance exists; without one the result is null, and callers
// skip whatever needed the application.
VelaApplication* Application() { return VelaApplication::HasInstance() ? VelaApplication::GetInstance() : nullptr; }

// The list never reaches below the page: rows it held beyond the page's
// bottom could not be paged to.
int32_t FittedListHeight(int32_t listY, int32_t listHeight, MxpFixed pageHeight) {
  // A list at y 104 with a height of 500 on a page 400 high gets min(500, 296) = 296. A page that
  // ends above the list gives 0, not a negative height.
  return std::max(0, std::min(listHeight, MxpFixedToInt(pageHeight) - listY));
}
}  // namespace

const DriveLogPage::PageLayout& DriveLogPage::WvgaLayout() {
  // The values are positional and follow the field order of PageLayout, so a field added or moved
  // there has to be matched here and in QvgaLayout. The button positions step by the button width:
  // 96 in portrait (0, 96, 192) and 124 in landscape (22, 146, 270).
  static const PageLayout layout{96,  124, 87,  {0, 96, 192, 288, 384}, 22, {22, 146, 270, 394, 518}, 11,
                                 32,  125, 480, 500, 32, 104, 320, 500, 385, 176, 553, 117,
                                 480, 488, 662, 48,  536, 328};
  return layout;
}

const DriveLogPage::PageLayout& DriveLogPage::QvgaLayout() {
  static const PageLayout layout{45,  48,  44,  {0, 45, 90, 135, 180}, 8, {8, 56, 104, 152, 200}, 5,
                                 16,  82,  240, 200, 12, 52, 160, 200, 192, 70, 221, 58,
                                 240, 240, 263, 24,  188, 164};
  return layout;
}

// Starts from the WVGA layout and changes to QVGA when ApplyScreen returns true, which has to be
// settled before Layout reads any size. If a button cannot be made, Init is skipped and the page
// stays without a list; the later methods test m_list for that reason. The closing orientation
// call gives everything built so far its size and place.
DriveLogPage::DriveLogPage(MxpUIEngine* engine) : Page(engine), m_layout(&WvgaLayout()) {
  if (m_screenSet.ApplyScreen()) m_layout = &QvgaLayout();
  PlaceHiddenInTabArea();
  MxpUILogic* logic = MxpUILogic::getInstance();
  m_input = logic != nullptr ? logic->GetInputManager() : nullptr;
  if (m_input != nullptr) m_input->AddListener(this, MxpUIInputManager::kMaskPointer);
  if (Layout()) Init();
  OnOrientationChanged(IsLandscapeScreen());
}

// Repeats two steps of Release for a page destroyed without it. After a Release both do nothing,
// because m_observing is false and m_input is null by then.
DriveLogPage::~DriveLogPage() {
  UnregisterObserver();
  if (m_input != nullptr) m_input->RemoveListener(this);
}

void DriveLogPage::Release() {
  // A true result means the release is put off, so nothing of the page may be torn down yet.
  if (DeferRelease()) return;
  UnregisterObserver();
  // Also ends the waiting indicator, which would otherwise stay up after the page that asked for
  // it has gone.
  EndMapDownload();
  if (m_input != nullptr) {
    m_input->RemoveListener(this);
    m_input = nullptr;
  }
  // The node pointers are cleared before the base class releases, so a call that still reaches the
  // page finds null and skips the node.
  for (MxpUIComponentButton*& button : m_buttons) button = nullptr;
  m_list = nullptr;
  m_arrowControl = nullptr;
  m_mapImage = nullptr;
  m_mapOverlay = nullptr;
  m_overlaySprite = nullptr;
  Page::Release();
}

bool DriveLogPage::IsLandscapeScreen() const { return m_engine != nullptr && m_engine->IsLandscape(); }

MxpUIComponentButton* DriveLogPage::GetButton(int index) const {
  return index >= 0 && index < kButtonCount ? m_buttons[index] : nullptr;
}

// Builds one top bar button with separate frames for the two orientations. The frame name gets a
// state suffix and is then made to size: "Topbar_l" becomes "Topbar_l_default" and
// "Topbar_l_pressed", in WVGA at 96 by 87 for portrait and 124 by 87 for landscape. The component
// starts at the portrait width; OnOrientationChanged sets the width in use. Returns null when the
// component cannot be created.
MxpUIComponentButton* DriveLogPage::MakeButton(const wchar_t* icon, const wchar_t* portraitFrame,
                                               const wchar_t* landscapeFrame, int32_t portraitWidth,
                                               int32_t landscapeWidth, int32_t height) {
  MxpUIComponentDescriptor descriptor;
  descriptor.typeCode = MxpUIComponentDescriptor::kTypeButton;
  descriptor.alignment = kAlignLeft | kAlignTop;
  descriptor.width = F(portraitWidth);
  descriptor.height = F(height);
  // Sized for every slot up front so the slots can be assigned by index; those not assigned below
  // keep an empty name.
  descriptor.textureNames.resize(MxpUIComponentButton::kTextureCount);
  const std::wstring pressedPortrait = std::wstring(portraitFrame) + L"_pressed";
  const std::wstring pressedLandscape = std::wstring(landscapeFrame) + L"_pressed";
  descriptor.textureNames[MxpUIComponentButton::kSlotUp] =
      StretchTemplateName((std::wstring(portraitFrame) + L"_default").c_str(), portraitWidth, height);
  descriptor.textureNames[MxpUIComponentButton::kSlotDown] =
      StretchTemplateName(pressedPortrait.c_str(), portraitWidth, height);
  descriptor.textureNames[MxpUIComponentButton::kSlotIconUp] = m_screenSet.GetImagePath(icon);
  // The landscape buttons are wider: their frames are made at that size.
  descriptor.textureNames[MxpUIComponentButton::kSlotLandscapeUp] =
      StretchTemplateName((std::wstring(landscapeFrame) + L"_default").c_str(), landscapeWidth, height);
  descriptor.textureNames[MxpUIComponentButton::kSlotLandscapeDown] =
      StretchTemplateName(pressedLandscape.c_str(), landscapeWidth, height);
  auto* button = CreateShellComponentAs<MxpUIComponentButton>(&descriptor, false);
  if (button == nullptr) return nullptr;
  button->SetLayer(kButtonLayer);
  button->SetListener(this);
  AddFocusableChild(button);
  return button;
}

bool DriveLogPage::Layout() {
  const PageLayout& l = *m_layout;
  struct Spec {
    const wchar_t* icon;
    const wchar_t* portraitFrame;
    const wchar_t* landscapeFrame;
  };
  // The order must match the Button enum: the loop stores entry i in m_buttons[i], and
  // OnButtonClicked tells the buttons apart by that index.
  static const Spec kSpecs[kButtonCount] = {
      {L"\\back.png", L"Topbar_l", L"Topbar_ls_l"},
      {L"\\log_rename.png", L"Topbar_l", L"Topbar_l"},
      {L"\\log_mail.png", L"Topbar_l", L"Topbar_l"},
      {L"\\log_trash.png", L"Topbar_l", L"Topbar_l"},
      {kMapImage, L"Topbar_r", L"Topbar_ls_r"},
  };
  for (int i = 0; i < kButtonCount; ++i) {
    m_buttons[i] = MakeButton(kSpecs[i].icon, kSpecs[i].portraitFrame, kSpecs[i].landscapeFrame,
                              l.portraitButtonWidth, l.landscapeButtonWidth, l.buttonHeight);
    // The first failure ends the loop. Buttons made before it stay in place and the rest remain
    // null.
    if (m_buttons[i] == nullptr) {
      MXP_LOG_ERROR("Failed to create the drive log page's buttons\n");
      return false;
    }
  }
  return true;
}

void DriveLogPage::Init() {
  // Fills in both the list and its arrow control. The arrow control is tested for null wherever it
  // is used, so a list without arrows still works.
  CreateDriveLogList(this, m_engine, &m_list, &m_arrowControl);
  if (m_list == nullptr) return;
  m_list->SetMovementListener(this);
  // The list's position reaches the arrows through the page, which hides
  // them while the map is shown.
  m_list->SetListener(this);
}

// ---- orientation ----

void DriveLogPage::OnOrientationChanged(bool landscape) {
  // Lays out the page for the given orientation. The page's own size is set first, because
  // PlaceMapImage, called further down, reads it back through GetWidth and GetHeight. Nodes that
  // do not exist at this moment are skipped; the map nodes are placed by CreateMapOverlay and
  // LoadMapItems when they are built later.
  const PageLayout& l = *m_layout;
  const PageArea area = TabContentArea(landscape);
  SetSize(area.width, area.height);
  for (int i = 0; i < kButtonCount; ++i) {
    if (m_buttons[i] == nullptr) continue;
    m_buttons[i]->SetSize(F(landscape ? l.landscapeButtonWidth : l.portraitButtonWidth), F(l.buttonHeight));
    m_buttons[i]->SetPosition(F(landscape ? l.landscapeButtonX[i] : l.portraitButtonX[i]),
                              F(landscape ? l.landscapeButtonY : l.portraitButtonY), 0);
  }
  if (m_list != nullptr) {
    const int32_t y = landscape ? l.landscapeListY : l.portraitListY;
    m_list->SetPosition(F(landscape ? l.landscapeListX : l.portraitListX), F(y), 0);
    m_list->SetSize(F(landscape ? l.landscapeListWidth : l.portraitListWidth),
                    F(FittedListHeight(y, landscape ? l.landscapeListHeight : l.portraitListHeight, area.height)));
  }
  if (m_arrowControl != nullptr) {
    m_arrowControl->SetPosition(F(landscape ? l.landscapeArrowX : l.portraitArrowX),
                                F(landscape ? l.landscapeArrowY : l.portraitArrowY), 0);
  }
  if (m_mapOverlay != nullptr) {
    m_mapOverlay->SetPosition(0, F(landscape ? l.landscapeBandY : l.portraitBandY), 0);
  }
  SetPosition(area.x, area.y, 0);
  PlaceMapImage();
  Page::OnOrientationChanged(landscape);
}

void DriveLogPage::PlaceMapImage() {
  if (m_mapImage == nullptr) return;
  const PageLayout& l = *m_layout;
  // The map fits the page below the buttons, as large as it can be and
  // centred across: the buttons hide no part of the route, and the map
  // never reaches over the tab bar.
  const int32_t top = (IsLandscapeScreen() ? l.landscapeButtonY : l.portraitButtonY) + l.buttonHeight;
  // Kept at 1 or more, so a page shorter than the button bar gives a tiny scale instead of a zero
  // or negative one.
  const int32_t room = std::max(1, MxpFixedToInt(GetHeight()) - top);
  // The smaller ratio wins, so the whole map fits both ways. On a WVGA landscape page of 800 by
  // 400, top is 11 + 87 = 98 and room is 302. The ratios are 800/480 = 1.67 and 302/488 = 0.62, so
  // the map is shown 297 wide and 301 high, at x = (800 - 297) / 2 = 251.
  const MxpFixed scale = std::min(MxpFixedDiv(GetWidth(), F(l.mapWidth)), MxpFixedDiv(F(room), F(l.mapHeight)));
  m_mapImage->SetScale(scale);
  // The scale is 16.16 fixed point, so the product is shifted down by 16. It is formed in 64 bits
  // because a large scale would overflow 32.
  const int32_t shownWidth = static_cast<int32_t>((static_cast<int64_t>(l.mapWidth) * scale) >> 16);
  const int32_t shownHeight = static_cast<int32_t>((static_cast<int64_t>(l.mapHeight) * scale) >> 16);
  m_mapImage->SetPosition(F((MxpFixedToInt(GetWidth()) - shownWidth) / 2), F(top), 0);
  CoverMap(top, top + shownHeight);
}

void DriveLogPage::CoverMap(int32_t mapTop, int32_t mapBottom) {
  // The dimming covers the page and whatever of the map reaches beyond it.
  if (m_overlaySprite == nullptr) return;
  // A map from 98 to 399 on a page 400 high leaves the sprite at 0 to 400; only a map beyond the
  // page edges makes it larger.
  const int32_t top = std::min(0, mapTop);
  const int32_t bottom = std::max(MxpFixedToInt(GetHeight()), mapBottom);
  m_overlaySprite->SetPosition(0, F(top), 0);
  m_overlaySprite->SetSize(GetWidth(), F(bottom - top));
}

// The map fits the page: it has no part out of view to bring in as the
// list scrolls.
void DriveLogPage::OnListMoved(MxpFixed, int64_t, int64_t) {}

// The position is stored even while the map is shown, because ShowListView replays it to the
// arrows. Passing it on at that time would bring the arrows up over the map.
void DriveLogPage::OnPagePositionChanged(bool isFirstPage, bool isLastPage) {
  m_listAtFirstPage = isFirstPage;
  m_listAtLastPage = isLastPage;
  if (!m_mapShown && m_arrowControl != nullptr) m_arrowControl->OnPagePositionChanged(isFirstPage, isLastPage);
}

// ---- transitions and entry ----

int DriveLogPage::GetTransitionType(std::wstring fromId, std::wstring toId) {
  // Works for both directions: a toId other than this page means leaving, otherwise the page is
  // being entered. The result is more than an animation choice, since Activate and Deactivate
  // treat a fade as a short interruption and a slide as the start or end of a visit. A new dialog
  // that should return to the same rows therefore has to be listed both for leaving and for
  // entering.
  if (toId != GetPageName()) {
    if (toId == L"settings" || toId == L"edit-box" || toId == L"confirm-dialog") return kFadeOut;
    return toId == L"navigation" || toId == kListPageId ? kSlideOutRight : kSlideOutLeft;
  }
  if (fromId == L"settings" || fromId == L"subsettings" || fromId == L"edit-box" || fromId == L"confirm-dialog") {
    return kFadeIn;
  }
  return kSlideInFromRight;
}

// Takes over the parameters that are present and leaves the other members as they were.
void DriveLogPage::ReadParameters(const PageParameters& parameters) {
  auto timestamp = parameters.find(L"timestamp");
  if (timestamp != parameters.end()) {
    try {
      // Parsed before anything changes: text that is not a number throws here, and the page keeps
      // its old log id and its old registration.
      const int32_t logId = MxpStringUtils::ParseInt(timestamp->second);
      UnregisterObserver();
      m_logId = logId;
      RegisterObserver();
    } catch (const NumberFormatException& exception) {
      MXP_LOG_ERROR("%ls\n", exception.GetMessage().c_str());
    }
  }
  auto allow = parameters.find(L"allowdownload");
  if (allow != parameters.end()) m_downloadsAllowed = MxpStringUtils::ParseBool(allow->second);
}

void DriveLogPage::Activate(PageParameters& parameters) {
  const int type = GetTransitionType(ShellPreviousPageName(), GetPageName());
  // A slide means a new visit, so the parameters are read and the rows are built afresh. Input
  // stays off until OnShowFinished.
  if (!IsFadeKind(type)) {
    ReadParameters(parameters);
    StartSlideTransition(type);
    BeginLoad();
  } else if (parameters.count(L"timestamp") != 0 && parameters.count(L"allowdownload") != 0) {
    // Opened by the list after its roaming question.
    ReadParameters(parameters);
    // The previous page was a dialog, which would give a fade. Asking as if the list page had been
    // left gives the usual slide in from the right.
    StartSlideTransition(GetTransitionType(kListPageId, GetPageName()));
    BeginLoad();
  } else {
    // Back from the edit box or the delete question: the rows are there.
    SetInputActive(true);
  }
  // Emptied on every path, so values of this visit cannot be read again as those of a later one.
  parameters.clear();
}

// On a fade only the input is switched off: rows, map, download and registration survive until the
// page returns. On a slide the visit ends, but the rows stay so that they remain visible while the
// page moves out; OnHideFinished removes them.
void DriveLogPage::Deactivate() {
  const int type = GetTransitionType(GetPageName(), ShellCurrentPageName());
  if (!IsFadeKind(type)) {
    // Unregistering comes before the flag is cleared. Notify calls observers under the registry's
    // lock and Unregister takes the same lock, so no late call can set the flag again once it is
    // false.
    UnregisterObserver();
    m_mapWritten = false;
    EndMapDownload();
    DropMapView();
    ShowListView();
    StartSlideTransition(type);
  }
  SetInputActive(false);
}

void DriveLogPage::OnHideFinished() {
  // A page entered again while it was sliding out keeps its new rows.
  if (!IsShellCurrentPage(this)) ResetLoadState();
}

void DriveLogPage::OnShowFinished() { SetInputActive(true); }

// The id is kept apart from m_logId so that UnregisterObserver names the log that was registered,
// whatever m_logId holds by then. When the registry refuses, m_observing stays false and there is
// nothing to undo.
void DriveLogPage::RegisterObserver() {
  m_observing = DriveLogObserverRegistry::Register(this, m_logId);
  m_observedLogId = m_logId;
}

void DriveLogPage::UnregisterObserver() {
  if (!m_observing) return;
  DriveLogObserverRegistry::Unregister(this, m_observedLogId);
  m_observing = false;
}

// ---- loading ----

void DriveLogPage::ResetLoadState() {
  // Removes the rows and the map nodes together with the base class's load state. It leaves the
  // log id and the observer registration alone.
  Page::ResetLoadState();
  if (m_list != nullptr) m_list->RemoveAllChildren();
  DropMapView();
}

// Starts from a clean page, since a page entered again while sliding out still has its old nodes.
// The rows are added before the map is looked up, and SetLoaded comes last.
void DriveLogPage::BeginLoad() {
  EndMapDownload();
  ShowListView();
  // Rows of an earlier visit that were not dropped yet.
  if (m_list != nullptr) m_list->RemoveAllChildren();
  // LoadMapItems returns at once while m_mapImage is set, so a map left over from another log
  // would stay on the page.
  DropMapView();
  Page::BeginLoad();
  LoadListItems();
  // A map the log has shows under the rows; none is fetched on opening.
  LoadMapItems(false);
  SetLoaded();
}

void DriveLogPage::LoadListItems() {
  std::vector<GPSWaypoint> endpoints;
  int32_t duration = 0;
  double distance = 0.0;
  // The log id, which arrives as "timestamp", serves as the arrival time until two endpoints have
  // been read.
  uint32_t endTime = static_cast<uint32_t>(m_logId);
  if (SUCCEEDED(LogfileHelper::GetEndpoints(m_logId, endpoints)) && endpoints.size() == 2) {
    // A clock set back while recording leaves the last entry older than the
    // first: such a track has no duration to show, not one of many years.
    duration = std::max(0, static_cast<int32_t>(endpoints[1].time - endpoints[0].time));
    distance = endpoints[1].distance;
    endTime = endpoints[1].time;
  }
  // Stays 0 when there is no application or no GPS object to ask.
  uint32_t units = 0;
  if (VelaApplication* app = Application()) {
    if (RefPtr<GPS> gps = app->GetGPS()) units = gps->GetSettings().DistanceUnits;
  }
  if (m_list != nullptr) {
    // The rows are created only when there is a list to take them. An allocation that fails gives
    // null, and the loop leaves out just that row.
    MxpUINode* rows[] = {new (std::nothrow) DriveLogHeaderItem(m_engine, m_logId),
                         new (std::nothrow) DriveLogAddressItem(m_engine, m_logId, 0, false),
                         new (std::nothrow) DriveLogAddressItem(m_engine, m_logId, endTime, true),
                         new (std::nothrow) DriveLogStatsItem(m_engine, duration, distance, units)};
    for (MxpUINode* row : rows) {
      if (row != nullptr) m_list->AddItem(row, false);
    }
  }
  if (!m_downloadsAllowed) return;
  std::wstring departure;
  std::wstring destination;
  // Both addresses have to be known to skip the lookup; a failed read or one empty address is
  // enough to queue it.
  if (SUCCEEDED(LogfileHelper::ReadAddresses(m_logId, departure, destination)) && !departure.empty() &&
      !destination.empty()) {
    return;
  }
  // A lookup of the log still pending (of an earlier visit, or of the
  // logger) is not queued again.
  auto* job = new (std::nothrow) AddressFetcherJob(m_logId);
  if (job == nullptr) return;
  RefPtr<IBackgroundMgr> manager = BackgroundMgrRegistry::GetMgrOr(nullptr, MapService::kWorkerKey);
  if (!AddressFetcherJob::Queue(manager.Get(), job)) {
    MXP_LOG_ERROR("DriveLogPage::LoadListItems()Could not add AddressFetcherJob. Deleting job.\n");
  }
}

// Builds the dimming sprite and the band image, each only if it is missing, so calling it again
// adds no second copy. Either one may fail to be created without stopping the other.
void DriveLogPage::CreateMapOverlay() {
  const PageLayout& l = *m_layout;
  if (m_overlaySprite == nullptr) {
    m_overlaySprite = new (std::nothrow) MxpUINodeSprite(m_engine, nullptr);
    if (m_overlaySprite != nullptr) {
      m_overlaySprite->SetAlignment(kAlignLeft | kAlignTop);
      m_overlaySprite->SetSize(GetWidth(), GetHeight());
      // Black at an alpha of 0.75 lets a quarter of the map's brightness through, which keeps the
      // rows above it readable.
      m_overlaySprite->SetColor(0, 0, 0, kOverlayAlpha);
      m_overlaySprite->SetLayer(kMapOverlayLayer);
      m_overlaySprite->SetPosition(0, 0, 0);
      AddChild(m_overlaySprite);
    }
  }
  if (m_mapOverlay == nullptr) {
    MxpUIComponentDescriptor descriptor;
    descriptor.typeCode = MxpUIComponentDescriptor::kTypeImage;
    descriptor.alignment = kAlignLeft | kAlignTop;
    descriptor.textureNames.push_back(StretchTemplateName(L"log_map_overlay", l.bandWidth, l.bandHeight));
    m_mapOverlay = CreateShellComponentAs<MxpUIComponentImage>(&descriptor, false);
    if (m_mapOverlay != nullptr) {
      m_mapOverlay->SetLayer(kMapOverlayLayer);
      m_mapOverlay->SetPosition(0, F(IsLandscapeScreen() ? l.landscapeBandY : l.portraitBandY), 0);
      AddChild(m_mapOverlay);
    }
  }
}

// Has two stages: show the file if there is one, otherwise queue a download if that is permitted.
// A file that cannot be decoded is deleted and falls through to the second stage. With mayDownload
// false the method only looks at the disk, which is what BeginLoad and CollectDrawList need.
void DriveLogPage::LoadMapItems(bool mayDownload) {
  if (m_mapImage != nullptr) return;
  std::wstring path;
  bool exists = false;
  LogfileHelper::HasMap(m_logId, path, exists);
  if (exists) {
    // The overlays go first: of two nodes on one layer the earlier child is
    // drawn on top.
    CreateMapOverlay();
    const PageLayout& l = *m_layout;
    MxpUIComponentDescriptor descriptor;
    descriptor.typeCode = MxpUIComponentDescriptor::kTypeImage;
    descriptor.alignment = kAlignLeft | kAlignTop;
    descriptor.width = F(l.mapWidth);
    descriptor.height = F(l.mapHeight);
    descriptor.textureNames.push_back(path);
    // Decoded at once: the view may be dropped before a texture task of the
    // factory would run, and that task would outlive it.
    m_mapImage = CreateShellComponentAs<MxpUIComponentImage>(&descriptor, false);
    if (m_mapImage == nullptr) {
      // Takes away the overlays made just above, which would otherwise dim the page with no map
      // beneath them.
      DropMapView();
      return;
    }
    if (m_mapImage->GetTexture() != nullptr) {
      m_mapImage->SetLayer(kMapLayer);
      AddChild(m_mapImage);
      // The map may arrive while the map view is already open and waiting for it; then it must
      // appear undimmed.
      if (m_overlaySprite != nullptr) m_overlaySprite->SetAlpha(m_mapShown ? 0 : kOverlayAlpha);
      PlaceMapImage();
      return;
    }
    // A map.png that does not load (damaged on disk) would show as an empty
    // map view for good: it goes, the log counts as having no map, and the
    // next map view fetches it again.
    MXP_LOG_ERROR("DriveLogPage: map.png of log %d cannot be loaded; it is removed\n", m_logId);
    // The image was not yet added as a child, so it is released directly. The pointer is cleared
    // before DropMapView, which would otherwise pass it to RemoveChild.
    m_mapImage->Release();
    m_mapImage = nullptr;
    DropMapView();
    if (!LogfileHelper::DeleteMap(m_logId)) return;
  }
  if (!mayDownload || !m_downloadsAllowed || m_mapDownload != nullptr) return;
  // A download of the log's map still pending (of an earlier visit) is
  // waited for, not queued again.
  RefPtr<IBackgroundMgr> manager = BackgroundMgrRegistry::GetMgrOr(nullptr, MapService::kWorkerKey);
  m_mapDownload = GoogleStaticMapRetriever::Queue(manager.Get(), m_logId);
  if (m_mapDownload == nullptr) {
    MXP_LOG_ERROR("DriveLogPage::LoadMapItems()Could not add GoogleStaticMapRetriever. Deleting job.\n");
  }
}

// Gives up the page's share of the flag; nothing here cancels the job. A map it writes later is
// found on disk at the next visit.
void DriveLogPage::EndMapDownload() {
  m_mapDownload.reset();
  StopWaiting();
}

// m_waiting pairs each end of the loading activity with one begin, so calling this when the page
// is not waiting changes nothing.
void DriveLogPage::StopWaiting() {
  if (!m_waiting) return;
  m_waiting = false;
  if (VelaApplication* app = Application()) app->EndLoadingActivity(true);
}

// Clearing the pointers is part of the work: CreateMapOverlay and LoadMapItems build a node only
// when its pointer is null.
void DriveLogPage::DropMapView() {
  for (MxpUINode* node : {static_cast<MxpUINode*>(m_mapImage), static_cast<MxpUINode*>(m_mapOverlay),
                          static_cast<MxpUINode*>(m_overlaySprite)}) {
    if (node != nullptr) RemoveChild(node, true);
  }
  m_mapImage = nullptr;
  m_mapOverlay = nullptr;
  m_overlaySprite = nullptr;
}

void DriveLogPage::CollectDrawList(MxpUINode** heads) {
  // The exchange reads and clears the flag in one step, so a write reported while the map is
  // loading sets it again for the next pass. It stands first in the condition so that the flag is
  // also consumed when the page is not loaded.
  if (m_mapWritten.exchange(false) && GetLoadState() != kNotLoaded) LoadMapItems(false);
  if (m_mapDownload != nullptr && m_mapDownload->load()) {
    // A map it wrote was told before it ended, but that word may still be
    // on its way: the file decides.
    EndMapDownload();
    if (GetLoadState() != kNotLoaded) LoadMapItems(false);
    // The user is looking at an empty map view and nothing is left to wait for, so the rows come
    // back.
    if (m_mapShown && m_mapImage == nullptr) {
      MXP_LOG_ERROR("DriveLogPage: no map for log %d could be had; the list is shown again\n", m_logId);
      ShowListView();
    }
  }
  // The image can arrive through the write notification before the job reports its end, so the
  // indicator is tied to the image as well.
  if (m_mapImage != nullptr) StopWaiting();
  // Called last, so that nodes added or removed above already count in this pass.
  Page::CollectDrawList(heads);
}

// The id is compared with the registered log, and other kinds of change are ignored. No node is
// touched on this thread: the flag is set first, then the scheduler is woken so that a pass comes
// round to read it.
void DriveLogPage::DriveLogChanged(int32_t logId, DriveLogChange change) {
  if (logId != m_observedLogId || change != kDriveLogMapWritten) return;
  m_mapWritten = true;
  MxpFrameScheduler::Wake();
}

// ---- the map view ----

void DriveLogPage::SetMapButtonImage(const wchar_t* image) {
  // The icon shows what a tap on the page would bring: the map icon over the list, the info icon
  // over the map. The button is null if the layout failed, and then there is nothing to change.
  MxpUIComponentButton* button = m_buttons[kMap];
  if (button == nullptr) return;
  button->SetIconTexture(MxpUIComponentButton::kSlotIconUp, m_screenSet.GetImagePath(image));
  button->UpdateAppearance(false);
}

void DriveLogPage::ToggleMapView() {
  if (m_mapShown) {
    ShowListView();
    return;
  }
  // Opening the map view is what fetches a map the log does not have.
  if (m_mapImage == nullptr) LoadMapItems(true);
  // A pending download is reason enough to open the view, since ShowMapView then shows the waiting
  // indicator.
  if (m_mapImage == nullptr && m_mapDownload == nullptr) return;  // none to be had: the list stays
  ShowMapView();
}

// Can be called in any state, and BeginLoad and Deactivate use it as a reset. An existing map is
// dimmed again and goes back to being the background of the rows.
void DriveLogPage::ShowListView() {
  m_mapShown = false;
  ShowNode(m_list, true);
  if (m_overlaySprite != nullptr) m_overlaySprite->SetAlpha(kOverlayAlpha);
  SetMapButtonImage(kMapImage);
  // The arrows show as the list's position says (none when all rows fit).
  if (m_arrowControl != nullptr) m_arrowControl->OnPagePositionChanged(m_listAtFirstPage, m_listAtLastPage);
  StopWaiting();
}

void DriveLogPage::ShowMapView() {
  // Set before the arrows are hidden, because from here on OnPagePositionChanged only stores the
  // position and no longer passes it to them.
  m_mapShown = true;
  ShowNode(m_arrowControl, false);
  ShowNode(m_list, false);
  if (m_overlaySprite != nullptr) m_overlaySprite->SetAlpha(0);
  SetMapButtonImage(kInfoImage);
  // Waits only if the image is missing. The test of m_waiting prevents a second begin that
  // StopWaiting would not balance.
  if (m_mapImage == nullptr && !m_waiting) {
    m_waiting = true;
    if (VelaApplication* app = Application()) app->BeginLoadingActivity(true);
  }
}

void DriveLogPage::OnPointerEvent(uint32_t type, const MxpPoint* point, uint32_t, bool* handled) {
  // Only a press counts, so one tap toggles once. A press already marked as handled belongs to
  // another node and is left alone.
  if (type != MxpUIInputManager::kPointerPress || point == nullptr || (handled != nullptr && *handled)) return;
  if (!HitTest(point)) return;
  // A tap on an arrow, even one that cannot move the list, is the arrow's.
  if (m_arrowControl != nullptr && m_arrowControl->HasFlag(kFlagVisible)) {
    for (MxpUIComponentButton* arrow : {m_arrowControl->GetUpButton(), m_arrowControl->GetDownButton()}) {
      if (arrow != nullptr && arrow->HitTest(point)) return;
    }
  }
  ToggleMapView();
}

// ---- buttons ----

void DriveLogPage::OnButtonClicked(MxpUIComponent* component) {
  // Finds the button by comparing pointers. Trash and rename only open a dialog here; the change
  // to the log is made in the callback that the dialog's answer triggers.
  UIPageManager* pages = ShellPageManager();
  VelaApplication* app = Application();
  if (component == nullptr) return;
  if (component == m_buttons[kBack]) {
    if (pages != nullptr) pages->SelectPageByName(kListPageId);
  } else if (component == m_buttons[kMap]) {
    std::wstring url;
    // Without a URL for the route there is nothing to open, and the click has no effect.
    if (FAILED(GoogleStaticMapRetriever::GetUrl(m_logId, url))) return;
    if (!plat::ShellService::Get().Open(url)) MXP_LOG_ERROR("ShellExecuteEx failed\n");
  } else if (component == m_buttons[kTrash]) {
    if (app != nullptr) {
      app->ShowConfirmDialog(
          this, {{L"text", Text(kDeleteTrackString)}, {L"lsk", Text(kYesString)}, {L"rsk", Text(kNoString)}});
    }
  } else if (component == m_buttons[kRename]) {
    std::wstring name;
    // Offers the current name for editing; the string is left as ReadName leaves it, since the
    // result is not tested.
    LogfileHelper::ReadName(m_logId, name);
    if (app != nullptr) {
      app->ShowEditBox(this, {{L"title", Text(kRenameTrackString)},
                              {L"text", name},
                              {L"lsk", Text(kOkString)},
                              {L"rsk", Text(kCancelString)}});
    }
  } else if (component == m_buttons[kMail]) {
    MailLog();
  }
}

// The text is written as it comes, then the way back is the same as for cancelling. Selecting this
// page again makes Activate see a fade, so the rows are kept.
void DriveLogPage::OnEditBoxAccepted(std::wstring text) {
  LogfileHelper::WriteName(m_logId, text);
  OnEditBoxCancelled();
}

void DriveLogPage::OnEditBoxCancelled() {
  if (UIPageManager* pages = ShellPageManager()) pages->SelectPageByName(GetPageName());
}

void DriveLogPage::OnConfirmDialogAccepted() {
  LogfileHelper::DeleteLog(m_logId);
  // The list has to be selected before Deactivate runs, because Deactivate picks its transition
  // from the shell's current page. With the list as target that is a slide out to the right, which
  // also ends the observer registration and the map view.
  if (UIPageManager* pages = ShellPageManager()) pages->SelectPage(kListPageId, {{L"deletedItem", L"true"}});
  // The page stood under the dialog: it leaves now, towards the list.
  Deactivate();
}

void DriveLogPage::OnConfirmDialogDeclined() {
  if (UIPageManager* pages = ShellPageManager()) pages->SelectPageByName(GetPageName());
}

// ---- e-mail ----

std::wstring DriveLogPage::BuildMailBody() {
  // Takes the texts from the rows themselves, so the mail says what the list shows. Rows are
  // recognised by type, not by position, and a row of another type, such as the header, is passed
  // over.
  DriveLogAddressItem* departure = nullptr;
  DriveLogAddressItem* destination = nullptr;
  DriveLogStatsItem* stats = nullptr;
  const int count = m_list != nullptr ? m_list->GetChildCount() : 0;
  for (int i = 0; i < count; ++i) {
    MxpUINode* row = m_list->GetChildAt(i);
    if (auto* address = dynamic_cast<DriveLogAddressItem*>(row)) {
      (address->IsDestination() ? destination : departure) = address;
    } else if (auto* statistics = dynamic_cast<DriveLogStatsItem*>(row)) {
      stats = statistics;
    }
  }
  std::wstring body;
  // The departure comes first whatever the order in the list. Each block is the label with a
  // colon, the address and the time on three lines, followed by an empty line that is written even
  // if the row is missing.
  for (DriveLogAddressItem* address : {departure, destination}) {
    if (address != nullptr) {
      body += address->GetLabel() + L":\r\n" + address->GetAddress() + L"\r\n" + address->GetTimeText() + L"\r\n";
    }
    body += L"\r\n";
  }
  if (stats != nullptr) {
    body += stats->FormatDuration() + L"\r\n" + stats->FormatDistance() + L"\r\n" + stats->FormatSpeed() + L"\r\n";
  }
  return body;
}

// Uses the log's name as the subject and attaches the map only if its file exists; the mail is
// composed either way.
void DriveLogPage::MailLog() {
  plat::MailMessage message;
  message.body = BuildMailBody();
  message.to = VelaSettings::GetInstance()->GetEmail(true);
  LogfileHelper::ReadName(m_logId, message.subject);
  std::wstring map;
  bool exists = false;
  LogfileHelper::HasMap(m_logId, map, exists);
  if (exists) message.attachment = map;
  if (!plat::ShellService::Get().ComposeMail(message)) MXP_LOG_ERROR("Could not compose the drive log e-mail\n");
}
