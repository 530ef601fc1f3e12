/*
 * Runs the panel's application object from start-up to shutdown: it builds the managers, the
 * background images and the first pages, then answers events of the UI framework.
 * InitializeComponents builds in a fixed order and leaves the other pages to a DelayedPageLoad
 * job; a part that could not be made stays null, and the event methods test for that. Calls arrive
 * on several threads, so the power state, the GPS reference and the night-mode manager have locks,
 * and the loading count is atomic. Shutdown is PreRelease first, then Release, which deletes the
 * object.
 */
#include "VelaPanel/App/VelaApplication.h"

#include <new>

#include "MxpKeyBlock.h"
#include "Source/Bluetooth/BluetoothManager.h"
#include "Source/Components/MxpUIComponentButton.h"
#include "Source/Components/MxpUIComponentImage.h"
#include "Source/Components/UIWaitingComponent.h"
#include "Source/Engine/MxpUIEngine.h"
#include "Source/Engine/MxpUINodeSprite.h"
#include "Source/Jobs/BackgroundMgrRegistry.h"
#include "Source/Media/MxpMediaManager.h"
#include "Source/Net/InternetConnectionListener.h"
#include "Source/Power/BatteryPowerManager.h"
#include "Source/Power/MxpPowerControl.h"
#include "Source/Power/PowerNotificationManager.h"
#include "Source/Runtime/MxpLog.h"
#include "Source/Runtime/MxpTimer.h"
#include "Source/Strings/MxpStringTable.h"
#include "Source/Textures/UITextureStretchManager.h"
#include "Source/UI/Effects/MxpUIEffectCallback.h"
#include "Source/UI/Effects/MxpUIEffectManager.h"
#include "Source/UI/Effects/MxpUIInterpolationEffect.h"
#include "Source/UI/MxpUILogic.h"
#include "Source/UI/UIPageManager.h"
#include "Source/UI/UISoftKeyBarManager.h"
#include "VelaPanel/App/DelayedPageLoad.h"
#include "VelaPanel/Car/AddressLookup.h"
#include "VelaPanel/Car/DriveLogObserverRegistry.h"
#include "VelaPanel/Car/GPS.h"
#include "VelaPanel/Car/GPSLogger.h"
#include "VelaPanel/Car/GPSSettings.h"
#include "VelaPanel/Car/MapService.h"
#include "VelaPanel/Car/NightModeManager.h"
#include "VelaPanel/Dialogs/ConfirmDialogPage.h"
#include "VelaPanel/Dialogs/EditBoxPage.h"
#include "VelaPanel/Layout/ScreenLayout.h"
#include "VelaPanel/Lists/LongpressIndicator.h"
#include "VelaPanel/Music/VelaContentMgr.h"
#include "VelaPanel/Settings/SettingsPage.h"
#include "VelaPanel/Settings/SettingsSubPage.h"
#include "VelaPanel/Shell/BottomTabBarPage.h"
#include "VelaPanel/Shell/LoadingPage.h"
#include "VelaPanel/Shell/ShellComponents.h"
#include "VelaSettings/VelaSettings.h"

namespace {
// Set by the first GetInstance and cleared by Release.
VelaApplication* g_application = nullptr;
// Kept outside the object, so it can be set and read without an application. SetActive rewrites it
// together with the device state.
std::atomic<bool> g_opticalJoystickDisabled{false};

constexpr int32_t kBackgroundLayer = 1;
constexpr int32_t kLongpressLayer = 2;
constexpr int32_t kWaitingIndicatorLayer = 8;
constexpr int32_t kTopLayer = 12;
// Two whole units in fixed-point form, used for both axes.
constexpr MxpFixed kButtonPressOffset = 2 * kMxpFixedOne;

void Timing(const char* label) { MxpTimer::Startup().Print(label); }

// The two halves of a background: a stretch template of half the width,
// the right half mirrored. False when the left half cannot be made.
bool CreateBackgroundPair(const wchar_t* templateName, int32_t halfWidth, int32_t height, bool asynchronous,
                          const char* what, MxpUINode* root, MxpUIComponentImage** left, MxpUIComponentImage** right) {
  // One descriptor serves both halves: they share the texture, and the right one is just flipped.
  // A background 480 wide is asked for as two images of 240.
  MxpUIComponentDescriptor descriptor;
  descriptor.typeCode = MxpUIComponentDescriptor::kTypeImage;
  descriptor.alignment = MxpUINode::kAlignLeft | MxpUINode::kAlignTop;
  // Sized now, so that the right half can be placed before an asynchronous
  // texture has arrived.
  descriptor.width = MxpIntToFixed(halfWidth);
  descriptor.height = MxpIntToFixed(height);
  descriptor.textureNames.push_back(StretchTemplateName(templateName, halfWidth, height));
  // Walks the two out pointers, so comparing with `left` tells which half is being made. A missing
  // right half is logged and the pair still counts as made; its out pointer then keeps the value
  // it had.
  for (MxpUIComponentImage** half : {left, right}) {
    auto* image = CreateShellComponentAs<MxpUIComponentImage>(&descriptor, asynchronous);
    if (image == nullptr) {
      MxpLog("[FB ERROR](%s, (%d)) Failed to create %s part of %s background\n", MXP_FILE, __LINE__,
             half == left ? "left" : "right", what);
      if (half == left) return false;
      continue;
    }
    image->SetLayer(kBackgroundLayer);
    if (half == right) image->SetFlipHorizontal(true);
    root->AddChild(image);
    *half = image;
  }
  return true;
}
}  // namespace

