// The process-wide owner of the UI machinery on the UI/render thread.
#pragma once

#include "Platform/Core/Result.h"
#include "Platform/Window/WindowManager.h"
#include "Source/Jobs/BackgroundMgr.h"
#include "Source/Runtime/RefPtr.h"

class MxpUIEngine;
class MxpUIInputManager;
class MxpUITaskManager;
class UISoftKeyBarManager;

class MxpUILogic {
 public:
  // Keeps the first handle it is given.
  static void SetWindowHandle(plat::WindowHandle window);
  static plat::WindowHandle GetWindowHandle();
  // Creates the UI logic on first call once a window handle is known; null on
  // failure (the next call tries again).
  static MxpUILogic* getInstance();
  static void ReleaseInstance();
  // Forgets the window handle as well (tests).
  static void ResetForTests();

  MxpUIEngine* GetUIEngine() const { return m_engine; }
  MxpUIInputManager* GetInputManager() const { return m_inputManager; }
  MxpUITaskManager* GetTaskManager() const { return m_taskManager; }
  // The priority-0 background manager that text components draw on.
  BackgroundMgr* GetTextTaskManager() const { return m_textTaskManager.Get(); }
  UISoftKeyBarManager* GetSoftKeyBarManager() const { return m_softKeyBarManager; }

  // One frame's non-drawing work.
  int Update();
  void StopRunningThreads();

 private:
  MxpUILogic() = default;
  ~MxpUILogic();
  HRESULT Initialize();

  MxpUIEngine* m_engine = nullptr;
  MxpUIInputManager* m_inputManager = nullptr;
  MxpUITaskManager* m_taskManager = nullptr;
  RefPtr<BackgroundMgr> m_textTaskManager;
  UISoftKeyBarManager* m_softKeyBarManager = nullptr;
};
