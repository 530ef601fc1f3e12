// Counted pointer to a RefObject.
#pragma once

#include <utility>

#include "Source/Runtime/RefObject.h"

template <class T>
class RefPtr {
 public:
  RefPtr() = default;
  RefPtr(T* object) : m_object(object) {  // NOLINT: implicit from a raw pointer by design
    if (m_object != nullptr) m_object->AddReference();
  }
  RefPtr(const RefPtr& other) : RefPtr(other.m_object) {}
  RefPtr(RefPtr&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
  ~RefPtr() {
    if (m_object != nullptr) m_object->DropReference();
  }

  // The new object gains its reference before the old one loses its own, so
  // assigning an object to itself is safe.
  RefPtr& operator=(T* object) {
    if (object != nullptr) object->AddReference();
    T* old = m_object;
    m_object = object;
    if (old != nullptr) old->DropReference();
    return *this;
  }
  RefPtr& operator=(const RefPtr& other) { return *this = other.m_object; }
  RefPtr& operator=(RefPtr&& other) noexcept {
    if (this != &other) {
      T* old = m_object;
      m_object = std::exchange(other.m_object, nullptr);
      if (old != nullptr) old->DropReference();
    }
    return *this;
  }

  void Release() { *this = static_cast<T*>(nullptr); }
  T* Get() const { return m_object; }
  T* operator->() const { return m_object; }
  T& operator*() const { return *m_object; }
  explicit operator bool() const { return m_object != nullptr; }
  bool operator==(const RefPtr& other) const { return m_object == other.m_object; }
  bool operator==(const T* other) const { return m_object == other; }

 private:
  T* m_object = nullptr;
};
