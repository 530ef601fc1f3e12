// An object made on first use in static storage and never destroyed, for
// state that a worker detached at shutdown may still touch while the
// process runs its exit-time destructors. Unlike one made with new, it
// takes no heap block: when the library holding it is unloaded nothing is
// left on the heap that no one points to.
#pragma once

#include <new>
#include <utility>

template <typename T>
class NeverDestroyed {
 public:
  template <typename... Args>
  explicit NeverDestroyed(Args&&... args) {
    new (m_storage) T(std::forward<Args>(args)...);
  }
  NeverDestroyed(const NeverDestroyed&) = delete;
  NeverDestroyed& operator=(const NeverDestroyed&) = delete;

  T& Get() { return *std::launder(reinterpret_cast<T*>(m_storage)); }

 private:
  alignas(T) unsigned char m_storage[sizeof(T)];
};
