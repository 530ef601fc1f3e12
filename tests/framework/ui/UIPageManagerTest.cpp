/*
 * Drives a UIPageManager with fake pages and listeners that write into one shared vector, so that
 * a test can compare the exact order of page hooks and change notices. The fake pages also query
 * the manager from inside their hooks, which pins down the moment at which its current and
 * previous page switch. The fixture registers nothing; each test registers the pages it needs,
 * selects them and then reads the log.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Source/UI/UIPageManager.h"

namespace {

// Records what the manager calls, and what the manager reports at that
// moment, into one shared log.
class FakePage : public IUIPage {
 public:
  // Keeps plain pointers to the log and the manager and owns neither, so both must outlive the
  // page.
  FakePage(std::wstring name, std::vector<std::wstring>* log, UIPageManager* manager)
      : m_name(std::move(name)), m_log(log), m_manager(manager) {}

  void Activate(PageParameters& parameters) override {
    std::wstring entry = m_name + L":enter";
    // Parameters are logged in the container's own order: settingsTriggerId is passed before lsk
    // further down, yet lsk is expected first.
    for (const auto& [key, value] : parameters) entry += L" " + key + L"=" + value;
    // The dash stays when no previous page exists, because a failed query leaves its output string
    // untouched.
    std::wstring previous = L"-";
    m_manager->GetPreviousPageName(&previous);
    entry += L" previous=" + previous;
    m_log->push_back(entry);
  }
  void Deactivate() override {
    std::wstring current = L"-";
    m_manager->GetCurrentPageName(&current);
    m_log->push_back(m_name + L":leave current=" + current);
  }
  void Update() override { m_log->push_back(m_name + L":update"); }
  void RemoveFromParent() override {}
  std::wstring GetPageName() const override { return m_name; }

 private:
  std::wstring m_name;
  std::vector<std::wstring>* m_log;
  UIPageManager* m_manager;
};

class RecordingListener : public IUIPageChangeListener {
 public:
  explicit RecordingListener(std::vector<std::wstring>* log) : m_log(log) {}
  void OnPageChanged(std::wstring newPageName) override { m_log->push_back(L"changed " + newPageName); }

 private:
  std::vector<std::wstring>* m_log;
};

class UIPageManagerTest : public testing::Test {
 protected:
  std::vector<std::wstring> log;
  // Stays below the log and above the pages: members are destroyed in reverse order, so the pages
  // never outlive what they point to.
  UIPageManager manager;
  FakePage tabBar{L"tab_bar", &log, &manager};
  FakePage settings{L"settings", &log, &manager};
};

}  // namespace

TEST_F(UIPageManagerTest, RegistersByNameAndKeepsTheFirstOfTwoEqualNames) {
  FakePage otherTabBar(L"tab_bar", &log, &manager);
  FakePage differentCase(L"Tab_Bar", &log, &manager);
  EXPECT_FALSE(manager.RegisterPage(nullptr));
  EXPECT_TRUE(manager.RegisterPage(&tabBar));
  EXPECT_FALSE(manager.RegisterPage(&otherTabBar));
  // Registering the very same object twice is refused as well, not just another page of that name.
  EXPECT_FALSE(manager.RegisterPage(&tabBar));
  EXPECT_TRUE(manager.RegisterPage(&differentCase));
  EXPECT_EQ(manager.GetPage(L"tab_bar"), &tabBar);
  EXPECT_EQ(manager.GetPage(L"Tab_Bar"), &differentCase);
  EXPECT_EQ(manager.GetPage(L"settings"), nullptr);
  // Registration alone runs no hook; a page is first entered when it is selected.
  EXPECT_TRUE(log.empty());
}

TEST_F(UIPageManagerTest, SelectionLeavesEntersWithParametersThenTellsListeners) {
  RecordingListener first(&log);
  RecordingListener second(&log);
  manager.AddPageChangeListener(&first);
  manager.AddPageChangeListener(&first);  // kept once
  // A null listener is ignored. With the repeated one kept once, two listeners remain, hence two
  // "changed" lines per selection below.
  manager.AddPageChangeListener(nullptr);
  manager.AddPageChangeListener(&second);
  ASSERT_TRUE(manager.RegisterPage(&tabBar));
  ASSERT_TRUE(manager.RegisterPage(&settings));

  // A marker value that shows the failing getters do not write to their output.
  std::wstring name = L"unchanged";
  EXPECT_EQ(manager.GetCurrentPageName(&name), E_FAIL);
  EXPECT_EQ(manager.GetPreviousPageName(&name), E_FAIL);
  EXPECT_EQ(name, L"unchanged");
  EXPECT_EQ(manager.GetCurrentPageName(nullptr), E_POINTER);

  EXPECT_TRUE(manager.SelectPageByName(L"tab_bar"));
  EXPECT_TRUE(manager.SelectPage(L"settings", {{L"settingsTriggerId", L"3"}, {L"lsk", L"OK"}}));

  // The leaving page already sees the new page as current; the entered page
  // sees the old one as previous.
  const std::vector<std::wstring> expected = {
      L"tab_bar:enter previous=-",
      L"changed tab_bar",
      L"changed tab_bar",
      L"tab_bar:leave current=settings",
      L"settings:enter lsk=OK settingsTriggerId=3 previous=tab_bar",
      L"changed settings",
      L"changed settings",
  };
  EXPECT_EQ(log, expected);
  EXPECT_EQ(manager.GetCurrentPageName(&name), S_OK);
  EXPECT_EQ(name, L"settings");
  // The previous name exists only from the second selection on: tab_bar was current and moved here
  // when settings was entered.
  EXPECT_EQ(manager.GetPreviousPageName(&name), S_OK);
  EXPECT_EQ(name, L"tab_bar");
  EXPECT_EQ(manager.GetCurrentPage(), &settings);
}

TEST_F(UIPageManagerTest, TheCurrentPageOrAnUnknownIdChangesNothing) {
  RecordingListener listener(&log);
  manager.AddPageChangeListener(&listener);
  ASSERT_TRUE(manager.RegisterPage(&tabBar));
  EXPECT_FALSE(manager.SelectPageByName(L"settings"));  // not registered
  EXPECT_EQ(manager.GetCurrentPage(), nullptr);
  ASSERT_TRUE(manager.SelectPageByName(L"tab_bar"));
  // Drops the enter and change lines of the first selection, so an empty log below proves that the
  // refused calls ran no hook and told no listener.
  log.clear();

  // Selecting the current page again is refused even with new parameters, so they never reach its
  // Activate.
  EXPECT_FALSE(manager.SelectPage(L"tab_bar", {{L"reloadpage", L""}}));
  EXPECT_FALSE(manager.SelectPageByName(L"nowhere"));
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(manager.GetCurrentPage(), &tabBar);
  std::wstring previous;
  // Still fails because the refused selections did not move tab_bar into the previous slot.
  EXPECT_EQ(manager.GetPreviousPageName(&previous), E_FAIL);
}

TEST_F(UIPageManagerTest, UpdateRunsOnlyTheCurrentPagesHook) {
  manager.Update();  // no page yet
  EXPECT_TRUE(log.empty());
  ASSERT_TRUE(manager.RegisterPage(&tabBar));
  ASSERT_TRUE(manager.RegisterPage(&settings));
  ASSERT_TRUE(manager.SelectPageByName(L"settings"));
  // Removes the lines from entering the page, leaving one update line for each of the two calls
  // below.
  log.clear();
  manager.Update();
  manager.Update();
  EXPECT_EQ(log, (std::vector<std::wstring>{L"settings:update", L"settings:update"}));
}
