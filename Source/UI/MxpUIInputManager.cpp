#include "Source/UI/MxpUIInputManager.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "Platform/Core/Clock.h"
#include "Platform/Window/Messages.h"
#include "Source/Runtime/MxpFrameScheduler.h"

using namespace plat;

namespace {
// Wrap-safe "a is at or after b" for 32-bit ticks.
bool TickReached(uint32_t now, uint32_t due) { return static_cast<int32_t>(now - due) >= 0; }
}  // namespace

HRESULT MxpUIInputManager::CreateInstance(MxpUIInputManager** manager) {
  if (manager == nullptr) return E_POINTER;
  *manager = new (std::nothrow) MxpUIInputManager();
  return *manager != nullptr ? S_OK : E_OUTOFMEMORY;
}

MxpUIInputManager::MxpUIInputManager() {
  m_keyMap = {{VK_RETURN, 0}, {VK_UP, 1},      {VK_DOWN, 2},    {VK_LEFT, 3},  {VK_RIGHT, 4}, {VK_F1, 5},
              {VK_F2, 6},     {VK_F3, 7},      {VK_F4, 8},      {VK_LWIN, 9},  {VK_ESCAPE, 16}, {0x79, 11},
              {0x80, 12},     {0x81, 13},      {VK_F6, 14},     {VK_F7, 15},   {VK_DELETE, 17}};
}

MxpUIInputManager::~MxpUIInputManager() = default;

int MxpUIInputManager::LogicalKey(uint32_t virtualKey) {
  Lock lock(m_lock);
  auto it = m_keyMap.find(virtualKey);
  return it == m_keyMap.end() ? -1 : static_cast<int>(it->second);
}

uint32_t MxpUIInputManager::PointerState() {
  Lock lock(m_lock);
  return m_pointerState;
}

namespace {
// Declared before the lock: the frame loop is woken once the event is queued
// and the lock released.
struct WakeFrameLoopOnExit {
  ~WakeFrameLoopOnExit() { MxpFrameScheduler::Wake(); }
};
}  // namespace

void MxpUIInputManager::QueueKeyDownLocked(uint32_t virtualKey, bool repeat, uint32_t now) {
  auto it = m_keyMap.find(virtualKey);
  if (it == m_keyMap.end()) return;
  const uint32_t key = it->second;
  if (!repeat && m_keyState[key] == 1) return;  // a held key queues nothing more by itself
  m_keyState[key] = 1;
  m_keyEvents.push_back({kKeyDown, key});
  if (key == kLogicalKeyStart) {
    // This key's release never reaches the panel (the window procedure hands
    // it to the system), so it is released at once instead of repeating
    // until some other key goes up.
    m_keyState[key] = 2;
    m_keyEvents.push_back({kKeyUp, key});
    return;
  }
  if (!repeat && kFirstRepeatMs != 0) {
    m_repeatInterval = kRepeatMs;
    m_nextRepeat = now + kFirstRepeatMs;
  }
  m_repeatingKey = virtualKey;
}

void MxpUIInputManager::OnKeyDown(uint32_t virtualKey, bool repeat) {
  const WakeFrameLoopOnExit wake;
  Lock lock(m_lock);
  QueueKeyDownLocked(virtualKey, repeat, Clock::Get().TickCount());
}

void MxpUIInputManager::OnKeyUp(uint32_t virtualKey) {
  const WakeFrameLoopOnExit wake;
  Lock lock(m_lock);
  auto it = m_keyMap.find(virtualKey);
  if (it == m_keyMap.end()) return;
  const uint32_t key = it->second;
  if (m_keyState[key] == 2) return;
  m_keyState[key] = 2;
  m_keyEvents.push_back({kKeyUp, key});
  m_repeatingKey = 0;
}

void MxpUIInputManager::OnChar(uint32_t character) {
  const WakeFrameLoopOnExit wake;
  Lock lock(m_lock);
  m_chars.push_back(static_cast<uint16_t>(character & 0xFFFFu));
}

void MxpUIInputManager::RecordPress(uint32_t now) {
  m_lastPointerTime = now;
  m_press = m_current;
  m_pointerState = 1;
  m_heldMs = 0;
  m_longPressSent = false;
  m_lastHoldTick = now;
  m_pointerEvents.push_back({kPointerPress, now, m_current});
}

