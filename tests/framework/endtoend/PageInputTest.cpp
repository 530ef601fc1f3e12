#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "Host/HostScript.h"
#include "Host/HostScriptPlayer.h"
#include "Platform/Core/SystemThread.h"
#include "Platform/Gfx/FrameStats.h"
#include "Platform/Registry/RegistryStore.h"
#include "Platform/Window/InputInjector.h"
#include "Platform/Window/MenuBar.h"
#include "Platform/Window/ScreenMetrics.h"
#include "Platform/Window/WindowManager.h"
#include "Source/Engine/MxpUIEngine.h"
#include "Source/Engine/MxpUINode.h"
#include "Source/Host/IMxpApplication.h"
#include "Source/Host/PMIntegration.h"
#include "Source/UI/IUIPage.h"
#include "Source/UI/MxpUIInputManager.h"
#include "Source/UI/MxpUILogic.h"
#include "Source/UI/UIPageManager.h"
#include "Source/UI/UISoftKeyBarManager.h"
#include "support/TestSupport.h"

using namespace plat;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

std::mutex g_lock;
std::vector<std::string> g_events;
std::atomic<uint32_t> g_renderThread{0};

size_t EventCount() {
  std::lock_guard<std::mutex> lock(g_lock);
  return g_events.size();
}

void Record(const std::string& event) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_events.push_back(event + (SystemThread::CurrentId() == g_renderThread ? " (render)" : " (other)"));
}

// A full-window page that reports what reaches it, soft-key presses
// included; the return key on the first page selects the second.
class TestPage : public MxpUINode, public IUIPage, public ISoftKeyBarListener {
 public:
  TestPage(MxpUIEngine* engine, std::wstring name, std::wstring next)
      : MxpUINode(engine), m_name(std::move(name)), m_next(std::move(next)) {
    SetSize(MxpIntToFixed(engine->GetViewWidth()), MxpIntToFixed(engine->GetViewHeight()));
  }
  std::wstring GetPageName() const override { return m_name; }
  void Activate(PageParameters&) override {
    MxpUINode::Activate();
    MxpUILogic::getInstance()->GetInputManager()->AddListener(this, 7);
    UISoftKeyBarManager* softKeys = MxpUILogic::getInstance()->GetSoftKeyBarManager();
    softKeys->SetText(UISoftKeyBarManager::kLeftKey, m_name);
    softKeys->SetListener(UISoftKeyBarManager::kLeftKey, this);
    Record("enter " + Narrow(m_name));
  }
  void Deactivate() override {
    MxpUINode::Deactivate();
    MxpUILogic::getInstance()->GetInputManager()->RemoveListener(this);
    MxpUILogic::getInstance()->GetSoftKeyBarManager()->SetListener(UISoftKeyBarManager::kLeftKey, nullptr);
    Record("leave " + Narrow(m_name));
  }
  void OnSoftKey(int32_t key) override { Record("softkey " + std::to_string(key) + " on " + Narrow(m_name)); }
  void RemoveFromParent() override {}
  void OnPointerEvent(uint32_t type, const MxpPoint* p, uint32_t, bool* handled) override {
    if (type == MxpUIInputManager::kPointerTapRelease && HitTest(p)) {
      Record("tap " + std::to_string(p->x) + "," + std::to_string(p->y) + " on " + Narrow(m_name));
      *handled = true;
    }
  }
  void OnKeyEvent(uint32_t key, uint32_t type, bool* handled) override {
    if (type != MxpUIInputManager::kKeyDown) return;
    Record("key " + std::to_string(key) + " on " + Narrow(m_name));
    if (key == 0 && !m_next.empty()) {
      *handled = MxpUILogic::getInstance()->getPageManager()->SelectPageByName(m_next);
    }
  }

 private:
  static std::string Narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }
  std::wstring m_name;
  std::wstring m_next;
};

// Builds the two pages on the render thread, as the real application builds its own.
class TestApplication : public IMxpApplication {
 public:
  void InitializeComponents() override {
    g_renderThread = SystemThread::CurrentId();
    MxpUILogic* logic = MxpUILogic::getInstance();
    MxpUIEngine* engine = logic->GetUIEngine();
    for (auto [name, next] : {std::pair<std::wstring, std::wstring>{L"first", L"second"}, {L"second", L""}}) {
      auto* page = new TestPage(engine, name, next);
      engine->GetRootNode()->AddChild(page);
      logic->getPageManager()->RegisterPage(page);
    }
    logic->getPageManager()->SelectPageByName(L"first");
  }
  void PreRelease() override {}
  void Release() override {}
  void SetActive(bool active) override { m_active = active; }
  bool IsActive() override { return m_active; }
  void FadeThroughBlack(int32_t, int32_t, int32_t) override {}
  std::atomic<bool> m_active{false};
};

