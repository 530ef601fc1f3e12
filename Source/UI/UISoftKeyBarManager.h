// The soft-key menu bar below the panel: presses arrive as window commands on
// the host's thread and are delivered on the UI/render thread.
#pragma once

#include <atomic>

#include "Platform/Window/WindowManager.h"

class UISoftKeyBarManager {
 public:
  static constexpr uint32_t kCommandLeft = 40001;
  static constexpr uint32_t kCommandRight = 40002;

  static UISoftKeyBarManager* GetInstance();
  static void Create(plat::WindowHandle window);
  static void Release();

  // Rebuilds the menu bar (host's thread, message 1135).
  void Refresh();
  // Marks a soft key pressed (host's thread).
  void OnCommand(uint32_t commandId);
  // Delivers pending presses (UI/render thread).
  void DeliverPendingPresses();

 private:
  UISoftKeyBarManager() = default;
  plat::WindowHandle m_window = nullptr;
  std::atomic<bool> m_leftPressed{false};
  std::atomic<bool> m_rightPressed{false};
};