void MxpUIInputManager::OnLButtonDown(int32_t x, int32_t y) {
  const WakeFrameLoopOnExit wake;
  Lock lock(m_lock);
  const uint32_t now = Clock::Get().TickCount();
  if (m_pointerState == 3) {
    m_pointerEvents.push_back({kPointerReleaseAfterDrag, m_lastPointerTime, m_current});
  } else if (m_pointerState != 0) {
    return;
  }
  m_current = {x, y};
  RecordPress(now);
}

void MxpUIInputManager::OnMouseMove(int32_t x, int32_t y) {
  const WakeFrameLoopOnExit wake;
  Lock lock(m_lock);
  const uint32_t now = Clock::Get().TickCount();
  m_lastPointerTime = now;
  m_current = {x, y};
  if (m_pointerState != 3) {
    const int64_t dx = std::llabs(static_cast<int64_t>(x) - m_press.x);
    const int64_t dy = std::llabs(static_cast<int64_t>(y) - m_press.y);
    if (dx <= kDragSquare && dy <= kDragSquare) return;
    m_pointerState = 3;
  }
  m_pointerEvents.push_back({kPointerDrag, now, m_current});
}

void MxpUIInputManager::OnLButtonUp(int32_t x, int32_t y) {
  const WakeFrameLoopOnExit wake;
  Lock lock(m_lock);
  const uint32_t now = Clock::Get().TickCount();
  m_lastPointerTime = now;
  m_current = {x, y};
  if (m_pointerState == 3) {
    m_pointerState = 2;
    m_pointerEvents.push_back({kPointerReleaseAfterDrag, now, m_current});
  } else if (m_pointerState == 1) {
    m_pointerState = 4;
    m_pointerEvents.push_back({kPointerTapRelease, now, m_current});
  }
}

void MxpUIInputManager::OnLButtonDblClk(int32_t x, int32_t y) {
  const WakeFrameLoopOnExit wake;
  Lock lock(m_lock);
  const uint32_t now = Clock::Get().TickCount();
  m_lastPointerTime = now;
  m_current = {x, y};
  if (m_pointerState == 5) return;
  m_pointerState = 5;
  m_pointerEvents.push_back({kPointerDoubleTap, now, m_current});
}

void MxpUIInputManager::AddListener(IMxpUIInputListener* listener, uint32_t mask) {
  if (listener == nullptr || mask == 0) return;
  Lock lock(m_lock);
  // Moved to the end; a receiver of the touch under way stays one.
  auto it = std::find_if(m_listeners.begin(), m_listeners.end(),
                         [listener](const Entry& e) { return e.listener == listener; });
  if (it != m_listeners.end()) m_listeners.erase(it);
  m_listeners.push_back({listener, mask});
  ++m_listenersVersion;
}

void MxpUIInputManager::RemoveListener(IMxpUIInputListener* listener) {
  Lock lock(m_lock);
  // Also from the touch's receivers: the listener may be released, and a new
  // one at its address has not seen the press.
  m_touchReceivers.erase(std::remove(m_touchReceivers.begin(), m_touchReceivers.end(), listener),
                         m_touchReceivers.end());
  auto it = std::find_if(m_listeners.begin(), m_listeners.end(),
                         [listener](const Entry& e) { return e.listener == listener; });
  if (it == m_listeners.end()) return;
  m_listeners.erase(it);
  ++m_listenersVersion;
}

const MxpUIInputManager::Entry* MxpUIInputManager::FindEntry(IMxpUIInputListener* listener) const {
  for (const Entry& entry : m_listeners) {
    if (entry.listener == listener) return &entry;
  }
  return nullptr;
}

bool MxpUIInputManager::IsTouchReceiver(IMxpUIInputListener* listener) const {
  return std::find(m_touchReceivers.begin(), m_touchReceivers.end(), listener) != m_touchReceivers.end();
}

template <typename Deliver>
void MxpUIInputManager::Dispatch(uint32_t maskBit, bool askActive, bool receiversOnly, Deliver deliver) {
  // Under the lock, which is re-entrant: a handler may add or remove
  // listeners, and another thread's change waits for the walk's end. The
  // walk goes over the list as it stood when the event began; an entry
  // whose listener has left the list since is skipped (it may be released
  // by now), one that came back is asked with its new mask.
  Lock lock(m_lock);
  const std::vector<Entry> walk = m_listeners;
  const uint64_t version = m_listenersVersion;
  bool handled = false;
  for (size_t i = walk.size(); i-- > 0 && !handled;) {
    Entry entry = walk[i];
    if (m_listenersVersion != version) {
      const Entry* now = FindEntry(entry.listener);
      if (now == nullptr) continue;
      entry = *now;
    }
    if (entry.listener == nullptr || (entry.mask & maskBit) == 0) continue;
    if (receiversOnly && !IsTouchReceiver(entry.listener)) continue;
    if (askActive && !entry.listener->IsActive()) continue;
    deliver(entry.listener, &handled);
  }
}

