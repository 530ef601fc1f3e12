// The navigation page's recording (the record button, the track loggers
// behind it and the status line) and its live displays, refreshed in the
// per-frame pass.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <utility>

#include "Platform/Core/Clock.h"
#include "Source/Bluetooth/BluetoothManager.h"
#include "Source/Components/MxpUIComponentButton.h"
#include "Source/Components/MxpUIComponentImage.h"
#include "Source/Components/UIComponentText.h"
#include "Source/Factory/MxpUIComponentFactory.h"
#include "Source/Runtime/MxpLog.h"
#include "Source/UI/MxpUILogic.h"
#include "Source/UI/UIPageManager.h"
#include "VelaPanel/App/VelaApplication.h"
#include "VelaPanel/Car/GPS.h"
#include "VelaPanel/Car/GPSAutoLogger.h"
#include "VelaPanel/Car/GPSLoggerState.h"
#include "VelaPanel/Car/GPSManualLogger.h"
#include "VelaPanel/Car/LogfileHelper.h"
#include "VelaPanel/Car/NavigationPage.h"
#include "VelaSettings/VelaSettings.h"
#include "Source/Runtime/MxpFrameScheduler.h"

namespace {

MxpFixed Px(int32_t pixels) { return MxpIntToFixed(pixels); }

RefPtr<GPS> AppGps() {
  return VelaApplication::HasInstance() ? VelaApplication::GetInstance()->GetGPS() : RefPtr<GPS>();
}

// The plain pointer is null while there is no application object, so callers test it before each
// use.
BluetoothManager* AppBluetooth() {
  return VelaApplication::HasInstance() ? VelaApplication::GetInstance()->GetBluetoothManager() : nullptr;
}

// Without a settings object automatic recording counts as off.
bool AutoTrackOn() { return VelaSettings::HasInstance() && VelaSettings::GetInstance()->GetAutoTrack(); }

// A value cut (not rounded) to tenths, as digits: "29.9" for 29.96. The
// small allowance keeps 0.3 from reading as 0.2 through binary rounding.
int64_t Tenths(double value) { return static_cast<int64_t>(std::trunc(value * 10.0 + 1e-9)); }

// Expects a count that is not negative: 299 gives "29.9" and 5 gives "0.5". With a negative count
// the remainder would carry a second minus sign into the text.
std::wstring TenthsText(int64_t tenths) {
  return std::to_wstring(tenths / 10) + L"." + std::to_wstring(tenths % 10);
}

}  // namespace

// ---- the record button and the loggers ----

void NavigationPage::OnButtonClicked(MxpUIComponent* button) {
  if (button == nullptr) return;
  if (button == m_startButton) {
    // A recording by hand starts only when no logger exists and automatic recording is off. The
    // setting is tested besides the two pointers because it can be on while no recorder exists.
    if (!m_manualLogger && !m_autoLogger && !AutoTrackOn()) {
      auto* logger = new (std::nothrow) GPSManualLogger(AppGps(), this);
      if (logger == nullptr) {
        MXP_LOG_ERROR("Failed to create GPSManualLogger\n");
      } else {
        // The member owns the logger before Start runs, so GetTrackStats and ShowRecordingText
        // already find it when the first state arrives.
        m_manualLogger.reset(logger);
        m_displaysStale = true;
        // A recording that cannot start (no logs folder, no GPS) leaves the
        // start button: nothing records.
        if (!m_manualLogger->Start()) m_manualLogger.reset();
      }
    }
    // Runs after a failed start as well: the choice of button depends on whether a logger exists,
    // not on the click.
    RefreshRecordButtons();
  } else if (button == m_stopButton) {
    if (m_autoLogger) {
      // Closes the track and arms the recorder again.
      StopAutoLogger();
      // The old track's time has to go before the new recorder reports anything, because
      // ShowRecordingText asks for a start time only while this text is empty.
      m_startTimeText.clear();
      CreateAutoLogger();
    } else if (m_manualLogger) {
      StopManualLogger();
      m_startTimeText.clear();
      plat::Lock lock(m_pageLock);
      // Queued rather than written to the status line here, so it comes behind states that the
      // logger had already queued and DrainStates handles it last.
      m_stateQueue.push_back(kLoggerIdle);
    }
    RefreshRecordButtons();
  } else if (button == m_historyButton) {
    MxpUILogic* logic = MxpUILogic::getInstance();
    UIPageManager* pages = logic != nullptr ? logic->getPageManager() : nullptr;
    if (pages != nullptr) pages->SelectPageByName(L"drive-log-list");
  } else if (button == m_navigationButton) {
    LaunchNavigator();
  }
}