LRESULT HostProc(WindowHandle w, uint32_t m, WPARAM wp, LPARAM lp) {
  return WindowManager::Get().DefWindowProc(w, m, wp, lp);
}
}  // namespace

TEST(EndToEnd, AHostScriptTapKeyAndSoftKeyReachAPageThatSelectsAnother) {
  CaptureStdout();
  g_events.clear();
  WindowManager& wm = WindowManager::Get();
  wm.ResetForTests();
  PMIntegration::ResetForTests();
  MxpUILogic::ResetForTests();
  InputInjector::Reset();
  RegistryStore::Get().Clear();
  ScreenMetrics::Set({480, 800, 36, 52, 0, false});
  RegistryStore::Get().SetDword(RegistryRoot::CurrentUser, L"ControlPanel\\Sip", L"MenuBarHeight", 52);
  wm.RegisterClass(L"Host", nullptr, &HostProc, 0);
  WindowHandle host = wm.CreateWindow(0, L"Host", L"host", WS_VISIBLE, 0, 0, 480, 800, nullptr, nullptr);
  PMIntegration* pm = PMIntegration::GetInstance();
  ASSERT_EQ(pm->RegisterWindowClass(reinterpret_cast<ModuleHandle>(&g_lock), L"Title", L"PanelClass"), S_OK);
  PanelCreateInfo info{};
  WindowHandle panel = pm->CreatePanelWindow(host, &info, L"Title", L"PanelClass");
  ASSERT_NE(panel, nullptr);
  TestApplication app;
  pm->SetApplication(&app);

  // Keys are dispatched before pointer events within a frame, and a press
  // after a tap's release in the same frame is dropped: each action is
  // played once the page has seen what the one before did (the count of
  // events it leads to), as a person would wait for the panel, at whatever
  // speed it runs.
  const std::pair<const char*, size_t> steps[] = {{"wait frame", 1}, {"tap 100 200", 2}, {"softkey 1", 3},
                                                  {"key return", 6}, {"tap 50 60", 7},   {"softkey 1", 8}};
  const uint64_t framesBefore = FrameStats::Presented();
  // The host's side: activate, focus, then pump the messages and play the script.
  wm.SendMessage(panel, kPanelMsgActivate, 0, 0);
  wm.SetFocus(panel);
  for (const auto& [line, events] : steps) {
    HostScript script;
    std::string error;
    ASSERT_TRUE(script.Parse(std::string(line) + "\n", &error)) << error;
    HostScriptPlayer player(&script);
    player.SetPanelWindow(panel);
    const auto start = std::chrono::steady_clock::now();
    while (!script.Done() || player.GestureInProgress() || EventCount() < events) {
      Message m;
      while (wm.PeekMessage(&m)) wm.DispatchMessage(m);
      const uint64_t elapsed = static_cast<uint64_t>(
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
      ASSERT_LT(elapsed, 60000u) << "\"" << line << "\" did not reach the page";
      player.Advance(elapsed, FrameStats::Presented() > framesBefore, [](const HostAction&) {});
      wm.WaitForMessage(10);
    }
  }
  std::wstring current;
  const HRESULT currentResult = pm->UILogic()->getPageManager()->GetCurrentPageName(&current);
  MenuBarState bar;
  const bool hasBar = MenuBar::GetState(panel, &bar);
  wm.SendMessage(panel, kPanelMsgDeactivate, 0, 0);
  // As the release export does: the pages are gone, and so are their listeners.
  UISoftKeyBarManager::Release();
  const std::string out = GetCapturedStdout();

  EXPECT_EQ(currentResult, S_OK);
  EXPECT_EQ(current, L"second");
  // The page hit-tests the tap in window pixels; everything happens on the
  // render thread, the soft-key presses included; after the switch the
  // second page gets the next tap and the next press.
  EXPECT_EQ(g_events,
            (std::vector<std::string>{"enter first (render)", "tap 100,200 on first (render)",
                                      "softkey 0 on first (render)", "key 0 on first (render)", "leave first (render)",
                                      "enter second (render)", "tap 50,60 on second (render)",
                                      "softkey 0 on second (render)"}))
      << out;
  // The host's thread rebuilt the bar from the pages' soft-key state.
  ASSERT_TRUE(hasBar);
  ASSERT_EQ(bar.buttons.size(), 2u);
  EXPECT_EQ(bar.buttons[0].text, L"second");
  EXPECT_TRUE(bar.buttons[0].enabled);
  EXPECT_TRUE(pm->IsDone());
}
