/*
 * Checks how the tab bar and the loading page work with the page manager and the soft keys. The
 * tests call the tab bar's handlers directly for clicks and transitions, instead of sending input,
 * and move time through the fake clock. The pages behind the tabs do not exist at first: a test
 * registers a NamedPage under the name a tab looks for when it wants that tab to find its page.
 * Expected positions are those of the fixture's 480x800 screen unless a test turns it.
 */
#include <gtest/gtest.h>

#include <string>

#include "Platform/Window/ScreenMetrics.h"
#include "Source/Components/ButtonBar.h"
#include "Source/Components/MxpUIComponentButton.h"
#include "Source/Components/MxpUIComponentImage.h"
#include "Source/Components/UIComponentText.h"
#include "Source/Engine/MxpUIEngine.h"
#include "Source/Engine/MxpUINodeSprite.h"
#include "Source/UI/UIPageManager.h"
#include "Source/UI/UISoftKeyBarManager.h"
#include "VelaPanel/App/VelaApplication.h"
#include "VelaPanel/Shell/BottomTabBarPage.h"
#include "VelaPanel/Shell/LoadingPage.h"
#include "framework/shell/ShellFixture.h"

namespace {

// Lets the expectations be written in whole pixels or degrees.
constexpr MxpFixed F(int v) { return MxpIntToFixed(v); }

// A page that only changes the current page: the tab bar's targets.
class NamedPage : public Page {
 public:
  using Page::Page;
  // Doing nothing here means that a change of soft keys or highlight seen in a test comes from the
  // tab bar, the loading page or the managers, not from the target page.
  void Activate(PageParameters&) override {}
  void Deactivate() override {}
};

class ShellPagesTest : public ShellFixture {
 protected:
  void SetUp() override {
    // Comes first, because it sets logic, which the lines below use.
    ShellFixture::SetUp();
    LoadStretchTemplates();
    pages = logic->getPageManager();
    softKeys = logic->GetSoftKeyBarManager();
    // A text on the first state lets the tests tell the page's own keys from the blank ones pushed
    // over them.
    softKeys->SetText(UISoftKeyBarManager::kRightKey, L"Settings");
    tabBar = new BottomTabBarPage(logic->GetUIEngine());
    ASSERT_TRUE(VelaApplication::SetUpPage(tabBar, L"tab_bar", nullptr, true, nullptr));
    loading = new LoadingPage(logic->GetUIEngine());
    ASSERT_TRUE(VelaApplication::SetUpPage(loading, L"loading", tabBar, true, nullptr));
    ASSERT_TRUE(pages->SelectPageByName(L"tab_bar"));
  }
  NamedPage* AddPage(const wchar_t* id) {
    auto* page = new NamedPage(logic->GetUIEngine());
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function that
    // returns a pointer cannot do.
    EXPECT_TRUE(VelaApplication::SetUpPage(page, id, tabBar, false, nullptr));
    return page;
  }
  std::wstring Current() {
    std::wstring name;
    pages->GetCurrentPageName(&name);
    return name;
  }
  UIPageManager* pages = nullptr;
  UISoftKeyBarManager* softKeys = nullptr;
  BottomTabBarPage* tabBar = nullptr;
  LoadingPage* loading = nullptr;
};

}  // namespace

TEST_F(ShellPagesTest, LoadingRimTurns250DegreesASecondAndStaysBelow360) {
  ASSERT_NE(loading->GetRim(), nullptr);
  // This first update brings the rim up to the present time, so the start angle read next is a
  // clean base for the advances that follow.
  loading->Update();
  const MxpFixed start = loading->GetRim()->GetRotation();
  clock.Advance(100);
  loading->Update();
  // 250 degrees a second for 100 ms is 25 degrees. The modulo matters when the start is close to a
  // full turn.
  EXPECT_EQ(loading->GetRim()->GetRotation(), (start + F(25)) % F(360));
  clock.Advance(2000);  // 500 degrees more
  loading->Update();
  // 25 and 500 degrees make 525, which from a start of 0 reads 165.
  EXPECT_EQ(loading->GetRim()->GetRotation(), (start + F(525)) % F(360));
}

