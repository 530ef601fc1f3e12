#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Gfx/FrameCapture.h"
#include "Platform/Window/ScreenMetrics.h"
#include "Source/Components/MxpUIComponentImage.h"
#include "Source/Components/UIComponentText.h"
#include "Source/Components/UIComponentTextInput.h"
#include "Source/Engine/MxpUIEngine.h"
#include "Source/Engine/MxpUINodeSprite.h"
#include "Source/Host/ModulePaths.h"
#include "Source/Textures/UITextureStretchManager.h"
#include "Source/UI/MxpUIInputManager.h"
#include "Source/UI/UIPageManager.h"
#include "Source/UI/UISoftKeyBarManager.h"
#include "VelaPanel/Dialogs/ConfirmDialogPage.h"
#include "VelaPanel/Dialogs/EditBoxPage.h"
#include "VelaPanel/Layout/ScreenLayout.h"
#include "framework/shell/ShellFixture.h"
#include "framework/textures/TextureTestSupport.h"

namespace {

constexpr MxpFixed F(int v) { return MxpIntToFixed(v); }
constexpr int32_t kLeft = UISoftKeyBarManager::kLeftKey;
constexpr int32_t kRight = UISoftKeyBarManager::kRightKey;

// The page the dialogs come over: a full-screen white sprite on the lowest
// layer, so that the dimming shows in the frame.
class BelowPage : public Page {
 public:
  explicit BelowPage(MxpUIEngine* engine) : Page(engine) {
    auto* white = new MxpUINodeSprite(engine, nullptr);
    white->SetLayer(0);
    white->SetSize(F(2000), F(2000));
    AddChild(white);
  }
  void Activate(PageParameters&) override { SetInputActive(true); }
  void Deactivate() override { SetInputActive(false); }
};

// Records the answers of both dialogs in order.
struct Answers : IConfirmDialogPageListener, IEditBoxPageListener {
  std::vector<std::wstring> log;
  std::wstring refused;  // characters OnEditBoxCharInput refuses
  void OnConfirmDialogAccepted() override { log.push_back(L"accepted"); }
  void OnConfirmDialogDeclined() override { log.push_back(L"declined"); }
  void OnEditBoxCancelled() override { log.push_back(L"cancelled"); }
  void OnEditBoxAccepted(std::wstring text) override { log.push_back(L"accepted " + text); }
  int32_t OnEditBoxCharInput(UIComponentTextInput*, wchar_t c) override {
    return refused.find(c) == std::wstring::npos ? 1 : 0;
  }
};

// Counts the pointer presses that reach a listener registered before the
// dialogs.
struct Probe : IMxpUIInputListener {
  int presses = 0;
  void OnKeyEvent(uint32_t, uint32_t, bool*) override {}
  void OnPointerEvent(uint32_t type, const MxpPoint*, uint32_t, bool*) override {
    if (type == MxpUIInputManager::kPointerPress) ++presses;
  }
  void OnCharEvent(uint16_t, bool*) override {}
  bool IsActive() override { return true; }
};

class DialogTest : public ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    ScreenLayout::SelectForScreen();
    m_savedModuleFolder = ModulePaths::GetInstance()->GetModuleFolder();
    ModulePaths::GetInstance()->SetModuleFolder(texturetest::DevicePath(std::string(VELA_BIN_DIR) + "/"));
    const bool qvga = ScreenLayout::Get().IsQvga();
    ASSERT_EQ(logic->GetTextureStretchManager()->AddDataFromResources(qvga ? L"\\QVGA" : L"\\WVGA", qvga), S_OK);
    engine = logic->GetUIEngine();
    pages = logic->getPageManager();
    softKeys = logic->GetSoftKeyBarManager();
    logic->GetInputManager()->AddListener(&probe, MxpUIInputManager::kMaskPointer);

