// A script of timed actions for the host: one action a line, "#" starts a
// comment (except in the text of "text"). "wait MS" delays the actions after
// it; so does a gesture that takes time ("drag", "longpress"), by its
// duration. "wait frame" holds the actions after it until the panel has
// drawn its first frame (so its input reaches a running panel); later waits
// count from then. "wait change X Y W H [MS]", "wait settled [X Y W H]
// [MS]", "wait backlight on|off [MS]", "wait call STATE [MS]" and "wait
// playing [MS]" are handed to the caller, which holds the script until the
// panel's picture changed in that rectangle, the panel settled (a pass begun
// after the input before the hold drew nothing; with a rectangle, also two
// frames in a row alike there), the backlight is held or free, the simulated
// phone's call is in that state, or a track has started playing (or resumed)
// since the action before the hold, at most MS; later waits count from the
// end of the hold.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct HostAction {
  std::string verb;               // wait, rotate, focus, quit, ...
  std::vector<std::string> args;  // the words after the verb; for "text" the one text
  int line = 0;
};

class HostScript {
 public:
  static constexpr uint64_t kDefaultDragMs = 300;
  static constexpr uint64_t kDefaultLongPressMs = 1000;

  // Parses the text; false with "line N: ..." in *error for an unknown verb
  // or wrong arguments (numbers, key names).
  bool Parse(const std::string& text, std::string* error);
  bool Load(const std::string& path, std::string* error);

  const std::vector<HostAction>& Actions() const { return m_actions; }
  bool Done() const { return m_next >= m_actions.size(); }
  // The next action when it is due at `elapsedMs` since the start; waits are
  // consumed here.
  const HostAction* NextDue(uint64_t elapsedMs, bool frameDrawn = true);
  // Milliseconds from `elapsedMs` until NextDue can give an action (0: now;
  // kNever when the script is done or holds until the first frame, which
  // *waitsForFrame then tells).
  static constexpr uint64_t kNever = UINT64_MAX;
  uint64_t MsUntilDue(uint64_t elapsedMs, bool frameDrawn, bool* waitsForFrame) const;
  // The actions after the one last returned are due `durationMs` later.
  void Hold(uint64_t durationMs) { m_dueAt += durationMs; }
  // After a hold that ended at `elapsedMs`: the next waits count from then.
  void ResumeAt(uint64_t elapsedMs);
  // "wait change ...", "wait settled ...", "wait backlight ...", "wait call
  // ..." and "wait playing ...".
  static bool IsConditionalWait(const HostAction& action);
  static constexpr uint64_t kDefaultConditionMs = 10000;

  // Parses a duration in milliseconds (at most nine digits) and a panel
  // coordinate (a whole number in the range of the pointer messages' 16-bit
  // positions); false when the text is not one.
  static bool ParseMilliseconds(const std::string& text, uint64_t* value);
  static bool ParseCoordinate(const std::string& text, int* value);

 private:
  std::vector<HostAction> m_actions;
  size_t m_next = 0;
  uint64_t m_dueAt = 0;
};
