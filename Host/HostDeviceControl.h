// The simulated device's power, Bluetooth and storage card as the host
// drives them: the script's "power ...", "bluetooth ..." and "card ..."
// actions, the keys of the host's window that stand for them (Ctrl with a
// key; a key that switches something switches it the other way from how it
// stands), and the device's
// state as the top bar shows it, with the simulated phone's call in the
// place of the phone's own call screen. Host thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class HostDeviceControl {
 public:
  // A window key: one of the key names below for the X key symbol pressed
  // with Ctrl, or an empty text when the key is none of them.
  static std::string KeyName(uint64_t keysym);
  // The action (the script's words) a key name stands for now, from the
  // device's state: "ac" gives "power ac on" or "power ac off".
  static std::string ActionForKey(const std::string& keyName);
  // Performs "power ...", "bluetooth ..." or "card ..."; false with a
  // message when the action is unknown or not possible now.
  static bool Perform(const std::string& action, std::string* error);
  // The device's state in a few words for the top bar: the phone's call
  // first, while there is one ("Calling 555 0103", "Talking 555 0103"), and
  // for kCallNoticeMs after a call ended while no other goes on ("Call
  // ended 555 0103") or one could not be placed, over a call going on
  // ("Call failed 555 0103: line busy"); then power and Bluetooth ("AC 80%
  // BT hands-free").
  static std::string StatusText();
  static constexpr uint32_t kCallNoticeMs = 5000;
  // The call's states by name as scripts give them: idle, calling,
  // incoming, talking.
  static bool IsCallStateName(const std::string& name);
  // Whether the simulated phone's call is in the named state.
  static bool IsCallIn(const std::string& name);
  // Milliseconds until the text changes by itself (a call's notice ends);
  // UINT32_MAX when it does not.
  static uint32_t MsUntilStatusChange();
  // Calls `onChange` (on the changing thread, which must not be held up)
  // whenever the phone's call changes; an empty function stops that.
  static void WatchPhone(std::function<void()> onChange);

  // Whether something holds the backlight ("BKL1:") on now.
  static bool IsBacklightHeld();
  // True once when the hold on the backlight changed since the
  // last call (it starts free); *heldOn tells how it stands.
  bool BacklightChanged(bool* heldOn);
  // The hold as BacklightChanged last reported it.
  bool IsBacklightReportedHeld() const { return m_backlightHeld; }
  // Calls `onChange` (on the changing thread) whenever the hold on the
  // backlight changes; an empty function stops that.
  static void WatchBacklight(std::function<void()> onChange);

  // Keys and their actions, one a line, for the help text.
  static const char* KeysHelp();

 private:
  bool m_backlightHeld = false;
};