    below = new BelowPage(engine);
    confirm = new ConfirmDialogPage(engine);
    edit = new EditBoxPage(engine);
    Install(below, L"below");
    Install(confirm, L"confirm-dialog");
    Install(edit, L"edit-box");
    ASSERT_TRUE(pages->SelectPage(L"below", {}));
    softKeys->SetText(kLeft, L"below-left");
    baseStates = softKeys->StateCount();
  }

  void TearDown() override {
    logic->GetInputManager()->RemoveListener(&probe);
    ModulePaths::GetInstance()->SetModuleFolder(m_savedModuleFolder);
    ShellFixture::TearDown();
    plat::ScreenMetrics::Set({480, 800, 0, 0, 0, false});
    ScreenLayout::SelectForScreen();
  }

  // As the application sets a page up: id, root node, input off, registered.
  void Install(Page* page, const wchar_t* id) {
    page->SetPageId(id);
    engine->GetRootNode()->AddChild(page);
    page->SetInputActive(false);
    ASSERT_TRUE(pages->RegisterPage(page));
  }

  void ShowConfirm(PageParameters parameters, IConfirmDialogPageListener* listener) {
    confirm->SetConfirmDialogPageListener(listener);
    ASSERT_TRUE(pages->SelectPage(L"confirm-dialog", parameters));
  }
  void ShowEdit(PageParameters parameters, IEditBoxPageListener* listener) {
    edit->SetEditBoxListener(listener);
    ASSERT_TRUE(pages->SelectPage(L"edit-box", parameters));
  }
  // What the answering listener does: back to the page below.
  void Leave() { ASSERT_TRUE(pages->SelectPage(L"below", {})); }

  // A press of a soft key in the menu bar, delivered by the next frame's
  // update.
  void PressSoftKey(int32_t key) {
    softKeys->OnCommand(key == kLeft ? UISoftKeyBarManager::kCommandLeft : UISoftKeyBarManager::kCommandRight);
    logic->Update();
  }
  void Tap(int x, int y) {
    logic->GetInputManager()->OnLButtonDown(x, y);
    logic->GetInputManager()->OnLButtonUp(x, y);
    logic->Update();
  }
  void Type(const std::wstring& text) {
    for (wchar_t c : text) logic->GetInputManager()->OnChar(static_cast<uint32_t>(c));
    logic->Update();
  }

  // Window pixels of the node's middle (the panel window covers the screen).
  int MiddleX(Page* page) { return MxpFixedToInt(page->GetPosition().x + page->GetWidth() / 2) + ScreenWidth() / 2; }
  int MiddleY(Page* page) { return MxpFixedToInt(page->GetPosition().y + page->GetHeight() / 2) + ScreenHeight() / 2; }

  MxpUIEngine* engine = nullptr;
  UIPageManager* pages = nullptr;
  UISoftKeyBarManager* softKeys = nullptr;
  BelowPage* below = nullptr;
  ConfirmDialogPage* confirm = nullptr;
  EditBoxPage* edit = nullptr;
  Probe probe;
  size_t baseStates = 0;

 private:
  std::wstring m_savedModuleFolder;
};

const PageParameters kQuestion = {{L"text", L"Delete all tracks?"}, {L"lsk", L"Yes"}, {L"rsk", L"No"}};

}  // namespace

