#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "PanelInterface.h"
#include "Platform/Window/MenuBar.h"
#include "Platform/Window/WindowManager.h"
#include "Source/UI/UISoftKeyBarManager.h"

using namespace plat;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// The panel window's part in the soft keys: 1135 rebuilds, commands mark presses.
LRESULT PanelProc(WindowHandle w, uint32_t m, WPARAM wp, LPARAM lp) {
  if (m == kPanelMsgSoftKeyRebuild) {
    UISoftKeyBarManager::GetInstance()->Refresh();
    return 1;
  }
  if (m == WM_COMMAND) {
    UISoftKeyBarManager::GetInstance()->OnCommand(static_cast<uint32_t>(wp & 0xFFFFu));
    return 1;
  }
  return WindowManager::Get().DefWindowProc(w, m, wp, lp);
}

class KeyListener : public ISoftKeyBarListener {
 public:
  explicit KeyListener(std::vector<std::string>* log, std::string name) : m_log(log), m_name(std::move(name)) {}
  void OnSoftKey(int32_t key) override {
    m_log->push_back(m_name + " " + std::to_string(key));
    if (onPress) onPress();
  }
  std::function<void()> onPress;

 private:
  std::vector<std::string>* m_log;
  std::string m_name;
};

class SoftKeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CaptureStdout();
    UISoftKeyBarManager::Release();
    MenuBar::ResetForTests();
    WindowManager::Get().ResetForTests();
    WindowManager::Get().RegisterClass(L"SoftKeyPanel", nullptr, &PanelProc, 0);
    panel = WindowManager::Get().CreateWindow(0, L"SoftKeyPanel", L"panel", WS_VISIBLE, 0, 0, 480, 700, nullptr,
                                              nullptr);
    ASSERT_NE(panel, nullptr);
    keys = UISoftKeyBarManager::GetInstance();
    ASSERT_EQ(UISoftKeyBarManager::Create(panel), S_OK);
    Pump();
  }
  void TearDown() override {
    UISoftKeyBarManager::Release();
    WindowManager::Get().ResetForTests();
    const std::string output = GetCapturedStdout();
    if (HasFailure()) std::printf("%s", output.c_str());
  }
  // Posted messages waiting for the panel (this thread's queue).
  size_t Posted() { return WindowManager::Get().PendingMessages(); }
  void Pump() {
    Message m;
    while (WindowManager::Get().PeekMessage(&m)) WindowManager::Get().DispatchMessage(m);
  }
  MenuBarState Bar() {
    MenuBarState state;
    EXPECT_TRUE(MenuBar::GetState(panel, &state));
    return state;
  }

  WindowHandle panel = nullptr;
  UISoftKeyBarManager* keys = nullptr;
  std::vector<std::string> log;
};

}  // namespace

TEST_F(SoftKeyTest, ChangesReturnWhetherTheyPostedARebuild) {
  KeyListener listener(&log, "l");
  struct Case {
    const char* what;
    std::function<HRESULT()> call;
    HRESULT result;
    size_t posts;
  } cases[] = {
      {"new left text", [&] { return keys->SetText(0, L"Back"); }, S_OK, 1},
      {"same left text", [&] { return keys->SetText(0, L"Back"); }, S_FALSE, 0},
      {"new right text", [&] { return keys->SetText(1, L"Menu"); }, S_OK, 1},
      {"no such key", [&] { return keys->SetText(2, L"x"); }, S_FALSE, 0},
      {"mode of the bar", [&] { return keys->SetMode(0); }, S_FALSE, 0},
      {"listener", [&] { return keys->SetListener(1, &listener); }, S_OK, 1},
      {"listener of no key", [&] { return keys->SetListener(5, &listener); }, S_OK, 1},
      {"push", [&] { keys->PushState(); return S_OK; }, S_OK, 0},
      {"pop", [&] { keys->PopState(); return S_OK; }, S_OK, 1},
      {"pop of the first state", [&] { keys->PopState(); return S_OK; }, S_OK, 0},
      {"another mode", [&] { return keys->SetMode(1); }, S_OK, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.call(), c.result) << c.what;
    EXPECT_EQ(Posted(), c.posts) << c.what;
    Pump();
  }
  EXPECT_EQ(keys->StateCount(), 1u);
  const auto top = keys->TopState();
  EXPECT_EQ(top.leftText, L"Back");
  EXPECT_EQ(top.rightListener, &listener);
  EXPECT_EQ(top.leftListener, nullptr);
}

