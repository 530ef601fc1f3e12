// The panel's application object: one instance, made lazily and reached by
// every part of the panel through GetInstance. The host integration keeps it
// as its IMxpApplication: the render thread calls InitializeComponents once
// the UI logic exists, IsActive every frame, PreRelease and Release on its
// way out; focus changes call SetActive on the host's thread.
//
// It owns the long-lived services (content manager, power control, battery
// watcher, GPS, the track loggers' address lookup, night-mode manager,
// Bluetooth manager), builds the screen
// backgrounds, the waiting indicator and the black top layer used by the
// fade, creates the first pages and queues the others, handles the
// "Settings" soft key, holds the backlight on while on external power,
// switches the optical joystick, and counts the loading activities that show
// the waiting indicator.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "Platform/Core/Sync.h"
#include "Source/Engine/IMxpOrientationChangeLisener.h"
#include "Source/Engine/MxpFixed.h"
#include "Source/Host/IMxpApplication.h"
#include "Source/Power/IACPowerListener.h"
#include "Source/Power/IMxpPowerControlCallback.h"
#include "Source/Power/IPowerNotificationListener.h"
#include "Source/Runtime/RefPtr.h"
#include "Source/UI/ISoftKeyBarListener.h"
#include "Source/UI/PageParameters.h"
#include "VelaPanel/App/IUIDelayedPageSetup.h"

class AddressLookup;
class BackgroundMgr;
class BatteryPowerManager;
class BluetoothManager;
class BottomTabBarPage;
class GPS;
class IConfirmDialogPageListener;
class IEditBoxPageListener;
class INightModeListener;
class IPageTransitionEventListener;
class LongpressIndicator;
class MxpPowerControl;
class MxpUIComponentImage;
class MxpUIEffect;
class MxpUINodeSprite;
class NightModeManager;
class Page;
class UIPageManager;
class UIWaitingComponent;
class VelaContentMgr;