// The whole life of one question: a 250 ms fade in to 70 % dim with the
// page below keeping its soft keys, the dialog's own soft-key state while
// shown, a 250 ms fade out, and then nothing left of this use.
TEST_F(DialogTest, ConfirmDialogFadesInTakesTheSoftKeysAndFadesOutLeavingNothing) {
  Answers answers;
  ShowConfirm(kQuestion, &answers);
  EXPECT_EQ(confirm->GetState(), DialogPage::kStateFadingIn);
  ASSERT_NE(confirm->GetBox(), nullptr);
  ASSERT_NE(confirm->GetDimLayer(), nullptr);
  EXPECT_EQ(confirm->GetTextComponent()->GetText(), L"Delete all tracks?");

  RunEffects(120);
  const MxpFixed scale = confirm->GetBox()->GetScale();
  EXPECT_GT(scale, kMxpFixedOne / 3);
  EXPECT_LT(scale, kMxpFixedOne * 2 / 3);
  EXPECT_EQ(confirm->GetTextComponent()->GetScale(), scale);
  EXPECT_EQ(confirm->GetDimLayer()->GetAlpha(), MxpFixedMul(DialogPage::kDimAlpha, scale));
  EXPECT_TRUE(confirm->HasFlag(MxpUINode::kFlagVisible));
  RunEffects(120);  // 240 ms: still fading, the page below keeps its keys
  EXPECT_EQ(confirm->GetState(), DialogPage::kStateFadingIn);
  EXPECT_EQ(softKeys->StateCount(), baseStates);
  EXPECT_EQ(softKeys->TopState().leftText, L"below-left");

  RunEffects(60);
  EXPECT_EQ(confirm->GetState(), DialogPage::kStateShown);
  EXPECT_EQ(confirm->GetDimLayer()->GetAlpha(), 45875);
  EXPECT_EQ(confirm->GetBox()->GetScale(), kMxpFixedOne);
  ASSERT_EQ(softKeys->StateCount(), baseStates + 1);
  const UISoftKeyBarManager::SoftKeyState top = softKeys->TopState();
  EXPECT_EQ(top.leftText, L"Yes");
  EXPECT_EQ(top.rightText, L"No");
  EXPECT_EQ(top.leftListener, static_cast<ISoftKeyBarListener*>(confirm));
  EXPECT_EQ(top.rightListener, static_cast<ISoftKeyBarListener*>(confirm));

  PressSoftKey(kLeft);
  ASSERT_EQ(answers.log, std::vector<std::wstring>{L"accepted"});
  Leave();
  EXPECT_EQ(confirm->GetState(), DialogPage::kStateFadingOut);
  PressSoftKey(kLeft);  // still its keys while fading out, but no second answer
  EXPECT_EQ(answers.log.size(), 1u);
  RunEffects(120);
  EXPECT_LT(confirm->GetBox()->GetScale(), kMxpFixedOne * 2 / 3);
  EXPECT_TRUE(confirm->HasFlag(MxpUINode::kFlagVisible));
  RunEffects(180);
  EXPECT_EQ(confirm->GetState(), DialogPage::kStateIdle);
  EXPECT_FALSE(confirm->HasFlag(MxpUINode::kFlagVisible));
  EXPECT_EQ(softKeys->StateCount(), baseStates);
  EXPECT_EQ(softKeys->TopState().leftText, L"below-left");
  EXPECT_EQ(confirm->GetBox(), nullptr);
  EXPECT_EQ(confirm->GetDimLayer(), nullptr);
  EXPECT_EQ(confirm->GetConfirmDialogPageListener(), nullptr);
  EXPECT_TRUE(confirm->GetLeftLabel().empty());
}