// Makes a recorder that reports its states to this page, and starts it. It returns false only when
// the object could not be allocated; m_autoLogger is then left as it was.
bool NavigationPage::CreateAutoLogger() {
  auto* logger = new (std::nothrow) GPSAutoLogger(AppGps(), this);
  if (logger == nullptr) {
    MXP_LOG_ERROR("Failed to create GPSAutoLogger\n");
    return false;
  }
  m_autoLogger.reset(logger);
  m_displaysStale = true;
  m_autoLogger->Start();
  return true;
}

// Ends the recorder and deletes it; without one it does nothing. The start time, the status text
// and the buttons are left to the caller, since a stop is followed by a new recorder in one case
// and by the idle text in another.
void NavigationPage::StopAutoLogger() {
  if (!m_autoLogger) return;
  m_autoLogger->Stop();
  m_autoLogger.reset();
  m_displaysStale = true;
}

void NavigationPage::StopManualLogger() {
  if (!m_manualLogger) return;
  m_manualLogger->Stop();
  m_manualLogger.reset();
  m_displaysStale = true;
}

// Called in the frame pass ahead of RefreshDisplays, so a refresh in the same pass finds no logger
// and shows zeros instead of the ended track's values.
void NavigationPage::DropEndedManualLogger() {
  // Only a failure stops a recording by hand from the GPS thread (its log
  // could not be made); the user's stop deletes the logger at once.
  if (!m_manualLogger || m_manualLogger->GetState() != kLoggerStopped) return;
  StopManualLogger();
  RefreshRecordButtons();
}

// Switching on closes a recording by hand first, so that the new recorder is the one logger left;
// if a recorder exists already, it goes on undisturbed. Switching off ends the recorder, but a
// recording by hand keeps running and keeps its status text.
void NavigationPage::SetAutoTrack(bool on) {
  if (on) {
    if (!m_autoLogger) {
      if (m_manualLogger) {
        StopManualLogger();
        m_startTimeText.clear();
        // The lock ends with this block, before CreateAutoLogger: a starting recorder may report
        // through LoggerStateChanged, which takes the same lock.
        plat::Lock lock(m_pageLock);
        m_stateQueue.push_back(kLoggerIdle);
      }
      CreateAutoLogger();
    }
  } else if (m_autoLogger) {
    StopAutoLogger();
    m_startTimeText.clear();
    {
      plat::Lock lock(m_pageLock);
      m_stateQueue.push_back(kLoggerIdle);
    }
    // Set directly besides the queued idle state, because DrainStates skips a state that equals
    // the one already shown.
    SetStatusText(String(kPressToStartStringId));
  } else if (!m_manualLogger) {
    SetStatusText(String(kPressToStartStringId));
  }
  RefreshRecordButtons();
}

void NavigationPage::OnSettingChanged(int32_t settingId) {
  if (settingId == kSettingAutoTrack) {
    SetAutoTrack(AutoTrackOn());
  } else if (settingId == kSettingStopTimeout) {
    // The new timeout goes to a recorder that is already running; without one there is nothing to
    // tell.
    if (m_autoLogger && VelaSettings::HasInstance()) {
      m_autoLogger->SetStopTimeout(static_cast<uint32_t>(VelaSettings::GetInstance()->GetStopTimeoutMs()));
    }
  }
}

