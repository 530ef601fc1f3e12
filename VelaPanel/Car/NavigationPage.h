// The page "navigation", the car tab's main page: the GPS speed (on the
// day speed panel, or large on the night display), the GPS signal level on
// the record button, the elapsed time, the distance and the average speed
// of the track being recorded, a clock, the Bluetooth state with the
// default devices' names, and the record button that starts and stops the
// track loggers (by hand, or the automatic logger while AutoTrack is on).
// Two buttons open the drive-log list and start the map application.
//
// It follows the overlay page's night display with a day and a night
// widget set, and lays itself out per screen kind and orientation
// (NavigationPageLayout).
//
// Threads: built on the page loader's thread; everything else on the render
// thread, except the loggers' state changes (GPS thread: only queued under
// the page lock), the Bluetooth notifications (Bluetooth thread: only
// noted, applied in the per-frame pass) and the settings notifications
// (the setter's thread, the settings page's render thread).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Core/Sync.h"
#include "Source/Bluetooth/IBluetoothListener.h"
#include "Source/Components/IMxpUIComponentButtonListener.h"
#include "VelaPanel/Car/IGPSLoggerStateListener.h"
#include "VelaPanel/Car/NavigationPageLayout.h"
#include "VelaPanel/Shell/OverlayPage.h"
#include "VelaSettings/IVelaSettingsListener.h"

class DigitalClock;
class GPSAutoLogger;
class GPSManualLogger;
class MxpUIComponentButton;
class MxpUIComponentImage;
class UIComponentText;

