/*
 * Reads a script into a list of checked actions and then hands them out one by one as time passes.
 * Parse checks every line up front, first its word count against a table and then the words
 * themselves, so the code that performs an action can rely on its arguments. Playback keeps two
 * values: the index of the next action and the time from which it is due. Plain waits and gesture
 * durations push that time forward, while NextDue and MsUntilDue compare it with the caller's
 * clock, which must count from the same start throughout.
 */
#include "Host/HostScript.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "Host/HostDeviceControl.h"
#include "Platform/Core/TextCodec.h"
#include "Platform/Window/InputInjector.h"

namespace {
struct VerbInfo {
  const char* verb;
  size_t minArgs;
  size_t maxArgs;
};
// The counts are of the words after the verb. Every verb that CheckArguments looks at through
// args[0] has a minimum of at least 1, and that check depends on it. "wait" allows 6 for its
// longest form, "change X Y W H MS"; its shorter forms are counted in CheckArguments.
constexpr VerbInfo kVerbs[] = {
    {"wait", 1, 6},    {"rotate", 0, 0},   {"focus", 1, 1},     {"softkey", 1, 1},   {"screenshot", 1, 1},
    {"quit", 0, 0},    {"tap", 2, 2},      {"drag", 4, 5},      {"longpress", 2, 3}, {"key", 1, 1},
    {"keydown", 1, 1}, {"keyup", 1, 1},    {"text", 1, 1},      {"phone", 1, 8},     {"power", 1, 2},
    {"bluetooth", 1, 2}, {"card", 1, 1},
};

// The words of the device actions: a first word and what may follow it.
struct DeviceWords {
  const char* verb;
  const char* first;
  const char* second;  // alternatives, "%" for a percentage, "" for nothing
};
constexpr DeviceWords kDeviceWords[] = {
    {"power", "ac", "on|off"},          {"power", "suspend", ""},
    {"power", "resume", ""},            {"power", "battery", "%"},
    {"bluetooth", "radio", "on|off"},   {"bluetooth", "connect", "handsfree|audio"},
    {"bluetooth", "disconnect", "handsfree|audio"}, {"bluetooth", "play", ""},
    {"bluetooth", "pause", ""},         {"bluetooth", "next", ""},
    {"bluetooth", "previous", ""},
    {"card", "out", ""},                {"card", "in", ""},
};

// An empty list of alternatives means that no second word may follow, so "power suspend now" is
// refused.
bool SecondWordFits(const std::string& second, const std::string& alternatives) {
  if (alternatives == "%") {
    // The duration parser serves as a digits-only reader here, which rules out "-5" and "50%"; the
    // percentage runs from 0 to 100 inclusive.
    uint64_t value = 0;
    return HostScript::ParseMilliseconds(second, &value) && value <= 100;
  }
  if (alternatives.empty()) return second.empty();
  // The bars on both sides make the search match whole words: "|of|" isn't found in "|on|off|",
  // though "of" alone would be.
  return !second.empty() && ("|" + alternatives + "|").find("|" + second + "|") != std::string::npos;
}

// Needs at least one argument, which the table of verbs guarantees. A missing second word is
// treated as empty, so "power ac" fails and "power resume" passes.
bool IsDeviceAction(const HostAction& action) {
  const std::string second = action.args.size() > 1 ? action.args[1] : std::string();
  for (const DeviceWords& words : kDeviceWords) {
    if (action.verb == words.verb && action.args[0] == words.first && SecondWordFits(second, words.second)) return true;
  }
  return false;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Checks the arguments of one action; an empty result when they are right.
std::string CheckArguments(const HostAction& action) {
  const std::string& verb = action.verb;
  const auto& args = action.args;
  // `count` coordinates from args[first].
  auto coordinates = [&](size_t count, size_t first = 0) {
    int value = 0;
    // Stops at the end of the list without an error, because too few words are caught by the count
    // checks.
    for (size_t i = first; i < first + count && i < args.size(); ++i) {
      if (!HostScript::ParseCoordinate(args[i], &value)) return false;
    }
    return true;
  };
  // A duration that was left out counts as right; the player or the caller then uses a default.
  auto duration = [&](size_t at) {
    uint64_t value = 0;
    return args.size() <= at || HostScript::ParseMilliseconds(args[at], &value);
  };
  if (verb == "wait") {
    if (args[0] == "change") {
      if (args.size() < 5 || args.size() > 6 || !coordinates(4, 1) || !duration(5)) {
        return "wait change takes X Y W H in panel pixels and MS";
      }
    } else if (args[0] == "settled") {
      // The word count tells the two optional parts apart: 1 or 2 words mean no rectangle, 5 or 6
      // mean one, and 3 or 4 fit neither form and are refused.
      const bool boxed = args.size() >= 5;
      if ((args.size() > 2 && !boxed) || args.size() > 6 || (boxed && (!coordinates(4, 1) || !duration(5))) ||
          (!boxed && !duration(1))) {
        return "wait settled takes X Y W H in panel pixels and MS";
      }
    } else if (args[0] == "backlight") {
      if (args.size() < 2 || args.size() > 3 || (args[1] != "on" && args[1] != "off") || !duration(2)) {
        return "wait backlight takes on or off and MS";
      }
    } else if (args[0] == "call") {
      if (args.size() < 2 || args.size() > 3 || !HostDeviceControl::IsCallStateName(args[1]) || !duration(2)) {
        return "wait call takes idle, calling, incoming or talking and MS";
      }
    } else if (args[0] == "playing") {
      if (args.size() > 2 || !duration(1)) return "wait playing takes MS";
    } else if (args.size() != 1 || (args[0] != "frame" && !duration(0))) {
      // An unknown word after "wait" is refused here as well, since it is neither "frame" nor a
      // number.
      return "wait needs milliseconds";
    }
  }
  if (verb == "focus" && args[0] != "in" && args[0] != "out") return "focus takes 'in' or 'out'";
  if (verb == "softkey" && args[0] != "1" && args[0] != "2") return "softkey takes 1 (left) or 2 (right)";
  if (verb == "tap" && !coordinates(2)) return "tap takes X Y in panel pixels";
  if (verb == "drag" && !(coordinates(4) && duration(4))) return "drag takes X1 Y1 X2 Y2 in panel pixels and MS";
  if (verb == "longpress" && !(coordinates(2) && duration(2))) return "longpress takes X Y in panel pixels and MS";
  // 0 means that the name has no key, so the player never has to handle an unknown one.
  if ((verb == "key" || verb == "keydown" || verb == "keyup") && plat::InputInjector::VirtualKeyByName(args[0]) == 0) {
    return "unknown key '" + args[0] + "'";
  }
  // Text that doesn't come back unchanged from wide characters would be typed differently from how
  // it was written, so it is refused.
  if (verb == "text" && plat::WideToUtf8(plat::Utf8ToWide(args[0])) != args[0]) return "text is not valid UTF-8";
  if (verb == "phone") {
    static const char* const kPhoneVerbs[] = {"incoming", "missed", "dial", "answer", "end", "miss", "clear-missed",
                                              "roaming"};
    bool known = false;
    for (const char* v : kPhoneVerbs) known = known || args[0] == v;
    if (!known) return "phone takes incoming, missed, dial, answer, end, miss, clear-missed or roaming";
  }
  if (verb == "power" && !IsDeviceAction(action)) return "power takes ac on|off, suspend, resume or battery 0-100";
  if (verb == "bluetooth" && !IsDeviceAction(action)) {
    return "bluetooth takes radio on|off, connect|disconnect handsfree|audio, play, pause, next or previous";
  }
  if (verb == "card" && !IsDeviceAction(action)) return "card takes out or in";
  return std::string();
}
}  // namespace

// "wait frame" and "wait MS" are left out because NextDue deals with them itself.
bool HostScript::IsConditionalWait(const HostAction& action) {
  return action.verb == "wait" && !action.args.empty() &&
         (action.args[0] == "change" || action.args[0] == "backlight" || action.args[0] == "settled" ||
          action.args[0] == "call" || action.args[0] == "playing");
}

// Moves the due time only forward: with 500 due, a hold that ended at 800 gives 800, and one that
// ended at 300 leaves 500.
void HostScript::ResumeAt(uint64_t elapsedMs) {
  if (elapsedMs > m_dueAt) m_dueAt = elapsedMs;
}

bool HostScript::ParseMilliseconds(const std::string& text, uint64_t* value) {
  // Nine digits keep the value below 1,000,000,000, so the conversion can't overflow.
  if (text.empty() || text.size() > 9) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  *value = std::strtoull(text.c_str(), nullptr, 10);
  return true;
}

bool HostScript::ParseCoordinate(const std::string& text, int* value) {
  // The index of the first digit: 1 after a minus sign, else 0. A lone "-" then has no digits left
  // and is refused.
  const size_t digits = (!text.empty() && text[0] == '-') ? 1 : 0;
  if (text.size() <= digits || text.size() - digits > 5) return false;
  for (size_t i = digits; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  const long v = std::strtol(text.c_str(), nullptr, 10);
  // Five digits can still be too large: "40000" passes the length test and fails here.
  if (v < -32768 || v > 32767) return false;
  *value = static_cast<int>(v);
  return true;
}

// Replaces the script and starts it from the beginning, which makes pointers returned by NextDue
// invalid. After an error the actions before the bad line stay in the list, so a script that
// failed shouldn't be played.
bool HostScript::Parse(const std::string& text, std::string* error) {
  m_actions.clear();
  m_next = 0;
  m_dueAt = 0;
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    // getline leaves the carriage return of a Windows line ending, which would otherwise become
    // part of a typed text.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    HostAction action;
    action.line = number;
    const std::string where = "line " + std::to_string(number) + ": ";
    // "text" takes the rest of the line after one blank as it stands.
    size_t start = 0;
    while (start < line.size() && IsBlank(line[start])) ++start;
    size_t end = start;
    while (end < line.size() && !IsBlank(line[end])) ++end;
    if (line.compare(start, end - start, "text") == 0) {
      action.verb = "text";
      // Skips exactly one blank, so "text  hi" with two blanks types " hi".
      if (end < line.size()) action.args.push_back(line.substr(end + 1));
      if (action.args.empty() || action.args[0].empty()) {
        *error = where + "text needs the text to type";
        return false;
      }
    } else {
      // The "#" ends the line even inside a word: "screenshot a#1.png" names the file "a".
      const size_t hash = line.find('#');
      if (hash != std::string::npos) line.resize(hash);
      std::istringstream words(line);
      // Empty lines and pure comments give no action but were counted, so error messages keep the
      // file's line numbers.
      if (!(words >> action.verb)) continue;
      std::string word;
      while (words >> word) action.args.push_back(word);
    }
    const VerbInfo* info = nullptr;
    for (const auto& v : kVerbs) {
      if (action.verb == v.verb) info = &v;
    }
    if (info == nullptr) {
      *error = where + "unknown action '" + action.verb + "'";
      return false;
    }
    // Must come before CheckArguments, which reads args[0] without looking at the size.
    if (action.args.size() < info->minArgs || action.args.size() > info->maxArgs) {
      *error = where + "wrong number of arguments for '" + action.verb + "'";
      return false;
    }
    const std::string problem = CheckArguments(action);
    if (!problem.empty()) {
      *error = where + problem;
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

uint64_t HostScript::MsUntilDue(uint64_t elapsedMs, bool frameDrawn, bool* waitsForFrame) const {
  if (m_next >= m_actions.size()) return kNever;
  const HostAction& action = m_actions[m_next];
  // Unsigned subtraction would wrap to a huge number once the due time has passed, hence the 0.
  const uint64_t untilDue = elapsedMs < m_dueAt ? m_dueAt - elapsedMs : 0;
  // *waitsForFrame is only ever set to true here, so the caller must clear it before the call.
  if (action.verb == "wait" && action.args[0] == "frame" && !frameDrawn) {
    *waitsForFrame = true;
    return untilDue > 0 ? untilDue : kNever;
  }
  // A plain wait is consumed by the next NextDue at once.
  return action.verb == "wait" ? 0 : untilDue;
}

// Uses up waits until it reaches an action that is due or one that isn't yet. The pointer refers
// into the list and stays valid until the next Parse.
const HostAction* HostScript::NextDue(uint64_t elapsedMs, bool frameDrawn) {
  while (m_next < m_actions.size()) {
    const HostAction& action = m_actions[m_next];
    if (action.verb == "wait" && action.args[0] == "frame") {
      if (elapsedMs < m_dueAt || !frameDrawn) return nullptr;
      // Restarts the script's clock at the time the frame was noticed, so the time taken to start
      // up doesn't shorten the waits that follow.
      m_dueAt = elapsedMs;
      ++m_next;
      continue;
    }
    if (action.verb == "wait" && IsConditionalWait(action)) {
      // The caller holds the script until the condition is met.
      if (elapsedMs < m_dueAt) return nullptr;
      ++m_next;
      return &action;
    }
    if (action.verb == "wait") {
      // Added to the due time and not to the current time, so late calls don't add up: with 500
      // due, an action handed out at 520 and followed by "wait 100" makes the next one due at 600,
      // not 620.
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
