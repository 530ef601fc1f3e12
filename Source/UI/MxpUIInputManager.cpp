#include "Source/UI/MxpUIInputManager.h"

#include "Platform/Core/Clock.h"

void MxpUIInputManager::Queue(MxpRawInputEvent::Type type, uint32_t key, int32_t x, int32_t y) {
  plat::Lock lock(m_lock);
  m_queue.push_back({type, key, x, y, plat::Clock::Get().TickCount()});
}

void MxpUIInputManager::OnKeyDown(uint32_t virtualKey, uint32_t) { Queue(MxpRawInputEvent::Type::KeyDown, virtualKey, 0, 0); }
void MxpUIInputManager::OnKeyUp(uint32_t virtualKey) { Queue(MxpRawInputEvent::Type::KeyUp, virtualKey, 0, 0); }
void MxpUIInputManager::OnChar(uint32_t character) { Queue(MxpRawInputEvent::Type::Char, character, 0, 0); }
void MxpUIInputManager::OnMouseMove(int32_t x, int32_t y) { Queue(MxpRawInputEvent::Type::MouseMove, 0, x, y); }
void MxpUIInputManager::OnLButtonDown(int32_t x, int32_t y) { Queue(MxpRawInputEvent::Type::LButtonDown, 0, x, y); }
void MxpUIInputManager::OnLButtonUp(int32_t x, int32_t y) { Queue(MxpRawInputEvent::Type::LButtonUp, 0, x, y); }
void MxpUIInputManager::OnLButtonDblClk(int32_t x, int32_t y) { Queue(MxpRawInputEvent::Type::LButtonDblClk, 0, x, y); }

std::vector<MxpRawInputEvent> MxpUIInputManager::TakeQueued() {
  plat::Lock lock(m_lock);
  std::vector<MxpRawInputEvent> out;
  out.swap(m_queue);
  return out;
}
