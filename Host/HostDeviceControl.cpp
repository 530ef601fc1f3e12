/*
 * Translates between the words of scripts and window keys and the simulated power, Bluetooth,
 * storage card and phone, which are reached through their singletons. A key press takes two steps:
 * KeyName maps the key symbol to a name, then ActionForKey reads the device's state and picks the
 * words that Perform routes by their first word. Going the other way, StatusText condenses the
 * same state into one line. Of the device's state only the last reported backlight hold is
 * remembered here; everything else is read afresh on each call.
 */
#include "Host/HostDeviceControl.h"

#include <X11/keysym.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "Platform/Bluetooth/SimulatedBluetooth.h"
#include "Platform/Core/Clock.h"
#include "Platform/Core/Result.h"
#include "Platform/Core/TextCodec.h"
#include "Platform/Devices/DeviceIo.h"
#include "Platform/Phone/SimulatedPhone.h"
#include "Platform/Power/SimulatedPower.h"
#include "Platform/Storage/SimulatedStorageCard.h"

using namespace plat;

namespace {
// The name ties the table to ActionForKey, which compares against it literally; a row without a
// matching branch there yields an empty action, while its help line appears by itself.
struct Key {
  uint64_t keysym;
  const char* name;
  const char* help;
};
constexpr Key kKeys[] = {
    {XK_p, "ac", "Ctrl+P      external power on / off"},
    {XK_s, "suspend", "Ctrl+S      suspend / resume"},
    {XK_Up, "battery-up", "Ctrl+Up     battery level 10 % up"},
    {XK_Down, "battery-down", "Ctrl+Down   battery level 10 % down"},
    {XK_b, "radio", "Ctrl+B      Bluetooth radio on / off"},
    {XK_h, "handsfree", "Ctrl+H      car kit connects / disconnects as hands-free"},
    {XK_a, "audio", "Ctrl+A      car kit connects / disconnects as audio"},
    {XK_Return, "play", "Ctrl+Enter  car kit's remote: play"},
    {XK_space, "pause", "Ctrl+Space  car kit's remote: pause"},
    {XK_Right, "next", "Ctrl+Right  car kit's remote: next track"},
    {XK_Left, "previous", "Ctrl+Left   car kit's remote: previous track"},
    {XK_c, "card", "Ctrl+C      storage card out / in"},
};

// No mask follows the shift, so the level has to be the topmost field of the state word.
uint32_t BatteryLevel() { return SimulatedPower::Instance().BatteryState() >> kBatteryStateLevelShift; }
bool OnAcPower() { return (SimulatedPower::Instance().BatteryState() & kBatteryStateExternalPower) != 0; }
bool Suspended() { return (SimulatedPower::Instance().PowerStateFlags() & kPowerStateSuspend) != 0; }

// The other party as the call screen names them.
std::string Party(const std::wstring& number, const std::wstring& name) {
  if (!name.empty()) return WideToUtf8(name);
  return number.empty() ? "no number" : WideToUtf8(number);
}

// Errors other than these two are shown in hex with at least two digits: 31 becomes "error 0x1f".
// Even eight digits fit the buffer with room to spare.
std::string FailureReason(uint32_t error) {
  if (error == kErrorBusy) return "line busy";
  if (error == kErrorInvalidParameter) return "no number";
  char text[32];
  std::snprintf(text, sizeof text, "error 0x%02x", error);
  return text;
}

// Milliseconds the notice of the last call's outcome has left; 0 when there
// is none or its time is over.
uint32_t NoticeLeft(const SimulatedPhone::CallScreen& screen) {
  if (screen.outcome == SimulatedPhone::CallOutcome::None) return 0;
  // The comparison has to come before the unsigned subtraction, which would wrap once the notice
  // is overdue. After 1200 ms 3800 are left; at exactly 5000 the result is 0.
  const uint32_t shown = TicksSince(Clock::Get().TickCount(), screen.outcomeTick);
  return shown < HostDeviceControl::kCallNoticeMs ? HostDeviceControl::kCallNoticeMs - shown : 0;
}

std::string CallText() {
  // One snapshot serves the whole function, so state, number and outcome belong to the same
  // moment.
  const SimulatedPhone::CallScreen screen = SimulatedPhone::Instance().GetCallScreen();
  std::string text;
  switch (screen.state) {
    case SimulatedPhone::CallState::Idle: break;
    case SimulatedPhone::CallState::Dialling: text = "Calling " + Party(screen.number, screen.name); break;
    case SimulatedPhone::CallState::Ringing: text = "Incoming call " + Party(screen.number, screen.name); break;
    case SimulatedPhone::CallState::Talking: text = "Talking " + Party(screen.number, screen.name); break;
  }
  // From here on a notice is still running; NoticeLeft gives 0 for CallOutcome::None, so that case
  // below only completes the switch.
  if (NoticeLeft(screen) == 0) return text;
  const std::string party = Party(screen.outcomeNumber, screen.outcomeName);
  switch (screen.outcome) {
    case SimulatedPhone::CallOutcome::None: return text;
    // A call that could not be placed is told over the one going on, which
    // shows again once the notice is over.
    case SimulatedPhone::CallOutcome::Failed: return "Call failed " + party + ": " + FailureReason(screen.outcomeError);
    // A call that ended has made way for the next: only the new one shows.
    case SimulatedPhone::CallOutcome::Ended: return text.empty() ? "Call ended " + party : text;
    case SimulatedPhone::CallOutcome::Missed: return text.empty() ? "Missed call " + party : text;
  }
  return text;
}

struct CallStateName {
  const char* name;
  SimulatedPhone::CallState state;
};
constexpr CallStateName kCallStateNames[] = {{"idle", SimulatedPhone::CallState::Idle},
                                             {"calling", SimulatedPhone::CallState::Dialling},
                                             {"incoming", SimulatedPhone::CallState::Ringing},
                                             {"talking", SimulatedPhone::CallState::Talking}};
}  // namespace