bool MxpUIInputManager::NeedsUpdates() {
  Lock lock(m_lock);
  if (!m_keyEvents.empty() || !m_pointerEvents.empty() || !m_chars.empty()) return true;
  if (m_repeatingKey != 0 || m_pointerState == 1) return true;
  for (uint32_t state : m_keyState) {
    if (state != 0) return true;
  }
  return false;
}

void MxpUIInputManager::DispatchPointer(const PointerEvent& e) {
  const auto deliver = [&e](IMxpUIInputListener* listener, bool* handled) {
    MxpPoint point = e.point;
    listener->OnPointerEvent(e.type, &point, e.time, handled);
  };
  const bool ends = e.type == kPointerReleaseAfterDrag || e.type == kPointerTapRelease || e.type == kPointerDoubleTap;
  Lock lock(m_lock);
  // A double tap with no touch open is a touch of its own (the platform
  // sends it in place of the second press); within a touch it ends it.
  if (e.type == kPointerPress || (e.type == kPointerDoubleTap && !m_touchOpen)) {
    m_touchReceivers.clear();
    m_touchOpen = true;
    // Noted before it is told: a listener that removes itself meanwhile
    // leaves the receivers again.
    Dispatch(kMaskPointer, true, false, [this, &deliver](IMxpUIInputListener* listener, bool* handled) {
      m_touchReceivers.push_back(listener);
      deliver(listener, handled);
    });
  } else if (m_touchOpen) {
    Dispatch(kMaskPointer, true, true, deliver);
  }
  if (ends) {
    m_touchOpen = false;
    m_touchReceivers.clear();
  }
}

void MxpUIInputManager::Update() {
  std::vector<KeyEvent> keys;
  std::vector<PointerEvent> pointers;
  std::vector<uint16_t> chars;
  {
    Lock lock(m_lock);
    const uint32_t now = Clock::Get().TickCount();

    // Auto-repeat: 400 ms after the press, then at shrinking intervals.
    if (m_repeatingKey != 0 && kRepeatMs != 0 && TickReached(now, m_nextRepeat)) {
      m_nextRepeat = now + m_repeatInterval;
      m_repeatInterval = m_repeatInterval > 5 ? m_repeatInterval - 5 : 0;
      QueueKeyDownLocked(m_repeatingKey, true, now);
    }

    // Long press, measured in frames: a stall of over a second restarts it.
    if (m_pointerState == 1 && kLongPressMs != 0) {
      const uint32_t gap = now - m_lastHoldTick;
      m_lastHoldTick = now;
      if (gap > 1000) {
        m_heldMs = 0;
      } else {
        m_heldMs += gap;
        if (m_heldMs >= kLongPressMs && !m_longPressSent) {
          m_longPressSent = true;
          m_pointerEvents.push_back({kPointerLongPress, now, m_current});
        }
      }
    }

    if (m_keyEvents.empty() && m_pointerEvents.empty() && m_chars.empty()) return;
    keys.swap(m_keyEvents);
    pointers.swap(m_pointerEvents);
    chars.swap(m_chars);
  }

  for (const KeyEvent& e : keys) {
    Dispatch(kMaskKeys, true, false,
             [&e](IMxpUIInputListener* listener, bool* handled) { listener->OnKeyEvent(e.key, e.type, handled); });
  }
  for (const PointerEvent& e : pointers) DispatchPointer(e);
  // Characters reach every character listener, active or not.
  for (uint16_t c : chars) {
    Dispatch(kMaskChars, false, false,
             [c](IMxpUIInputListener* listener, bool* handled) { listener->OnCharEvent(c, handled); });
  }

  Lock lock(m_lock);
  for (uint32_t& state : m_keyState) {
    if (state == 2) state = 0;
  }
  if (m_pointerState == 2 || m_pointerState == 4 || m_pointerState == 5) m_pointerState = 0;
}
