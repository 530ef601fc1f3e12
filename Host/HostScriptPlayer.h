// Plays a host script against the panel window: input actions (tap, drag,
// longpress, key, keydown, keyup, text, softkey) become the window messages
// the system would post, with gestures spread over later calls; every other
// action is handed back to the caller.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <utility>

#include "Host/HostInput.h"
#include "Host/HostScript.h"
#include "Platform/Window/WindowManager.h"

class HostScriptPlayer {
 public:
  using OtherAction = std::function<void(const HostAction&)>;

  explicit HostScriptPlayer(HostScript* script) : m_script(script) {}

  void SetPanelWindow(plat::WindowHandle panel) { m_panel = panel; }
  // Told of each action just before it is performed.
  void SetBeforeAction(OtherAction before) { m_before = std::move(before); }
  // Delivers the due steps of a gesture in progress, then (while no gesture
  // holds the script) performs the due actions, each logged as
  // "[host] <action>".
  void Advance(uint64_t elapsedMs, bool frameDrawn, const OtherAction& other);
  // Holds the script (not the gestures) until `condition` is true or
  // `timeoutMs` have passed since `elapsedMs`; a hold that times out is
  // logged as "[host] <what>: timed out".
  void HoldUntil(std::function<bool()> condition, uint64_t elapsedMs, uint64_t timeoutMs, std::string what);
  // Hands input to the panel window as the messages the system posts.
  void Deliver(const HostInput& input);
  bool GestureInProgress() const { return !m_gesture.empty(); }
  // No action, gesture step or hold is left.
  bool Finished() const { return m_gesture.empty() && !m_condition && m_script->Done(); }
  // Milliseconds from `elapsedMs` until Advance has something to do
  // (HostScript::kNever for nothing); *waitsForFrame is set when the script
  // holds until the first frame.
  uint64_t MsUntilDue(uint64_t elapsedMs, bool frameDrawn, bool* waitsForFrame) const;
  // How often a hold's condition is looked at.
  static constexpr uint64_t kHoldCheckMs = 10;

 private:
  void PerformInput(const HostAction& action, uint64_t elapsedMs);
  static bool IsInput(const HostAction& action);

  struct Step {
    uint64_t dueMs;
    HostInput input;
  };
  HostScript* m_script;
  plat::WindowHandle m_panel = nullptr;
  std::deque<Step> m_gesture;
  std::function<bool()> m_condition;
  OtherAction m_before;
  uint64_t m_conditionDeadline = 0;
  std::string m_conditionName;
};
