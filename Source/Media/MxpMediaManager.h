// The process's media manager: created lazily by the UI logic on the
// UI/render thread, polled once per frame to deliver media events to the
// playing item's callback, and released at shutdown. Playback itself comes
// with the media backends; until then no item plays and there is nothing to
// deliver.
#pragma once

#include "Platform/Core/Result.h"

class MxpMediaManager {
 public:
  // S_OK with *manager set; E_INVALIDARG for a null out pointer;
  // E_OUTOFMEMORY when it cannot be allocated.
  static HRESULT CreateInstance(MxpMediaManager** manager);
  // Stops and releases what plays and deletes the manager.
  HRESULT Release();
  // Per-frame poll on the UI/render thread.
  void ProcessEvents();

  unsigned PollCount() const { return m_polls; }

  // Test hook: the next CreateInstance fails with this code.
  static void FailNextCreate(HRESULT hr);

 private:
  MxpMediaManager() = default;
  ~MxpMediaManager() = default;
  unsigned m_polls = 0;
};
