#include "Host/HostDeviceControl.h"

#include <X11/keysym.h>

#include <algorithm>
#include <memory>

#include "Platform/Bluetooth/SimulatedBluetooth.h"
#include "Platform/Devices/DeviceIo.h"
#include "Platform/Power/SimulatedPower.h"

using namespace plat;

namespace {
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
};

uint32_t BatteryLevel() { return SimulatedPower::Instance().BatteryState() >> kBatteryStateLevelShift; }
bool OnAcPower() { return (SimulatedPower::Instance().BatteryState() & kBatteryStateExternalPower) != 0; }
bool Suspended() { return (SimulatedPower::Instance().PowerStateFlags() & kPowerStateSuspend) != 0; }
}  // namespace

std::string HostDeviceControl::KeyName(uint64_t keysym) {
  if (keysym == XK_KP_Enter) keysym = XK_Return;
  for (const Key& key : kKeys) {
    if (key.keysym == keysym) return key.name;
  }
  return std::string();
}

std::string HostDeviceControl::ActionForKey(const std::string& keyName) {
  const uint32_t bluetooth = SimulatedBluetooth::Instance().StateWord();
  auto connect = [&](uint32_t bits, const char* link) {
    return std::string("bluetooth ") + ((bluetooth & bits) != 0 ? "disconnect " : "connect ") + link;
  };
  if (keyName == "ac") return std::string("power ac ") + (OnAcPower() ? "off" : "on");
  if (keyName == "suspend") return Suspended() ? "power resume" : "power suspend";
  if (keyName == "battery-up") return "power battery " + std::to_string(std::min(BatteryLevel() + 10, 100u));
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
  return std::string();
}

bool HostDeviceControl::Perform(const std::string& action, std::string* error) {
  const size_t space = action.find(' ');
  const std::string family = action.substr(0, space);
  const std::string rest = space == std::string::npos ? std::string() : action.substr(space + 1);
  if (family == "power") return SimulatedPower::Instance().Control(rest, error);
  if (family == "bluetooth") return SimulatedBluetooth::Instance().Control(rest, error);
  if (error != nullptr) *error = "unknown device action: " + action;
  return false;
}

std::string HostDeviceControl::StatusText() {
  std::string text = (OnAcPower() ? "AC " : "Battery ") + std::to_string(BatteryLevel()) + "%";
  if (Suspended()) text += "  suspended";
  const uint32_t bluetooth = SimulatedBluetooth::Instance().StateWord();
  if ((bluetooth & kBluetoothStateRadioOn) != 0) {
    text += "  BT";
    if ((bluetooth & (kBluetoothStateHandsFreeControl | kBluetoothStateHandsFreeAudio)) != 0) text += " hands-free";
    if ((bluetooth & kBluetoothStateA2dpConnected) != 0) text += " audio";
  }
  return text;
}

bool HostDeviceControl::IsBacklightHeld() {
  const auto backlight = std::dynamic_pointer_cast<SimulatedBacklight>(DeviceIo::Find(L"BKL1:"));
  return backlight != nullptr && backlight->IsHeldOn();
}

void HostDeviceControl::WatchBacklight(std::function<void()> onChange) {
  const auto backlight = std::dynamic_pointer_cast<SimulatedBacklight>(DeviceIo::Find(L"BKL1:"));
  if (backlight != nullptr) backlight->SetChangeListener(std::move(onChange));
}

bool HostDeviceControl::BacklightChanged(bool* heldOn) {
  const bool held = IsBacklightHeld();
  if (heldOn != nullptr) *heldOn = held;
  if (held == m_backlightHeld) return false;
  m_backlightHeld = held;
  return true;
}

const char* HostDeviceControl::KeysHelp() {
  static const std::string text = [] {
    std::string lines;
    for (const Key& key : kKeys) lines += std::string("  ") + key.help + "\n";
    return lines;
  }();
  return text.c_str();
}
