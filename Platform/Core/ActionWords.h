// A control line of a simulated device ("ac on", "battery 40", "play")
// split into its first word and at most one argument, for the simulators'
// Control functions that the host and tests call.
#pragma once

#include <string>

namespace plat {

class ActionWords {
 public:
  explicit ActionWords(const std::string& line);

  const std::string& Verb() const { return m_verb; }
  const std::string& Argument() const { return m_argument; }
  // More than two words.
  bool TooMany() const { return m_tooMany; }

  // A refused line: the message in *error (when given), and false.
  static bool Refuse(std::string* error, const std::string& message);

 private:
  std::string m_verb;
  std::string m_argument;
  bool m_tooMany = false;
};

}  // namespace plat
