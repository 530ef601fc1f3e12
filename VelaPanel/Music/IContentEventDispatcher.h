// A list of content-event listeners guarded by its own lock. A class that
// raises content events embeds one.
#pragma once

#include <cstdint>
#include <vector>

#include "Platform/Core/Sync.h"
#include "VelaPanel/Music/IContentEventListener.h"

class IContentEventDispatcher {
 public:
  IContentEventDispatcher() = default;
  ~IContentEventDispatcher() = default;
  IContentEventDispatcher(const IContentEventDispatcher&) = delete;
  IContentEventDispatcher& operator=(const IContentEventDispatcher&) = delete;

  // Appends the listener unless it is already in the list.
  void AddListener(IContentEventListener* listener);
  // Erases the listener; nothing when it is absent. Once this returns, the
  // listener is not being called and will not be called by this dispatcher.
  void RemoveListener(IContentEventListener* listener);
  // Calls every listener in the order they were added, on this thread, with
  // the lock held (so a listener being removed on another thread waits for
  // the call to end). A listener that a callback removes is not called
  // afterwards; one that a callback adds is called from the next event on.
  void FireEvent(int32_t event, void* data);
  // As FireEvent when the lock is free (or held by this thread); false, and
  // nobody called, when another thread holds it. A background job fires
  // through this and tries again later, so a listener that waits for that
  // job while it is called by another event cannot deadlock with it.
  bool TryFireEvent(int32_t event, void* data);

  size_t GetListenerCount();

 private:
  // With the lock held.
  void CallListeners(int32_t event, void* data);

  plat::CriticalSection m_lock;
  std::vector<IContentEventListener*> m_listeners;
};
