#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Source/UI/UIPageManager.h"
#include "VelaPanel/App/DelayedPageLoad.h"
#include "VelaPanel/App/IUIDelayedPageSetup.h"
#include "VelaPanel/Phone/IPhoneCallLogListener.h"
#include "VelaPanel/Shell/Page.h"
#include "framework/shell/ShellFixture.h"

namespace {

struct Recorder : IUIDelayedPageSetup, IPageTransitionEventListener, IPhoneCallLogListener {
  std::vector<std::wstring> loaded;
  std::vector<uint32_t> missedCounts;
  void OnDelayedPageLoaded(std::wstring id) override { loaded.push_back(id); }
  void OnTransitionStarted(std::wstring) override {}
  void OnTransitionFinished(std::wstring) override {}
  void OnMissedCallCountChanged(uint32_t count) override { missedCounts.push_back(count); }
};

using DelayedPageLoadTest = ShellFixture;

}  // namespace

// Three steps build the car, music and phone pages, announce each once in
// order, and the last step removes the job.
TEST_F(DelayedPageLoadTest, BuildsTheTabPagesInThreeStepsAndAnnouncesEachOnce) {
  Recorder recorder;
  auto* job = new DelayedPageLoad(&recorder, &recorder, &recorder);
  bool touch = true;
  EXPECT_EQ(job->executeJob(&touch, nullptr), S_OK);
  EXPECT_EQ(recorder.loaded, (std::vector<std::wstring>{L"drive-log-list", L"navigation"}));
  EXPECT_EQ(job->executeJob(&touch, nullptr), S_OK);
  EXPECT_TRUE(touch);  // renewed after each step: the next is due 1 ms later
  EXPECT_EQ(job->executeJob(&touch, nullptr), MXP_E_JOB_FINISHED);  // and deleted
  EXPECT_EQ(recorder.loaded, (std::vector<std::wstring>{L"drive-log-list", L"navigation", L"player-playlist",
                                                        L"player", L"phonesearch", L"contact", L"phonebook"}));

  UIPageManager* pages = logic->getPageManager();
  for (const std::wstring& id : recorder.loaded) {
    SCOPED_TRACE(std::string(id.begin(), id.end()));
    auto* page = dynamic_cast<Page*>(pages->GetPage(id));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->GetTransitionListener(), &recorder);
    EXPECT_FALSE(page->IsActive());
    EXPECT_FALSE(page->HasFlag(MxpUINode::kFlagVisible));
  }
  // The call log tells the tab bar's badge when it is entered.
  ASSERT_TRUE(pages->SelectPageByName(L"phonebook"));
  EXPECT_EQ(recorder.missedCounts, std::vector<uint32_t>{0});
}
