// The user's language for the system's texts. On the phone the system picks
// the string resources of its display language; on Linux the POSIX locale
// environment names it.
#pragma once

#include <string>

namespace plat {

class UserLocale {
 public:
  // The locale of messages: LC_ALL, else LC_MESSAGES, else LANG, the first
  // that is set and not empty ("de_DE.UTF-8"); empty when none is.
  static std::string MessagesName();
};

}  // namespace plat
