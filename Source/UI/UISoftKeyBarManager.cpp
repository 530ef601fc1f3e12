/*
 * Keeps a stack of soft-key states and the menu bar that shows the top one. The setters and
 * PopState change the stack and post a rebuild message to the panel window; Refresh puts the top
 * state on the bar and remembers it as shown. OnCommand turns a button command into a queued press
 * carrying the listener and text that were shown, and DispatchSoftKeys later delivers it if the
 * top state still has both. One lock guards the states and the bar, another the press queue, and
 * they are not held together.
 */
#include "Source/UI/UISoftKeyBarManager.h"

#include <mutex>

#include "PanelInterface.h"
#include "Platform/Core/LastError.h"
#include "Source/Runtime/MxpLog.h"
#include "Source/Runtime/MxpFrameScheduler.h"

using plat::MenuBar;

namespace {
std::mutex& SingletonLock() {
  static std::mutex lock;
  return lock;
}
UISoftKeyBarManager* g_instance = nullptr;

// The shell shows at most this much of an error's text.
constexpr size_t kErrorTextMax = 50;
}  // namespace

// The stack starts with one state and PopState keeps the last one, so m_states.back() is valid
// everywhere.
UISoftKeyBarManager::UISoftKeyBarManager() { m_states.emplace_back(); }

UISoftKeyBarManager::~UISoftKeyBarManager() = default;

UISoftKeyBarManager* UISoftKeyBarManager::GetInstance() {
  std::lock_guard<std::mutex> lock(SingletonLock());
  if (g_instance == nullptr) g_instance = new UISoftKeyBarManager();
  return g_instance;
}

// A null window means the one remembered from an earlier call; E_POINTER if there has been none.
// An existing bar of that window is reused.
HRESULT UISoftKeyBarManager::Create(plat::WindowHandle window) {
  UISoftKeyBarManager* self = GetInstance();
  plat::Lock lock(self->m_lock);
  if (window != nullptr) self->m_panelWindow = window;
  if (self->m_panelWindow == nullptr) return E_POINTER;
  plat::MenuBarHandle bar = MenuBar::Find(self->m_panelWindow);
  if (bar == nullptr) {
    const int32_t mode = self->m_states.back().mode;
    // Recorded only when a bar is about to be made here; SetMode and Refresh compare against it to
    // tell whether the bar must be replaced.
    self->m_menuBarMode = mode;
    bar = MenuBar::Create(self->m_panelWindow, plat::kSoftKeyMenuId, mode != 0);
    if (bar == nullptr) {
      // Read before any other call can overwrite the thread's last error.
      const uint32_t error = plat::GetLastError();
      std::wstring text;
      if (!plat::FormatErrorMessage(error, &text)) text = L"error " + std::to_wstring(error);
      MxpPrint("err: %ls\n", text.substr(0, kErrorTextMax).c_str());
      bar = MenuBar::Find(self->m_panelWindow);
      if (bar == nullptr) return E_FAIL;
    }
  }
  self->m_menuBar = bar;
  MenuBar::Show(bar, true);
  return self->PostRebuild();
}

void UISoftKeyBarManager::Release() {
  MxpPrint("UISoftKeyBarManager::Release Start\n");
  UISoftKeyBarManager* self;
  {
    std::lock_guard<std::mutex> lock(SingletonLock());
    self = g_instance;
    // Detached under the singleton lock, so a later GetInstance builds a fresh manager instead of
    // returning the one being torn down.
    g_instance = nullptr;
  }
  if (self != nullptr) {
    {
      // This inner scope ends before the delete, because the lock is a member of the object
      // deleted.
      plat::Lock lock(self->m_lock);
      if (self->m_menuBar != nullptr) {
        MenuBar::Show(self->m_menuBar, false);
        if (!MenuBar::Destroy(self->m_menuBar)) MXP_LOG_WARNING("failed to destroy window m_hWndMenuBar\n");
        self->m_menuBar = nullptr;
      }
    }
    delete self;
  }
  MxpPrint("UISoftKeyBarManager::Release Done\n");
}

// Posting does not wait for the window to handle the message, so callers may hold m_lock. On
// E_FAIL the state they changed stays changed.
HRESULT UISoftKeyBarManager::PostRebuild() {
  return plat::WindowManager::Get().PostMessage(m_panelWindow, kPanelMsgSoftKeyRebuild, 0, 0) ? S_OK : E_FAIL;
}

HRESULT UISoftKeyBarManager::SetMode(int32_t mode) {
  plat::Lock lock(m_lock);
  m_states.back().mode = mode;
  // The top state keeps the mode even when nothing is posted. With a bar of mode 0, SetMode(1)
  // posts; a SetMode(0) before the rebuild returns S_FALSE, and the rebuild then finds the modes
  // equal and keeps the bar.
  if (mode == m_menuBarMode) return S_FALSE;
  return PostRebuild();
}

HRESULT UISoftKeyBarManager::SetListener(int32_t key, ISoftKeyBarListener* listener) {
  plat::Lock lock(m_lock);
  if (key == kLeftKey) m_states.back().leftListener = listener;
  if (key == kRightKey) m_states.back().rightListener = listener;
  return PostRebuild();
}

HRESULT UISoftKeyBarManager::SetText(int32_t key, const std::wstring& text) {
  plat::Lock lock(m_lock);
  std::wstring* current = nullptr;
  if (key == kLeftKey) current = &m_states.back().leftText;
  if (key == kRightKey) current = &m_states.back().rightText;
  if (current == nullptr || *current == text) return S_FALSE;
  *current = text;
  return PostRebuild();
}

