/*
 * Splits a line at white space through a string stream; missing words stay empty, and a third word
 * sets m_tooMany.
 */
#include "Platform/Core/ActionWords.h"

#include <sstream>

namespace plat {

ActionWords::ActionWords(const std::string& line) {
  std::istringstream words(line);
  std::string extra;
  words >> m_verb >> m_argument >> extra;
  m_tooMany = !extra.empty();
}

bool ActionWords::Refuse(std::string* error, const std::string& message) {
  if (error != nullptr) *error = message;
  return false;
}

}  // namespace plat
