// Base of shared objects: a reference count guarded by the object's own lock.
// The last RefPtr to let go deletes the object, on whatever thread that is.
#pragma once

#include <cstdint>
#include <string>

#include "Platform/Core/Sync.h"

class RefObject {
 public:
  RefObject() = default;
  virtual ~RefObject() = default;
  RefObject(const RefObject&) = delete;
  RefObject& operator=(const RefObject&) = delete;

  virtual std::wstring getObjectInfoStr();

  void AddReference();
  // Deletes the object when the last reference goes.
  void DropReference();
  int32_t ReferenceCount();

 private:
  plat::CriticalSection m_lock;
  int32_t m_count = 0;
};