// Shows stop while a logger exists, which includes a recorder that is armed but not yet logging,
// and start otherwise. Focus follows visibility, and the hidden button gives it up first, so the
// two cannot both take focus in between.
void NavigationPage::RefreshRecordButtons() {
  if (m_startButton == nullptr || m_stopButton == nullptr) return;
  const bool recorder = m_manualLogger || m_autoLogger;
  MxpUIComponentButton* shown = recorder ? m_stopButton : m_startButton;
  MxpUIComponentButton* hidden = recorder ? m_startButton : m_stopButton;
  hidden->ClearFlags(kFlagVisible, false);
  hidden->DisableFocus();
  shown->SetFlags(kFlagVisible, false);
  shown->EnableFocus();
}

// Reads the recorder if there is one, else the logger started by hand; without either the results
// are zero, shown as 00:00:00 and 0.0. The casts give both branches of the conditional one common
// pointer type.
void NavigationPage::GetTrackStats(float* average, double* distance, uint32_t* elapsed) {
  GPSLogger* logger = m_autoLogger ? static_cast<GPSLogger*>(m_autoLogger.get())
                                   : static_cast<GPSLogger*>(m_manualLogger.get());
  *average = logger != nullptr ? logger->GetAverageSpeed() : 0.0f;
  *distance = logger != nullptr ? logger->GetDistance() : 0.0;
  *elapsed = logger != nullptr ? logger->GetElapsedSeconds() : 0;
}

// May be called on the GPS thread, so it touches no widget: it queues the state, marks the
// displays stale and wakes the frame pass, where DrainStates writes the text. Wake comes last, so
// that the pass it brings finds both the state and the mark.
void NavigationPage::LoggerStateChanged(int32_t newState, int32_t) {
  {
    plat::Lock lock(m_pageLock);
    m_stateQueue.push_back(newState);
  }
  m_displaysStale = true;
  MxpFrameScheduler::Wake();
}

// ---- the status line ----

void NavigationPage::UpdateTrackStatusText(int32_t state, int level) {
  if (m_statusText == nullptr) return;
  const bool autoTrack = AutoTrackOn();
  // Any level above 0 counts as a fix, so the recorder is then waiting for the car to move; at
  // level 0 it is still looking for its position.
  const uint32_t waiting = level > 0 ? kWaitingForMovementStringId : kDeterminingLocationStringId;
  // With automatic recording on, the stopped and waiting states follow the signal level, while
  // idle does not. With it off, idle and stopped both ask for a press on start. An unknown state
  // is logged and leaves the old text standing.
  switch (state) {
    case kLoggerIdle:
      SetStatusText(String(autoTrack ? kDeterminingLocationStringId : kPressToStartStringId));
      break;
    case kLoggerStopped:
      SetStatusText(String(autoTrack ? waiting : kPressToStartStringId));
      break;
    case kLoggerWaitingForFix:
      SetStatusText(String(autoTrack ? waiting : kDeterminingLocationStringId));
      break;
    // A track that is stopping or has lost its signal is still the same track, so it keeps the
    // recording text and its start time.
    case kLoggerLogging:
    case kLoggerStopping:
    case kLoggerSignalLost:
      ShowRecordingText();
      break;
    default:
      MXP_LOG_ERROR("Unhandled GPS logger state in naviagation page: %d\n", state);
      break;
  }
}

void NavigationPage::ShowRecordingText() {
  if (m_statusText == nullptr) return;
  // The start time is fetched once for each track and then kept. Whoever ends a track must clear
  // it, or the next one would show the old time. After a failed fetch it stays empty, and the next
  // call tries again.
  if (m_startTimeText.empty()) {
    GPSLogger* logger = m_autoLogger ? static_cast<GPSLogger*>(m_autoLogger.get())
                                     : static_cast<GPSLogger*>(m_manualLogger.get());
    int32_t logId = 0;
    if (logger != nullptr && SUCCEEDED(logger->GetLogId(logId))) {
      LogfileHelper::FormatLogTime(logId, m_startTimeText);
    } else {
      MXP_LOG_ERROR("Failed to get start timestamp for log\n");
    }
  }
  // Tested again instead of relying on the branch above, since formatting may also leave the text
  // empty. The line is then blanked, and with no text there is no font to fit.
  if (m_startTimeText.empty()) {
    m_statusText->SetText(L"", false);
    return;
  }
  // The start time in white on a second line.
  SetStatusText(String(kRecordingStringId) + L"<br><font color=\"#ffffff\">" + m_startTimeText + L"</font>");
}

