#include "Source/UI/MxpUILogic.h"

#include <atomic>
#include <new>

#include "Source/Engine/MxpUIEngine.h"
#include "Source/Jobs/BackgroundMgrRegistry.h"
#include "Source/Jobs/MxpUITaskManager.h"
#include "Source/Runtime/MxpLog.h"
#include "Source/UI/MxpUIInputManager.h"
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

MxpUILogic* MxpUILogic::getInstance() {
  if (g_instance != nullptr) return g_instance;
  if (g_window.load() == nullptr) return nullptr;
  g_instance = new (std::nothrow) MxpUILogic();
  if (g_instance == nullptr) return nullptr;
  if (FAILED(g_instance->Initialize())) ReleaseInstance();
  return g_instance;
}

void MxpUILogic::ReleaseInstance() {
  delete g_instance;
  g_instance = nullptr;
}

void MxpUILogic::ResetForTests() {
  ReleaseInstance();
  g_window = nullptr;
}

HRESULT MxpUILogic::Initialize() {
  m_engine = new (std::nothrow) MxpUIEngine();
  if (m_engine == nullptr) {
    MXP_LOG_ERROR("Couldn't allocate UI engine\n");
    return E_OUTOFMEMORY;
  }
  const HRESULT hr = m_engine->Init(g_window.load());
  if (FAILED(hr)) return hr;
  m_inputManager = new (std::nothrow) MxpUIInputManager();
  if (m_inputManager == nullptr) return E_OUTOFMEMORY;
  const HRESULT taskHr = MxpUITaskManager::CreateInstance(&m_taskManager);
  if (FAILED(taskHr)) {
    MXP_LOG_ERROR("Couldn't create a UI task manager instance (0x%X)", static_cast<unsigned>(taskHr));
    return taskHr;
  }
  BackgroundMgrRegistry::GetInstance()->GetMgr(m_textTaskManager, 0);
  if (!m_textTaskManager) {
    MXP_LOG_ERROR("Couldn't create a UI text task manager instance (0x%X)", static_cast<unsigned>(E_FAIL));
    return E_FAIL;
  }
  m_softKeyBarManager = UISoftKeyBarManager::GetInstance();
  return S_OK;
}

MxpUILogic::~MxpUILogic() {
  MxpPrint("MxpUILogic::~MxpUILogic start\n");
  if (m_engine != nullptr) {
    m_engine->Release();
    delete m_engine;
    m_engine = nullptr;
  }
  delete m_inputManager;
  m_inputManager = nullptr;
  // Also when StopRunningThreads was not called (a failed start-up): no
  // worker outlives the UI logic.
  if (m_taskManager != nullptr) MxpUITaskManager::Release(m_taskManager);
  m_taskManager = nullptr;
  m_textTaskManager.Release();
  MxpPrint("MxpUILogic::~MxpUILogic done\n");
}

int MxpUILogic::Update() {
  if (m_softKeyBarManager != nullptr) m_softKeyBarManager->DispatchSoftKeys();
  return 0;
}

void MxpUILogic::StopRunningThreads() {
  MxpPrint("MxpUILogic::StopRunningThreads start\n");
  if (m_taskManager != nullptr) MxpUITaskManager::Release(m_taskManager);
  m_taskManager = nullptr;
  MxpPrint("MxpUILogic::StopRunningThreads 1\n");
  m_textTaskManager.Release();
  MxpPrint("MxpUILogic::StopRunningThreads 2\n");
  MxpPrint("MxpUILogic::StopRunningThreads done\n");
}
