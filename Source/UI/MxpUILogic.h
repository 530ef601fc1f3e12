// The process-wide owner of the UI machinery on the UI/render thread.
#pragma once

#include "Platform/Core/Result.h"
#include "Platform/Window/WindowManager.h"

class MxpUIEngine;
class MxpUIInputManager;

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

  // One frame's non-drawing work.
  int Update();
  void StopRunningThreads();

 private:
  MxpUILogic() = default;
  ~MxpUILogic();
  HRESULT Initialize();

  MxpUIEngine* m_engine = nullptr;
  MxpUIInputManager* m_inputManager = nullptr;
};
