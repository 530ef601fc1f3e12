#include "Source/UI/MxpUILogic.h"

#include <atomic>
#include <new>

#include "Source/Engine/MxpUIEngine.h"
#include "Source/Factory/MxpUIComponentFactory.h"
#include "Source/Jobs/BackgroundMgrRegistry.h"
#include "Source/Jobs/MxpUITaskManager.h"
#include "Source/Media/MxpMediaManager.h"
#include "Source/Power/PowerNotificationManager.h"
#include "Source/Runtime/MxpEventWindow.h"
#include "Source/Runtime/MxpFrameScheduler.h"
#include "Source/Runtime/MxpKeepAlive.h"
#include "Source/Runtime/MxpLog.h"
#include "Source/Strings/MxpStringTable.h"
#include "Source/Textures/UITextureStretchManager.h"
#include "Source/UI/Effects/MxpUIEffectManager.h"
#include "Source/UI/MxpUIInputManager.h"
#include "Source/UI/UIPageManager.h"
#include "Source/UI/UISoftKeyBarManager.h"

namespace {
MxpUILogic* g_instance = nullptr;
std::atomic<plat::WindowHandle> g_window{nullptr};
}  // namespace

void MxpUILogic::SetWindowHandle(plat::WindowHandle window) {
  plat::WindowHandle expected = nullptr;
  g_window.compare_exchange_strong(expected, window);
}

plat::WindowHandle MxpUILogic::GetWindowHandle() { return g_window.load(); }

MxpUILogic* MxpUILogic::getInstance() { return Instance(true); }

MxpUILogic* MxpUILogic::BeginInstance() { return Instance(false); }

MxpUILogic* MxpUILogic::Instance(bool completeGraphics) {
  if (g_instance != nullptr) return g_instance;
  if (g_window.load() == nullptr) return nullptr;
  g_instance = new (std::nothrow) MxpUILogic();
  if (g_instance == nullptr) return nullptr;
  if (FAILED(g_instance->Initialize(completeGraphics))) ReleaseInstance();
  return g_instance;
}

HRESULT MxpUILogic::CompleteGraphics() { return m_engine != nullptr ? m_engine->CompleteInit() : E_UNEXPECTED; }

void MxpUILogic::ReleaseInstance() {
  delete g_instance;
  g_instance = nullptr;
}

void MxpUILogic::ResetForTests() {
  ReleaseInstance();
  g_window = nullptr;
}

HRESULT MxpUILogic::Initialize(bool completeGraphics) {
  m_engine = new (std::nothrow) MxpUIEngine();
  if (m_engine == nullptr) {
    MXP_LOG_ERROR("Couldn't allocate UI engine");
    return E_OUTOFMEMORY;
  }
  m_engine->AddOrientationListener(this);
  HRESULT hr = m_engine->BeginInit(g_window.load());
  if (FAILED(hr)) return hr;
  if (completeGraphics) {
    hr = m_engine->CompleteInit();
    if (FAILED(hr)) return hr;
  }

  hr = MxpUIInputManager::CreateInstance(&m_inputManager);
  if (FAILED(hr)) return hr;
  hr = MxpUIEffectManager::Create(&m_effectManager);
  if (FAILED(hr)) return hr;

  hr = MxpUITaskManager::CreateInstance(&m_taskManager);
  if (FAILED(hr)) {
    MXP_LOG_ERROR("Couldn't create a UI task manager instance (0x%X)", static_cast<unsigned>(hr));
    return hr;
  }
  BackgroundMgrRegistry::GetInstance()->GetMgr(m_textTaskManager, 0);
  if (!m_textTaskManager) {
    MXP_LOG_ERROR("Couldn't create a UI text task manager instance (0x%X)", static_cast<unsigned>(E_FAIL));
    return E_FAIL;
  }
  m_softKeyBarManager = UISoftKeyBarManager::GetInstance();
  hr = PowerNotificationManager::Create(&m_powerNotificationManager);
  if (FAILED(hr)) return hr;

  m_pageManager = new (std::nothrow) UIPageManager();
  if (m_pageManager == nullptr) return E_OUTOFMEMORY;
  m_stretchManager = new (std::nothrow) UITextureStretchManager(m_engine);
  if (m_stretchManager == nullptr) {
    MXP_LOG_ERROR("Failed to allocate UITextureStretchManager");
    return E_OUTOFMEMORY;
  }
  hr = MxpUIComponentFactory::CreateInstance(&m_componentFactory, m_engine, m_inputManager, m_taskManager,
                                             m_effectManager, m_softKeyBarManager, m_stretchManager);
  if (FAILED(hr)) {
    MXP_LOG_ERROR("Couldn't create the component factory (0x%X)", static_cast<unsigned>(hr));
    return hr;
  }
  MxpStringTable::GetInstance();
  return S_OK;
}

