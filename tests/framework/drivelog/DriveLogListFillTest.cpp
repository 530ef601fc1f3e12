// The drive-log list's fill on a UI task ring the test runs: a fill that a
// reset overtook leaves the list and the load state to the newer one.

#include <gtest/gtest.h>

#include "Source/Jobs/MxpUITaskManager.h"
#include "VelaPanel/Car/DriveLogListItem.h"
#include "VelaPanel/Car/DriveLogListPage.h"
#include "VelaPanel/Lists/PagedList.h"
#include "VelaPanel/Settings/InfoListItem.h"
#include "framework/drivelog/DriveLogTestSupport.h"

namespace {

class DriveLogListFillTest : public drivelogtest::DriveLogFixture {
 protected:
  void SetUp() override {
    DriveLogFixture::SetUp();
    ASSERT_EQ(MxpUITaskManager::CreateInstanceWithoutWorker(&ring), S_OK);
  }
  void TearDown() override {
    // The page goes with the UI logic, before the ring it queued on.
    DriveLogFixture::TearDown();
    MxpUITaskManager::Release(ring);
  }
  int Count(bool infoRows) {
    int count = 0;
    PagedList* list = page->GetList();
    for (int i = 0; i < list->GetChildCount(); ++i) {
      MxpUINode* row = list->GetChildAt(i);
      if (infoRows ? dynamic_cast<InfoListItem*>(row) != nullptr : dynamic_cast<DriveLogListItem*>(row) != nullptr) {
        ++count;
      }
    }
    return count;
  }

  MxpUITaskManager* ring = nullptr;
  DriveLogListPage* page = nullptr;
};

}  // namespace

// The page is left (its rows dropped) and entered again before the task
// thread ran the first fill: two fills wait, and only the second may fill.
TEST_F(DriveLogListFillTest, AFillOvertakenByAResetAddsNothing) {
  const struct {
    const char* what;
    int logs;
    int rows;
    int infoRows;
  } cases[] = {{"no log", 0, 0, 1}, {"two logs", 2, 2, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (int i = 0; i < c.logs; ++i) MakeLog(1000 + 1000 * i);
    page = new DriveLogListPage(Engine(), ring);
    Root()->AddChild(page);

    page->BeginLoad();
    page->ResetLoadState();
    page->BeginLoad();
    ring->RunUntilIdle();
    EXPECT_EQ(Count(false), c.rows);
    EXPECT_EQ(Count(true), c.infoRows);
    EXPECT_NE(page->GetLoadState(), Page::kNotLoaded);

    // The next entry finds the list filled: nothing is added twice.
    page->BeginLoad();
    ring->RunUntilIdle();
    EXPECT_EQ(Count(false), c.rows);
    EXPECT_EQ(Count(true), c.infoRows);
    Root()->RemoveChild(page, true);
  }
}
