/*
 * Looks up the user's message locale in the environment afresh on each call, without caching it.
 */
#include "Platform/Core/UserLocale.h"

#include <cstdlib>

namespace plat {

std::string UserLocale::MessagesName() {
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return value;
  }
  return std::string();
}

}  // namespace plat