// Fits the font again for every new text, because the text before it may have left a reduced size
// behind.
void NavigationPage::SetStatusText(const std::wstring& text) {
  if (m_statusText == nullptr) return;
  m_statusText->SetText(text, true);
  FitStatusFont();
}

// Tries font heights from the full line height down to five eighths of it and stops at the first
// that keeps the start time on one line. A height of 28 gives a step of 2 and the sizes 28, 26,
// 24, 22, 20 and 18; a height of 14 gives 14 down to 8 in steps of 1. If none fits, the smallest
// one stays.
void NavigationPage::FitStatusFont() {
  if (m_statusText == nullptr) return;
  const int32_t font = m_layout->statusTextHeight;
  // At least 1, as the division gives 0 for heights under 14 and the loop would never end.
  const int32_t step = std::max(font / 14, 1);
  for (int32_t height = font; height >= font * 5 / 8; height -= step) {
    // A font is set only when the height differs. The text must then be fitted again before its
    // pieces are read, as they would still describe the old size.
    if (m_statusText->GetFontHeight() != height) {
      m_statusText->SetFont(Px(height), L"", false, false, false, false);
      m_statusText->FitToText();
    }
    if (StartTimeOnOneLine()) return;
  }
}

// Compares the vertical positions of the text pieces that hold the start time. It also answers
// true when there is nothing to keep together: no start time, or a text that does not contain it.
bool NavigationPage::StartTimeOnOneLine() {
  if (m_startTimeText.empty()) return true;
  const std::wstring text = m_statusText->GetText();
  // Searches from the end, because the start time is the last part of the recording text.
  const size_t start = text.rfind(m_startTimeText);
  if (start == std::wstring::npos) return true;
  // Truncated text may have lost part of the time, so a smaller font has to be tried.
  if (m_statusText->IsTruncated()) return false;
  const size_t end = start + m_startTimeText.size();
  bool found = false;
  int32_t line = 0;
  for (const TextPiece& piece : m_statusText->GetPieces()) {
    // Skips pieces that share no character with the start time. With the time at 10 up to but not
    // including 18, a piece covering 4 to 9 is skipped, and one covering 8 to 11 counts.
    if (piece.start >= end || piece.start + piece.count <= start) continue;
    if (found && piece.y != line) return false;
    found = true;
    line = piece.y;
  }
  return true;
}

// ---- the live displays ----

int NavigationPage::GpsSignalLevel(float hdop) {
  const float maxHdop =
      VelaSettings::HasInstance() ? VelaSettings::GetInstance()->GetMaxHDOP() : VelaSettings::kDefaultMaxHDOP;
  return GpsSignalLevel(hdop, maxHdop);
}

// A smaller value means a better fix, and a value equal to a limit gets the better level. With a
// maximum of 10, the values 10, 4 and 2 give levels 1, 2 and 3. The maximum is tested first, so
// with a maximum of 3 a value of 3.5 gives 0, not 2.
int NavigationPage::GpsSignalLevel(float hdop, float maxHdop) {
  if (hdop > maxHdop) return 0;
  if (hdop > 4.0f) return 1;
  if (hdop > 2.0f) return 2;
  return 3;
}

std::wstring NavigationPage::GpsIconName(int level) {
  switch (level) {
    case 0: return L"gps_dead.png";
    case 1: return L"gps_low.png";
    case 2: return L"gps_medium.png";
    case 3: return L"gps_full.png";
    default: return L"";
  }
}

// The hours start again at 0 after a day: 90061 seconds are 25 hours, 1 minute and 1 second, shown
// as "01:01:01". The text is thus always 8 characters long and fits the buffer.
std::wstring NavigationPage::ElapsedText(uint32_t seconds) {
  wchar_t text[16];
  std::swprintf(text, 16, L"%02u:%02u:%02u", (seconds / 3600) % 24, (seconds / 60) % 60, seconds % 60);
  return text;
}

// Tenths are dropped from 100 up, and nothing is rounded: 99.96 gives "99.9" and 123.7 gives
// "123".
std::wstring NavigationPage::DistanceText(double distance) {
  if (distance >= 100.0) return std::to_wstring(static_cast<int64_t>(distance));
  return TenthsText(Tenths(distance));
}

