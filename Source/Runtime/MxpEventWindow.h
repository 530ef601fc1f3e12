// The window that platform services report to (media graph events, the
// player's end of media, file-change notifications), and the registry of
// which listener wants which of its messages.
//
// The window is a hidden window of the window manager, created by a thread
// of its own that pumps its messages; every message that reaches the window,
// posted or sent from any thread, is handed to the listeners registered for
// its number, in registration order, on that thread. Listeners must
// therefore hand their work over to the thread that owns their state (for
// example through a flag the frame loop reads).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "Platform/Core/Result.h"
#include "Platform/Core/Sync.h"
#include "Platform/Window/WindowManager.h"
#include "Source/Runtime/IMxpEventWindowListener.h"

namespace plat {
class SystemThread;
}

class MxpEventWindow {
 public:
  // The registry, made with its window and thread on first use; null only
  // when it cannot be allocated. Without a window (the thread could not be
  // started) the registry still works and GetWindow gives null.
  static MxpEventWindow* GetInstance();
  // Stops the window's thread and deletes the registry; for shutdown, after
  // every user removed its listeners. A thread that does not end in time is
  // left to finish on its own and the registry is kept alive for it. Also
  // run at process exit (or when this library is unloaded) for a registry
  // nobody released.
  static void ReleaseInstance();

  plat::WindowHandle GetWindow();
  // Id of the thread the listeners run on; 0 without a window.
  uint32_t GetThreadId() const;

  // Adds `listener` to the message's list (made on the first registration
  // and kept from then on) unless it is there already. The third argument is
  // not used. S_OK; E_INVALIDARG for a null listener.
  HRESULT SetMessageCallback(uint32_t message, IMxpEventWindowListener* listener, uint32_t unused);
  // Removes every occurrence of `listener` from the message's list. When the
  // listener is being called on the window's thread right now, waits until
  // that call returns (unless called from that very call), so the listener
  // may be deleted as soon as this returns. S_OK, or E_INVALIDARG when
  // nothing was ever registered for the message.
  HRESULT RemoveMessageCallback(uint32_t message, IMxpEventWindowListener* listener);
  // Number of listeners registered for the message.
  size_t GetCallbackCount(uint32_t message);

  // Class of the hidden window.
  static constexpr const wchar_t* kWindowClass = L"MxpEventWindow";

 private:
  struct ListenerList {
    plat::CriticalSection lock;
    std::vector<IMxpEventWindowListener*> listeners;
  };

  MxpEventWindow();
  ~MxpEventWindow();
  MxpEventWindow(const MxpEventWindow&) = delete;
  MxpEventWindow& operator=(const MxpEventWindow&) = delete;

  void Start();
  // False when the thread could not be stopped and the registry must stay.
  bool Stop();
  uint32_t Run();
  void Deliver(uint32_t message, uint32_t parameter);
  bool IsBeingCalled(IMxpEventWindowListener* listener) const;
  static plat::LRESULT WindowProc(plat::WindowHandle window, uint32_t message, plat::WPARAM wParam,
                                  plat::LPARAM lParam);

  plat::CriticalSection m_lock;  // guards the map and the window handle
  plat::WindowHandle m_window = nullptr;
  std::map<uint32_t, ListenerList> m_callbacks;

  std::shared_ptr<plat::SystemThread> m_thread;
  std::atomic<uint32_t> m_threadId{0};
  std::atomic<bool> m_stop{false};
  plat::Event m_ready{true, false};

  // Listeners being called on the window's thread right now (more than one
  // when a listener sends a message to the window itself).
  mutable std::mutex m_callLock;
  std::condition_variable m_callDone;
  std::vector<IMxpEventWindowListener*> m_calling;
};
