/*
 * Gives each test a fresh UI logic on a host and a panel window, with a clock that stands still
 * until it is advanced. SetUp resets the process-wide singletons, picks the screen and its layout,
 * creates the windows, then the logic, and draws a first frame. RunEffects moves time and Frame
 * draws without moving it; WaitSettled and StartApplication repeat the two until their condition
 * holds. Standard output is captured from SetUp to TearDown and gathered in m_output.
 */
#include "framework/shell/ShellFixture.h"

#include <algorithm>

#include "Platform/Registry/RegistryStore.h"
#include "Platform/Core/TextCodec.h"
#include "Platform/Window/ScreenMetrics.h"
#include "Source/Engine/MxpUIEngine.h"
#include "Source/Host/ModulePaths.h"
#include "Source/Textures/UITextureStretchManager.h"
#include "Source/Jobs/BackgroundMgrRegistry.h"
#include "Source/Runtime/MxpFrameScheduler.h"
#include "Source/UI/Effects/MxpUIEffectManager.h"
#include "Source/UI/UIPageManager.h"
#include "Source/UI/UISoftKeyBarManager.h"
#include "VelaPanel/App/VelaApplication.h"
#include "VelaPanel/Layout/ScreenLayout.h"
#include "VelaPanel/Layout/ScreenSet.h"
#include "support/TestSupport.h"

using namespace plat;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {
LRESULT Proc(WindowHandle w, uint32_t m, WPARAM wp, LPARAM lp) { return WindowManager::Get().DefWindowProc(w, m, wp, lp); }
}  // namespace

void ShellFixture::SetUp() {
  CaptureStdout();
  // ModulePaths is shared by the whole process, so the folder is kept here for TearDown to put
  // back.
  m_savedModuleFolder = ModulePaths::GetInstance()->GetModuleFolder();
  // The images and stretch templates the build renders beside the library.
  ModulePaths::GetInstance()->SetModuleFolder(Utf8ToWide(VELA_BIN_DIR));
  m_scopedClock = new ScopedClock(&clock);
  MxpUILogic::ResetForTests();
  BackgroundMgrRegistry::Release();
  WindowManager& wm = WindowManager::Get();
  wm.ResetForTests();
  RegistryStore::Get().Clear();
  // Must come before the layout is selected. The size comes from virtual methods, so a derived
  // fixture gets another screen by overriding them.
  ScreenMetrics::Set({ScreenWidth(), ScreenHeight(), 0, 0, 0, false});
  // The pages take their places from the layout of this screen, as in the app.
  ScreenLayout::SelectForScreen();
  wm.RegisterClass(L"ShellTestWindow", nullptr, &Proc, 0);
  host = wm.CreateWindow(0, L"ShellTestWindow", L"host", WS_VISIBLE, 0, 0, ScreenWidth(), ScreenHeight(), nullptr,
                         nullptr);
  panel = wm.CreateWindow(0, L"ShellTestWindow", L"panel", WS_CHILD | WS_VISIBLE, 0, 0, ScreenWidth(), ScreenHeight(),
                          host, nullptr);
  ASSERT_EQ(UISoftKeyBarManager::Create(panel), S_OK);
  // The window is set before the instance is fetched, as the first frame below already places it.
  MxpUILogic::SetWindowHandle(panel);
  logic = MxpUILogic::getInstance();
  ASSERT_NE(logic, nullptr);
  testsupport::KeepGraphicsDriversLoaded();
  // The first frame places the window and tells the orientation.
  logic->GetUIEngine()->PrepareFrame();
  logic->GetUIEngine()->RenderFrame();
}

void ShellFixture::TearDown() {
  MxpUILogic::ResetForTests();
  BackgroundMgrRegistry::Release();
  UISoftKeyBarManager::Release();
  // Deleted after the logic that ran on this clock, and before the clock member it points to goes
  // with the fixture.
  delete m_scopedClock;
  m_scopedClock = nullptr;
  ModulePaths::GetInstance()->SetModuleFolder(m_savedModuleFolder);
  // Output() may already have taken part of the text, so the rest is appended; the whole is
  // printed for a failed test only.
  m_output += GetCapturedStdout();
  if (HasFailure()) std::printf("%s", m_output.c_str());
}

void ShellFixture::LoadStretchTemplates() {
  ASSERT_EQ(logic->GetTextureStretchManager()->AddDataFromResources(ScreenSet::kWvgaSubFolder, false), S_OK);
}

void ShellFixture::RunEffects(uint32_t ms) {
  // Rounds up to whole ticks: one and a half ticks run two steps, and 0 runs none.
  for (uint32_t done = 0; done < ms; done += MxpUIEffectManager::kTickMs) {
    clock.Advance(MxpUIEffectManager::kTickMs);
    logic->GetEffectManager()->Run();
  }
}

void ShellFixture::Frame() {
  logic->Update();
  logic->GetUIEngine()->PrepareFrame();
  logic->GetUIEngine()->RenderFrame();
}

bool ShellFixture::WaitSettled() {
  return testsupport::WaitUntil([&] {
    RunEffects(MxpUIEffectManager::kTickMs);
    // A wake before the pass is for this pass to show; one during it is for
    // the next.
    MxpFrameScheduler::BeginPass();
    Frame();
    return !MxpFrameScheduler::WokenDuringPass() && !logic->HasPendingWork();
  });
}

void ShellFixture::Rotate(bool landscape) {
  // Sorting the sides lets this work from either shape of screen: 480x800 turns to 800x480 at 90
  // for landscape, and back to 480x800 at 0.
  const int longSide = std::max(ScreenWidth(), ScreenHeight());
  const int shortSide = std::min(ScreenWidth(), ScreenHeight());
  ScreenMetrics::Set(
      {landscape ? longSide : shortSide, landscape ? shortSide : longSide, 0, 0, landscape ? 90 : 0, false});
  logic->GetUIEngine()->UpdateOrientation(false);
  logic->GetUIEngine()->RenewWindowPlacement();
  Frame();
}

std::string ShellFixture::Output() {
  m_output += GetCapturedStdout();
  // Reading ends the capture, so it is started again: TearDown and a later call of this method
  // each read from a running one.
  CaptureStdout();
  return m_output;
}

bool ShellFixture::StartApplication(VelaApplication** app) {
  *app = VelaApplication::GetInstance();
  (*app)->InitializeComponents();
  UIPageManager* pages = logic->getPageManager();
  return testsupport::WaitUntil([&] {
    RunEffects(20);
    Frame();
    std::wstring current;
    pages->GetCurrentPageName(&current);
    return pages->GetPage(L"phonebook") != nullptr && current == L"navigation";
  });
}

void ShellFixture::StopApplication(VelaApplication* app) {
  app->PreRelease();
  BackgroundMgrRegistry::Release();
  logic->StopRunningThreads();
  app->Release();
}
