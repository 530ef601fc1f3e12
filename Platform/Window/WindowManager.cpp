#include "Platform/Window/WindowManager.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <functional>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "Platform/Core/CharClass.h"
#include "Platform/Core/Clock.h"
#include "Platform/Core/LastError.h"
#include "Platform/Core/Result.h"
#include "Platform/Core/Sync.h"

namespace plat {

namespace {
struct ClassInfo {
  std::wstring name;
  ModuleHandle instance = nullptr;
  WindowProcedure procedure = nullptr;
  uint32_t style = 0;
};

struct WindowInfo {
  uintptr_t id = 0;
  std::wstring className;
  std::wstring title;
  WindowProcedure procedure = nullptr;
  uint32_t style = 0;
  uint32_t exStyle = 0;
  WindowHandle parent = nullptr;
  std::thread::id owner;
  Rect rect;
  bool visible = false;
  bool invalid = false;
  uint64_t nativeHandle = 0;
};

struct SentMessage {
  Message message;
  LRESULT result = 0;
  bool done = false;
};

struct ThreadQueue {
  std::deque<Message> posted;
  std::deque<std::shared_ptr<SentMessage>> sent;
  bool quit = false;
  int quitCode = 0;
};

WindowHandle ToHandle(uintptr_t id) { return reinterpret_cast<WindowHandle>(id); }
uintptr_t ToId(WindowHandle handle) { return reinterpret_cast<uintptr_t>(handle); }
}  // namespace

struct WindowManager::Impl {
  mutable std::mutex lock;
  std::condition_variable wake;
  // Threads that wait in WaitForMessageOrFd: each is woken through its own
  // eventfd as well as the condition variable.
  std::map<std::thread::id, int> fdWaiters;
  std::vector<ClassInfo> classes;
  std::map<uintptr_t, WindowInfo> windows;
  std::map<std::thread::id, ThreadQueue> queues;
  uintptr_t nextId = 0x10010;
  WindowHandle focus = nullptr;
  WindowHandle capture = nullptr;
  WindowHandle foreground = nullptr;

  // Under the lock: wakes the waiters after a queue or a window changed.
  void WakeAll() {
    wake.notify_all();
    const uint64_t one = 1;
    for (const auto& [thread, fd] : fdWaiters) {
      if (write(fd, &one, sizeof one) < 0) {
        // The counter is full, so the thread is being woken anyway.
      }
    }
  }

  const ClassInfo* FindClass(const std::wstring& name, ModuleHandle instance) const {
    const ClassInfo* any = nullptr;
    for (const auto& c : classes) {
      if (!EqualsNoCase(c.name, name)) continue;
      if (c.instance == instance) return &c;
      any = &c;
    }
    return any;
  }
  const WindowInfo* Find(WindowHandle h) const {
    auto it = windows.find(ToId(h));
    return it == windows.end() ? nullptr : &it->second;
  }
  WindowInfo* Find(WindowHandle h) {
    auto it = windows.find(ToId(h));
    return it == windows.end() ? nullptr : &it->second;
  }
  bool IsSelfOrDescendant(WindowHandle candidate, WindowHandle root) const {
    while (candidate != nullptr) {
      if (candidate == root) return true;
      const WindowInfo* w = Find(candidate);
      candidate = w != nullptr ? w->parent : nullptr;
    }
    return false;
  }
};

WindowManager& WindowManager::Get() {
  static WindowManager instance;
  return instance;
}

WindowManager::WindowManager() : m_impl(std::make_unique<Impl>()) {}
WindowManager::~WindowManager() = default;

bool WindowManager::RegisterClass(const std::wstring& name, ModuleHandle instance, WindowProcedure procedure,
                                  uint32_t style) {
  if (name.empty() || procedure == nullptr) {
    SetLastError(kErrorInvalidParameter);
    return false;
  }
  std::lock_guard<std::mutex> lock(m_impl->lock);
  for (const auto& c : m_impl->classes) {
    if (EqualsNoCase(c.name, name) && c.instance == instance) {
      SetLastError(kErrorClassAlreadyExists);
      return false;
    }
  }
  m_impl->classes.push_back({name, instance, procedure, style});
  return true;
}

bool WindowManager::UnregisterClass(const std::wstring& name, ModuleHandle instance) {
  std::lock_guard<std::mutex> lock(m_impl->lock);
  for (auto it = m_impl->classes.begin(); it != m_impl->classes.end(); ++it) {
    if (EqualsNoCase(it->name, name) && it->instance == instance) {
      m_impl->classes.erase(it);
      return true;
    }
  }
  SetLastError(kErrorClassDoesNotExist);
  return false;
}

bool WindowManager::IsClassRegistered(const std::wstring& name, ModuleHandle instance) const {
  std::lock_guard<std::mutex> lock(m_impl->lock);
  for (const auto& c : m_impl->classes) {
    if (EqualsNoCase(c.name, name) && c.instance == instance) return true;
  }
  return false;
}

WindowHandle WindowManager::CreateWindow(uint32_t exStyle, const std::wstring& className, const std::wstring& title,
                                         uint32_t style, int x, int y, int width, int height, WindowHandle parent,
                                         ModuleHandle instance) {
  WindowHandle handle = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_impl->lock);
    const ClassInfo* cls = m_impl->FindClass(className, instance);
    if (cls == nullptr) {
      SetLastError(kErrorCannotFindClass);
      return nullptr;
    }
    if (parent != nullptr && m_impl->Find(parent) == nullptr) {
      SetLastError(kErrorInvalidWindowHandle);
      return nullptr;
    }
    WindowInfo info;
    info.id = m_impl->nextId;
    m_impl->nextId += 4;
    info.className = cls->name;
    info.title = title;
    info.procedure = cls->procedure;
    info.style = style;
    info.exStyle = exStyle;
    info.parent = parent;
    info.owner = std::this_thread::get_id();
    info.rect = {x, y, x + width, y + height};
    info.visible = (style & WS_VISIBLE) != 0;
    info.invalid = info.visible;
    handle = ToHandle(info.id);
    m_impl->windows.emplace(info.id, std::move(info));
    m_impl->queues[std::this_thread::get_id()];
  }
  if (SendMessage(handle, WM_CREATE, 0, 0) == -1) {
    DestroyWindow(handle);
    SetLastError(kErrorInvalidParameter);
    return nullptr;
  }
  return handle;
}

