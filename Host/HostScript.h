// A script of timed actions for the host: one action a line, "#" starts a
// comment. "wait MS" delays the actions after it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct HostAction {
  std::string verb;               // wait, rotate, focus, quit, ...
  std::vector<std::string> args;  // the words after the verb
  int line = 0;
};

class HostScript {
 public:
  // Parses the text; false with "line N: ..." in *error for an unknown verb
  // or wrong arguments.
  bool Parse(const std::string& text, std::string* error);
  bool Load(const std::string& path, std::string* error);

  const std::vector<HostAction>& Actions() const { return m_actions; }
  bool Done() const { return m_next >= m_actions.size(); }
  // The next action when it is due at `elapsedMs` since the start; waits are
  // consumed here.
  const HostAction* NextDue(uint64_t elapsedMs);

 private:
  std::vector<HostAction> m_actions;
  size_t m_next = 0;
  uint64_t m_dueAt = 0;
};