bool HostDeviceControl::IsCallStateName(const std::string& name) {
  for (const CallStateName& entry : kCallStateNames) {
    if (name == entry.name) return true;
  }
  return false;
}

// An unknown name gives false just like a state that does not match; IsCallStateName tells the two
// apart.
bool HostDeviceControl::IsCallIn(const std::string& name) {
  const SimulatedPhone::CallState state = SimulatedPhone::Instance().GetCallScreen().state;
  for (const CallStateName& entry : kCallStateNames) {
    if (name == entry.name) return state == entry.state;
  }
  return false;
}

std::string HostDeviceControl::KeyName(uint64_t keysym) {
  // The keypad's Enter has its own key symbol and is folded into Return, so both find the "play"
  // row.
  if (keysym == XK_KP_Enter) keysym = XK_Return;
  for (const Key& key : kKeys) {
    if (key.keysym == keysym) return key.name;
  }
  return std::string();
}

std::string HostDeviceControl::ActionForKey(const std::string& keyName) {
  const uint32_t bluetooth = SimulatedBluetooth::Instance().StateWord();
  // One set bit is enough to count as connected: with the hands-free control link up but no audio
  // link, the key disconnects.
  auto connect = [&](uint32_t bits, const char* link) {
    return std::string("bluetooth ") + ((bluetooth & bits) != 0 ? "disconnect " : "connect ") + link;
  };
  if (keyName == "ac") return std::string("power ac ") + (OnAcPower() ? "off" : "on");
  if (keyName == "suspend") return Suspended() ? "power resume" : "power suspend";
  // Capped at the top: 95 gives min(105, 100) = 100. The literal is unsigned because std::min
  // needs both arguments of one type.
  if (keyName == "battery-up") return "power battery " + std::to_string(std::min(BatteryLevel() + 10, 100u));
  // The step shrinks near empty so that the unsigned level cannot wrap below zero: 7 - min(7, 10)
  // = 0.
  if (keyName == "battery-down") return "power battery " + std::to_string(BatteryLevel() - std::min(BatteryLevel(), 10u));
  if (keyName == "radio") {
    return std::string("bluetooth radio ") + ((bluetooth & kBluetoothStateRadioOn) != 0 ? "off" : "on");
  }
  if (keyName == "handsfree") {
    return connect(kBluetoothStateHandsFreeControl | kBluetoothStateHandsFreeAudio, "handsfree");
  }
  if (keyName == "audio") return connect(kBluetoothStateA2dpConnected, "audio");
  if (keyName == "play" || keyName == "pause" || keyName == "next" || keyName == "previous") {
    return "bluetooth " + keyName;
  }
  if (keyName == "card") return SimulatedStorageCard::Instance().IsTakenOut() ? "card in" : "card out";
  return std::string();
}

