#include "Host/HostScript.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {
struct VerbInfo {
  const char* verb;
  size_t minArgs;
  size_t maxArgs;
};
constexpr VerbInfo kVerbs[] = {
    {"wait", 1, 1}, {"rotate", 0, 0}, {"focus", 1, 1}, {"softkey", 1, 1}, {"screenshot", 1, 1}, {"quit", 0, 0},
};

bool IsNumber(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}
}  // namespace

bool HostScript::Parse(const std::string& text, std::string* error) {
  m_actions.clear();
  m_next = 0;
  m_dueAt = 0;
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    std::istringstream words(line);
    HostAction action;
    action.line = number;
    if (!(words >> action.verb)) continue;
    std::string word;
    while (words >> word) action.args.push_back(word);
    const VerbInfo* info = nullptr;
    for (const auto& v : kVerbs) {
      if (action.verb == v.verb) info = &v;
    }
    if (info == nullptr) {
      *error = "line " + std::to_string(number) + ": unknown action '" + action.verb + "'";
      return false;
    }
    if (action.args.size() < info->minArgs || action.args.size() > info->maxArgs) {
      *error = "line " + std::to_string(number) + ": wrong number of arguments for '" + action.verb + "'";
      return false;
    }
    if (action.verb == "wait" && !IsNumber(action.args[0])) {
      *error = "line " + std::to_string(number) + ": wait needs milliseconds";
      return false;
    }
    if (action.verb == "focus" && action.args[0] != "in" && action.args[0] != "out") {
      *error = "line " + std::to_string(number) + ": focus takes 'in' or 'out'";
      return false;
    }
    if (action.verb == "softkey" && action.args[0] != "1" && action.args[0] != "2") {
      *error = "line " + std::to_string(number) + ": softkey takes 1 (left) or 2 (right)";
      return false;
    }
    m_actions.push_back(std::move(action));
  }
  return true;
}

bool HostScript::Load(const std::string& path, std::string* error) {
  std::ifstream file(path);
  if (!file) {
    *error = "cannot read script " + path;
    return false;
  }
  std::stringstream text;
  text << file.rdbuf();
  return Parse(text.str(), error);
}

const HostAction* HostScript::NextDue(uint64_t elapsedMs) {
  while (m_next < m_actions.size()) {
    const HostAction& action = m_actions[m_next];
    if (action.verb == "wait") {
      m_dueAt += std::strtoull(action.args[0].c_str(), nullptr, 10);
      ++m_next;
      continue;
    }
    if (elapsedMs < m_dueAt) return nullptr;
    ++m_next;
    return &action;
  }
  return nullptr;
}
