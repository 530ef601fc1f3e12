#include "Source/Runtime/MxpEventWindow.h"

#include <algorithm>
#include <chrono>
#include <new>

#include "Platform/Core/Module.h"
#include "Platform/Core/SystemThread.h"
#include "Source/Runtime/MxpLog.h"

namespace {

plat::CriticalSection g_instanceLock;
MxpEventWindow* g_instance = nullptr;

// The registry whose thread this is; the window procedure runs only there.
thread_local MxpEventWindow* t_owner = nullptr;

constexpr uint32_t kStartTimeoutMs = 5000;
constexpr uint32_t kStopTimeoutMs = 5000;
// A removal waiting for a listener's call logs this often while it waits.
constexpr auto kRemoveWaitLogInterval = std::chrono::seconds(5);

}  // namespace

MxpEventWindow* MxpEventWindow::GetInstance() {
  // The window's thread must end before the window manager it uses is
  // destroyed with the process's static objects (or unmapped with this
  // library): the registry is released at exit at the latest. The manager is
  // made first, so that its own end comes after this hook. A static object's
  // destructor rather than std::atexit: the compiler registers it with this
  // library's own handle, so it also runs when the library is unloaded, never
  // after (a sanitizer's atexit replacement drops that handle).
  struct ReleaseAtExit {
    ReleaseAtExit() { plat::WindowManager::Get(); }
    ~ReleaseAtExit() { MxpEventWindow::ReleaseInstance(); }
  };
  static const ReleaseAtExit releasedAtExit;
  (void)releasedAtExit;
  plat::Lock lock(g_instanceLock);
  if (g_instance == nullptr) {
    g_instance = new (std::nothrow) MxpEventWindow();
    if (g_instance == nullptr) {
      MXP_LOG_ERROR("Failed to allocate the event window\n");
      return nullptr;
    }
    g_instance->Start();
  }
  return g_instance;
}

void MxpEventWindow::ReleaseInstance() {
  MxpEventWindow* instance = nullptr;
  {
    plat::Lock lock(g_instanceLock);
    instance = g_instance;
    g_instance = nullptr;
  }
  if (instance != nullptr && instance->Stop()) delete instance;
}

MxpEventWindow::MxpEventWindow() = default;

MxpEventWindow::~MxpEventWindow() = default;

void MxpEventWindow::Start() {
  uint32_t error = 0;
  m_thread = plat::SystemThread::Start([this]() { return Run(); }, &error);
  if (m_thread == nullptr) {
    MXP_LOG_ERROR("Failed to start the event window thread (error %u)\n", error);
    return;
  }
  m_threadId = m_thread->Id();
  if (!m_ready.Wait(kStartTimeoutMs)) MXP_LOG_WARNING("The event window is not ready after %u ms\n", kStartTimeoutMs);
}

bool MxpEventWindow::Stop() {
  if (m_thread == nullptr) return true;
  m_stop = true;
  const plat::WindowHandle window = GetWindow();
  if (window != nullptr) plat::WindowManager::Get().PostMessage(window, plat::WM_NULL, 0, 0);
  if (plat::SystemThread::CurrentId() == m_threadId.load()) {
    MXP_LOG_ERROR("The event window is released from its own thread; it is left to end on its own\n");
    return false;
  }
  if (m_thread->Wait(kStopTimeoutMs) != plat::SystemThread::WaitResult::Ended) {
    MXP_LOG_WARNING("The event window thread did not end within %u ms; it is left to end on its own\n",
                    kStopTimeoutMs);
    m_thread->Detach();
    return false;
  }
  m_thread.reset();
  return true;
}

uint32_t MxpEventWindow::Run() {
  plat::SystemThread::SetCurrentName("vela-events");
  t_owner = this;
  plat::WindowManager& windows = plat::WindowManager::Get();
  const plat::ModuleHandle module = plat::ModuleOf(reinterpret_cast<const void*>(&MxpEventWindow::WindowProc));
  bool registeredClass = false;
  if (!windows.IsClassRegistered(kWindowClass, module)) {
    registeredClass = windows.RegisterClass(kWindowClass, module, &MxpEventWindow::WindowProc, 0);
  }
  const plat::WindowHandle window = windows.CreateWindow(0, kWindowClass, L"", 0, 0, 0, 0, 0, nullptr, module);
  {
    plat::Lock lock(m_lock);
    m_window = window;
  }
  m_ready.Set();
  if (window == nullptr) {
    MXP_LOG_ERROR("Failed to create the event window\n");
  } else {
    plat::Message message;
    while (!m_stop.load()) {
      if (windows.PeekMessage(&message)) {
        windows.DispatchMessage(message);
      } else {
        // The stop posts a message, so the thread sleeps until one comes.
        windows.WaitForMessage(plat::kInfinite);
      }
    }
    {
      plat::Lock lock(m_lock);
      m_window = nullptr;
    }
    windows.DestroyWindow(window);
  }
  if (registeredClass) windows.UnregisterClass(kWindowClass, module);
  t_owner = nullptr;
  return 0;
}