bool WindowManager::DestroyWindow(WindowHandle window) {
  std::vector<WindowHandle> children;
  bool hadFocus = false;
  bool hadCapture = false;
  {
    std::lock_guard<std::mutex> lock(m_impl->lock);
    if (m_impl->Find(window) == nullptr) {
      SetLastError(kErrorInvalidWindowHandle);
      return false;
    }
    for (const auto& [id, w] : m_impl->windows) {
      if (w.parent == window) children.push_back(ToHandle(id));
    }
    hadFocus = m_impl->focus == window;
    hadCapture = m_impl->capture == window;
  }
  if (hadCapture) ReleaseCapture();
  if (hadFocus) {
    SendMessage(window, WM_KILLFOCUS, 0, 0);
    std::lock_guard<std::mutex> lock(m_impl->lock);
    if (m_impl->focus == window) m_impl->focus = nullptr;
  }
  SendMessage(window, WM_DESTROY, 0, 0);
  for (WindowHandle child : children) DestroyWindow(child);
  SendMessage(window, WM_NCDESTROY, 0, 0);
  std::lock_guard<std::mutex> lock(m_impl->lock);
  m_impl->windows.erase(ToId(window));
  if (m_impl->focus == window) m_impl->focus = nullptr;
  if (m_impl->capture == window) m_impl->capture = nullptr;
  if (m_impl->foreground == window) m_impl->foreground = nullptr;
  return true;
}

bool WindowManager::IsWindow(WindowHandle window) const {
  std::lock_guard<std::mutex> lock(m_impl->lock);
  return m_impl->Find(window) != nullptr;
}

WindowHandle WindowManager::GetParent(WindowHandle window) const {
  std::lock_guard<std::mutex> lock(m_impl->lock);
  const WindowInfo* w = m_impl->Find(window);
  return w != nullptr ? w->parent : nullptr;
}

std::wstring WindowManager::GetTitle(WindowHandle window) const {
  std::lock_guard<std::mutex> lock(m_impl->lock);
  const WindowInfo* w = m_impl->Find(window);
  return w != nullptr ? w->title : std::wstring();
}

std::wstring WindowManager::GetClassName(WindowHandle window) const {
  std::lock_guard<std::mutex> lock(m_impl->lock);
  const WindowInfo* w = m_impl->Find(window);
  return w != nullptr ? w->className : std::wstring();
}

uint32_t WindowManager::GetStyle(WindowHandle window) const {
  std::lock_guard<std::mutex> lock(m_impl->lock);
  const WindowInfo* w = m_impl->Find(window);
  return w != nullptr ? w->style : 0;
}