class NavigationPage : public OverlayPage,
                       public IMxpUIComponentButtonListener,
                       public IGPSLoggerStateListener,
                       public IBluetoothListener,
                       public IVelaSettingsListener {
 public:
  // The displays are refreshed at most this often.
  static constexpr uint32_t kRefreshMs = 500;
  // The default devices' names give way to the distance this long after the
  // page was first shown, once the track has a distance.
  static constexpr uint32_t kDeviceNamesMs = 30000;
  // Text ids.
  static constexpr uint32_t kAverageStringId = 60003;
  static constexpr uint32_t kDeterminingLocationStringId = 60014;
  static constexpr uint32_t kDistanceStringId = 60016;
  static constexpr uint32_t kMapsStringId = 60023;
  static constexpr uint32_t kPressToStartStringId = 60045;
  static constexpr uint32_t kRecordingStringId = 60046;
  static constexpr uint32_t kHistoryStringId = 60053;
  static constexpr uint32_t kWaitingForMovementStringId = 60058;

  // Builds the page; a step that fails is logged and the remaining steps
  // are skipped (the page stays, incomplete).
  explicit NavigationPage(MxpUIEngine* engine);

  // Page.
  void Activate(PageParameters& parameters) override;
  void Deactivate() override;
  int GetTransitionType(std::wstring fromId, std::wstring toId) override;
  void OnShowTransitionStep(int phase, MxpUIEffect* effect) override;
  void OnHideTransitionStep(int phase, MxpUIEffect* effect) override;
  // The day or night widget set of the overlay page's night state.
  void RefreshDisplayBackground() override;

  // Node.
  void OnOrientationChanged(bool landscape) override;
  // A press on free space while the night display shows forces day mode.
  void OnPointerEvent(uint32_t type, const MxpPoint* point, uint32_t time, bool* handled) override;
  // The per-frame pass: live displays and the status line, then the base.
  void CollectDrawList(MxpUINode** heads) override;

  // Buttons.
  void OnButtonClicked(MxpUIComponent* button) override;
  void OnButtonDown(MxpUIComponent* button) override;
  void OnButtonUp(MxpUIComponent* button) override;
  void OnButtonEnter(MxpUIComponent* button) override { OnButtonDown(button); }
  void OnButtonLeave(MxpUIComponent* button) override { OnButtonUp(button); }

  // Loggers (any thread): queued for the per-frame pass.
  void LoggerStateChanged(int32_t newState, int32_t oldState) override;
  // Bluetooth (its thread): noted for the per-frame pass.
  void OnStatusChanged(uint32_t oldStatus, uint32_t newStatus) override;
  void OnDefaultDevicesChanged(uint32_t mask) override;
  // Settings: AutoTrack switches the recorder, StopTimeoutMs reaches the
  // automatic logger.
  void OnSettingChanged(int32_t settingId) override;

  // Switches between the manual and the automatic recorder.
  void SetAutoTrack(bool on);
  // Starts the default map application; 1 started, 0 not.
  int LaunchNavigator();

  // 0 (no usable fix) to 3 by the HDOP; MaxHDOP from the settings.
  static int GpsSignalLevel(float hdop);
  static int GpsSignalLevel(float hdop, float maxHdop);
  // The record buttons' icon of a level; empty for another value.
  static std::wstring GpsIconName(int level);
  // The Bluetooth icon of a status word (BluetoothManager's bits); empty
  // while Bluetooth is off.
  static std::wstring BluetoothIconName(uint32_t status);
  // Texts of the live displays.
  static std::wstring ElapsedText(uint32_t seconds);
  static std::wstring DistanceText(double distance);
  // Whether two distances show the same text.
  static bool SameDistanceText(double a, double b);
  static int SpeedInteger(float speed);
  static int SpeedTenths(float speed);
  static std::wstring AverageText(float average);

  // Inspection.
  UIComponentText* GetStatusText() const { return m_statusText; }
  UIComponentText* GetDaySpeedInteger() const { return m_daySpeedInteger; }
  UIComponentText* GetDaySpeedTenths() const { return m_daySpeedTenths; }
  UIComponentText* GetNightSpeedInteger() const { return m_nightSpeedInteger; }
  UIComponentText* GetDistanceValue() const { return m_distanceValue; }
  UIComponentText* GetElapsedText() const { return m_elapsedText; }
  MxpUIComponentButton* GetStartButton() const { return m_startButton; }
  MxpUIComponentButton* GetStopButton() const { return m_stopButton; }
  MxpUIComponentButton* GetNavigationButton() const { return m_navigationButton; }
  MxpUIComponentButton* GetHistoryButton() const { return m_historyButton; }
  UIComponentText* GetNavigationLabel() const { return m_navigationLabel; }
  UIComponentText* GetHistoryLabel() const { return m_historyLabel; }
  MxpUIComponentImage* GetBackground(bool landscape) const;
  MxpUIComponentImage* GetSpeedPanel(bool landscape) const;
  MxpUIComponentImage* GetBluetoothIcon() const { return m_bluetoothIcon; }
  UIComponentText* GetFirstName() const { return m_firstName; }
  UIComponentText* GetSecondName() const { return m_secondName; }
  int32_t GetInfoMode() const { return m_infoMode; }
  int GetCachedLevel() const { return m_cachedLevel; }
  bool HasManualLogger() const { return m_manualLogger != nullptr; }
  bool HasAutoLogger() const { return m_autoLogger != nullptr; }
  const NavigationLayout& GetLayout() const { return *m_layout; }

 protected:
  ~NavigationPage() override;

  // The status line for a logger state and signal level.
  virtual void UpdateTrackStatusText(int32_t state, int level);
  void ShowRecordingText();
  // Sets the status line (measured to its lines) and fits its font.
  void SetStatusText(const std::wstring& text);
  // The recording's start time keeps to one line: where the line is too
  // narrow for it, the status font gets smaller.
  void FitStatusFont();
  bool StartTimeOnOneLine();
  void RefreshRecordButtons();
  void UpdateUnitLabels(uint32_t units);
  void UpdateBluetoothIcon(uint32_t status);
  void GetTrackStats(float* average, double* distance, uint32_t* elapsed);

  void ShowInfoDisplay();
  void ShowBackground();
  void ShowSpeedBackground();
  void LayoutRecordControls();
  void LayoutDistanceRow();
  void LayoutSpeedRow();

 private:
  void InitLayout();
  bool InitDisplay();
  bool InitNavigationButtons();
  bool InitBackground();
  bool InitSpeedMeter();
  bool InitGpsButtons();
  bool InitTrackStatusText();
  // Creates, stores and starts an automatic logger; false (logged) when it
  // cannot be created.
  bool CreateAutoLogger();
  void StopAutoLogger();
  void StopManualLogger();
  // Drops a recording by hand that ended by itself, so that the start
  // button comes back (render thread).
  void DropEndedManualLogger();

  UIComponentText* MakeText(MxpUINode* parent, const NavigationLayout::Font& font, uint32_t rgb, bool bold,
                            const std::wstring& text);
  MxpUIComponentImage* MakeImage(const wchar_t* name);
  MxpUIComponentButton* MakeButton(const wchar_t* up, const wchar_t* down, const wchar_t* icon, int layer);
  std::wstring ImagePath(const std::wstring& name) const;
  std::wstring String(uint32_t id) const;
  MxpFixed PageWidth(bool landscape) const;
  int32_t PageWidthPixels() const;
  void PlaceLabel(UIComponentText* label, bool pressed);
  void SetDayWidgetsVisible(bool visible);
  void SetPageWidgetsAlpha(MxpFixed alpha);
  // Applies the parts of the per-frame pass that run every 500 ms; sets
  // *force when the status line must be shown again.
  void RefreshDisplays(uint32_t now, bool* force);
  void DrainStates(bool force);
  bool IsNight() { return IsNightMode(); }
  bool IsLandscapeNow() const { return m_landscape; }

  const NavigationLayout* m_layout;
  bool m_landscape = false;

  // Widgets (null when not created).
  MxpUIComponentImage* m_portraitBackground = nullptr;
  MxpUIComponentImage* m_landscapeBackground = nullptr;
  UIComponentText* m_elapsedText = nullptr;
  DigitalClock* m_clock = nullptr;
  UIComponentText* m_distanceLabel = nullptr;
  UIComponentText* m_distanceValue = nullptr;
  UIComponentText* m_distanceUnit = nullptr;
  UIComponentText* m_firstName = nullptr;
  UIComponentText* m_secondName = nullptr;
  MxpUIComponentImage* m_bluetoothIcon = nullptr;
  MxpUIComponentButton* m_navigationButton = nullptr;
  UIComponentText* m_navigationLabel = nullptr;
  MxpUIComponentButton* m_historyButton = nullptr;
  UIComponentText* m_historyLabel = nullptr;
  MxpUIComponentImage* m_speedPanel = nullptr;
  MxpUIComponentImage* m_landscapeSpeedPanel = nullptr;
  UIComponentText* m_daySpeedInteger = nullptr;
  UIComponentText* m_daySpeedTenths = nullptr;
  UIComponentText* m_daySpeedUnit = nullptr;
  UIComponentText* m_nightSpeedInteger = nullptr;
  UIComponentText* m_nightSpeedTenths = nullptr;
  UIComponentText* m_nightSpeedUnit = nullptr;
  UIComponentText* m_averageValue = nullptr;
  UIComponentText* m_averageLabel = nullptr;
  MxpUIComponentButton* m_stopButton = nullptr;
  MxpUIComponentButton* m_startButton = nullptr;
  UIComponentText* m_statusText = nullptr;

  // Recorders (render thread, and the settings setter's thread).
  std::unique_ptr<GPSManualLogger> m_manualLogger;
  std::unique_ptr<GPSAutoLogger> m_autoLogger;

  // The logger states waiting for the per-frame pass.
  plat::CriticalSection m_pageLock;
  std::vector<int32_t> m_stateQueue;

  // Render thread.
  int32_t m_shownState = 0;
  std::wstring m_startTimeText;
  int m_cachedLevel = 0;
  uint32_t m_cachedElapsed = 0;
  double m_cachedDistance = 0.0;
  float m_cachedSpeed = 0.0f;
  float m_cachedAverage = 0.0f;
  uint32_t m_cachedUnits = 0;
  bool m_deviceNames = true;
  uint32_t m_firstShownTick = 0;
  bool m_bluetoothIconShown = false;
  int32_t m_infoMode = 0;
  uint32_t m_lastRefreshTick = 0;
  bool m_refreshed = false;
  bool m_complete = false;

  // Set by the Bluetooth thread, taken by the per-frame pass.
  std::atomic<bool> m_bluetoothChanged{false};
  // What the displays read changed (a logger made, stopped or reporting a
  // new state): set on the thread of the change, taken by the refresh. Until
  // that refresh the picture is not at rest.
  std::atomic<bool> m_displaysStale{false};
};