plat::LRESULT MxpEventWindow::WindowProc(plat::WindowHandle window, uint32_t message, plat::WPARAM wParam,
                                         plat::LPARAM lParam) {
  if (t_owner != nullptr) {
    t_owner->Deliver(message, static_cast<uint32_t>(lParam));
    return 0;
  }
  return plat::WindowManager::Get().DefWindowProc(window, message, wParam, lParam);
}

void MxpEventWindow::Deliver(uint32_t message, uint32_t parameter) {
  ListenerList* list = nullptr;
  {
    plat::Lock lock(m_lock);
    const auto it = m_callbacks.find(message);
    if (it == m_callbacks.end()) return;
    list = &it->second;  // lists are kept for the registry's life
  }
  std::vector<IMxpEventWindowListener*> snapshot;
  {
    plat::Lock lock(list->lock);
    snapshot = list->listeners;
  }
  for (IMxpEventWindowListener* listener : snapshot) {
    {
      // A listener removed meanwhile is skipped; one still listed is marked
      // as being called before the list's lock is let go, so a removal
      // either sees the mark or comes before the check.
      plat::Lock lock(list->lock);
      if (std::find(list->listeners.begin(), list->listeners.end(), listener) == list->listeners.end()) continue;
      std::lock_guard<std::mutex> calling(m_callLock);
      m_calling.push_back(listener);
    }
    listener->OnEvent(message, parameter);
    {
      std::lock_guard<std::mutex> calling(m_callLock);
      m_calling.erase(std::find(m_calling.begin(), m_calling.end(), listener));
    }
    m_callDone.notify_all();
  }
}

plat::WindowHandle MxpEventWindow::GetWindow() {
  plat::Lock lock(m_lock);
  return m_window;
}

uint32_t MxpEventWindow::GetThreadId() const { return m_thread != nullptr ? m_threadId.load() : 0; }

HRESULT MxpEventWindow::SetMessageCallback(uint32_t message, IMxpEventWindowListener* listener, uint32_t) {
  if (listener == nullptr) return E_INVALIDARG;
  plat::Lock lock(m_lock);
  ListenerList& list = m_callbacks[message];
  plat::Lock listLock(list.lock);
  if (std::find(list.listeners.begin(), list.listeners.end(), listener) == list.listeners.end()) {
    list.listeners.push_back(listener);
  }
  return S_OK;
}

HRESULT MxpEventWindow::RemoveMessageCallback(uint32_t message, IMxpEventWindowListener* listener) {
  {
    plat::Lock lock(m_lock);
    const auto it = m_callbacks.find(message);
    if (it == m_callbacks.end()) return E_INVALIDARG;
    ListenerList& list = it->second;
    plat::Lock listLock(list.lock);
    list.listeners.erase(std::remove(list.listeners.begin(), list.listeners.end(), listener), list.listeners.end());
  }
  // A call on the window's own thread is inside a delivery: waiting there
  // would wait for itself.
  if (listener == nullptr || t_owner == this) return S_OK;
  std::unique_lock<std::mutex> calling(m_callLock);
  while (!m_callDone.wait_for(calling, kRemoveWaitLogInterval, [&] { return !IsBeingCalled(listener); })) {
    MXP_LOG_WARNING("Still waiting for a listener of message %u to return before it is removed\n", message);
  }
  return S_OK;
}

size_t MxpEventWindow::GetCallbackCount(uint32_t message) {
  plat::Lock lock(m_lock);
  const auto it = m_callbacks.find(message);
  if (it == m_callbacks.end()) return 0;
  plat::Lock listLock(it->second.lock);
  return it->second.listeners.size();
}

bool MxpEventWindow::IsBeingCalled(IMxpEventWindowListener* listener) const {
  return std::find(m_calling.begin(), m_calling.end(), listener) != m_calling.end();
}