// Entered again after a long while away, the rim starts from where it
// stood: its first frame turns it by the time since entering only.
TEST_F(ShellPagesTest, TheLoadingRimTurnsOnlyFromTheMomentItIsEntered) {
  AddPage(L"navigation");
  // The second visit is the one that enters the page again after it has already turned and been
  // left.
  for (int visit = 0; visit < 2; ++visit) {
    SCOPED_TRACE(visit);
    // If this minute were counted, the 60040 ms up to the update would turn the rim by 15010
    // degrees, which reads as 250 past the start instead of the 10 that 40 ms give.
    clock.Advance(60000);
    ASSERT_TRUE(pages->SelectPageByName(L"loading"));
    const MxpFixed start = loading->GetRim()->GetRotation();
    clock.Advance(40);
    loading->Update();
    EXPECT_EQ(loading->GetRim()->GetRotation(), (start + F(10)) % F(360));
    ASSERT_TRUE(pages->SelectPageByName(L"navigation"));
  }
}

TEST_F(ShellPagesTest, LoadingFadesInWithBlankSoftKeysAndLeavingRestoresThem) {
  AddPage(L"navigation");
  ASSERT_TRUE(pages->SelectPageByName(L"navigation"));
  // The tests compare with the count at this point, so they do not depend on how many states the
  // set-up left.
  const size_t states = softKeys->StateCount();
  ASSERT_TRUE(pages->SelectPageByName(L"loading"));
  EXPECT_EQ(softKeys->StateCount(), states + 1);
  EXPECT_EQ(softKeys->TopState().rightText, L"");
  EXPECT_EQ(softKeys->TopState().rightListener, nullptr);
  // Part of the way through the fade, so the alpha must lie strictly between nothing and full. The
  // 140 ms further down bring the time to 260 ms, when the fade has ended.
  RunEffects(120);
  EXPECT_TRUE(loading->HasFlag(MxpUINode::kFlagVisible));
  EXPECT_GT(loading->GetRim()->GetSprite()->GetAlpha(), 0);
  EXPECT_LT(loading->GetRim()->GetSprite()->GetAlpha(), kMxpFixedOne);
  RunEffects(140);
  EXPECT_EQ(loading->GetRim()->GetSprite()->GetAlpha(), kMxpFixedOne);

  ASSERT_TRUE(pages->SelectPageByName(L"navigation"));
  // The keys are back as soon as the page is left, before any time passes; the picture is checked
  // after the fade-out has had time to run.
  EXPECT_EQ(softKeys->StateCount(), states);
  EXPECT_EQ(softKeys->TopState().rightText, L"Settings");
  RunEffects(300);  // a new effect takes its first step at the next tick
  EXPECT_FALSE(loading->HasFlag(MxpUINode::kFlagVisible));
  EXPECT_FALSE(loading->GetRim()->HasFlag(MxpUINode::kFlagVisible));
}

TEST_F(ShellPagesTest, TurningTheScreenRecentresTheRimAndMovesTheTabs) {
  EXPECT_EQ(loading->GetRim()->GetPosition().x, F(240));
  EXPECT_EQ(loading->GetRim()->GetPosition().y, F(292));
  EXPECT_EQ(tabBar->GetTab(BottomTabBarPage::kMusicTab)->GetPosition().x, F(154));
  // Unlike Rotate, this leaves the angle at 0, so the new places must follow from the width and
  // height alone.
  plat::ScreenMetrics::Set({800, 480, 0, 0, 0, false});
  logic->GetUIEngine()->UpdateOrientation(false);
  Frame();
  EXPECT_EQ(loading->GetRim()->GetPosition().x, F(331));
  EXPECT_EQ(loading->GetRim()->GetPosition().y, F(188));
  EXPECT_EQ(loading->GetPosition().x, F(-262));
  // In landscape the tabs run down the screen: music goes from x 154 to x 0 and y 118, with phone
  // below it at y 247.
  EXPECT_EQ(tabBar->GetTab(BottomTabBarPage::kMusicTab)->GetPosition().x, 0);
  EXPECT_EQ(tabBar->GetTab(BottomTabBarPage::kMusicTab)->GetPosition().y, F(118));
  EXPECT_EQ(tabBar->GetTab(BottomTabBarPage::kPhoneTab)->GetPosition().y, F(247));
}