// Creates the application on the first call; HasInstance answers without creating one.
VelaApplication* VelaApplication::GetInstance() {
  if (g_application == nullptr) g_application = new VelaApplication();
  return g_application;
}

bool VelaApplication::HasInstance() { return g_application != nullptr; }

VelaApplication::VelaApplication() {
  // The device's screen set, from the screen the panel starts on: pages and
  // rows built after a turn of the screen take the same one.
  ScreenSet::ChooseDeviceScreen();
  // Comes after the choice of the screen set, which the layout has to agree with.
  ScreenLayout::SelectForScreen();
  VelaSettings::GetInstance();
  MxpUIComponentButton::SetDefaultPressOffset(kButtonPressOffset, kButtonPressOffset);
}

VelaApplication::~VelaApplication() {
  // Pairs with the GetInstance call in the constructor.
  VelaSettings::Release();
  ScreenSet::ForgetDeviceScreen();
  MxpPrint("VelaApplication::~VelaApplication done\n");
  // After a full shutdown these three are empty already, dropped by PreRelease and Release; they
  // hold something here just when those steps were not run.
  m_gps.Release();
  m_batteryWatcher.Release();
  m_powerControl.Release();
}

void VelaApplication::SetOpticalJoystickDisabled(bool disabled) { g_opticalJoystickDisabled = disabled; }

bool VelaApplication::IsOpticalJoystickDisabled() { return g_opticalJoystickDisabled.load(); }

// Sends the state to the driver and nothing more: the flag read by IsOpticalJoystickDisabled is
// left to the caller, as SetActive does. A failure is logged and otherwise ignored.
void VelaApplication::EnableOpticalJoystick(bool enable) {
  // The second value carries the request: 0 switches the joystick on, -1 switches it off.
  const int32_t block[2] = {0, enable ? 0 : -1};
  if (FAILED(MxpKeyBlock::SendDriverIoctl(kJoystickDevice, kJoystickControl, block))) {
    MXP_LOG_WARNING("Could not switch the optical joystick %s\n", enable ? "on" : "off");
  }
}

// Takes over the page: on success it stays with the root node and the page manager, on failure it
// has been given up and the caller must not use its pointer again. A null page is accepted and
// reported, so callers can pass the result of a nothrow new directly.
bool VelaApplication::SetUpPage(Page* page, const wchar_t* id, IPageTransitionEventListener* transitionListener,
                                bool keepInput, const char* timingLabel) {
  if (page == nullptr) {
    MXP_LOG_ERROR("Out of memory creating the page %ls\n", id);
    return false;
  }
  MxpUILogic* logic = MxpUILogic::getInstance();
  MxpUIEngine* engine = logic != nullptr ? logic->GetUIEngine() : nullptr;
  UIPageManager* pages = logic != nullptr ? logic->getPageManager() : nullptr;
  page->SetPageId(id);
  if (transitionListener != nullptr) page->SetTransitionListener(transitionListener);
  // Attached before it is registered, so a failed registration has to undo this.
  if (engine != nullptr && engine->GetRootNode() != nullptr) engine->GetRootNode()->AddChild(page);
  // A page built ahead of its first showing must not react to touches; the tab bar and the loading
  // page ask to keep their input.
  if (!keepInput) page->SetInputActive(false);
  if (pages == nullptr || !pages->RegisterPage(page)) {
    MXP_LOG_ERROR("Could not register the page %ls\n", id);
    // Just one of the two ways applies: a page in the tree goes through its parent, and one that
    // never got a parent is released directly.
    if (page->GetParent() != nullptr) {
      page->RemoveFromParent();
    } else {
      page->Release();
    }
    return false;
  }
  if (timingLabel != nullptr) Timing(timingLabel);
  return true;
}

