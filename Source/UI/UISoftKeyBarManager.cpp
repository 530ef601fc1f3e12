#include "Source/UI/UISoftKeyBarManager.h"

UISoftKeyBarManager* UISoftKeyBarManager::GetInstance() {
  static UISoftKeyBarManager instance;
  return &instance;
}

void UISoftKeyBarManager::Create(plat::WindowHandle window) { GetInstance()->m_window = window; }

void UISoftKeyBarManager::Release() { GetInstance()->m_window = nullptr; }

void UISoftKeyBarManager::Refresh() {}

void UISoftKeyBarManager::OnCommand(uint32_t commandId) {
  if (commandId == kCommandLeft) m_leftPressed = true;
  if (commandId == kCommandRight) m_rightPressed = true;
}

void UISoftKeyBarManager::DeliverPendingPresses() {
  m_leftPressed.exchange(false);
  m_rightPressed.exchange(false);
}