MxpUILogic::~MxpUILogic() {
  MxpPrint("MxpUILogic::~MxpUILogic start\n");
  // A start-up that failed half-way never reached StopRunningThreads: the
  // stretch templates give their cell textures back to the engine while it
  // still exists.
  delete m_stretchManager;
  m_stretchManager = nullptr;
  // The whole scene graph, the textures and EGL go first.
  if (m_engine != nullptr) {
    m_engine->Release();
    delete m_engine;
    m_engine = nullptr;
  }
  MxpPrint("MxpUILogic::~MxpUILogic 2\n");
  delete m_powerNotificationManager;
  m_powerNotificationManager = nullptr;
  MxpPrint("MxpUILogic::~MxpUILogic 3\n");
  MxpPrint("MxpUILogic::~MxpUILogic 4\n");
  delete m_inputManager;
  m_inputManager = nullptr;
  MxpPrint("MxpUILogic::~MxpUILogic 5\n");
  if (m_effectManager != nullptr) m_effectManager->Destroy();
  m_effectManager = nullptr;
  MxpPrint("MxpUILogic::~MxpUILogic 6\n");
  MxpStringTable::Release();
  MxpPrint("MxpUILogic::~MxpUILogic 7\n");
  // The pages themselves went with the scene graph.
  delete m_pageManager;
  m_pageManager = nullptr;
  MxpPrint("MxpUILogic::~MxpUILogic 8\n");
  if (m_mediaManager != nullptr && FAILED(m_mediaManager->Release())) {
    MXP_LOG_ERROR("Failed to release direct show manager");
  }
  m_mediaManager = nullptr;
  // A start-up that failed half-way never reached StopRunningThreads: no
  // worker may outlive the UI logic.
  if (m_taskManager != nullptr) MxpUITaskManager::Release(m_taskManager);
  m_taskManager = nullptr;
  m_textTaskManager.Release();
  // After the pages and the task ring: it frees the texture tasks the ring
  // dropped, then the texture cache.
  delete m_componentFactory;
  m_componentFactory = nullptr;
  // The event window's listeners (media events, file changes) are gone now.
  MxpEventWindow::ReleaseInstance();
  MxpPrint("MxpUILogic::~MxpUILogic done\n");
}

MxpMediaManager* MxpUILogic::GetMediaManager() {
  if (m_mediaManager == nullptr) {
    const HRESULT hr = MxpMediaManager::CreateInstance(&m_mediaManager);
    if (FAILED(hr)) {
      MXP_LOG_ERROR("Couldn't create a direct show manager instance (0x%X)", static_cast<unsigned>(hr));
      m_mediaManager = nullptr;
    }
  }
  return m_mediaManager;
}

int MxpUILogic::Update() {
  if (m_inputManager != nullptr) m_inputManager->Update();
  if (m_effectManager != nullptr) m_effectManager->Run();
  if (m_powerNotificationManager != nullptr) m_powerNotificationManager->Update();
  if (m_pageManager != nullptr) m_pageManager->Update();
  if (m_softKeyBarManager != nullptr) m_softKeyBarManager->DispatchSoftKeys();
  if (m_mediaManager != nullptr) m_mediaManager->ProcessEvents();
  return 0;
}

uint32_t MxpUILogic::MsUntilNextUpdate(uint32_t limitMs) {
  if (m_inputManager != nullptr && m_inputManager->NeedsUpdates()) return 0;
  return m_effectManager != nullptr ? m_effectManager->MsUntilNextStep(limitMs) : limitMs;
}

bool MxpUILogic::HasPendingWork() {
  // A job due within this long counts as due: the page loader's steps are a
  // millisecond apart.
  constexpr uint32_t kDueSoonMs = 50;
  if (m_taskManager != nullptr && m_taskManager->IsBusy()) return true;
  if (MxpFrameScheduler::HasLoadDue()) return true;
  return BackgroundMgrRegistry::GetInstance()->HasWorkDue(kDueSoonMs);
}

void MxpUILogic::StopRunningThreads() {
  MxpPrint("MxpUILogic::StopRunningThreads start\n");
  // A background step that the shutdown left running may still build
  // components, which queue UI tasks, draw texts on the text manager and
  // use the stretch templates: the task thread stops then (tasks added
  // later are ignored), and all three stay with this UI logic, which the
  // shutdown keeps as well. So does a UI task left running.
  if (m_taskManager != nullptr) {
    const bool stepsLeft = MxpKeepAlive::LeftRunning() > 0;
    if (MxpUITaskManager::Stop(m_taskManager) && !stepsLeft) {
      MxpUITaskManager::Release(m_taskManager);
      m_taskManager = nullptr;
    }
  }
  MxpPrint("MxpUILogic::StopRunningThreads 1\n");
  if (MxpKeepAlive::LeftRunning() == 0) m_textTaskManager.Release();
  MxpPrint("MxpUILogic::StopRunningThreads 2\n");
  if (MxpKeepAlive::LeftRunning() == 0) {
    delete m_stretchManager;
    m_stretchManager = nullptr;
  }
  MxpPrint("MxpUILogic::StopRunningThreads done\n");
}