// Builds everything in order of need: the power control before the GPS that uses it, the GPS
// before night mode, the stretch data before the backgrounds, the images before the first
// orientation pass, and the tab bar before the page selection. Most failures are logged and the
// start goes on without that part.
void VelaApplication::InitializeComponents() {
  MxpUILogic* logic = MxpUILogic::getInstance();
  MxpUIEngine* engine = logic != nullptr ? logic->GetUIEngine() : nullptr;
  Timing("VelaApplication::InitializeComponents START");
  m_pageManager = logic != nullptr ? logic->getPageManager() : nullptr;
  if (m_pageManager == nullptr || engine == nullptr) {
    // The render thread still calls PreRelease and Release on its way out:
    // the application stays alive until then.
    MXP_LOG_ERROR("No logic page manager.");
    return;
  }
  Timing("VelaApplication::InitializeComponents getPageManager");
  Timing("VelaApplication::InitializeComponents getJobManager");

  // The media framework starts on its own thread while the pages are built:
  // its first start (a new plugin registry) takes seconds.
  MxpMediaManager::StartMediaFramework();

  m_contentManager = new (std::nothrow) VelaContentMgr();
  // Runs on this thread, so the timing line after it includes the whole Init.
  if (m_contentManager != nullptr) m_contentManager->Init();
  Timing("VelaApplication::InitializeComponents VelaContentMgr");

  // The watcher may report a change from here on, before the power control
  // is there: it is remembered, and the backlight follows the newest state.
  m_batteryWatcher = new (std::nothrow) BatteryPowerManager(this);
  RefPtr<MxpPowerControl> powerControl(new (std::nothrow) MxpPowerControl());
  if (powerControl && FAILED(powerControl->Init())) MXP_LOG_ERROR("Failed to start the power control\n");
  // Read before the lock: the watcher holds its own lock while it reports.
  const bool external = m_batteryWatcher && m_batteryWatcher->IsExternalPower();
  {
    // OnACPowerChanged takes the same lock on the watcher's report, so the control and the power
    // state change together.
    plat::Lock lock(m_powerLock);
    m_powerControl = powerControl;
    // A report that came in meanwhile is newer than the value read above. If the read gave true
    // and the watcher then reported false, storing the read value would keep the backlight on for
    // a charger that has gone.
    if (!m_heardACPowerChange) m_onExternalPower = external;
    // Catches up on a report that arrived while there was no power control to register with.
    SyncBacklightLocked();
  }
  Timing("VelaApplication::InitializeComponents PowerManager");

  DriveLogObserverRegistry::Create();
  // Holding this reference keeps the map service's worker for the life of the application; Release
  // gives it up.
  BackgroundMgrRegistry::GetInstance()->GetMgr(m_mapServiceWorker, MapService::kWorkerKey);
  // The track loggers queue their departure and destination lookups here.
  m_addressLookup = new (std::nothrow) AddressLookup();
  if (m_addressLookup == nullptr) MXP_LOG_ERROR("Out of memory creating the address lookup\n");
  // Given out after it is complete; PreRelease takes it back before deleting it.
  GPSLogger::SetAddressLookup(m_addressLookup);

  VelaSettings* settings = VelaSettings::GetInstance();
  // The limits for detecting the start and the stop of a drive, read from the settings once, here.
  GPSSettings tracking;
  tracking.MaxHDOP = settings->GetMaxHDOP();
  tracking.Deadzone = settings->GetDeadzone();
  tracking.StartSpeedKmh = static_cast<uint32_t>(settings->GetStartSpeedKmh());
  tracking.StartTimeoutMs = static_cast<uint32_t>(settings->GetStartTimeoutMs());
  tracking.StopSpeedKmh = static_cast<uint32_t>(settings->GetStopSpeedKmh());
  tracking.StopTimeoutMs = static_cast<uint32_t>(settings->GetStopTimeoutMs());
  tracking.DistanceUnits = static_cast<uint32_t>(settings->GetDistanceUnits());
  RefPtr<GPS> gps(new (std::nothrow) GPS(m_powerControl, tracking));
  {
    // The lock covers just the assignment, since GetGPS may read from another thread; the GPS
    // itself is built outside it.
    plat::Lock lock(m_gpsLock);
    m_gps = gps;
  }
  // Night mode gets the bare pointer and no reference of its own from here, so PreRelease deletes
  // it before dropping m_gps.
  m_nightModeManager = new (std::nothrow) NightModeManager(gps.Get());
  if (m_nightModeManager != nullptr) m_nightModeManager->SetEnabled(settings->GetNightPanel());
  Timing("VelaApplication::InitializeComponents GPS");

  m_bluetoothManager = new (std::nothrow) BluetoothManager();
  Timing("VelaApplication::InitializeComponents BluetoothManager");

  const ScreenLayout& layout = ScreenLayout::Get();
  // Has to come before SetUpBackground, whose images name stretch templates as their textures.
  if (logic->GetTextureStretchManager() != nullptr) {
    logic->GetTextureStretchManager()->AddDataFromResources(layout.GetScreenSet().GetSubFolder(), layout.IsQvga());
  }
  Timing("VelaApplication::InitializeComponents StretchManager AddDataFromFile");

  SetUpBackground();
  CreateLoadingIndicator();
  CreateLongpressIndicator();
  CreateTopLayerSprite();
  Timing("VelaApplication::InitializeComponents SetUpBackground");

  SetUpPages();
  // Called by hand for the orientation at start: the listener is added afterwards and would hear
  // of later turns. This call also gives the top sprite its size and shows the right pair of
  // backgrounds.
  OnOrientationChanged(engine->IsLandscape());
  engine->AddOrientationListener(this);
  if (PowerNotificationManager* power = logic->GetPowerNotificationManager()) {
    power->AddListener(this);
    // The power control's thread tells the watcher of each new power state,
    // which wakes the frame loop for it: no pass looks at the state otherwise.
    plat::Lock lock(m_powerLock);
    // Under the lock because m_powerControl is shared with the watcher's reports. Release clears
    // the observer again.
    if (m_powerControl) m_powerControl->SetStateObserver(power);
  }

  // A failed selection is logged and the start goes on, so the soft key and the car tab are still
  // set up.
  if (!m_pageManager->SelectPage(L"tab_bar", PageParameters())) {
    MXP_LOG_WARNING("Selecting the first page failed.");
  }
  UISoftKeyBarManager* softKeys = logic->GetSoftKeyBarManager();
  if (softKeys != nullptr) {
    std::wstring settingsText;
    MxpStringTable::GetInstance()->GetString(settingsText, kSettingsStringId);
    softKeys->SetText(UISoftKeyBarManager::kRightKey, settingsText);
    softKeys->SetListener(UISoftKeyBarManager::kRightKey, this);
  }
  // Opens the car tab through the same call a tap on its button makes. Without a tab bar nothing
  // is opened.
  if (m_tabBar != nullptr) m_tabBar->OnButtonBarButtonClicked(BottomTabBarPage::kCarTab, -1);
}