class VelaApplication : public IMxpApplication,
                        public IMxpOrientationChangeLisener,
                        public IPowerNotificationListener,
                        public IACPowerListener,
                        public ISoftKeyBarListener,
                        public IUIDelayedPageSetup,
                        public IMxpPowerControlCallback {
 public:
  // The optical joystick's device and its switch (8-byte input: {0, -1}
  // off, {0, 0} on).
  static constexpr const wchar_t* kJoystickDevice = L"OJR1:";
  static constexpr uint32_t kJoystickControl = 0xA12020u;
  static constexpr int32_t kLoadingFadeMs = 250;
  static constexpr uint32_t kSettingsStringId = 60050;

  static VelaApplication* GetInstance();
  static bool HasInstance();

  // The page set-up of every page: its id, its transition listener (when
  // one is given), a child of the engine's root, input off unless
  // keepInput, registered with the page manager, and a start-up timing line
  // when a label is given. Runs on the render thread or the page loader's
  // thread. False when the page is null or cannot be registered (then it is
  // released).
  static bool SetUpPage(Page* page, const wchar_t* id, IPageTransitionEventListener* transitionListener,
                        bool keepInput, const char* timingLabel);

  // The flag a page sets while it has the optical joystick switched off;
  // SetActive reads it.
  static void SetOpticalJoystickDisabled(bool disabled);
  static bool IsOpticalJoystickDisabled();
  // Switches the optical joystick on or off.
  static void EnableOpticalJoystick(bool enable);

  // IMxpApplication.
  void InitializeComponents() override;
  void PreRelease() override;
  // Releases the services and deletes the application.
  void Release() override;
  void SetActive(bool active) override;
  bool IsActive() override { return m_active.load(); }
  void FadeThroughBlack(int32_t fadeInMs, int32_t holdMs, int32_t fadeOutMs) override;

  // The screen furniture for portrait or landscape.
  void OnOrientationChanged(bool landscape) override;
  void OnPowerNotification(bool) override {}
  // The battery watcher's thread, also during start-up: the backlight is
  // held (registered once) while on external power.
  void OnACPowerChanged(bool onExternalPower) override;
  // The "Settings" soft key.
  void OnSoftKey(int32_t key) override;
  void OnDelayedPageLoaded(std::wstring pageId) override;
  // Keeps the device awake while it runs on external power.
  bool KeepAwake() override { return m_onExternalPower.load(); }
  bool OnPowerStateChanged() override { return true; }
  bool OnWakeUp() override { return true; }

  // The waiting indicator shows while at least one loading activity runs
  // (any thread; the indicator changes on the render thread). animate fades
  // it over 250 ms.
  void BeginLoadingActivity(bool animate);
  void EndLoadingActivity(bool animate);
  bool IsLoading() const { return m_iNumberOfLoadingActivities.load() > 0; }
  int32_t GetLoadingActivityCount() const { return m_iNumberOfLoadingActivities.load(); }
  // The rounded background overlay's alpha (16.16).
  void SetOverlayAlpha(MxpFixed alpha);

  // Creates the page on first use, gives it the listener and selects it with
  // the parameters ("text", "lsk", "rsk"; the edit box also "title").
  void ShowConfirmDialog(IConfirmDialogPageListener* listener, const PageParameters& parameters);
  void ShowEditBox(IEditBoxPageListener* listener, const PageParameters& parameters);

  VelaContentMgr* GetContentManager() const { return m_contentManager; }
  UIPageManager* GetPageManager() const { return m_pageManager; }
  MxpPowerControl* GetPowerControl() const;
  BatteryPowerManager* GetBatteryWatcher() const;
  // A reference of the caller's own; empty when there is no GPS.
  RefPtr<GPS> GetGPS() const;
  NightModeManager* GetNightModeManager() const { return m_nightModeManager; }
  // Registers with the night-mode manager while it exists, and takes the
  // registration back; pages built on the page loader's thread may get here
  // while PreRelease deletes it, and pages released after it find none.
  void AddNightModeListener(INightModeListener* listener);
  void RemoveNightModeListener(INightModeListener* listener);
  BluetoothManager* GetBluetoothManager() const { return m_bluetoothManager; }
  BottomTabBarPage* GetTabBar() const { return m_tabBar; }
  UIWaitingComponent* GetWaitingIndicator() const { return m_waitingIndicator; }
  MxpUIComponentImage* GetRoundedOverlay() const { return m_overlay; }
  MxpUIComponentImage* GetBackground(bool landscape, bool right) const;
  MxpUINodeSprite* GetTopLayerSprite() const { return m_topLayerSprite; }
  // The long-press ring that list rows lend while a press is held.
  LongpressIndicator* GetLongpressIndicator() const { return m_longpressIndicator; }

 private:
  VelaApplication();
  ~VelaApplication() override;
  VelaApplication(const VelaApplication&) = delete;
  VelaApplication& operator=(const VelaApplication&) = delete;

  void SetUpBackground();
  void CreateLoadingIndicator();
  void CreateLongpressIndicator();
  void CreateTopLayerSprite();
  void SetUpPages();
  // Brings the waiting indicator in line with the count, on the render
  // thread (at once there, else at the next effect step).
  void SyncWaitingIndicator(bool animate);
  void ApplyWaitingIndicator(bool animate);
  void OnWaitingIndicatorSync(int phase, MxpUIEffect* effect);
  void OnFadeStep(int phase, MxpUIEffect* effect);
  // Registers the backlight callback when on external power and a power
  // control exists, else unregisters it; each at most once. Under
  // m_powerLock.
  void SyncBacklightLocked();
  // Looks the dialog up, creates it on first use and selects it.
  template <class Dialog, class Listener>
  void ShowDialog(const wchar_t* id, Listener* listener, void (Dialog::*setListener)(Listener*),
                  const PageParameters& parameters);

  MxpUIComponentImage* m_portraitLeft = nullptr;
  MxpUIComponentImage* m_portraitRight = nullptr;
  MxpUIComponentImage* m_landscapeLeft = nullptr;
  MxpUIComponentImage* m_landscapeRight = nullptr;
  MxpUIComponentImage* m_overlay = nullptr;
  UIWaitingComponent* m_waitingIndicator = nullptr;
  std::atomic<int32_t> m_iNumberOfLoadingActivities{0};
  std::atomic<bool> m_active{true};
  VelaContentMgr* m_contentManager = nullptr;
  UIPageManager* m_pageManager = nullptr;
  RefPtr<MxpPowerControl> m_powerControl;
  RefPtr<BatteryPowerManager> m_batteryWatcher;
  // Read by pages the page loader builds while PreRelease drops it.
  mutable plat::CriticalSection m_gpsLock;
  RefPtr<GPS> m_gps;
  // Installed for the track loggers from start-up to PreRelease.
  AddressLookup* m_addressLookup = nullptr;
  // The map-service worker, held past the background workers' release
  // until the network monitor is released: a request still running then is
  // given up at once, so that the wait for this worker is short.
  RefPtr<BackgroundMgr> m_mapServiceWorker;
  NightModeManager* m_nightModeManager = nullptr;
  plat::CriticalSection m_nightModeLock;
  BluetoothManager* m_bluetoothManager = nullptr;
  BottomTabBarPage* m_tabBar = nullptr;
  LongpressIndicator* m_longpressIndicator = nullptr;
  MxpUINodeSprite* m_topLayerSprite = nullptr;
  MxpUIEffect* m_fadeEffect = nullptr;
  int32_t m_fadeInMs = 0;
  int32_t m_holdMs = 0;
  int32_t m_fadeOutMs = 0;
  std::atomic<bool> m_onExternalPower{false};
  // Over the power control's pointer, the flags below and the backlight
  // callback's registration. Taken after the battery watcher's lock (it
  // calls OnACPowerChanged with that held), never before it.
  plat::CriticalSection m_powerLock;
  bool m_backlightRegistered = false;
  // The battery watcher has reported a change: newer than a flag read
  // before it.
  bool m_heardACPowerChange = false;
  std::atomic<bool> m_joystickWasDisabled{false};
  std::atomic<bool> m_indicatorAnimate{true};
};