TEST_F(SoftKeyTest, KeysWithoutTextOrListenerAreGreyed) {
  KeyListener listener(&log, "l");
  struct Case {
    std::wstring text;
    bool listener;
    bool enabled;
  } cases[] = {{L"Settings", true, true}, {L"Settings", false, false}, {L"", true, false}, {L"", false, false}};
  for (int32_t key : {0, 1}) {
    for (const auto& c : cases) {
      keys->SetText(key, c.text);
      keys->SetListener(key, c.listener ? &listener : nullptr);
      Pump();
      const MenuBarState bar = Bar();
      ASSERT_EQ(bar.buttons.size(), 2u);
      const MenuBarButton& button = bar.buttons[static_cast<size_t>(key)];
      EXPECT_EQ(button.commandId, key == 0 ? kSoftKeyLeftCommand : kSoftKeyRightCommand);
      EXPECT_EQ(button.text, c.text);
      EXPECT_EQ(button.enabled, c.enabled) << "key " << key << ", listener " << c.listener;
    }
  }
  EXPECT_TRUE(Bar().visible);
}

TEST_F(SoftKeyTest, ModeChangeMakesANewBarAndPoppingRestoresTheKeys) {
  KeyListener listener(&log, "l");
  keys->SetText(0, L"Done");
  keys->SetListener(0, &listener);
  Pump();
  const MenuBarHandle first = keys->GetMenuBar();
  EXPECT_FALSE(Bar().inputPanelButton);

  keys->PushState();
  keys->SetMode(1);
  keys->SetText(0, L"OK");
  Pump();
  MenuBarState bar = Bar();
  EXPECT_NE(bar.bar, first);
  EXPECT_EQ(keys->GetMenuBar(), bar.bar);
  EXPECT_TRUE(bar.inputPanelButton);
  EXPECT_TRUE(bar.visible);
  EXPECT_EQ(bar.buttons[0].text, L"OK");
  EXPECT_TRUE(bar.buttons[0].enabled);
  EXPECT_EQ(keys->MenuBarMode(), 1);

  keys->PopState();
  Pump();
  bar = Bar();
  EXPECT_FALSE(bar.inputPanelButton);
  EXPECT_EQ(bar.buttons[0].text, L"Done");
  EXPECT_EQ(keys->MenuBarMode(), 0);
}

// Every press of a frame is delivered, in the order the keys were pressed;
// a key without a listener loses only its own press.
TEST_F(SoftKeyTest, EveryPressReachesTheTopStateInOrder) {
  KeyListener left(&log, "left"), right(&log, "right");
  struct Case {
    bool leftListener, rightListener;
    std::vector<uint32_t> commands;
    std::vector<std::string> delivered;
  } cases[] = {
      {true, true, {kSoftKeyRightCommand, kSoftKeyLeftCommand}, {"right 1", "left 0"}},
      {true, true, {kSoftKeyRightCommand, kSoftKeyRightCommand, kSoftKeyLeftCommand}, {"right 1", "right 1", "left 0"}},
      {true, true, {kSoftKeyRightCommand}, {"right 1"}},
      {false, true, {kSoftKeyLeftCommand, kSoftKeyRightCommand}, {"right 1"}},
      {false, true, {kSoftKeyLeftCommand}, {}},
      {true, true, {12345}, {}},
  };
  for (const auto& c : cases) {
    keys->SetListener(0, c.leftListener ? &left : nullptr);
    keys->SetListener(1, c.rightListener ? &right : nullptr);
    for (uint32_t command : c.commands) WindowManager::Get().PostMessage(panel, WM_COMMAND, command, 0);
    Pump();
    EXPECT_TRUE(log.empty());  // nothing before the frame's dispatch
    keys->DispatchSoftKeys();
    EXPECT_EQ(log, c.delivered);
    log.clear();
    keys->DispatchSoftKeys();  // a press is delivered once
    EXPECT_TRUE(log.empty());
  }

  // A listener may change the states while it is told. The next press of
  // the frame was made for the state it popped, not for the one now on
  // top: it is dropped, not given to the key's new listener.
  keys->SetListener(0, &left);
  keys->SetListener(1, &right);
  keys->PushState();
  KeyListener closing(&log, "closing");
  closing.onPress = [&] { keys->PopState(); };
  keys->SetListener(0, &closing);
  keys->SetListener(1, &closing);
  Pump();
  keys->OnCommand(kSoftKeyRightCommand);
  keys->OnCommand(kSoftKeyLeftCommand);
  keys->DispatchSoftKeys();
  EXPECT_EQ(log, (std::vector<std::string>{"closing 1"}));
  EXPECT_EQ(keys->StateCount(), 1u);
  Pump();

  // A flood between two frames is bounded; what was queued is delivered.
  log.clear();
  for (size_t i = 0; i < UISoftKeyBarManager::kMaxPendingPresses + 5; ++i) keys->OnCommand(kSoftKeyLeftCommand);
  keys->DispatchSoftKeys();
  EXPECT_EQ(log.size(), UISoftKeyBarManager::kMaxPendingPresses);
}

