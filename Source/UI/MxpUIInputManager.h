// Turns the panel window's key, character and pointer messages into logical
// input events. The window procedure queues them on the host's thread;
// Update delivers them once per frame on the UI/render thread to the
// registered listeners, the most recently added first. Each event walks the
// listeners as they stood when it began: a handler may add or remove
// listeners, which changes the walk of the next event; in this one every
// listener is asked at most once, and one removed meanwhile (and not added
// again) is not asked at all.
//
// A touch's press is offered to every listener as usual; the listeners asked
// about it are the touch's receivers, and its drags, long press and end go
// to them only. So a release never reaches what was not there to see the
// press: a page that a tab's press brings in under the finger, or a part of
// it that became active meanwhile, takes nothing from that touch. Moves and
// ends of a touch whose press no one was asked about (dropped, or after the
// touch ended) go to no one.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "Platform/Core/Result.h"
#include "Platform/Core/Sync.h"
#include "Source/Engine/IMxpUIInputListener.h"

class MxpUIInputManager {
 public:
  // Listener masks.
  static constexpr uint32_t kMaskKeys = 1;
  static constexpr uint32_t kMaskPointer = 2;
  static constexpr uint32_t kMaskChars = 4;

  // Key event types.
  static constexpr uint32_t kKeyDown = 1;
  static constexpr uint32_t kKeyUp = 2;

  // Pointer event types.
  static constexpr uint32_t kPointerPress = 1;
  static constexpr uint32_t kPointerReleaseAfterDrag = 2;
  static constexpr uint32_t kPointerDrag = 3;
  static constexpr uint32_t kPointerTapRelease = 4;
  static constexpr uint32_t kPointerDoubleTap = 5;
  static constexpr uint32_t kPointerLongPress = 6;

  static constexpr int kLogicalKeyCount = 19;
  static constexpr uint32_t kLogicalKeyStart = 9;  // the left Windows key
  static constexpr int32_t kDragSquare = 28;
  static constexpr uint32_t kLongPressMs = 800;
  static constexpr uint32_t kFirstRepeatMs = 400;
  static constexpr uint32_t kRepeatMs = 150;

  static HRESULT CreateInstance(MxpUIInputManager** manager);
  MxpUIInputManager();
  ~MxpUIInputManager();
  MxpUIInputManager(const MxpUIInputManager&) = delete;
  MxpUIInputManager& operator=(const MxpUIInputManager&) = delete;

  // Host's thread.
  void OnKeyDown(uint32_t virtualKey, bool repeat);
  void OnKeyUp(uint32_t virtualKey);
  void OnChar(uint32_t character);
  void OnMouseMove(int32_t x, int32_t y);
  void OnLButtonDown(int32_t x, int32_t y);
  void OnLButtonUp(int32_t x, int32_t y);
  void OnLButtonDblClk(int32_t x, int32_t y);

  // Any thread.
  void AddListener(IMxpUIInputListener* listener, uint32_t mask);
  void RemoveListener(IMxpUIInputListener* listener);

  // UI/render thread, once per frame.
  void Update();
  // True while the next frames have work: queued input, a key held or
  // repeating, a press that may become a long press.
  bool NeedsUpdates();

  // Logical key of a virtual key, or -1 when it is not mapped.
  int LogicalKey(uint32_t virtualKey);
  uint32_t PointerState();

 private:
  struct KeyEvent {
    uint32_t type;
    uint32_t key;
  };
  struct PointerEvent {
    uint32_t type;
    uint32_t time;
    MxpPoint point;
  };
  struct Entry {
    IMxpUIInputListener* listener;
    uint32_t mask;
  };

  void RecordPress(uint32_t now);
  void QueueKeyDownLocked(uint32_t virtualKey, bool repeat, uint32_t now);
  // Walks the listeners that have maskBit, newest first, until one sets the
  // handled flag; deliver(listener, handled) passes the event on. With
  // askActive, listeners that are not active are skipped.
  // With receiversOnly, only the receivers of the touch under way are asked.
  template <typename Deliver>
  void Dispatch(uint32_t maskBit, bool askActive, bool receiversOnly, Deliver deliver);
  void DispatchPointer(const PointerEvent& event);
  const Entry* FindEntry(IMxpUIInputListener* listener) const;
  bool IsTouchReceiver(IMxpUIInputListener* listener) const;

  plat::CriticalSection m_lock;
  std::vector<Entry> m_listeners;
  // Counts the changes of m_listeners: a walk rechecks an entry only when
  // the list changed since it began.
  uint64_t m_listenersVersion = 0;
  std::map<uint32_t, uint32_t> m_keyMap;
  uint32_t m_keyState[kLogicalKeyCount] = {};
  std::vector<uint16_t> m_chars;
  std::vector<KeyEvent> m_keyEvents;
  std::vector<PointerEvent> m_pointerEvents;
  // The touch being dispatched (render thread): open from its press to its
  // end; the listeners asked about its press, in the order asked. A
  // listener removed from the manager leaves it too.
  bool m_touchOpen = false;
  std::vector<IMxpUIInputListener*> m_touchReceivers;

  uint32_t m_pointerState = 0;
  MxpPoint m_current;
  MxpPoint m_press;
  uint32_t m_lastPointerTime = 0;

  uint32_t m_lastHoldTick = 0;
  uint32_t m_heldMs = 0;
  bool m_longPressSent = false;

  uint32_t m_repeatInterval = kRepeatMs;
  uint32_t m_nextRepeat = 0;
  uint32_t m_repeatingKey = 0;
};
