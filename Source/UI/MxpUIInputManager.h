// Keys and touch from the host's thread are queued here, time-stamped; the
// UI/render thread drains the queue each frame.
#pragma once

#include <cstdint>
#include <vector>

#include "Platform/Core/Sync.h"

struct MxpRawInputEvent {
  enum class Type { KeyDown, KeyUp, Char, MouseMove, LButtonDown, LButtonUp, LButtonDblClk };
  Type type = Type::KeyDown;
  uint32_t key = 0;  // virtual key, or the character for Char
  int32_t x = 0;
  int32_t y = 0;
  uint32_t time = 0;
};

class MxpUIInputManager {
 public:
  void OnKeyDown(uint32_t virtualKey, uint32_t flags);
  void OnKeyUp(uint32_t virtualKey);
  void OnChar(uint32_t character);
  void OnMouseMove(int32_t x, int32_t y);
  void OnLButtonDown(int32_t x, int32_t y);
  void OnLButtonUp(int32_t x, int32_t y);
  void OnLButtonDblClk(int32_t x, int32_t y);

  // Takes every queued event (UI/render thread).
  std::vector<MxpRawInputEvent> TakeQueued();

 private:
  void Queue(MxpRawInputEvent::Type type, uint32_t key, int32_t x, int32_t y);
  plat::CriticalSection m_lock;
  std::vector<MxpRawInputEvent> m_queue;
};
