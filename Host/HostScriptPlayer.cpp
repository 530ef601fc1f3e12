/*
 * Plays a script against the panel's window. On each call Advance first delivers the gesture steps
 * that are due, then looks at the current hold, and only when neither is left takes new actions
 * from the script. Input actions become HostInput values that go to the window through Deliver;
 * the other actions go to the caller's callback, which can start a hold with HoldUntil. MsUntilDue
 * tells the caller how long it may sleep before the next Advance.
 */
#include "Host/HostScriptPlayer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "Platform/Core/TextCodec.h"
#include "Platform/Window/InputInjector.h"
#include "Platform/Window/MenuBar.h"

using namespace plat;

bool HostScriptPlayer::IsInput(const HostAction& action) {
  const std::string& v = action.verb;
  return v == "tap" || v == "drag" || v == "longpress" || v == "key" || v == "keydown" || v == "keyup" ||
         v == "text" || v == "softkey";
}

void HostScriptPlayer::Advance(uint64_t elapsedMs, bool frameDrawn, const OtherAction& other) {
  // After a late call several steps can be due at once; they are all delivered, in their order.
  while (!m_gesture.empty() && m_gesture.front().dueMs <= elapsedMs) {
    Deliver(m_gesture.front().input);
    m_gesture.pop_front();
  }
  if (m_condition) {
    const bool met = m_condition();
    // A condition that is met on the very call that reaches the deadline counts as met and isn't
    // logged as timed out.
    if (!met && elapsedMs < m_conditionDeadline) return;
    if (!met) {
      std::printf("[host] %s: timed out\n", m_conditionName.c_str());
      std::fflush(stdout);
    }
    // Has to be cleared before the loop below, which takes no action while a condition is set.
    m_condition = nullptr;
    m_script->ResumeAt(elapsedMs);
  }
  // A gesture in progress or a hold holds the script until it is done.
  while (m_gesture.empty() && !m_condition) {
    // Both loop conditions are tested again after each action, because the action just performed
    // may have queued a gesture or started a hold.
    const HostAction* action = m_script->NextDue(elapsedMs, frameDrawn);
    if (action == nullptr) break;
    std::printf("[host] %s", action->verb.c_str());
    for (const auto& a : action->args) std::printf(" %s", a.c_str());
    std::printf("\n");
    // Shows the line at once even when the output goes to a pipe or a file, where it would
    // otherwise stay in the buffer.
    std::fflush(stdout);
    // Runs before the action takes effect, so it can note the state that a later wait compares
    // with.
    if (m_before) m_before(*action);
    if (IsInput(*action)) {
      PerformInput(*action, elapsedMs);
    } else if (other) {
      other(*action);
      // Actions that follow "quit" in the script must not run in this call.
      if (action->verb == "quit") break;
    }
  }
}

void HostScriptPlayer::HoldUntil(std::function<bool()> condition, uint64_t elapsedMs, uint64_t timeoutMs,
                                 std::string what) {
  // A new hold replaces one still in progress. The deadline is kept as an absolute time on the
  // same clock as `elapsedMs`.
  m_condition = std::move(condition);
  m_conditionDeadline = elapsedMs + timeoutMs;
  m_conditionName = std::move(what);
}

uint64_t HostScriptPlayer::MsUntilDue(uint64_t elapsedMs, bool frameDrawn, bool* waitsForFrame) const {
  // kNever is the largest value, so without a gesture it drops out of the minimum below.
  uint64_t wait = HostScript::kNever;
  if (!m_gesture.empty()) {
    const uint64_t due = m_gesture.front().dueMs;
    wait = due > elapsedMs ? due - elapsedMs : 0;
  }
  if (m_condition) {
    // A hold's condition is a state of the simulated device, looked at
    // again now and then until it holds or the hold times out.
    const uint64_t deadline = m_conditionDeadline > elapsedMs ? m_conditionDeadline - elapsedMs : 0;
    return std::min({wait, deadline, kHoldCheckMs});
  }
  // The script can't go on before the gesture ends, so only its next step counts: one due at 430
  // gives 30 at 400.
  if (!m_gesture.empty()) return wait;
  return m_script->MsUntilDue(elapsedMs, frameDrawn, waitsForFrame);
}