uint32_t WindowManager::GetClassStyle(WindowHandle window) const {
  std::lock_guard<std::mutex> lock(m_impl->lock);
  const WindowInfo* w = m_impl->Find(window);
  if (w == nullptr) return 0;
  for (const auto& c : m_impl->classes) {
    if (c.procedure == w->procedure && EqualsNoCase(c.name, w->className)) return c.style;
  }
  return 0;
}

bool WindowManager::MoveWindow(WindowHandle window, int x, int y, int width, int height, bool repaint) {
  Rect old;
  {
    std::lock_guard<std::mutex> lock(m_impl->lock);
    WindowInfo* w = m_impl->Find(window);
    if (w == nullptr) {
      SetLastError(kErrorInvalidWindowHandle);
      return false;
    }
    old = w->rect;
    w->rect = {x, y, x + width, y + height};
    if (repaint) w->invalid = true;
  }
  if (old.left != x || old.top != y) SendMessage(window, WM_MOVE, 0, MakePointLParam(x, y));
  if (old.Width() != width || old.Height() != height) SendMessage(window, WM_SIZE, 0, MakePointLParam(width, height));
  if (repaint) {
    std::lock_guard<std::mutex> lock(m_impl->lock);
    m_impl->WakeAll();
  }
  return true;
}

bool WindowManager::GetWindowRect(WindowHandle window, Rect* rect) const {
  std::lock_guard<std::mutex> lock(m_impl->lock);
  const WindowInfo* w = m_impl->Find(window);
  if (w == nullptr || rect == nullptr) return false;
  *rect = w->rect;
  return true;
}

bool WindowManager::ShowWindow(WindowHandle window, int command) {
  std::lock_guard<std::mutex> lock(m_impl->lock);
  WindowInfo* w = m_impl->Find(window);
  if (w == nullptr) return false;
  const bool was = w->visible;
  w->visible = command != SW_HIDE;
  if (w->visible) w->invalid = true;
  m_impl->WakeAll();
  return was;
}

bool WindowManager::IsVisible(WindowHandle window) const {
  std::lock_guard<std::mutex> lock(m_impl->lock);
  const WindowInfo* w = m_impl->Find(window);
  return w != nullptr && w->visible;
}

bool WindowManager::InvalidateRect(WindowHandle window) {
  std::lock_guard<std::mutex> lock(m_impl->lock);
  WindowInfo* w = m_impl->Find(window);
  if (w == nullptr) return false;
  w->invalid = true;
  m_impl->WakeAll();
  return true;
}

bool WindowManager::UpdateWindow(WindowHandle window) {
  bool invalid = false;
  {
    std::lock_guard<std::mutex> lock(m_impl->lock);
    WindowInfo* w = m_impl->Find(window);
    if (w == nullptr) return false;
    invalid = w->invalid && w->visible;
  }
  if (invalid) SendMessage(window, WM_PAINT, 0, 0);
  return true;
}

bool WindowManager::PostMessage(WindowHandle window, uint32_t message, WPARAM wParam, LPARAM lParam) {
  std::lock_guard<std::mutex> lock(m_impl->lock);
  const WindowInfo* w = m_impl->Find(window);
  if (w == nullptr) {
    SetLastError(kErrorInvalidWindowHandle);
    return false;
  }
  m_impl->queues[w->owner].posted.push_back({window, message, wParam, lParam, Clock::Get().TickCount()});
  m_impl->WakeAll();
  return true;
}

LRESULT WindowManager::SendMessage(WindowHandle window, uint32_t message, WPARAM wParam, LPARAM lParam) {
  WindowProcedure procedure = nullptr;
  std::thread::id owner;
  {
    std::lock_guard<std::mutex> lock(m_impl->lock);
    const WindowInfo* w = m_impl->Find(window);
    if (w == nullptr) {
      SetLastError(kErrorInvalidWindowHandle);
      return 0;
    }
    procedure = w->procedure;
    owner = w->owner;
  }
  if (owner == std::this_thread::get_id()) return procedure(window, message, wParam, lParam);

  auto sent = std::make_shared<SentMessage>();
  sent->message = {window, message, wParam, lParam, Clock::Get().TickCount()};
  std::unique_lock<std::mutex> lock(m_impl->lock);
  m_impl->queues[owner].sent.push_back(sent);
  m_impl->WakeAll();
  // The owner's pump answers; a window destroyed meanwhile answers 0.
  m_impl->wake.wait(lock, [&] { return sent->done || m_impl->Find(window) == nullptr; });
  return sent->done ? sent->result : 0;
}