void UISoftKeyBarManager::PushState() {
  plat::Lock lock(m_lock);
  // The new top begins as a copy, so the keys look the same and no rebuild is posted until
  // something is changed.
  const SoftKeyState top = m_states.back();
  m_states.push_back(top);
}

void UISoftKeyBarManager::PopState() {
  plat::Lock lock(m_lock);
  if (m_states.size() <= 1) return;
  m_states.pop_back();
  PostRebuild();
}

// Uses m_menuBar without locking: the caller holds m_lock.
HRESULT UISoftKeyBarManager::SetButton(uint32_t commandId, const std::wstring& text, ISoftKeyBarListener* listener) {
  // A key without a listener or without a text is shown greyed.
  const bool enabled = listener != nullptr && !text.empty();
  return MenuBar::SetButton(m_menuBar, commandId, text, enabled) ? S_OK : E_FAIL;
}

HRESULT UISoftKeyBarManager::Refresh() {
  plat::Lock lock(m_lock);
  if (m_states.back().mode != m_menuBarMode) {
    // The input-panel button is fixed when a bar is made: make a new one.
    if (m_menuBar != nullptr) {
      MenuBar::Show(m_menuBar, false);
      if (!MenuBar::Destroy(m_menuBar)) MXP_LOG_WARNING("failed to destroy window m_hWndMenuBar\n");
      m_menuBar = nullptr;
    }
    // Null reuses the remembered window. Create takes m_lock again on this thread, so the lock has
    // to be re-entrant. It also posts another rebuild; once it has made the bar, the modes match
    // and that rebuild does not replace it again.
    Create(nullptr);
  }
  const SoftKeyState top = m_states.back();
  if (FAILED(SetButton(kCommandLeft, top.leftText, top.leftListener))) return E_FAIL;
  if (FAILED(SetButton(kCommandRight, top.rightText, top.rightListener))) return E_FAIL;
  // Reached only when both buttons were set, so after a failure OnCommand still goes by the last
  // state shown in full.
  m_shown = top;
  m_hasShown = true;
  return S_OK;
}

void UISoftKeyBarManager::OnCommand(uint32_t commandId) {
  int32_t key;
  if (commandId == kCommandLeft) {
    key = kLeftKey;
  } else if (commandId == kCommandRight) {
    key = kRightKey;
  } else {
    return;
  }
  Press press{key, nullptr, std::wstring()};
  {
    plat::Lock lock(m_lock);
    // The user pressed what the bar displayed, which can lag behind the top state. If the bar
    // reads "Back" and the top already says "Save", the press is recorded as "Back" and
    // DispatchSoftKeys drops it instead of saving. Before the first Refresh the top state has to
    // serve.
    const SoftKeyState& meant = m_hasShown ? m_shown : m_states.back();
    press.listener = key == kLeftKey ? meant.leftListener : meant.rightListener;
    press.text = key == kLeftKey ? meant.leftText : meant.rightText;
  }
  {
    std::lock_guard<std::mutex> lock(m_pressLock);
    // When the queue is full the newest press is lost and the waiting ones keep their order.
    if (m_presses.size() >= kMaxPendingPresses) {
      MXP_LOG_WARNING("soft key press dropped: %zu presses wait for the next frame\n", m_presses.size());
      return;
    }
    m_presses.push_back(std::move(press));
  }
  // Called after the press is queued and the lock released, so a frame woken by it finds the
  // press.
  MxpFrameScheduler::Wake();
}

void UISoftKeyBarManager::DispatchSoftKeys() {
  // Taken in one step: a press that comes while a listener runs waits for
  // the next frame.
  std::vector<Press> presses;
  {
    std::lock_guard<std::mutex> lock(m_pressLock);
    presses.swap(m_presses);
  }
  for (const Press& press : presses) {
    const char* side = press.key == kLeftKey ? "left" : "right";
    if (press.listener == nullptr) {
      MXP_LOG_INFO("soft key press dropped: no listener for the %s key\n", side);
      continue;
    }
    // Listener and text must both match, since one listener can stay set while the text, and so
    // the meaning of the key, changes. The recorded pointer is only compared here; it is called
    // once it proves to be the top state's current listener.
    bool stillMeant;
    {
      plat::Lock lock(m_lock);
      const SoftKeyState& top = m_states.back();
      stillMeant = (press.key == kLeftKey ? top.leftListener : top.rightListener) == press.listener &&
                   (press.key == kLeftKey ? top.leftText : top.rightText) == press.text;
    }
    if (!stillMeant) {
      // Made for a page that has gone since (often by the press before it),
      // not for what the key stands for now.
      MXP_LOG_INFO("soft key press dropped: the %s key read \"%ls\" when pressed, and its page has gone\n", side,
                   press.text.c_str());
      continue;
    }
    // Told without the lock: it may push, pop and change states and select
    // pages, whose listeners take their own locks and may change the states
    // again. The next press is judged against the state on top after it.
    press.listener->OnSoftKey(press.key);
  }
}

// Returns a copy, so the caller holds nothing that a later push or pop could invalidate.
UISoftKeyBarManager::SoftKeyState UISoftKeyBarManager::TopState() {
  plat::Lock lock(m_lock);
  return m_states.back();
}

size_t UISoftKeyBarManager::StateCount() {
  plat::Lock lock(m_lock);
  return m_states.size();
}

int32_t UISoftKeyBarManager::MenuBarMode() {
  plat::Lock lock(m_lock);
  return m_menuBarMode;
}

plat::MenuBarHandle UISoftKeyBarManager::GetMenuBar() {
  plat::Lock lock(m_lock);
  return m_menuBar;
}
