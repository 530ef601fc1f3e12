/*
 * Implements the count behind RefPtr; it starts at zero, so the first holder must add its own
 * reference.
 */
#include "Source/Runtime/RefObject.h"

std::wstring RefObject::getObjectInfoStr() { return L"No additional info!(getObjectInfoStr not overridden by the class)"; }

void RefObject::AddReference() {
  plat::Lock lock(m_lock);
  ++m_count;
}

void RefObject::DropReference() {
  bool last;
  {
    plat::Lock lock(m_lock);
    last = --m_count == 0;
  }
  // Outside the lock's scope, because the lock is a member of the object deleted here.
  if (last) delete this;
}

int32_t RefObject::ReferenceCount() {
  plat::Lock lock(m_lock);
  return m_count;
}