// Makes the overlay first, then the portrait pair, then the landscape pair, and stops at the first
// failure of the overlay or of the portrait left half. The members not reached stay null, which
// OnOrientationChanged and SetOverlayAlpha allow for.
void VelaApplication::SetUpBackground() {
  MxpUILogic* logic = MxpUILogic::getInstance();
  MxpUINode* root = logic != nullptr && logic->GetUIEngine() != nullptr ? logic->GetUIEngine()->GetRootNode() : nullptr;
  if (root == nullptr) return;
  const ScreenLayout& l = ScreenLayout::Get();

  MxpUIComponentDescriptor descriptor;
  descriptor.typeCode = MxpUIComponentDescriptor::kTypeImage;
  descriptor.alignment = MxpUINode::kAlignLeft | MxpUINode::kAlignTop;
  descriptor.textureNames.push_back(StretchTemplateName(L"RoundBgOverlay", l.LayoutOverlayWidth, l.LayoutOverlayHeight));
  m_overlay = CreateShellComponentAs<MxpUIComponentImage>(&descriptor, false);
  if (m_overlay == nullptr) {
    MXP_LOG_ERROR("Failed to create rounded background overlay\n");
    return;
  }
  m_overlay->SetLayer(kBackgroundLayer);
  // Starts fully transparent; SetOverlayAlpha brings it in.
  m_overlay->SetAlpha(0);
  m_overlay->SetPosition(l.LayoutOverlayX, l.LayoutOverlayYOffset, 0);
  root->AddChild(m_overlay);

  // The portrait halves load as UI tasks; the landscape halves at once.
  if (!CreateBackgroundPair(L"Background", l.LayoutPortraitBackgroundWidth / 2, l.LayoutPortraitBackgroundHeight,
                            true, "portrait", root, &m_portraitLeft, &m_portraitRight)) {
    return;
  }
  CreateBackgroundPair(L"Background_ls", l.LayoutLandscapeBackgroundWidth / 2, l.LayoutLandscapeBackgroundHeight,
                       false, "landscape", root, &m_landscapeLeft, &m_landscapeRight);
}

// Makes the indicator that the loading count shows and hides. If this fails, the count still runs
// and nothing is shown.
void VelaApplication::CreateLoadingIndicator() {
  MxpUILogic* logic = MxpUILogic::getInstance();
  MxpUINode* root = logic != nullptr && logic->GetUIEngine() != nullptr ? logic->GetUIEngine()->GetRootNode() : nullptr;
  if (root == nullptr) return;
  const ScreenLayout& l = ScreenLayout::Get();
  MxpUIComponentDescriptor descriptor;
  descriptor.typeCode = MxpUIComponentDescriptor::kTypeWaiting;
  descriptor.alignment = MxpUINode::kAlignCenter;
  descriptor.textureNames.push_back(l.GetScreenSet().GetImagePath(L"\\rim_load.PNG"));
  m_waitingIndicator = CreateShellComponentAs<UIWaitingComponent>(&descriptor, true);
  if (m_waitingIndicator == nullptr) {
    MXP_LOG_ERROR("Failed to create the waiting indicator\n");
    return;
  }
  // Placed for portrait for now; the orientation pass in InitializeComponents moves it when the
  // screen is in landscape.
  m_waitingIndicator->SetPosition(l.LayoutRimPortraitX, l.LayoutRimPortraitY, 0);
  m_waitingIndicator->SetLayer(kWaitingIndicatorLayer);
  root->AddChild(m_waitingIndicator);
}

// Builds the indicator without a position or a size; this class sets neither later.
void VelaApplication::CreateLongpressIndicator() {
  MxpUILogic* logic = MxpUILogic::getInstance();
  MxpUIEngine* engine = logic != nullptr ? logic->GetUIEngine() : nullptr;
  if (engine == nullptr || engine->GetRootNode() == nullptr) return;
  m_longpressIndicator = new (std::nothrow) LongpressIndicator(engine);
  if (m_longpressIndicator == nullptr) {
    MXP_LOG_ERROR("Failed to create the long-press indicator\n");
    return;
  }
  m_longpressIndicator->SetAlignment(MxpUINode::kAlignCenter);
  m_longpressIndicator->SetLayer(kLongpressLayer);
  engine->GetRootNode()->AddChild(m_longpressIndicator);
}

// Makes the black sprite that FadeThroughBlack blends over the screen. It has no size yet:
// OnOrientationChanged makes it as large as the background.
void VelaApplication::CreateTopLayerSprite() {
  MxpUILogic* logic = MxpUILogic::getInstance();
  MxpUIEngine* engine = logic != nullptr ? logic->GetUIEngine() : nullptr;
  if (engine == nullptr || engine->GetRootNode() == nullptr) return;
  m_topLayerSprite = new (std::nothrow) MxpUINodeSprite(engine, nullptr);
  if (m_topLayerSprite == nullptr) {
    MXP_LOG_ERROR("Failed to create the top layer sprite\n");
    return;
  }
  m_topLayerSprite->SetAlignment(MxpUINode::kAlignLeft | MxpUINode::kAlignTop);
  m_topLayerSprite->SetLayer(kTopLayer);
  // Hidden until the first step of a fade shows it, so that the opaque black set below is not seen
  // at start.
  m_topLayerSprite->ClearFlags(MxpUINode::kFlagVisible, false);
  m_topLayerSprite->SetColor(0, 0, 0, kMxpFixedOne);
  engine->GetRootNode()->AddChild(m_topLayerSprite);
}

