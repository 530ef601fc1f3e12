// Holds the dispatcher on which its owner fires content events: its own for
// the content manager and for a playlist item, the content manager's for the
// folder-scan job and the playlist cache.
#pragma once

class IContentEventDispatcher;

class IContentEventProvider {
 public:
  explicit IContentEventProvider(IContentEventDispatcher* dispatcher = nullptr) : m_provider(dispatcher) {}

  IContentEventDispatcher* GetEventDispatcher() const { return m_provider; }
  void SetEventDispatcher(IContentEventDispatcher* dispatcher) { m_provider = dispatcher; }

 protected:
  IContentEventDispatcher* m_provider;
};
