/*
 * Gives the host its entry points through a table of ordinals and keeps the module-level state
 * they share: the module instance, a named mutex and the panel window. The load hook must have
 * stored the instance before CreatePanel runs, because the window class is registered with it.
 * CreatePanel starts memory, then registers the class, creates the window and attaches the
 * application. ReleaseCustomItem undoes this, ending with memory.
 */
#include "Source/Host/PanelExports.h"

#include "Platform/Core/NamedMutexTable.h"
#include "Source/Host/ModulePaths.h"
#include "Source/Host/PMIntegration.h"
#include "Source/Runtime/MxpLog.h"
#include "Source/Runtime/MxpMemory.h"
#include "VelaPanel/App/VelaApplication.h"

using namespace plat;

namespace {
ModuleHandle g_instance = nullptr;
NamedMutexHandle g_runningMutex = 0;
WindowHandle g_panelWindow = nullptr;

constexpr wchar_t kWindowTitle[] = L"ValmoraAutomotivePanelWindowStandalone";
constexpr wchar_t kWindowClass[] = L"VelaPANELSTANDALONE";
constexpr wchar_t kLauncherClass[] = L"launcherWindow";
}  // namespace

ModuleHandle PanelModuleInstance() { return g_instance; }

// Attach fills the instance and mutex; detach gives them back and clears both, so a repeated
// detach does nothing. Other reasons are ignored, and the result is 1 in every case.
int32_t PanelLoadHook(ModuleHandle instance, uint32_t reason) {
  if (reason == kProcessAttach) {
    g_instance = instance;
    g_runningMutex = NamedMutexTable::Create(L"VelaPANELISRUNNING");
    WindowManager::Get().UnregisterClass(kLauncherClass, instance);
  } else if (reason == kProcessDetach) {
    if (g_runningMutex != 0) {
      NamedMutexTable::Close(g_runningMutex);
      g_runningMutex = 0;
    }
    if (g_instance != nullptr) {
      // Needs the stored instance, so this comes before it is cleared; the parameter is not used
      // on detach.
      WindowManager::Get().UnregisterClass(kLauncherClass, g_instance);
      g_instance = nullptr;
    }
  }
  return 1;
}

// Returns null on the first step that fails; the application is attached only once a window
// exists.
WindowHandle CreatePanel(const PanelCreateInfo* info, WindowHandle hostWindow) {
  if (info == nullptr) {
    MXP_LOG_ERROR("no create record given\n");
    return nullptr;
  }
  if (MxpMemoryInit() != 0) return nullptr;
  ModulePaths::GetInstance()->SetModuleFolder(PMIntegration::ModuleFolderFromInfo(info));
  PMIntegration* integration = PMIntegration::GetInstance();
  if (FAILED(integration->RegisterWindowClass(g_instance, kWindowTitle, kWindowClass))) return nullptr;
  g_panelWindow = integration->CreatePanelWindow(hostWindow, info, kWindowTitle, kWindowClass);
  if (g_panelWindow == nullptr) return nullptr;
  integration->SetApplication(VelaApplication::GetInstance());
  return g_panelWindow;
}

int32_t PanelExport241() { return 0; }

int32_t ReleaseCustomItem() {
  MxpPrint("ReleaseCustomItem start\n");
  // The window goes while its class is still registered; with no window this step is skipped.
  if (g_panelWindow != nullptr) WindowManager::Get().DestroyWindow(g_panelWindow);
  PMIntegration::GetInstance()->ReleaseCustomItem();
  MxpPrint("ReleaseCustomItem 2\n");
  PMIntegration::GetInstance()->UnregisterClasses();
  MxpPrint("ReleaseCustomItem 3\n");
  MxpPrint("ReleaseCustomItem done\n");
  MxpMemoryShutdown();
  // Cleared so that another release does not destroy the same handle twice.
  g_panelWindow = nullptr;
  return 0;
}

HRESULT PanelExport243() { return E_NOTIMPL; }

// Writes 200 and returns 0; a null pointer gives E_POINTER and nothing is written.
int32_t PanelExport244(uint32_t* value) {
  if (value == nullptr) return E_POINTER;
  *value = 200;
  return 0;
}

// The load hook runs when the library is loaded and unloaded.
__attribute__((constructor)) static void PanelOnLoad() {
  // The function's own address lies inside this library, so looking it up yields this module's
  // handle.
  PanelLoadHook(ModuleOf(reinterpret_cast<const void*>(&PanelOnLoad)), kProcessAttach);
}
__attribute__((destructor)) static void PanelOnUnload() { PanelLoadHook(g_instance, kProcessDetach); }

// The only symbol the library exports: ordinal -> entry point.
extern "C" __attribute__((visibility("default"))) const PanelExportEntry VelaPanelExportTable[] = {
    {kPanelOrdinalCreate, reinterpret_cast<void*>(&CreatePanel)},
    {kPanelOrdinal241, reinterpret_cast<void*>(&PanelExport241)},
    {kPanelOrdinalRelease, reinterpret_cast<void*>(&ReleaseCustomItem)},
    {kPanelOrdinal243, reinterpret_cast<void*>(&PanelExport243)},
    {kPanelOrdinal244, reinterpret_cast<void*>(&PanelExport244)},
    {0, nullptr},
};