// The tab's page is built later: "loading" shows with the tab highlighted,
// and the page is selected by the frame pass once it is registered, but
// not while a page transition runs.
TEST_F(ShellPagesTest, ATabWhosePageIsMissingShowsLoadingUntilThePageIsRegistered) {
  // The second argument is the tab selected before, -1 for none.
  tabBar->OnButtonBarButtonClicked(BottomTabBarPage::kMusicTab, -1);
  EXPECT_EQ(Current(), L"loading");
  EXPECT_EQ(tabBar->GetTabBar()->GetSelectedId(), BottomTabBarPage::kMusicTab);
  EXPECT_EQ(tabBar->GetPendingPageId(), L"player");
  Frame();
  EXPECT_EQ(Current(), L"loading");

  AddPage(L"player");
  // The transition is of another page than the one waited for: a running transition holds the
  // selection back whatever its name.
  tabBar->OnTransitionStarted(L"navigation");
  Frame();
  EXPECT_EQ(Current(), L"loading");
  tabBar->OnTransitionFinished(L"navigation");
  Frame();
  EXPECT_EQ(Current(), L"player");
  EXPECT_TRUE(tabBar->GetPendingPageId().empty());
  EXPECT_EQ(tabBar->GetTabBar()->GetSelectedId(), BottomTabBarPage::kMusicTab);
}

TEST_F(ShellPagesTest, TheCarTabClearsAPendingPage) {
  AddPage(L"navigation");
  tabBar->OnButtonBarButtonClicked(BottomTabBarPage::kMusicTab, -1);
  tabBar->OnButtonBarButtonClicked(BottomTabBarPage::kCarTab, BottomTabBarPage::kMusicTab);
  EXPECT_EQ(Current(), L"navigation");
  // The music tab's page arrives after the car tab was pressed. Were the request still kept, the
  // next frame would switch to it.
  AddPage(L"player");
  Frame();
  EXPECT_EQ(Current(), L"navigation");
}

TEST_F(ShellPagesTest, TabsTakeNoInputUntilTheLastTransitionEnds) {
  ButtonBar* bar = tabBar->GetTabBar();
  ASSERT_TRUE(bar->IsActive());
  tabBar->OnTransitionStarted(L"a");
  // Two are now running, so the first finish leaves one and the bar must stay inactive.
  tabBar->OnTransitionStarted(L"b");
  EXPECT_FALSE(bar->IsActive());
  EXPECT_FALSE(tabBar->GetTab(BottomTabBarPage::kPhoneTab)->IsActive());
  tabBar->OnTransitionFinished(L"a");
  EXPECT_FALSE(bar->IsActive());
  tabBar->OnTransitionFinished(L"b");
  EXPECT_TRUE(bar->IsActive());
  EXPECT_TRUE(tabBar->GetTab(BottomTabBarPage::kPhoneTab)->IsActive());
  // A finish without its start does not wrap the count.
  tabBar->OnTransitionFinished(L"c");
  EXPECT_EQ(tabBar->GetRunningTransitions(), 0u);
  // Had the unsigned count wrapped below 0, this start would bring it back to 0 and the bar would
  // wrongly stay active.
  tabBar->OnTransitionStarted(L"d");
  EXPECT_FALSE(bar->IsActive());
}

// Music and phone run with one blank soft-key state, pushed when the first
// transition ends; the car tab pops it.
TEST_F(ShellPagesTest, MusicAndPhoneShareOneBlankSoftKeyStateThatTheCarTabPops) {
  // With the three pages registered, each click selects its page directly, and the loading page
  // with its own blank state stays out of the counts.
  AddPage(L"navigation");
  AddPage(L"player");
  AddPage(L"phonebook");
  tabBar->OnButtonBarButtonClicked(BottomTabBarPage::kCarTab, -1);
  const size_t states = softKeys->StateCount();
  tabBar->OnButtonBarButtonClicked(BottomTabBarPage::kMusicTab, BottomTabBarPage::kCarTab);
  EXPECT_EQ(softKeys->StateCount(), states);  // not before the transition ends
  tabBar->OnTransitionStarted(L"player");
  tabBar->OnTransitionFinished(L"player");
  EXPECT_EQ(softKeys->StateCount(), states + 1);
  EXPECT_EQ(softKeys->TopState().rightText, L"");
  tabBar->OnButtonBarButtonClicked(BottomTabBarPage::kPhoneTab, BottomTabBarPage::kMusicTab);
  tabBar->OnTransitionStarted(L"phonebook");
  // The blank state from the music tab is still on top, so this finish must not push a second one,
  // which the car tab's single pop would leave behind.
  tabBar->OnTransitionFinished(L"phonebook");
  EXPECT_EQ(softKeys->StateCount(), states + 1);
  tabBar->OnButtonBarButtonClicked(BottomTabBarPage::kCarTab, BottomTabBarPage::kPhoneTab);
  EXPECT_EQ(softKeys->StateCount(), states);
  EXPECT_EQ(softKeys->TopState().rightText, L"Settings");
}

