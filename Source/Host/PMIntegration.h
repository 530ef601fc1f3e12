// The panel window, its window class and procedure, and the UI/render thread
// that the window procedure starts on activation.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "PanelInterface.h"
#include "Platform/Core/Module.h"
#include "Platform/Core/Result.h"
#include "Platform/Registry/RegistryStore.h"
#include "Platform/Window/WindowManager.h"

class IMxpApplication;
class IMxpThread;
class MxpUILogic;

class PMIntegration {
 public:
  static PMIntegration* GetInstance();

  void SetApplication(IMxpApplication* application);
  // Null again once the render thread has released the application.
  IMxpApplication* GetApplication() const { return m_application.load(); }

  HRESULT RegisterWindowClass(plat::ModuleHandle instance, const wchar_t* firstName, const wchar_t* secondName);
  plat::WindowHandle CreatePanelWindow(plat::WindowHandle hostWindow, const PanelCreateInfo* info,
                                       const wchar_t* title, const wchar_t* className);
  HRESULT ReleaseCustomItem();
  void UnregisterClasses();

  plat::LRESULT WndProc(plat::WindowHandle window, uint32_t message, plat::WPARAM wParam, plat::LPARAM lParam);
  static plat::LRESULT PanelWindowProc(plat::WindowHandle window, uint32_t message, plat::WPARAM wParam,
                                       plat::LPARAM lParam);
  // Hands a key or pointer message to the input manager's queue.
  HRESULT ForwardInput(plat::WindowHandle window, uint32_t message, plat::WPARAM wParam, plat::LPARAM lParam);
  void OnRotation(plat::WindowHandle window, uint32_t message);
  void OnSettingChange();

  // The UI/render thread: start-up, frame loop, shutdown.
  static uint32_t ThreadUpdate(void* parameter);

  // Frame pacing: 24 frames a second when the screen is wider than tall,
  // else 30; while something moves a pass sleeps the rest of its period, or
  // half a period after an overrun; a frame is drawn on request, on a scene
  // change, or within 3000 ms of focus gain or rotation.
  static uint32_t FrameRate(int32_t screenWidth, int32_t screenHeight);
  static uint32_t SleepAfterPass(uint32_t elapsedMs, uint32_t periodMs);
  // After a pass that drew nothing, with nothing wanted within the period,
  // the loop sleeps until woken or until the earliest wanted pass: that
  // time (MxpFrameScheduler::kNoPassWanted when none is: until woken); 0
  // keeps to the period.
  static uint32_t IdleSleep(bool drew, uint32_t untilWantedMs, uint32_t periodMs);
  static bool DrawCondition(bool repaint, bool sceneChanged, uint32_t now, uint32_t lastActivity);
  static constexpr uint32_t kActivityDrawMs = 3000;

  // The folder part of the module path at byte 88 of the host's record.
  static std::wstring ModuleFolderFromInfo(const PanelCreateInfo* info);

  plat::WindowHandle PanelWindow() const { return m_panelWindow; }
  MxpUILogic* UILogic() const { return m_uiLogic; }
  bool IsDone() const { return m_done.load() != 0; }
  bool HasUpdateThread() const { return m_updateThread != nullptr; }

  // Module-level state shared with the frame loop.
  static void RequestRepaint();
  static uint32_t LastActivityTick();
  static void MarkActivity();

  // Forgets everything (tests): the next GetInstance builds a fresh object.
  static void ResetForTests();
  void SetUILogicForTests(MxpUILogic* logic) { m_uiLogic = logic; }

 private:
  friend struct std::default_delete<PMIntegration>;
  PMIntegration();
  ~PMIntegration() = default;
  void Deactivate();
  void WaitForUpdateThread();

  std::atomic<IMxpApplication*> m_application{nullptr};
  plat::WindowHandle m_panelWindow = nullptr;
  plat::WindowHandle m_parentWindow = nullptr;
  plat::ModuleHandle m_instance = nullptr;
  std::wstring m_firstClassName;
  std::wstring m_secondClassName;
  IMxpThread* m_updateThread = nullptr;
  std::atomic<uint8_t> m_done{0};
  std::atomic<uint8_t> m_stop{0};
  uint8_t m_inputPanelShown = 0;
  int32_t m_top = 0;
  uint32_t m_menuBarHeight = 0;
  std::atomic<MxpUILogic*> m_uiLogic{nullptr};
  plat::RegistryStore::WatchId m_rotationNotification = 0;
};