// Builds the four pages needed at once and queues the job for the rest. The tab bar has to come
// first, because the loading page and the job get it as their listener.
void VelaApplication::SetUpPages() {
  MxpUILogic* logic = MxpUILogic::getInstance();
  MxpUIEngine* engine = logic != nullptr ? logic->GetUIEngine() : nullptr;
  Timing("VelaApplication::SetUpPages START");
  auto* tabBar = new (std::nothrow) BottomTabBarPage(engine);
  // Stored on success alone: after a failure SetUpPage has given the page up, and the pointer
  // would dangle. The users of m_tabBar below then get null.
  if (SetUpPage(tabBar, L"tab_bar", nullptr, true, "VelaApplication::SetUpPages BottomTabBarPage")) m_tabBar = tabBar;
  SetUpPage(new (std::nothrow) LoadingPage(engine), L"loading", m_tabBar, true,
            "VelaApplication::SetUpPages LoadingPage");
  auto* settings = new (std::nothrow) SettingsPage(engine);
  // The same rule for the settings page: its pointer goes to the sub-page just when the page was
  // kept.
  const bool hasSettings = SetUpPage(settings, L"settings", nullptr, false, "VelaApplication::SetUpPages SettingsPage");
  SetUpPage(new (std::nothrow) SettingsSubPage(engine, hasSettings ? settings : nullptr), L"subsettings", nullptr,
            false, "VelaApplication::SetUpPages Sub SettingsPage");

  // The tab bar appears twice because it fills two roles, listener for page transitions and
  // listener for the call log; this object hears of each page loaded.
  auto* job = new (std::nothrow) DelayedPageLoad(this, m_tabBar, m_tabBar);
  if (job == nullptr) {
    MXP_LOG_ERROR("Out of memory creating the delayed page loading\n");
    return;
  }
  RefPtr<BackgroundMgr> loader;
  BackgroundMgrRegistry::GetInstance()->GetMgr(loader, 1);
  // AddJob returns 0 when it did not take the job. The job then still belongs to this method, and
  // since its destructor is private, releaseJob is the way to delete it. After success the pointer
  // must not be used: the job may already have run and deleted itself.
  if (!loader || loader->AddJob(job, DelayedPageLoad::kJobParameter, DelayedPageLoad::kJobIntervalMs) == 0) {
    MXP_LOG_ERROR("Failed to queue the delayed page loading\n");
    job->releaseJob();
  }
}

// A borrowed pointer without a reference, valid until Release drops the power control; the same
// goes for the battery watcher below.
MxpPowerControl* VelaApplication::GetPowerControl() const { return m_powerControl.Get(); }

BatteryPowerManager* VelaApplication::GetBatteryWatcher() const { return m_batteryWatcher.Get(); }

// The copy is made under the lock and holds its own reference, so the GPS stays alive for the
// caller even if PreRelease drops m_gps meanwhile.
RefPtr<GPS> VelaApplication::GetGPS() const {
  plat::Lock lock(m_gpsLock);
  return m_gps;
}

// Null when that half could not be made, or before SetUpBackground has run.
MxpUIComponentImage* VelaApplication::GetBackground(bool landscape, bool right) const {
  if (landscape) return right ? m_landscapeRight : m_landscapeLeft;
  return right ? m_portraitRight : m_portraitLeft;
}