// Tells whether both distances would show the same digits, so it must follow the same limit and
// the same cut as DistanceText. A pair on either side of 100 always differs, since one has tenths
// and the other has none.
bool NavigationPage::SameDistanceText(double a, double b) {
  if (a >= 100.0 && b >= 100.0) return static_cast<int64_t>(a) == static_cast<int64_t>(b);
  if (a < 100.0 && b < 100.0) return Tenths(a) == Tenths(b);
  return false;
}

int NavigationPage::SpeedInteger(float speed) { return static_cast<int>(std::trunc(speed)); }

// The digit after the point, shown in a text of its own: 57.38 gives 573 tenths and so 3, next to
// the 57 from SpeedInteger.
int NavigationPage::SpeedTenths(float speed) { return static_cast<int>(Tenths(speed) % 10); }

std::wstring NavigationPage::AverageText(float average) { return TenthsText(Tenths(average)); }

// Takes 0 for kilometres and 1 for miles; any other value is logged and leaves the labels alone.
// Both rows are laid out again afterwards because the new labels have other widths.
void NavigationPage::UpdateUnitLabels(uint32_t units) {
  if (units > 1) {
    MXP_LOG_ERROR("Unsupported distance unit in navigation page\n");
    return;
  }
  const wchar_t* distance = units == 0 ? L"km" : L"miles";
  const wchar_t* speed = units == 0 ? L"km/h" : L"mph";
  if (m_distanceUnit != nullptr) m_distanceUnit->SetText(distance, true);
  for (UIComponentText* text : {m_daySpeedUnit, m_nightSpeedUnit}) {
    if (text != nullptr) text->SetText(speed, true);
  }
  LayoutDistanceRow();
  LayoutSpeedRow();
}

// An empty name stands for Bluetooth being off. With it on, the A2DP bit adds the music sign and
// the phonebook bit the car, so both together give "bt_car_music.png".
std::wstring NavigationPage::BluetoothIconName(uint32_t status) {
  if ((status & BluetoothManager::kStatusOn) == 0) return L"";
  const bool music = (status & BluetoothManager::kStatusA2dp) != 0;
  const bool car = (status & BluetoothManager::kStatusPhonebookClient) != 0;
  return music && car ? L"bt_car_music.png" : music ? L"bt_music.png" : car ? L"bt_car.png" : L"bt.png";
}

void NavigationPage::UpdateBluetoothIcon(uint32_t status) {
  if ((status & BluetoothManager::kStatusOn) != 0) {
    MxpUILogic* logic = MxpUILogic::getInstance();
    MxpUIComponentFactory* factory = logic != nullptr ? logic->GetComponentFactory() : nullptr;
    MxpUITexture* texture = nullptr;
    if (factory != nullptr && m_bluetoothIcon != nullptr &&
        SUCCEEDED(factory->LoadTexture(ImagePath(L"\\" + BluetoothIconName(status)), 0, &texture, false, 0, 0, 0)) &&
        texture != nullptr) {
      m_bluetoothIcon->SetTexture(texture);
    }
    m_bluetoothIconShown = true;
  } else {
    m_bluetoothIconShown = false;
  }

  // Zero means that there is no device to name. Once m_deviceNames is off both values stay zero,
  // which leads to mode 0 below.
  uint64_t a2dp = 0;
  uint64_t gateway = 0;
  std::wstring a2dpName;
  std::wstring gatewayName;
  BluetoothManager* bluetooth = AppBluetooth();
  if (m_deviceNames && bluetooth != nullptr) {
    if ((status & BluetoothManager::kStatusHandsFree) != 0) {
      bluetooth->GetDefaultDevice(BluetoothManager::kDeviceAudioGateway, &gateway, &gatewayName);
    }
    bluetooth->GetDefaultDevice(BluetoothManager::kDeviceA2dp, &a2dp, &a2dpName);
    // Without an A2DP connection that device is not named, and neither is a gateway that is the
    // same device. A different gateway keeps its name.
    if (a2dp != 0 && (status & BluetoothManager::kStatusA2dp) == 0) {
      if (gateway == a2dp) gateway = 0;
      a2dp = 0;
    }
  }
  const NavigationLayout::Font& font = m_layout->nameFont.Of(m_landscape);
  auto setName = [&](UIComponentText* text, const std::wstring& name) {
    if (text == nullptr) return;
    text->SetFont(Px(font.height), L"", false, false, false, false);
    text->SetText(name, false);
  };
  if (a2dp == 0 && gateway == 0) {
    m_infoMode = 0;
  } else if (a2dp != 0 && gateway != 0 && a2dp != gateway) {
    m_infoMode = 2;
    setName(m_firstName, a2dpName);
    setName(m_secondName, gatewayName);
  } else {
    // Reached with one device, or with one device in both roles, so a single name is enough; it
    // goes into the second line.
    m_infoMode = 1;
    setName(m_secondName, a2dp != 0 ? a2dpName : gatewayName);
  }
  ShowInfoDisplay();
}