// Splits at the first space only: "power ac on" goes to the power simulation as "ac on". An action
// of one word reaches its family with an empty rest, and judging the rest is left to that family's
// Control.
bool HostDeviceControl::Perform(const std::string& action, std::string* error) {
  const size_t space = action.find(' ');
  const std::string family = action.substr(0, space);
  const std::string rest = space == std::string::npos ? std::string() : action.substr(space + 1);
  if (family == "power") return SimulatedPower::Instance().Control(rest, error);
  if (family == "bluetooth") return SimulatedBluetooth::Instance().Control(rest, error);
  if (family == "card") return SimulatedStorageCard::Instance().Control(rest, error);
  if (error != nullptr) *error = "unknown device action: " + action;
  return false;
}

std::string HostDeviceControl::StatusText() {
  std::string text = CallText();
  if (!text.empty()) text += "  ";
  text += (OnAcPower() ? "AC " : "Battery ") + std::to_string(BatteryLevel()) + "%";
  if (Suspended()) text += "  suspended";
  const uint32_t bluetooth = SimulatedBluetooth::Instance().StateWord();
  // Links are named only while the radio is on, whatever their own bits say.
  if ((bluetooth & kBluetoothStateRadioOn) != 0) {
    text += "  BT";
    if ((bluetooth & (kBluetoothStateHandsFreeControl | kBluetoothStateHandsFreeAudio)) != 0) text += " hands-free";
    if ((bluetooth & kBluetoothStateA2dpConnected) != 0) text += " audio";
  }
  return text;
}

// An ended or missed call's notice hidden behind a new call still counts down here, so a caller
// woken by this time may find the text unchanged.
uint32_t HostDeviceControl::MsUntilStatusChange() {
  const uint32_t left = NoticeLeft(SimulatedPhone::Instance().GetCallScreen());
  return left == 0 ? UINT32_MAX : left;
}

void HostDeviceControl::WatchPhone(std::function<void()> onChange) {
  SimulatedPhone::Instance().SetCallScreenListener(std::move(onChange));
}

bool HostDeviceControl::IsBacklightHeld() {
  // The cast gives null both when no such device is found and when it is of another type; either
  // way the backlight counts as not held.
  const auto backlight = std::dynamic_pointer_cast<SimulatedBacklight>(DeviceIo::Find(L"BKL1:"));
  return backlight != nullptr && backlight->IsHeldOn();
}

void HostDeviceControl::WatchBacklight(std::function<void()> onChange) {
  // The listener goes to the device found at this moment, so the backlight has to be registered
  // before this call for changes to be heard.
  const auto backlight = std::dynamic_pointer_cast<SimulatedBacklight>(DeviceIo::Find(L"BKL1:"));
  if (backlight != nullptr) backlight->SetChangeListener(std::move(onChange));
}

// Compares with the hold last reported, so a hold taken and released between two calls goes
// unnoticed. *heldOn is written even when the result is false, and may be null.
bool HostDeviceControl::BacklightChanged(bool* heldOn) {
  const bool held = IsBacklightHeld();
  if (heldOn != nullptr) *heldOn = held;
  if (held == m_backlightHeld) return false;
  m_backlightHeld = held;
  return true;
}

const char* HostDeviceControl::KeysHelp() {
  // Built once on first use and kept static, so the returned pointer stays valid after the call.
  static const std::string text = [] {
    std::string lines;
    for (const Key& key : kKeys) lines += std::string("  ") + key.help + "\n";
    return lines;
  }();
  return text.c_str();
}