// Music pressed and car pressed again before any transition ended pushed
// nothing: the car page's transition must not blank its keys.
TEST_F(ShellPagesTest, TheCarPageKeepsItsSoftKeysAfterAQuickMusicPress) {
  tabBar->OnButtonBarButtonClicked(BottomTabBarPage::kMusicTab, -1);
  tabBar->OnButtonBarButtonClicked(BottomTabBarPage::kCarTab, BottomTabBarPage::kMusicTab);
  // Registered after both presses, so it is the next frame that selects the page and leaves
  // "loading".
  AddPage(L"navigation");
  Frame();
  tabBar->OnTransitionStarted(L"navigation");
  tabBar->OnTransitionFinished(L"navigation");
  EXPECT_EQ(tabBar->GetSoftKeyState(), BottomTabBarPage::kSoftKeysShown);
  EXPECT_EQ(softKeys->TopState().rightText, L"Settings");
}

TEST_F(ShellPagesTest, TheHighlightFollowsTheCurrentPage) {
  AddPage(L"navigation");
  AddPage(L"settings");
  tabBar->OnButtonBarButtonClicked(BottomTabBarPage::kCarTab, -1);
  EXPECT_EQ(tabBar->GetTabBar()->GetSelectedId(), BottomTabBarPage::kCarTab);
  // Selected through the page manager and not by a click. No tab stands for this page, so the
  // highlight goes to -1.
  pages->SelectPageByName(L"settings");
  EXPECT_EQ(tabBar->GetTabBar()->GetSelectedId(), -1);
  pages->SelectPageByName(L"navigation");
  EXPECT_EQ(tabBar->GetTabBar()->GetSelectedId(), BottomTabBarPage::kCarTab);
}

TEST_F(ShellPagesTest, TheMissedCallBadgeShowsTheCountAndFollowsThePressedPhoneTab) {
  MxpUIComponentImage* icon = tabBar->GetBadgeIcon();
  UIComponentText* text = tabBar->GetBadgeText();
  ASSERT_NE(icon, nullptr);
  ASSERT_NE(text, nullptr);
  EXPECT_FALSE(icon->HasFlag(MxpUINode::kFlagVisible));
  tabBar->OnMissedCallCountChanged(12);
  EXPECT_TRUE(icon->HasFlag(MxpUINode::kFlagVisible));
  EXPECT_TRUE(text->HasFlag(MxpUINode::kFlagVisible));
  EXPECT_EQ(text->GetText(), L"(12)");
  EXPECT_EQ(icon->GetPosition().x, F(412));
  EXPECT_EQ(icon->GetPosition().y, F(639));
  EXPECT_EQ(text->GetPosition().x, F(334));

  tabBar->OnButtonBarButtonClicked(BottomTabBarPage::kPhoneTab, -1);
  // The badge moves with the pressed tab by 2 pixels each way, from (412, 639) to (414, 641), and
  // returns when another tab is pressed.
  EXPECT_EQ(icon->GetPosition().x, F(414));
  EXPECT_EQ(icon->GetPosition().y, F(641));
  EXPECT_EQ(text->GetPosition().y, F(604));
  tabBar->OnButtonBarButtonClicked(BottomTabBarPage::kCarTab, BottomTabBarPage::kPhoneTab);
  EXPECT_EQ(icon->GetPosition().x, F(412));

  // A count of 0 hides both the icon and the text instead of showing "(0)".
  tabBar->OnMissedCallCountChanged(0);
  EXPECT_FALSE(icon->HasFlag(MxpUINode::kFlagVisible));
  EXPECT_FALSE(text->HasFlag(MxpUINode::kFlagVisible));
}