// Shows the pair for the new orientation, hides the other, and moves what depends on the screen.
// Both pairs stay loaded, so a turn changes flags and positions and creates nothing. Any of the
// images may be missing.
void VelaApplication::OnOrientationChanged(bool landscape) {
  const ScreenLayout& l = ScreenLayout::Get();
  MxpUIComponentImage* showLeft = landscape ? m_landscapeLeft : m_portraitLeft;
  MxpUIComponentImage* showRight = landscape ? m_landscapeRight : m_portraitRight;
  MxpUIComponentImage* hideLeft = landscape ? m_portraitLeft : m_landscapeLeft;
  MxpUIComponentImage* hideRight = landscape ? m_portraitRight : m_landscapeRight;
  const MxpFixed x = landscape ? l.LayoutLandscapeBackgroundX : l.LayoutPortraitBackgroundX;
  const MxpFixed y = landscape ? l.LayoutLandscapeBackgroundY : l.LayoutPortraitBackgroundY;
  if (showLeft != nullptr) {
    showLeft->SetFlags(MxpUINode::kFlagVisible, false);
    showLeft->SetPosition(x, y, 0);
  }
  if (showRight != nullptr) {
    showRight->SetFlags(MxpUINode::kFlagVisible, false);
    // The right half starts where the left one ends: with x 0 and a left half 240 wide it lands at
    // 240. Without a left half it starts at x itself.
    const MxpFixed leftWidth = showLeft != nullptr ? showLeft->GetWidth() : 0;
    showRight->SetPosition(x + leftWidth, y, 0);
  }
  for (MxpUIComponentImage* image : {hideLeft, hideRight}) {
    if (image != nullptr) image->ClearFlags(MxpUINode::kFlagVisible, false);
  }
  if (m_overlay != nullptr) {
    // The overlay is a portrait element: landscape hides it, and portrait places it relative to
    // the corner of the background, so both offsets are added.
    if (landscape) {
      m_overlay->ClearFlags(MxpUINode::kFlagVisible, false);
    } else {
      m_overlay->SetFlags(MxpUINode::kFlagVisible, false);
      m_overlay->SetPosition(l.LayoutOverlayX + l.LayoutPortraitBackgroundX,
                             l.LayoutOverlayYOffset + l.LayoutPortraitBackgroundY, 0);
    }
  }
  if (m_waitingIndicator != nullptr) {
    m_waitingIndicator->SetPosition(landscape ? l.LayoutRimLandscapeX : l.LayoutRimPortraitX,
                                    landscape ? l.LayoutRimLandscapeY : l.LayoutRimPortraitY, 0);
  }
  if (m_topLayerSprite != nullptr) {
    m_topLayerSprite->SetPosition(x, y, 0);
    // The full width, not half as for the images: one sprite has to cover both halves.
    m_topLayerSprite->SetSize(
        MxpIntToFixed(landscape ? l.LayoutLandscapeBackgroundWidth : l.LayoutPortraitBackgroundWidth),
        MxpIntToFixed(landscape ? l.LayoutLandscapeBackgroundHeight : l.LayoutPortraitBackgroundHeight));
  }
}

// Starts a fade to black; OnFadeStep then starts the way back. With 200, 100 and 300, the alpha
// rises from 0 to one in 200 ms, stays for 100 ms and falls to 0 in 300 ms. A new call replaces a
// fade that is still running.
void VelaApplication::FadeThroughBlack(int32_t fadeInMs, int32_t holdMs, int32_t fadeOutMs) {
  if (m_fadeEffect != nullptr) {
    m_fadeEffect->Stop();
    // Forgetting the old effect matters as much as stopping it: a late end call from it then fails
    // the comparison in OnFadeStep and cannot start a way back.
    m_fadeEffect = nullptr;
  }
  m_fadeInMs = fadeInMs;
  // The hold and fade-out times are kept because the second effect is created later, when the
  // first one ends.
  m_holdMs = holdMs;
  m_fadeOutMs = fadeOutMs;
  MxpUILogic* logic = MxpUILogic::getInstance();
  MxpUIEffectManager* effects = logic != nullptr ? logic->GetEffectManager() : nullptr;
  if (effects == nullptr) return;
  MxpUIInterpolationEffect* effect = nullptr;
  if (FAILED(effects->CreateInterpolationEffect(
          new (std::nothrow) MxpUIEffectCallback<VelaApplication>(this, &VelaApplication::OnFadeStep), 0,
          kMxpFixedOne, fadeInMs, 0, MxpUIEffect::kCurveLinear, MxpUIEffect::kEasingLinear, &effect))) {
    // Without an effect the sprite stays as it is, and the screen is not darkened.
    effect = nullptr;
  }
  m_fadeEffect = effect;
}

// Callback of both halves of a fade. Phase 2 is the end of an effect; in the other phases the
// sprite just follows the effect's value.
void VelaApplication::OnFadeStep(int phase, MxpUIEffect* effect) {
  if (effect == nullptr) return;
  if (phase != 2) {
    if (m_topLayerSprite != nullptr) {
      // Set at each step, which makes the sprite visible from the first one on.
      m_topLayerSprite->SetFlags(MxpUINode::kFlagVisible, false);
      m_topLayerSprite->SetAlpha(effect->GetValue());
    }
    return;
  }
  if (effect != m_fadeEffect) return;  // a fade that was stopped
  m_fadeEffect = nullptr;
  // The end value tells the halves apart: one means black was reached and the way back begins,
  // while the way back ends at 0 and falls through to hiding the sprite.
  if (effect->GetValue() == kMxpFixedOne) {
    MxpUILogic* logic = MxpUILogic::getInstance();
    MxpUIEffectManager* effects = logic != nullptr ? logic->GetEffectManager() : nullptr;
    MxpUIInterpolationEffect* back = nullptr;
    if (effects != nullptr &&
        SUCCEEDED(effects->CreateInterpolationEffect(
            new (std::nothrow) MxpUIEffectCallback<VelaApplication>(this, &VelaApplication::OnFadeStep), kMxpFixedOne,
            0, m_fadeOutMs, m_holdMs, MxpUIEffect::kCurveLinear, MxpUIEffect::kEasingLinear, &back))) {
      m_fadeEffect = back;
    }
    return;
  }
  // Hidden again once transparent.
  if (m_topLayerSprite != nullptr) m_topLayerSprite->ClearFlags(MxpUINode::kFlagVisible, false);
}

// Gives the joystick back to the system while the panel is inactive and restores the panel's own
// choice on return. If it was disabled, going inactive saves true and switches it on; becoming
// active finds true and switches it off again.
void VelaApplication::SetActive(bool active) {
  m_active = active;
  // Saved before the branch below, which resets the flag it is read from.
  if (!active) m_joystickWasDisabled = g_opticalJoystickDisabled.load();
  if (active && m_joystickWasDisabled.load()) {
    EnableOpticalJoystick(false);
    g_opticalJoystickDisabled = true;
  } else {
    EnableOpticalJoystick(true);
    g_opticalJoystickDisabled = false;
  }
}