// A press is judged by what its key read on the bar when it was pressed:
// it reaches that listener only while the state on top still gives the key
// that listener and text. "Settings" pressed twice before the first press
// was delivered: both reach the car page's listener (which judges the
// second itself). "Close" pressed twice: the first closes the page, the
// second was the closed page's and is dropped with an info line, as is a
// press made while the bar still showed keys that a page had just replaced.
TEST_F(SoftKeyTest, APressIsJudgedByWhatItsKeyReadWhenPressed) {
  KeyListener car(&log, "car"), settings(&log, "settings"), other(&log, "other");
  keys->SetText(1, L"Settings");
  keys->SetListener(1, &car);
  Pump();
  auto press = [&] { WindowManager::Get().PostMessage(panel, WM_COMMAND, kSoftKeyRightCommand, 0); };
  auto takeOutput = [] {
    const std::string out = GetCapturedStdout();
    CaptureStdout();
    return out;
  };

  press();
  press();
  Pump();
  keys->DispatchSoftKeys();
  EXPECT_EQ(log, (std::vector<std::string>{"car 1", "car 1"}));
  log.clear();

  keys->PushState();
  keys->SetText(1, L"Close");
  keys->SetListener(1, &settings);
  Pump();
  settings.onPress = [&] { keys->PopState(); };
  press();
  press();
  Pump();
  keys->DispatchSoftKeys();
  EXPECT_EQ(log, (std::vector<std::string>{"settings 1"}));
  EXPECT_NE(takeOutput().find("soft key press dropped: the right key read \"Close\" when pressed, and its page has gone"),
            std::string::npos);
  log.clear();
  Pump();

  // Pressed while the bar still read "Settings", the keys of a new page
  // (same text, another listener; or the same listener, another text)
  // waiting for the bar's rebuild: dropped. Once the bar shows them, taken.
  struct Change {
    const char* what;
    std::function<void()> make;
    std::string taker;
  } changes[] = {
      {"another listener", [&] { keys->SetListener(1, &other); }, "other 1"},
      {"another text", [&] { keys->SetText(1, L"Back"); }, "car 1"},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    keys->PushState();
    change.make();
    keys->OnCommand(kSoftKeyRightCommand);
    keys->DispatchSoftKeys();
    EXPECT_TRUE(log.empty());
    Pump();
    press();
    Pump();
    keys->DispatchSoftKeys();
    EXPECT_EQ(log, (std::vector<std::string>{change.taker}));
    log.clear();
    keys->PopState();
    Pump();
  }
  EXPECT_NE(takeOutput().find("the right key read \"Settings\" when pressed"), std::string::npos);
}

TEST_F(SoftKeyTest, CreateNeedsAWindowAndReleaseRemovesTheBar) {
  const MenuBarHandle bar = keys->GetMenuBar();
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(UISoftKeyBarManager::Create(nullptr), S_OK);  // the held window: its bar is found again
  EXPECT_EQ(keys->GetMenuBar(), bar);
  Pump();
  UISoftKeyBarManager::Release();
  MenuBarState state;
  EXPECT_FALSE(MenuBar::GetState(panel, &state));

  // A fresh manager has no window; a window that does not exist gets no bar.
  EXPECT_EQ(UISoftKeyBarManager::Create(nullptr), E_POINTER);
  WindowManager::Get().DestroyWindow(panel);
  EXPECT_EQ(UISoftKeyBarManager::Create(panel), E_FAIL);
  const std::string output = GetCapturedStdout();
  EXPECT_NE(output.find("err: Invalid window handle."), std::string::npos) << output;
  EXPECT_NE(output.find("UISoftKeyBarManager::Release Done"), std::string::npos) << output;
  CaptureStdout();
  // Changes without a window fail to post.
  EXPECT_EQ(UISoftKeyBarManager::GetInstance()->SetText(0, L"x"), E_FAIL);
}