// Each way of answering, on a dialog shown afresh; the dialog swallows every
// pointer event while it is up, and lets them pass when it has gone.
TEST_F(DialogTest, ConfirmDialogAnswersBySoftKeyOrByATapOutsideTheBox) {
  struct Case {
    const char* name;
    int action;  // 0 left key, 1 right key, 2 tap on the dim, 3 tap in the box
    std::vector<std::wstring> log;
  };
  const Case cases[] = {
      {"left key", 0, {L"accepted"}},
      {"right key", 1, {L"declined"}},
      {"tap outside the box", 2, {L"declined"}},
      {"tap inside the box", 3, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Answers answers;
    ShowConfirm(kQuestion, &answers);
    RunEffects(300);
    ASSERT_EQ(confirm->GetState(), DialogPage::kStateShown);
    const int x = MiddleX(confirm);
    const int y = MiddleY(confirm);
    switch (c.action) {
      case 0: PressSoftKey(kLeft); break;
      case 1: PressSoftKey(kRight); break;
      case 2: Tap(x, y - 200); break;  // above the 290-high box
      default: Tap(x + 200, y + 100); break;
    }
    EXPECT_EQ(answers.log, c.log);
    EXPECT_EQ(probe.presses, 0);
    Leave();
    RunEffects(300);
  }
  Tap(10, 10);
  EXPECT_EQ(probe.presses, 1);
}

// Without "lsk" and "rsk" the keys are empty, and still answer; the box
// grows with a long text, and a missing text is empty.
TEST_F(DialogTest, ConfirmDialogAppliesItsParameters) {
  Answers answers;
  ShowConfirm({{L"text", L"Short"}}, &answers);
  RunEffects(300);
  EXPECT_EQ(softKeys->TopState().leftText, L"");
  EXPECT_EQ(softKeys->TopState().rightText, L"");
  EXPECT_EQ(confirm->GetBox()->GetWidth(), F(435));
  EXPECT_EQ(confirm->GetBox()->GetHeight(), F(290));  // one line: the minimum height
  EXPECT_EQ(confirm->GetTextComponent()->GetHeight(), F(38));
  PressSoftKey(kRight);
  EXPECT_EQ(answers.log, std::vector<std::wstring>{L"declined"});
  Leave();
  RunEffects(300);

  ShowConfirm({}, &answers);
  EXPECT_EQ(confirm->GetTextComponent()->GetText(), L"");
  EXPECT_EQ(confirm->GetBox()->GetHeight(), F(290));
}

// Each use sets its listener: a second show after an answer finds none
// left to take over, replacing one that is still set is logged, and only
// the newest listener hears the answer.
TEST_F(DialogTest, ASecondShowReplacesOnlyTheListener) {
  Answers first;
  Answers second;
  ShowConfirm(kQuestion, &first);
  RunEffects(300);
  PressSoftKey(kLeft);
  Leave();
  RunEffects(300);
  ShowConfirm(kQuestion, &second);
  EXPECT_EQ(Output().find("Taking over"), std::string::npos);
  RunEffects(300);
  PressSoftKey(kRight);
  EXPECT_EQ(first.log, std::vector<std::wstring>{L"accepted"});
  EXPECT_EQ(second.log, std::vector<std::wstring>{L"declined"});
  EXPECT_EQ(softKeys->TopState().leftText, L"Yes");

  confirm->SetConfirmDialogPageListener(&first);
  EXPECT_NE(Output().find("ConfirmDialogPage::SetConfirmDialogPageListener(): Taking over the confirm dialog listener. "
                          "Is this intended?"),
            std::string::npos);
  PressSoftKey(kRight);
  EXPECT_EQ(first.log, (std::vector<std::wstring>{L"accepted", L"declined"}));
  EXPECT_EQ(second.log.size(), 1u);

  Leave();
  RunEffects(300);
  // Without a listener the answers do nothing and the dialog stays.
  ShowConfirm(kQuestion, nullptr);
  RunEffects(300);
  PressSoftKey(kLeft);
  EXPECT_EQ(confirm->GetState(), DialogPage::kStateShown);
}

// A dialog shown again while it fades out stays up with its new listener
// and one soft-key state; one left while it fades in goes without taking
// the soft-key state of the page below.
TEST_F(DialogTest, AnInterruptedFadeFollowsTheNewerCall) {
  Answers first;
  Answers second;
  ShowConfirm(kQuestion, &first);
  RunEffects(300);
  PressSoftKey(kLeft);
  Leave();
  RunEffects(100);
  ShowConfirm({{L"text", L"Again?"}, {L"lsk", L"OK"}}, &second);
  RunEffects(400);
  EXPECT_EQ(confirm->GetState(), DialogPage::kStateShown);
  EXPECT_TRUE(confirm->HasFlag(MxpUINode::kFlagVisible));
  ASSERT_NE(confirm->GetBox(), nullptr);
  EXPECT_EQ(confirm->GetBox()->GetScale(), kMxpFixedOne);
  EXPECT_EQ(confirm->GetDimLayer()->GetAlpha(), DialogPage::kDimAlpha);
  EXPECT_EQ(softKeys->StateCount(), baseStates + 1);
  EXPECT_EQ(softKeys->TopState().leftText, L"OK");
  PressSoftKey(kLeft);
  EXPECT_EQ(second.log, std::vector<std::wstring>{L"accepted"});

  Leave();
  RunEffects(300);
  ASSERT_EQ(softKeys->StateCount(), baseStates);
  ShowConfirm(kQuestion, &first);
  RunEffects(100);
  Leave();
  RunEffects(400);
  EXPECT_EQ(confirm->GetState(), DialogPage::kStateIdle);
  EXPECT_FALSE(confirm->HasFlag(MxpUINode::kFlagVisible));
  EXPECT_EQ(softKeys->StateCount(), baseStates);
  EXPECT_EQ(softKeys->TopState().leftText, L"below-left");
}

// The node covers the whole content area of the orientation; the box stands
// in its middle with the text 14 pixels above.
TEST_F(DialogTest, DialogsLayOutForTheOrientation) {
  Answers answers;
  ShowConfirm(kQuestion, &answers);
  EXPECT_EQ(confirm->GetPosition().x, F(-240));
  EXPECT_EQ(confirm->GetPosition().y, F(-349));
  EXPECT_EQ(confirm->GetWidth(), F(480));
  EXPECT_EQ(confirm->GetHeight(), F(696));
  EXPECT_EQ(confirm->GetDimLayer()->GetHeight(), F(696));

  plat::ScreenMetrics::Set({800, 480, 0, 0, 0, false});
  engine->UpdateOrientation(false);
  Frame();
  ASSERT_TRUE(engine->IsLandscape());
  for (Page* page : {static_cast<Page*>(confirm), static_cast<Page*>(edit)}) {
    EXPECT_EQ(page->GetPosition().x, F(-400));
    EXPECT_EQ(page->GetPosition().y, F(-189));
    EXPECT_EQ(page->GetWidth(), F(800));
    EXPECT_EQ(page->GetHeight(), F(376));
  }
  EXPECT_EQ(confirm->GetDimLayer()->GetWidth(), F(800));
  EXPECT_EQ(confirm->GetBox()->GetPosition().x, F(400));
  EXPECT_EQ(confirm->GetBox()->GetPosition().y, F(188));
  EXPECT_EQ(confirm->GetTextComponent()->GetPosition().y, F(188 - 14));
  EXPECT_EQ(edit->GetInputFrame()->GetPosition().x, F(397));
  EXPECT_EQ(edit->GetInput()->GetPosition().x, F(401));
  EXPECT_EQ(edit->GetInput()->GetPosition().y, F(208));
  EXPECT_EQ(edit->GetTitle()->GetPosition().y, F(141));
}

// The edit box hands back a changed text, and cancels for an unchanged one,
// the right key and a tap outside; Enter answers as the left key does.
TEST_F(DialogTest, EditBoxHandsBackAChangedText) {
  struct Case {
    const char* name;
    std::wstring typed;
    int action;  // 0 left key, 1 right key, 2 Enter, 3 tap outside the box
    std::vector<std::wstring> log;
  };
  const Case cases[] = {
      {"unchanged, left key", L"", 0, {L"cancelled"}},
      {"changed, left key", L"Trip", 0, {L"accepted Trip"}},
      {"changed, Enter", L"Trip", 2, {L"accepted Trip"}},
      {"changed, right key", L"Trip", 1, {L"cancelled"}},
      {"changed, tap outside", L"Trip", 3, {L"cancelled"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Answers answers;
    ShowEdit({{L"title", L"Name"}, {L"text", L"Log 1"}, {L"lsk", L"Done"}, {L"rsk", L"Cancel"}}, &answers);
    EXPECT_EQ(edit->GetTitle()->GetText(), L"Name");
    RunEffects(300);
    ASSERT_EQ(edit->GetState(), DialogPage::kStateShown);
    // Focused with the whole text selected: typing replaces it.
    EXPECT_EQ(edit->GetInput()->GetText(), L"Log 1");
    if (!c.typed.empty()) Type(c.typed);
    switch (c.action) {
      case 0: PressSoftKey(kLeft); break;
      case 1: PressSoftKey(kRight); break;
      case 2: Type(L"\r"); break;
      default: Tap(MiddleX(edit), MiddleY(edit) - 150); break;
    }
    EXPECT_EQ(answers.log, c.log);
    Leave();
    RunEffects(300);
  }
}

// Enter answers only while the box is shown: pressed again while it fades
// out (the input keeps the focus until then) it reaches no listener, nor
// while the box fades in, however the input had the focus then.
TEST_F(DialogTest, EditBoxAnswersEnterOnlyWhileShown) {
  Answers answers;
  ShowEdit({{L"title", L"Name"}, {L"text", L"Log 1"}, {L"lsk", L"OK"}, {L"rsk", L"Cancel"}}, &answers);
  RunEffects(100);
  ASSERT_EQ(edit->GetState(), DialogPage::kStateFadingIn);
  ASSERT_TRUE(edit->SetFocus(edit->GetInput()));
  Type(L"\r");
  EXPECT_TRUE(answers.log.empty());
  RunEffects(200);
  Type(L"Trip\r");
  Leave();
  RunEffects(100);
  ASSERT_TRUE(edit->GetInput()->HasFocus());
  Type(L"\r");
  RunEffects(300);
  EXPECT_EQ(answers.log, std::vector<std::wstring>{L"accepted Trip"});
}

// While shown the edit box holds its own soft-key state and, above it, the
// input's one in input-panel mode; both go when it has faded out, with the
// text, so that the next use shows only what "text" gives.
TEST_F(DialogTest, EditBoxGivesBackTheSoftKeysAndForgetsTheText) {
  Answers answers;
  answers.refused = L"0123456789";
  ShowEdit({{L"title", L"E-mail"}, {L"text", L"a@b"}, {L"lsk", L"OK"}, {L"rsk", L"Cancel"}}, &answers);
  RunEffects(240);
  EXPECT_EQ(softKeys->StateCount(), baseStates);
  EXPECT_FALSE(edit->GetInput()->HasFocus());
  EXPECT_EQ(edit->GetDimLayer()->GetAlpha(), MxpFixedMul(DialogPage::kDimAlpha, edit->GetBox()->GetScale()));
  RunEffects(60);
  EXPECT_EQ(edit->GetDimLayer()->GetAlpha(), DialogPage::kDimAlpha);
  EXPECT_EQ(edit->GetInputFrame()->GetScale(), kMxpFixedOne);
  EXPECT_TRUE(edit->GetInput()->HasFocus());
  ASSERT_EQ(softKeys->StateCount(), baseStates + 2);
  EXPECT_EQ(softKeys->TopState().mode, 1);
  EXPECT_EQ(softKeys->TopState().leftText, L"OK");
  EXPECT_EQ(softKeys->TopState().leftListener, static_cast<ISoftKeyBarListener*>(edit));

  Type(L"x1y2z");  // the listener refuses the digits
  EXPECT_EQ(edit->GetInput()->GetText(), L"xyz");
  PressSoftKey(kLeft);
  EXPECT_EQ(answers.log, std::vector<std::wstring>{L"accepted xyz"});
  Leave();
  RunEffects(300);
  EXPECT_EQ(edit->GetState(), DialogPage::kStateIdle);
  EXPECT_FALSE(edit->GetInput()->HasFocus());
  EXPECT_EQ(softKeys->StateCount(), baseStates);
  EXPECT_EQ(softKeys->TopState().leftText, L"below-left");
  EXPECT_EQ(softKeys->TopState().mode, 0);
  EXPECT_EQ(edit->GetInput()->GetText(), L"");
  EXPECT_EQ(edit->GetEditBoxListener(), nullptr);

  ShowEdit({{L"title", L"Name"}}, &answers);
  RunEffects(300);
  EXPECT_EQ(edit->GetInput()->GetText(), L"");
}

// A tap in the input places the caret there rather than being swallowed by
// the dialog.
TEST_F(DialogTest, EditBoxPassesTapsInTheInputToIt) {
  Answers answers;
  ShowEdit({{L"text", L"abcdef"}}, &answers);
  RunEffects(300);
  int32_t anchor = 0;
  int32_t caret = 0;
  edit->GetInput()->GetSelection(&anchor, &caret);
  ASSERT_EQ(anchor, 0);
  ASSERT_EQ(caret, 6);
  // The input's left edge: its centre less half its width.
  const int left = MxpFixedToInt(edit->GetPosition().x + edit->GetInput()->GetPosition().x) + ScreenWidth() / 2 -
                   MxpFixedToInt(edit->GetInput()->GetWidth()) / 2;
  Tap(left + edit->GetInput()->TextRunWidth(0, 2) + 1, MiddleY(edit) + 20);
  edit->GetInput()->GetSelection(&anchor, &caret);
  EXPECT_EQ(anchor, caret);
  EXPECT_GT(caret, 0);
  EXPECT_LT(caret, 6);
  EXPECT_TRUE(answers.log.empty());
  EXPECT_EQ(probe.presses, 0);
}

// On the drawn frame: the page below dimmed to 30 % outside the box, about
// half way through the fade and fully once shown, and the box drawn in the
// middle.
TEST_F(DialogTest, ConfirmDialogDimsTheFrameBelowIt) {
  plat::FrameCapture::SetEnabled(true);
  auto sample = [&](int x, int y) {
    Frame();
    plat::CapturedFrame frame;
    EXPECT_TRUE(plat::FrameCapture::Last(&frame));
    const uint8_t* p = &frame.rgba[(static_cast<size_t>(y) * frame.width + x) * 4];
    return std::vector<int>{p[0], p[1], p[2]};
  };
  const int x = 240;
  const int outsideY = 120;
  EXPECT_GE(sample(x, outsideY)[0], 245);  // the white page alone

  Answers answers;
  ShowConfirm(kQuestion, &answers);
  RunEffects(120);
  const int half = sample(x, outsideY)[0];
  EXPECT_GT(half, 130);
  EXPECT_LT(half, 200);
  RunEffects(180);
  for (int channel : sample(x, outsideY)) EXPECT_NEAR(channel, 77, 8);  // 255 x 0.3
  const std::vector<int> box = sample(x, MiddleY(confirm) + 100);
  EXPECT_TRUE(box[0] != 77 || box[1] != 77 || box[2] != 77);
  EXPECT_LT(box[0], 245);
  plat::FrameCapture::SetEnabled(false);
}

namespace {
class QvgaDialogTest : public DialogTest {
 protected:
  int ScreenWidth() const override { return 320; }
  int ScreenHeight() const override { return 240; }
};
}  // namespace

TEST_F(QvgaDialogTest, DialogsTakeTheSmallScreenSizes) {
  EXPECT_TRUE(confirm->IsQvga());
  Answers answers;
  ShowConfirm(kQuestion, &answers);
  EXPECT_EQ(confirm->GetWidth(), F(320));
  EXPECT_EQ(confirm->GetHeight(), F(188));
  EXPECT_EQ(confirm->GetBox()->GetWidth(), F(230));
  EXPECT_EQ(confirm->GetBox()->GetHeight(), F(150));
  EXPECT_EQ(confirm->GetTextComponent()->GetFontHeight(), 21);
  EXPECT_EQ(edit->GetBox()->GetWidth(), F(210));
  EXPECT_EQ(edit->GetInputFrame()->GetWidth(), F(190));
  EXPECT_EQ(edit->GetInput()->GetWidth(), F(187));
  EXPECT_EQ(edit->GetTitle()->GetPosition().y, F(94 - 24));
}