void HostScriptPlayer::PerformInput(const HostAction& action, uint64_t elapsedMs) {
  if (action.verb == "softkey") {
    Deliver(HostInput{HostInput::Kind::SoftKey, 0, 0, action.args[0] == "1" ? 1u : 2u, {}});
  } else if (action.verb == "tap" || action.verb == "drag" || action.verb == "longpress") {
    int at[4] = {0, 0, 0, 0};
    const size_t points = action.verb == "drag" ? 4 : 2;
    // The results aren't checked because Parse has already refused coordinates that don't read as
    // numbers in range.
    for (size_t i = 0; i < points; ++i) HostScript::ParseCoordinate(action.args[i], &at[i]);
    uint64_t duration = 0;
    // A word after the coordinates is the duration; a tap can't have one.
    if (action.args.size() > points) {
      HostScript::ParseMilliseconds(action.args[points], &duration);
    } else if (action.verb != "tap") {
      duration = action.verb == "drag" ? HostScript::kDefaultDragMs : HostScript::kDefaultLongPressMs;
    }
    // The press goes out at once, within this call; only moves and the release of a longer gesture
    // are queued.
    Deliver(HostInput{HostInput::Kind::PointerDown, at[0], at[1], 0, {}});
    if (action.verb == "tap") {
      Deliver(HostInput{HostInput::Kind::PointerUp, at[0], at[1], 0, {}});
      return;
    }
    // Later calls deliver the rest: a drag moves in steps of at most 10
    // pixels spread over its time.
    int endX = at[0];
    int endY = at[1];
    if (action.verb == "drag") {
      endX = at[2];
      endY = at[3];
      const int dx = endX - at[0];
      const int dy = endY - at[1];
      // Rounds up so that no step exceeds 10 pixels: 25 pixels make (25 + 9) / 10 = 3 steps, at
      // offsets 8, 16 and 25. The minimum of 1 avoids a division by zero when start and end are
      // the same.
      const int steps = std::max(1, (std::max(std::abs(dx), std::abs(dy)) + 9) / 10);
      for (int i = 1; i <= steps; ++i) {
        // Multiplying before dividing makes the last step land exactly on the end point and the
        // full duration: 300 ms in 3 steps gives 100, 200 and 300.
        m_gesture.push_back({elapsedMs + duration * static_cast<uint64_t>(i) / static_cast<uint64_t>(steps),
                             HostInput{HostInput::Kind::PointerMove, at[0] + dx * i / steps, at[1] + dy * i / steps,
                                       0, {}}});
      }
    }
    // Due at the same time as a drag's last move but queued after it, so the release comes last.
    m_gesture.push_back({elapsedMs + duration, HostInput{HostInput::Kind::PointerUp, endX, endY, 0, {}}});
    // The queue alone would hold back the next action; this also makes later waits count from the
    // gesture's end.
    m_script->Hold(duration);
  } else if (action.verb == "key" || action.verb == "keydown" || action.verb == "keyup") {
    const uint32_t key = InputInjector::VirtualKeyByName(action.args[0]);
    // "key" passes through both this branch and the release below, while "keydown" leaves the key
    // held until a "keyup".
    if (action.verb != "keyup") {
      Deliver(HostInput{HostInput::Kind::KeyDown, 0, 0, key, {}});
      // A press types its character after the key-down, as a keyboard's does.
      const wchar_t typed = InputInjector::TypedCharacter(key);
      if (typed != 0) Deliver(HostInput{HostInput::Kind::Text, 0, 0, 0, std::wstring(1, typed)});
    }
    if (action.verb != "keydown") Deliver(HostInput{HostInput::Kind::KeyUp, 0, 0, key, {}});
  } else if (action.verb == "text") {
    Deliver(HostInput{HostInput::Kind::Text, 0, 0, 0, Utf8ToWide(action.args[0])});
  }
}

void HostScriptPlayer::Deliver(const HostInput& input) {
  switch (input.kind) {
    case HostInput::Kind::PointerDown:
      InputInjector::PointerDown(m_panel, input.x, input.y);
      break;
    case HostInput::Kind::PointerMove:
      InputInjector::PointerMove(m_panel, input.x, input.y);
      break;
    case HostInput::Kind::PointerUp:
      InputInjector::PointerUp(m_panel, input.x, input.y);
      break;
    case HostInput::Kind::KeyDown:
      InputInjector::KeyDown(m_panel, input.key);
      break;
    case HostInput::Kind::KeyUp:
      InputInjector::KeyUp(m_panel, input.key);
      break;
    case HostInput::Kind::Text:
      InputInjector::Text(m_panel, input.text);
      break;
    case HostInput::Kind::SoftKey:
      // A press of the left (1) or right (2) soft key, as the shell's bar sends it.
      WindowManager::Get().PostMessage(m_panel, WM_COMMAND, input.key == 1 ? kSoftKeyLeftCommand : kSoftKeyRightCommand,
                                       0);
      break;
  }
}