// Reported by the battery watcher, possibly while InitializeComponents is still running.
void VelaApplication::OnACPowerChanged(bool onExternalPower) {
  plat::Lock lock(m_powerLock);
  // Tells InitializeComponents that a report has come, so its own reading must not replace it.
  m_heardACPowerChange = true;
  m_onExternalPower = onExternalPower;
  SyncBacklightLocked();
}

// Registers or unregisters this object so that it matches the power state. The caller holds
// m_powerLock.
void VelaApplication::SyncBacklightLocked() {
  // Without a power control nothing is wanted yet: a report of external power before that stays in
  // m_onExternalPower, and the call in InitializeComponents acts on it.
  const bool wanted = m_onExternalPower.load() && m_powerControl;
  // Comparing with the last state keeps the calls paired: two reports of external power in a row
  // register once.
  if (wanted == m_backlightRegistered) return;
  if (wanted) {
    m_powerControl->RegisterCallback(true, this);
  } else {
    m_powerControl->UnregisterCallback(this);
  }
  m_backlightRegistered = wanted;
}

// Opens the settings from a car page. Which key was pressed does not matter, because this object
// is registered for the right one alone.
void VelaApplication::OnSoftKey(int32_t) {
  if (m_pageManager == nullptr) return;
  std::wstring current;
  if (FAILED(m_pageManager->GetCurrentPageName(&current))) return;
  if (current == L"navigation" || current == L"drive-log" || current == L"drive-log-list") {
    m_pageManager->SelectPage(L"settings", PageParameters());
    return;
  }
  // The key reads "Settings" only while a car page is shown: a press that
  // finds another page was made for a car page that has gone since (the
  // settings it opened with a press before, or a tab chosen meanwhile).
  MXP_LOG_INFO("The 'settings' soft key press is dropped: the car page it was pressed on has gone (%ls is shown)\n",
               current.c_str());
}

// The lock keeps PreRelease from deleting the manager during the call. With no manager the
// listener is simply not kept.
void VelaApplication::AddNightModeListener(INightModeListener* listener) {
  plat::Lock lock(m_nightModeLock);
  if (m_nightModeManager != nullptr) m_nightModeManager->AddListener(listener);
}

// Does nothing once PreRelease has run, so pages that go later can still call it.
void VelaApplication::RemoveNightModeListener(INightModeListener* listener) {
  plat::Lock lock(m_nightModeLock);
  if (m_nightModeManager != nullptr) m_nightModeManager->RemoveListener(listener);
}

void VelaApplication::OnDelayedPageLoaded(std::wstring pageId) {
  // The phonebook is the last row of the loader's table, so the Bluetooth manager gets its signal
  // when the loader has been through the whole table. This runs on the loader's thread.
  if (pageId == L"phonebook" && m_bluetoothManager != nullptr) m_bluetoothManager->SetDelayedInitEvent();
}

void VelaApplication::BeginLoadingActivity(bool animate) {
  // Just the step from 0 to 1 changes what is shown. For Begin, Begin, End, End the count goes 1,
  // 2, 1, 0: the first call shows the indicator and the last one hides it.
  if (m_iNumberOfLoadingActivities.fetch_add(1) == 0) SyncWaitingIndicator(animate);
}

void VelaApplication::EndLoadingActivity(bool animate) {
  // fetch_sub returns the count before the call, so 1 here means that the last activity has ended.
  const int32_t before = m_iNumberOfLoadingActivities.fetch_sub(1);
  if (before <= 0) MXP_LOG_ERROR("m_iNumberOfLoadingActivities <= 0");
  if (before == 1) SyncWaitingIndicator(animate);
}

// Brings the indicator in line with the count from whichever thread the count changed on.
void VelaApplication::SyncWaitingIndicator(bool animate) {
  if (m_waitingIndicator == nullptr) return;
  MxpUILogic* logic = MxpUILogic::getInstance();
  MxpUIEngine* engine = logic != nullptr ? logic->GetUIEngine() : nullptr;
  // Applied directly on the render thread, or when no render thread exists that could be
  // disturbed.
  if (engine == nullptr || engine->IsRenderThread() || !engine->HasRenderThread()) {
    ApplyWaitingIndicator(animate);
    return;
  }
  // A page job's thread: the effect's callback runs on the render thread.
  m_indicatorAnimate = animate;
  // `logic` cannot be null here, since the engine was obtained through it.
  MxpUIEffectManager* effects = logic->GetEffectManager();
  MxpUIInterpolationEffect* effect = nullptr;
  if (effects != nullptr) {
    // An effect from 0 to 0 lasting 0 ms changes nothing itself; it serves to get the callback
    // called on the render thread.
    effects->CreateInterpolationEffect(
        new (std::nothrow) MxpUIEffectCallback<VelaApplication>(this, &VelaApplication::OnWaitingIndicatorSync), 0, 0,
        0, 0, MxpUIEffect::kCurveLinear, MxpUIEffect::kEasingLinear, &effect);
  }
}

