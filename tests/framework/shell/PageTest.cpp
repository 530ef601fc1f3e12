#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Window/ScreenMetrics.h"
#include "Source/Engine/MxpUIEngine.h"
#include "Source/UI/Effects/MxpUIEffectManager.h"
#include "Source/UI/UIPageManager.h"
#include "VelaPanel/Shell/Page.h"
#include "framework/shell/ShellFixture.h"

namespace {

constexpr MxpFixed F(int v) { return MxpIntToFixed(v); }

struct Events : IPageTransitionEventListener {
  std::vector<std::wstring> log;
  void OnTransitionStarted(std::wstring id) override { log.push_back(L"start " + id); }
  void OnTransitionFinished(std::wstring id) override { log.push_back(L"end " + id); }
};

class TestPage : public Page {
 public:
  explicit TestPage(MxpUIEngine* engine) : Page(engine) {
    SetAlignment(kAlignLeft | kAlignTop);
    SetSize(F(480), F(600));
    SetPortraitPosition(F(-240), F(-349));
    SetLandscapePosition(F(-400), F(-189));
    SetPosition(F(-240), F(-349), 0);
    ClearFlags(kFlagVisible, false);
  }
  void Activate(PageParameters&) override {}
  void Deactivate() override {}
  void OnShowFinished() override { ++shown; }
  void OnHideFinished() override { ++hidden; }
  void BeginLoad() override {
    ++loads;
    Page::BeginLoad();
  }
  int shown = 0;
  int hidden = 0;
  int loads = 0;
};

// A page entered and left by the page manager, sliding in from the right
// and out to the left.
class SlidingPage : public TestPage {
 public:
  using TestPage::TestPage;
  void Activate(PageParameters&) override { EnterWithTransition(); }
  void Deactivate() override { LeaveWithTransition(); }
  int GetTransitionType(std::wstring, std::wstring toId) override {
    return toId == GetPageName() ? kSlideInFromRight : kSlideOutLeft;
  }
};

class PageTest : public ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    page = new TestPage(logic->GetUIEngine());
    page->SetPageId(L"test");
    logic->GetUIEngine()->GetRootNode()->AddChild(page);
  }
  SlidingPage* AddSlidingPage(const wchar_t* id) {
    auto* sliding = new SlidingPage(logic->GetUIEngine());
    sliding->SetPageId(id);
    logic->GetUIEngine()->GetRootNode()->AddChild(sliding);
    EXPECT_TRUE(logic->getPageManager()->RegisterPage(sliding));
    return sliding;
  }
  TestPage* page = nullptr;
};

}  // namespace

TEST_F(PageTest, TransitionListenerReportsWhetherItReplacedAnother) {
  Events a;
  Events b;
  EXPECT_FALSE(page->SetTransitionListener(&a));
  EXPECT_TRUE(page->SetTransitionListener(&b));
  EXPECT_EQ(page->GetTransitionListener(), &b);
  EXPECT_FALSE(page->SetTransitionListener(nullptr));
  EXPECT_EQ(page->GetTransitionListener(), nullptr);
  EXPECT_FALSE(page->SetTransitionListener(&a));
}

// Every slide ends exactly on its target; kinds 0-4 leave the page shown and
// moved to its base position, the others hidden and moved off by its size.
TEST_F(PageTest, SlidesEndOnTheirTargetsShownOrHidden) {
  struct Case {
    int kind;
    MxpFixed x;
    MxpFixed y;
    bool visible;
  };
  const Case cases[] = {
      {0, F(-240), F(-349), true},       {1, F(-240), F(-349), true},       {2, F(-240), F(-349), true},
      {3, F(-240), F(-349), true},       {4, F(-240), F(-349), true},       {5, F(-240), F(-949), false},
      {6, F(-240), F(251), false},       {7, F(240), F(-349), false},       {8, F(-720), F(-349), false},
      {42, F(-240), F(-349), false},
  };
  Events events;
  page->SetTransitionListener(&events);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    events.log.clear();
    page->SetFlags(MxpUINode::kFlagVisible, false);
    page->StartSlideTransition(c.kind);
    RunEffects(520);
    EXPECT_EQ(page->GetPosition().x, c.x);
    EXPECT_EQ(page->GetPosition().y, c.y);
    EXPECT_EQ(page->HasFlag(MxpUINode::kFlagVisible), c.visible);
    EXPECT_EQ(events.log, (std::vector<std::wstring>{L"start test", L"end test"}));
  }
  EXPECT_EQ(page->shown, 5);
  EXPECT_EQ(page->hidden, 5);
}

TEST_F(PageTest, ShowSlideMakesThePageVisibleAtItsStartAndKindOneStartsLate) {
  page->StartSlideTransition(Page::kSlideUpFromBelowLate);
  RunEffects(240);
  EXPECT_FALSE(page->HasFlag(MxpUINode::kFlagVisible));  // still in its delay
  RunEffects(20);
  EXPECT_TRUE(page->HasFlag(MxpUINode::kFlagVisible));
  EXPECT_GT(page->GetPosition().y, F(-349));  // below its place, moving up
  RunEffects(200);
  EXPECT_EQ(page->shown, 0);  // 460 ms after the call: not over yet
  RunEffects(60);
  EXPECT_EQ(page->shown, 1);
  EXPECT_EQ(page->GetPosition().y, F(-349));
}

