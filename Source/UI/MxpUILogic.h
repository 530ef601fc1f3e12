// The process-wide owner of the UI machinery on the UI/render thread: it
// creates the engine and the managers in a fixed order, hands them out, runs
// their per-frame work in one call from the frame loop and tears them down in
// a fixed order.
#pragma once

#include "Platform/Core/Result.h"
#include "Platform/Window/WindowManager.h"
#include "Source/Engine/IMxpOrientationChangeLisener.h"
#include "Source/Jobs/BackgroundMgr.h"
#include "Source/Runtime/RefPtr.h"

class MxpMediaManager;
class MxpUIComponentFactory;
class MxpUIEffectManager;
class MxpUIEngine;
class MxpUIInputManager;
class MxpUITaskManager;
class PowerNotificationManager;
class UIPageManager;
class UISoftKeyBarManager;
class UITextureStretchManager;

class MxpUILogic : public IMxpOrientationChangeLisener {
 public:
  // Keeps the first handle it is given.
  static void SetWindowHandle(plat::WindowHandle window);
  static plat::WindowHandle GetWindowHandle();
  // Creates the UI logic on first call once a window handle is known; null
  // on failure (the next call tries again) and without a window handle.
  static MxpUILogic* getInstance();
  // The same, except that the engine's graphics (EGL and the GL state) are
  // still being set up on their own thread when it returns: the caller
  // builds what needs no GL meanwhile and calls CompleteGraphics before the
  // first frame.
  static MxpUILogic* BeginInstance();
  // Render thread: waits for the engine's graphics and sets them up.
  HRESULT CompleteGraphics();
  static void ReleaseInstance();
  // Forgets the window handle as well (tests).
  static void ResetForTests();

  MxpUIEngine* GetUIEngine() const { return m_engine; }
  MxpUIInputManager* GetInputManager() const { return m_inputManager; }
  MxpUIEffectManager* GetEffectManager() const { return m_effectManager; }
  MxpUITaskManager* GetTaskManager() const { return m_taskManager; }
  // The priority-0 background manager that text components draw on.
  BackgroundMgr* GetTextTaskManager() const { return m_textTaskManager.Get(); }
  UISoftKeyBarManager* GetSoftKeyBarManager() const { return m_softKeyBarManager; }
  UIPageManager* getPageManager() const { return m_pageManager; }
  UITextureStretchManager* GetTextureStretchManager() const { return m_stretchManager; }
  // Builds the pages' components; kept until the UI logic goes.
  MxpUIComponentFactory* GetComponentFactory() const { return m_componentFactory; }
  PowerNotificationManager* GetPowerNotificationManager() const { return m_powerNotificationManager; }
  // Created on the first request; null (and tried again at the next
  // request) when it cannot be created.
  MxpMediaManager* GetMediaManager();

  // One frame's non-drawing work, in order: input, effects, power-state
  // changes, the current page's per-frame hook, soft-key presses, media
  // events. Returns 0.
  int Update();
  // How long the UI can go without an Update, in milliseconds, at most
  // `limitMs`: 0 while input waits or is held or an effect runs, else until
  // the next effect step is due.
  uint32_t MsUntilNextUpdate(uint32_t limitMs);
  // Work that what is on screen may still be waiting for: UI tasks, a
  // background step running or due at once, a row's delayed load not served.
  bool HasPendingWork();
  // Stops the worker threads before the application releases its objects.
  void StopRunningThreads();

  void OnOrientationChanged(bool landscape) override {}

 private:
  MxpUILogic() = default;
  ~MxpUILogic() override;
  static MxpUILogic* Instance(bool completeGraphics);
  HRESULT Initialize(bool completeGraphics);

  MxpUIEngine* m_engine = nullptr;
  MxpUIInputManager* m_inputManager = nullptr;
  MxpUIEffectManager* m_effectManager = nullptr;
  MxpUITaskManager* m_taskManager = nullptr;
  RefPtr<BackgroundMgr> m_textTaskManager;
  UITextureStretchManager* m_stretchManager = nullptr;
  MxpUIComponentFactory* m_componentFactory = nullptr;
  UISoftKeyBarManager* m_softKeyBarManager = nullptr;
  PowerNotificationManager* m_powerNotificationManager = nullptr;
  UIPageManager* m_pageManager = nullptr;
  MxpMediaManager* m_mediaManager = nullptr;
};