// Only leaves a mark and wakes the frame pass, which does the widget work. Several changes before
// that pass lead to a single update.
void NavigationPage::OnStatusChanged(uint32_t, uint32_t) {
  m_bluetoothChanged = true;
  MxpFrameScheduler::Wake();
}

void NavigationPage::OnDefaultDevicesChanged(uint32_t) {
  m_bluetoothChanged = true;
  MxpFrameScheduler::Wake();
}

// Brings the page up to date before the base class collects the draw list, so this frame already
// shows the new values. While the page is hidden or incomplete nothing is consumed: the Bluetooth
// mark and queued states wait for the next visible pass.
void NavigationPage::CollectDrawList(MxpUINode** heads) {
  if (HasFlag(kFlagVisible) && m_complete) {
    // The mark is cleared before the status is read, so a change that arrives during the update
    // brings another one.
    if (m_bluetoothChanged.exchange(false)) {
      if (BluetoothManager* bluetooth = AppBluetooth()) UpdateBluetoothIcon(bluetooth->GetStatus());
    }
    DropEndedManualLogger();
    const uint32_t now = plat::Clock::Get().TickCount();
    bool force = false;
    // The refresh comes before DrainStates because the status text depends on the signal level
    // that the refresh stores.
    if (!m_refreshed || plat::TicksSince(now, m_lastRefreshTick) >= kRefreshMs) RefreshDisplays(now, &force);
    DrainStates(force);
    // The next refresh. One that shows what a logger's start, stop or new
    // state changed is work the picture waits for (a stopped recording's
    // time and signal go at once). Besides, while the GPS runs its speed,
    // signal and track are read again every kRefreshMs; a GPS that nobody
    // runs changes nothing until it starts.
    const uint32_t since = plat::TicksSince(plat::Clock::Get().TickCount(), m_lastRefreshTick);
    // An overdue refresh gives 0; the plain subtraction would wrap round to a huge unsigned wait.
    const uint32_t untilRefresh = since < kRefreshMs ? kRefreshMs - since : 0;
    RefPtr<GPS> gps = AppGps();
    if (m_displaysStale.load()) {
      MxpFrameScheduler::RequestLoadWithin(untilRefresh);
    } else if (gps && gps->KeepAwake()) {
      MxpFrameScheduler::RequestPassWithin(untilRefresh);
    }
  }
  OverlayPage::CollectDrawList(heads);
}

