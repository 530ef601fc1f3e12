// Change notifications of one registry value that carry the new value, as
// the system's state broker gives them. The callback runs on the thread that
// changed the value, one call at a time, with the value as it now stands
// (null when it was deleted). With a change mask only changes of a 32-bit
// value under the mask reach the callback; without one every write does.
//
// Close (and the destructor) wait for a callback running on another thread,
// so its owner may go right after; never close while holding a lock the
// callback takes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Platform/Registry/RegistryStore.h"

namespace plat {

class StateNotification {
 public:
  using Callback = std::function<void(const RegistryValue* value)>;

  // Null when the watch could not be set. The owner reads the value's
  // state after this returns: a change made before is in that read, and
  // every change after it is told.
  static std::unique_ptr<StateNotification> Register(RegistryRoot root, const std::wstring& path,
                                                     const std::wstring& name, Callback callback,
                                                     uint32_t changeMask = 0);
  ~StateNotification();
  StateNotification(const StateNotification&) = delete;
  StateNotification& operator=(const StateNotification&) = delete;

  void Close();

  // A 32-bit state value; false when it is missing or of another type.
  static bool ReadDword(RegistryRoot root, const std::wstring& path, const std::wstring& name, uint32_t* value);

  struct Watch;  // what the registry's watch shares with the notification

 private:
  explicit StateNotification(std::shared_ptr<Watch> watch);
  std::shared_ptr<Watch> m_watch;
};

}  // namespace plat