LRESULT WindowManager::DefWindowProc(WindowHandle window, uint32_t message, WPARAM, LPARAM) {
  if (message == WM_PAINT) {
    std::lock_guard<std::mutex> lock(m_impl->lock);
    WindowInfo* w = m_impl->Find(window);
    if (w != nullptr) w->invalid = false;
  } else if (message == WM_CLOSE) {
    DestroyWindow(window);
  }
  return 0;
}

bool WindowManager::PeekMessage(Message* out) {
  const auto self = std::this_thread::get_id();
  for (;;) {
    std::shared_ptr<SentMessage> sent;
    {
      std::lock_guard<std::mutex> lock(m_impl->lock);
      ThreadQueue& q = m_impl->queues[self];
      if (!q.sent.empty()) {
        sent = q.sent.front();
        q.sent.pop_front();
      } else if (!q.posted.empty()) {
        *out = q.posted.front();
        q.posted.pop_front();
        return true;
      } else if (q.quit) {
        q.quit = false;
        *out = {nullptr, WM_QUIT, static_cast<WPARAM>(q.quitCode), 0, Clock::Get().TickCount()};
        return true;
      } else {
        for (auto& [id, w] : m_impl->windows) {
          if (w.owner == self && w.invalid && w.visible) {
            *out = {ToHandle(id), WM_PAINT, 0, 0, Clock::Get().TickCount()};
            return true;
          }
        }
        return false;
      }
    }
    WindowProcedure procedure = nullptr;
    {
      std::lock_guard<std::mutex> lock(m_impl->lock);
      const WindowInfo* w = m_impl->Find(sent->message.window);
      if (w != nullptr) procedure = w->procedure;
    }
    const LRESULT result = procedure != nullptr
                               ? procedure(sent->message.window, sent->message.message, sent->message.wParam,
                                           sent->message.lParam)
                               : 0;
    std::lock_guard<std::mutex> lock(m_impl->lock);
    sent->result = result;
    sent->done = true;
    m_impl->WakeAll();
  }
}

bool WindowManager::WaitForMessage(uint32_t timeoutMs) {
  const auto self = std::this_thread::get_id();
  std::unique_lock<std::mutex> lock(m_impl->lock);
  auto ready = [&] {
    ThreadQueue& q = m_impl->queues[self];
    if (!q.sent.empty() || !q.posted.empty() || q.quit) return true;
    for (const auto& [id, w] : m_impl->windows) {
      if (w.owner == self && w.invalid && w.visible) return true;
    }
    return false;
  };
  if (timeoutMs == 0xFFFFFFFFu) {
    m_impl->wake.wait(lock, ready);
    return true;
  }
  return m_impl->wake.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
}

namespace {
// The calling thread's eventfd for WaitForMessageOrFd, closed when the
// thread ends.
struct ThreadWakeFd {
  int fd = -1;
  std::function<void()> forget;
  ~ThreadWakeFd() {
    if (forget) forget();
    if (fd >= 0) close(fd);
  }
};
thread_local ThreadWakeFd t_wakeFd;
}  // namespace

bool WindowManager::WaitForMessageOrFd(uint32_t timeoutMs, std::span<const int> fds) {
  if (std::none_of(fds.begin(), fds.end(), [](int fd) { return fd >= 0; })) return WaitForMessage(timeoutMs);
  const auto self = std::this_thread::get_id();
  {
    std::lock_guard<std::mutex> lock(m_impl->lock);
    if (t_wakeFd.fd < 0) {
      t_wakeFd.fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
      if (t_wakeFd.fd < 0) return WaitForMessage(timeoutMs == kInfinite ? 10 : std::min(timeoutMs, 10u));
      m_impl->fdWaiters[self] = t_wakeFd.fd;
      Impl* impl = m_impl.get();
      t_wakeFd.forget = [impl, self] {
        std::lock_guard<std::mutex> forgetLock(impl->lock);
        impl->fdWaiters.erase(self);
      };
    }
  }
  // Whatever arrives from here on also signals the eventfd, so a message
  // posted between this look and the poll still wakes it.
  if (PendingOrPaint()) return true;
  // poll passes over the negative descriptors.
  std::vector<pollfd> watched{{t_wakeFd.fd, POLLIN, 0}};
  for (const int fd : fds) watched.push_back({fd, POLLIN, 0});
  const int timeout = timeoutMs == kInfinite ? -1 : static_cast<int>(std::min<uint32_t>(timeoutMs, INT32_MAX));
  poll(watched.data(), watched.size(), timeout);
  uint64_t count = 0;
  if (read(t_wakeFd.fd, &count, sizeof count) < 0) {
    // Nothing was signalled: the display or the time-out woke the thread.
  }
  return PendingOrPaint();
}