// Reads the GPS and the logger, and sets a text only when its digits differ from the cached ones.
// It may set *force to true but never clears it, so the caller has to start it at false.
void NavigationPage::RefreshDisplays(uint32_t now, bool* force) {
  // Cleared before the values are read: a change made while they are read
  // brings the next refresh.
  m_displaysStale = false;
  RefPtr<GPS> gps = AppGps();
  // A GPS that nobody runs has no fix: no signal and no speed.
  const int level = GpsSignalLevel(gps ? gps->GetHDOP() : 50.0f);
  if (level != m_cachedLevel) {
    const std::wstring icon = ImagePath(L"\\" + GpsIconName(level));
    for (MxpUIComponentButton* button : {m_startButton, m_stopButton}) {
      button->SetIconTexture(MxpUIComponentButton::kSlotIconUp, icon);
    }
    // The status line of an armed recorder follows the fix.
    if (m_startTimeText.empty() && (m_cachedLevel == 0) != (level == 0)) *force = true;
    // Stored after the test above, which needs the old level to see a fix come or go.
    m_cachedLevel = level;
  }

  float speed = 0.0f;
  // Written as a negated comparison so that a NaN also becomes 0; it would fail a plain test for
  // less than zero and then be converted to an integer.
  if (!gps || FAILED(gps->GetSpeed(&speed)) || !(speed >= 0.0f)) speed = 0.0f;
  float average = 0.0f;
  double distance = 0.0;
  uint32_t elapsed = 0;
  GetTrackStats(&average, &distance, &elapsed);

  if (elapsed != m_cachedElapsed) {
    m_elapsedText->SetText(ElapsedText(elapsed), false);
    m_cachedElapsed = elapsed;
  }
  if (!SameDistanceText(distance, m_cachedDistance)) {
    m_distanceValue->SetText(DistanceText(distance), true);
    LayoutDistanceRow();
  }
  // Kept even when the text did not change: from 1.21 to 1.28 the shown 1.2 stays, and the step to
  // 1.31 sets the text.
  m_cachedDistance = distance;

  bool speedChanged = false;
  // The integer text includes the decimal point, and the tenths are separate: from 57.9 to 58.0
  // both change, from 57.9 to 57.8 only the tenths. The row is laid out once, after both.
  if (SpeedInteger(speed) != SpeedInteger(m_cachedSpeed)) {
    const std::wstring text = std::to_wstring(SpeedInteger(speed)) + L".";
    m_daySpeedInteger->SetText(text, true);
    m_nightSpeedInteger->SetText(text, true);
    speedChanged = true;
  }
  if (SpeedTenths(speed) != SpeedTenths(m_cachedSpeed)) {
    const std::wstring text = std::to_wstring(SpeedTenths(speed));
    m_daySpeedTenths->SetText(text, true);
    m_nightSpeedTenths->SetText(text, true);
    speedChanged = true;
  }
  if (speedChanged) LayoutSpeedRow();
  m_cachedSpeed = speed;

  if (Tenths(average) != Tenths(m_cachedAverage)) m_averageValue->SetText(AverageText(average), false);
  m_cachedAverage = average;

  if (gps) {
    const uint32_t units = gps->GetSettings().DistanceUnits;
    if (units != m_cachedUnits) {
      // Stored before the labels are updated, so an unsupported unit is logged once and not at
      // every refresh.
      m_cachedUnits = units;
      UpdateUnitLabels(units);
    }
  }

  // The default devices' names give way to the distance once the page was
  // first shown long enough ago and the track has a distance.
  if (m_deviceNames && m_cachedDistance > 0.0 && m_firstShownTick != 0 &&
      plat::TicksSince(now, m_firstShownTick) > kDeviceNamesMs) {
    // Must be off before UpdateBluetoothIcon runs, which looks up device names only while it is
    // on.
    m_deviceNames = false;
    if (BluetoothManager* bluetooth = AppBluetooth()) UpdateBluetoothIcon(bluetooth->GetStatus());
  }

  m_lastRefreshTick = now;
  m_refreshed = true;
}

// Takes the whole queue under the lock and works through it afterwards, so a logger reporting a
// state does not wait for text layout.
void NavigationPage::DrainStates(bool force) {
  std::vector<int32_t> states;
  {
    plat::Lock lock(m_pageLock);
    states.swap(m_stateQueue);
  }
  if (states.empty()) {
    // No new state, but the fix came or went: the last state is written again with the new level.
    if (force) UpdateTrackStatusText(m_shownState, m_cachedLevel);
    return;
  }
  for (int32_t state : states) {
    if (state == kLoggerStopped) {
      // A closed track: the next one gets its own start time.
      m_startTimeText.clear();
      // Writes the text even if stopped is already the shown state, and stays set for the states
      // behind it in this batch.
      force = true;
    }
    if (!force && state == m_shownState) continue;
    m_shownState = state;
    UpdateTrackStatusText(state, m_cachedLevel);
  }
}