void VelaApplication::OnWaitingIndicatorSync(int phase, MxpUIEffect*) {
  // Acts on the end phase alone, so one request applies the state once.
  if (phase == 2) ApplyWaitingIndicator(m_indicatorAnimate.load());
}

void VelaApplication::ApplyWaitingIndicator(bool animate) {
  if (m_waitingIndicator == nullptr) return;
  // The count decides, so a late sync after the count changed again shows
  // what holds now.
  if (m_iNumberOfLoadingActivities.load() > 0) {
    // Show and Hide take the opposite of `animate`, hence the negation.
    m_waitingIndicator->Show(!animate);
  } else {
    m_waitingIndicator->Hide(!animate);
  }
}

void VelaApplication::SetOverlayAlpha(MxpFixed alpha) {
  if (m_overlay != nullptr) m_overlay->SetAlpha(alpha);
}

// Common part of the dialogs: the page is built on its first use and then reused, so the listener
// has to be set again for each showing. The setter comes as a member pointer because its name
// differs between the dialog classes.
template <class Dialog, class Listener>
void VelaApplication::ShowDialog(const wchar_t* id, Listener* listener, void (Dialog::*setListener)(Listener*),
                                 const PageParameters& parameters) {
  if (m_pageManager == nullptr) return;
  if (m_pageManager->GetPage(id) == nullptr) {
    MxpUILogic* logic = MxpUILogic::getInstance();
    // No transition listener, no input until the page is shown, and no timing line, as this runs
    // long after start-up.
    SetUpPage(new (std::nothrow) Dialog(logic != nullptr ? logic->GetUIEngine() : nullptr), id, nullptr, false,
              nullptr);
  }
  // Looked up again, since the set-up may have failed; the cast gives null for a missing page. The
  // listener is in place before the page is selected, so the first answer already reaches the new
  // caller.
  if (auto* dialog = dynamic_cast<Dialog*>(m_pageManager->GetPage(id))) (dialog->*setListener)(listener);
  m_pageManager->SelectPage(id, parameters);
}

void VelaApplication::ShowConfirmDialog(IConfirmDialogPageListener* listener, const PageParameters& parameters) {
  ShowDialog<ConfirmDialogPage>(L"confirm-dialog", listener, &ConfirmDialogPage::SetConfirmDialogPageListener,
                                parameters);
}

void VelaApplication::ShowEditBox(IEditBoxPageListener* listener, const PageParameters& parameters) {
  ShowDialog<EditBoxPage>(L"edit-box", listener, &EditBoxPage::SetEditBoxListener, parameters);
}

// First half of the shutdown: ends the drive log, night mode and GPS parts while the pages and the
// power control still exist.
void VelaApplication::PreRelease() {
  MxpPrint("VelaApplication::PreRelease start\n");
  // Tracks still closed from here on (the pages go last) queue no lookups:
  // the background workers stop next.
  GPSLogger::SetAddressLookup(nullptr);
  // Deleted after the loggers have been told to stop using it.
  delete m_addressLookup;
  m_addressLookup = nullptr;
  DriveLogObserverRegistry::Destroy();
  {
    plat::Lock lock(m_nightModeLock);
    // Deleted before the GPS reference goes, because the manager was built with a bare pointer to
    // it.
    delete m_nightModeManager;
    m_nightModeManager = nullptr;
  }
  // The application never starts the GPS itself: the users that did (the
  // recorders, night mode) stop it, and a stop from here would take away
  // the start of a recorder that still records. Dropped outside the lock:
  // the last reference stops the GPS thread.
  RefPtr<GPS> gps;
  {
    plat::Lock lock(m_gpsLock);
    // The local copy carries the last step over to a point after the lock, so GetGPS callers do
    // not wait for the thread to stop.
    gps = m_gps;
    m_gps.Release();
  }
  gps.Release();
  MxpPrint("VelaApplication::PreRelease done\n");
}

// Second half of the shutdown; it ends by deleting the object, so the caller must not use the
// application afterwards.
void VelaApplication::Release() {
  MxpPrint("VelaApplication::Release start\n");
  // Requests still running on a background worker are given up; their
  // connections keep the monitor alive until they close.
  if (InternetConnectionListener* listener = InternetConnectionListener::GetInstance()) listener->Release();
  m_mapServiceWorker.Release();
  // Cleared before the reference is dropped: another holder could keep the watcher alive, and it
  // would then report to a deleted object.
  if (m_batteryWatcher) m_batteryWatcher->SetListener(nullptr);
  m_batteryWatcher.Release();
  {
    plat::Lock lock(m_powerLock);
    if (m_powerControl) {
      // Called whatever m_backlightRegistered says, so that no callback to this object is left
      // behind.
      m_powerControl->UnregisterCallback(this);
      // The watcher goes with the UI logic; another holder may keep the
      // control running after this.
      m_powerControl->SetStateObserver(nullptr);
    }
    m_backlightRegistered = false;
    m_powerControl.Release();
  }
  delete m_bluetoothManager;
  m_bluetoothManager = nullptr;
  delete m_contentManager;
  m_contentManager = nullptr;
  // Cleared before the delete, so HasInstance does not answer true for an object that is going.
  if (g_application == this) g_application = nullptr;
  delete this;
  // Uses no member, as the object is already gone.
  MxpPrint("VelaApplication::Release done\n");
}