bool WindowManager::PendingOrPaint() const {
  const auto self = std::this_thread::get_id();
  std::lock_guard<std::mutex> lock(m_impl->lock);
  auto it = m_impl->queues.find(self);
  if (it != m_impl->queues.end()) {
    const ThreadQueue& q = it->second;
    if (!q.sent.empty() || !q.posted.empty() || q.quit) return true;
  }
  for (const auto& [id, w] : m_impl->windows) {
    if (w.owner == self && w.invalid && w.visible) return true;
  }
  return false;
}

LRESULT WindowManager::DispatchMessage(const Message& message) {
  if (message.window == nullptr) return 0;
  WindowProcedure procedure = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_impl->lock);
    const WindowInfo* w = m_impl->Find(message.window);
    if (w == nullptr) return 0;
    procedure = w->procedure;
  }
  const LRESULT result = procedure(message.window, message.message, message.wParam, message.lParam);
  if (message.message == WM_PAINT) {
    // A procedure that did not validate its window would be asked forever.
    std::lock_guard<std::mutex> lock(m_impl->lock);
    WindowInfo* w = m_impl->Find(message.window);
    if (w != nullptr) w->invalid = false;
  }
  return result;
}

void WindowManager::PostQuitMessage(int exitCode) {
  std::lock_guard<std::mutex> lock(m_impl->lock);
  ThreadQueue& q = m_impl->queues[std::this_thread::get_id()];
  q.quit = true;
  q.quitCode = exitCode;
  m_impl->WakeAll();
}

size_t WindowManager::PendingMessages() const {
  std::lock_guard<std::mutex> lock(m_impl->lock);
  auto it = m_impl->queues.find(std::this_thread::get_id());
  return it == m_impl->queues.end() ? 0 : it->second.posted.size();
}

WindowHandle WindowManager::SetFocus(WindowHandle window) {
  WindowHandle old = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_impl->lock);
    if (window != nullptr && m_impl->Find(window) == nullptr) {
      SetLastError(kErrorInvalidWindowHandle);
      return nullptr;
    }
    old = m_impl->focus;
    if (old == window) return old;
    m_impl->focus = window;
  }
  if (old != nullptr && IsWindow(old)) SendMessage(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(window), 0);
  if (window != nullptr) SendMessage(window, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
  return old;
}

WindowHandle WindowManager::GetFocus() const {
  std::lock_guard<std::mutex> lock(m_impl->lock);
  return m_impl->focus;
}

WindowHandle WindowManager::SetCapture(WindowHandle window) {
  WindowHandle old = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_impl->lock);
    if (m_impl->Find(window) == nullptr) return nullptr;
    old = m_impl->capture;
    m_impl->capture = window;
  }
  if (old != nullptr && old != window && IsWindow(old)) {
    SendMessage(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(window));
  }
  return old;
}

bool WindowManager::ReleaseCapture() {
  WindowHandle old = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_impl->lock);
    old = m_impl->capture;
    m_impl->capture = nullptr;
  }
  if (old != nullptr && IsWindow(old)) SendMessage(old, WM_CAPTURECHANGED, 0, 0);
  return true;
}

WindowHandle WindowManager::GetCapture() const {
  std::lock_guard<std::mutex> lock(m_impl->lock);
  return m_impl->capture;
}

bool WindowManager::SetForegroundWindow(WindowHandle window) {
  std::lock_guard<std::mutex> lock(m_impl->lock);
  if (m_impl->Find(window) == nullptr) return false;
  m_impl->foreground = window;
  return true;
}

WindowHandle WindowManager::GetForegroundWindow() const {
  std::lock_guard<std::mutex> lock(m_impl->lock);
  return m_impl->foreground;
}

void WindowManager::SetNativeHandle(WindowHandle window, uint64_t nativeHandle) {
  std::lock_guard<std::mutex> lock(m_impl->lock);
  WindowInfo* w = m_impl->Find(window);
  if (w != nullptr) w->nativeHandle = nativeHandle;
}

uint64_t WindowManager::GetNativeHandle(WindowHandle window) const {
  std::lock_guard<std::mutex> lock(m_impl->lock);
  const WindowInfo* w = m_impl->Find(window);
  return w != nullptr ? w->nativeHandle : 0;
}

void WindowManager::ResetForTests() {
  std::lock_guard<std::mutex> lock(m_impl->lock);
  m_impl->classes.clear();
  m_impl->windows.clear();
  m_impl->queues.clear();
  m_impl->focus = nullptr;
  m_impl->capture = nullptr;
  m_impl->foreground = nullptr;
  m_impl->WakeAll();
}

}  // namespace plat
