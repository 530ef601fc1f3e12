/*
 * Keeps bare pointers to listeners and calls them in turn under the lock that guards the list.
 * FireEvent waits for that lock and TryFireEvent gives up at once, then both go through
 * CallListeners. The listeners are not owned, so each must be removed before it is destroyed.
 */
#include "VelaPanel/Music/IContentEventDispatcher.h"

#include <algorithm>

void IContentEventDispatcher::AddListener(IContentEventListener* listener) {
  if (listener == nullptr) return;
  plat::Lock lock(m_lock);
  // A second entry would get each event twice and outlast one RemoveListener.
  if (std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end()) {
    m_listeners.push_back(listener);
  }
}

void IContentEventDispatcher::RemoveListener(IContentEventListener* listener) {
  plat::Lock lock(m_lock);
  const auto found = std::find(m_listeners.begin(), m_listeners.end(), listener);
  if (found != m_listeners.end()) m_listeners.erase(found);
}

void IContentEventDispatcher::FireEvent(int32_t event, void* data) {
  plat::Lock lock(m_lock);
  CallListeners(event, data);
}

bool IContentEventDispatcher::TryFireEvent(int32_t event, void* data) {
  std::unique_lock<plat::CriticalSection> lock(m_lock, std::try_to_lock);
  if (!lock.owns_lock()) return false;
  CallListeners(event, data);
  return true;
}

void IContentEventDispatcher::CallListeners(int32_t event, void* data) {
  // The list may change under a callback on this thread (the lock is
  // recursive): walk a snapshot and skip whoever left the live list.
  const std::vector<IContentEventListener*> snapshot = m_listeners;
  for (IContentEventListener* listener : snapshot) {
    // A listener that left may be destroyed already, so its pointer is compared before it is used.
    if (std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end()) continue;
    listener->OnContentEvent(event, data);
  }
}

size_t IContentEventDispatcher::GetListenerCount() {
  plat::Lock lock(m_lock);
  return m_listeners.size();
}