// A newer transition stops the older one: a page left and entered again
// within 250 ms ends shown at its place (the leaving slide, which would end
// later, hides nothing), one entered and left again ends hidden; the
// listener hears each run as one start and one finish.
TEST_F(PageTest, TheNewestOfInterruptedTransitionsDecides) {
  SlidingPage* sliding = AddSlidingPage(L"sliding");
  AddSlidingPage(L"other");
  auto go = [&](const wchar_t* id, uint32_t ms) {
    EXPECT_TRUE(logic->getPageManager()->SelectPageByName(id));
    RunEffects(ms);
  };
  Events events;
  sliding->SetTransitionListener(&events);
  go(L"sliding", 300);
  ASSERT_TRUE(sliding->HasFlag(MxpUINode::kFlagVisible));
  events.log.clear();

  go(L"other", 100);
  go(L"sliding", 400);
  EXPECT_TRUE(sliding->HasFlag(MxpUINode::kFlagVisible));
  EXPECT_EQ(sliding->GetPosition().x, F(-240));
  EXPECT_EQ(sliding->GetPosition().y, F(-349));
  EXPECT_EQ(sliding->shown, 2);
  EXPECT_EQ(sliding->hidden, 0);
  EXPECT_EQ(events.log, (std::vector<std::wstring>{L"start sliding", L"end sliding"}));

  events.log.clear();
  go(L"other", 100);
  go(L"sliding", 100);
  go(L"other", 400);
  EXPECT_FALSE(sliding->HasFlag(MxpUINode::kFlagVisible));
  EXPECT_EQ(sliding->GetPosition().x, F(-720));
  EXPECT_EQ(sliding->shown, 2);
  EXPECT_EQ(sliding->hidden, 1);
  EXPECT_EQ(events.log, (std::vector<std::wstring>{L"start sliding", L"end sliding"}));
}

// A page released during its slide is stepped no more.
TEST_F(PageTest, AReleasedPageStopsItsSlide) {
  Events events;
  page->SetTransitionListener(&events);
  page->StartSlideTransition(Page::kSlideOutLeft);
  RunEffects(100);
  ASSERT_EQ(events.log, std::vector<std::wstring>{L"start test"});
  page->RemoveFromParent();
  page = nullptr;
  RunEffects(300);
  EXPECT_EQ(events.log, std::vector<std::wstring>{L"start test"});
}

TEST_F(PageTest, SlidesStartFromTheLandscapePositionInLandscape) {
  plat::ScreenMetrics::Set({800, 480, 0, 0, 0, false});
  logic->GetUIEngine()->UpdateOrientation(false);
  Frame();
  ASSERT_TRUE(logic->GetUIEngine()->IsLandscape());
  page->StartSlideTransition(Page::kSlideInFromLeft);
  RunEffects(260);
  EXPECT_EQ(page->GetPosition().x, F(-400));
  EXPECT_EQ(page->GetPosition().y, F(-189));
}

// The screen turned while a slide runs (or waits for its start): the slide
// goes on from the base of the new orientation and ends there, both ways.
TEST_F(PageTest, ASlideEndsAtTheBaseOfTheOrientationInForceWhenItEnds) {
  struct Case {
    int kind;
    bool toLandscape;
    MxpFixed x;
    MxpFixed y;
  } cases[] = {
      {Page::kSlideUpFromBelow, true, F(-400), F(-189)},
      {Page::kSlideUpFromBelowLate, true, F(-400), F(-189)},
      {Page::kSlideInFromRight, true, F(-400), F(-189)},
      {Page::kSlideUpFromBelow, false, F(-240), F(-349)},
      {Page::kSlideInFromLeft, false, F(-240), F(-349)},
      // A hiding slide ends its width beyond the new base.
      {Page::kSlideOutRight, true, F(-400 + 480), F(-189)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << (c.toLandscape ? " to landscape" : " to portrait"));
    Rotate(!c.toLandscape);
    page->StartSlideTransition(c.kind);
    RunEffects(100);
    Rotate(c.toLandscape);
    if (c.kind == Page::kSlideUpFromBelow) {
      // Still on its way, below the new base.
      RunEffects(20);
      EXPECT_EQ(page->GetPosition().x, c.x);
      EXPECT_GT(page->GetPosition().y, c.y);
    }
    RunEffects(600);
    EXPECT_EQ(page->GetPosition().x, c.x);
    EXPECT_EQ(page->GetPosition().y, c.y);
  }
}

TEST_F(PageTest, ReloadBeginsOnceAndLeavesALoadingPageAlone) {
  EXPECT_EQ(page->GetLoadState(), Page::kNotLoaded);
  page->Reload();
  EXPECT_EQ(page->GetLoadState(), Page::kLoading);
  page->Reload();  // loading: nothing
  EXPECT_EQ(page->loads, 1);
  page->SetLoaded();
  page->Reload();  // loaded: reset and begin again
  EXPECT_EQ(page->loads, 2);
  EXPECT_EQ(page->GetLoadState(), Page::kLoading);
}

TEST_F(PageTest, LoadStateReachesChildPagesOnly) {
  auto* child = new TestPage(logic->GetUIEngine());
  auto* plain = new UIFocusableComponent(logic->GetUIEngine());
  page->AddChild(plain);
  page->AddChild(child);
  page->BeginLoad();
  EXPECT_EQ(child->GetLoadState(), Page::kLoading);
  child->SetLoaded();
  page->ResetLoadState();
  EXPECT_EQ(page->GetLoadState(), Page::kNotLoaded);
  EXPECT_EQ(child->GetLoadState(), Page::kNotLoaded);
}

TEST_F(PageTest, ReleaseNamesThePage) {
  page->RemoveFromParent();
  EXPECT_EQ(logic->GetUIEngine()->GetRootNode()->GetChildCount(), 0);
  EXPECT_NE(Output().find("Page::Release Id test"), std::string::npos);
}
