// Rows added to and removed from a list on the UI task thread while the test
// thread, as the render thread, draws frames.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "Platform/Core/FakeClock.h"
#include "Source/Components/UIComponentScrollableList.h"
#include "Source/Engine/MxpUINodeSprite.h"
#include "Source/Jobs/MxpUITaskManager.h"
#include "framework/engine/EngineFixture.h"
#include "framework/lists/ListTestSupport.h"

using namespace liststest;

namespace {

constexpr int kRows = 30;
constexpr int kRowHeight = 10;

// Row k is red, green or blue by k % 3, so a row drawn in another row's
// place shows.
Rgb RowColour(int k) {
  static const Rgb colours[3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  return colours[k % 3];
}

class RowTasks : public IMxpTaskListener {
 public:
  RowTasks(MxpUIEngine* engine, UIComponentScrollableList* list) : m_engine(engine), m_list(list) {}
  // Parameter k < kRows adds row k; kRows + k removes it.
  HRESULT DoTask(uintptr_t parameter, uint16_t) override {
    const int k = static_cast<int>(parameter);
    if (k < kRows) {
      auto* row = new MxpUINodeSprite(m_engine, nullptr);
      row->SetSize(Px(160), Px(kRowHeight));
      const Rgb c = RowColour(k);
      row->SetColor(c.r * 257, c.g * 257, c.b * 257, kMxpFixedOne);
      rows[static_cast<size_t>(k)] = row;
      m_list->AddItem(row, false);
    } else {
      m_list->RemoveChild(rows[static_cast<size_t>(k - kRows)], true);
    }
    ++done;
    return S_OK;
  }
  std::vector<MxpUINodeSprite*> rows = std::vector<MxpUINodeSprite*>(kRows, nullptr);
  std::atomic<int> done{0};

 private:
  MxpUIEngine* m_engine;
  UIComponentScrollableList* m_list;
};

class ListThreadTest : public EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    list = new UIComponentScrollableList(engine, nullptr);
    list->SetAlignment(MxpUINode::kAlignLeft | MxpUINode::kAlignTop);
    list->SetPosition(Px(-80), Px(-60), 0);  // the whole 160 x 120 window
    list->SetSize(Px(160), Px(120));
    engine->GetRootNode()->AddChild(list);
    ASSERT_EQ(MxpUITaskManager::CreateInstance(&tasks), S_OK);
  }
  void TearDown() override {
    if (tasks != nullptr) MxpUITaskManager::Release(tasks);
    EngineFixture::TearDown();
  }
  // Every band of the window shows either nothing or the row whose top
  // lies there at scroll position `first` rows.
  void ExpectBands(const plat::CapturedFrame& frame, int first, int count, bool allowEmpty) {
    for (int band = 0; band < 12; ++band) {
      const int k = first + band;
      const int y = band * kRowHeight + kRowHeight / 2;
      const Rgb expected = k < count ? RowColour(k) : Rgb{0, 0, 0};
      if (allowEmpty && Near(frame, 80, y, Rgb{0, 0, 0})) continue;
      EXPECT_TRUE(Near(frame, 80, y, expected)) << "band " << band;
    }
  }

  plat::FakeClock clock;
  plat::ScopedClock scoped{&clock};
  UIComponentScrollableList* list = nullptr;
  MxpUITaskManager* tasks = nullptr;
};

TEST_F(ListThreadTest, RowsAddedOnTheTaskThreadAreNeverDrawnOutOfPlace) {
  RowTasks adder(engine, list);
  for (int k = 0; k < kRows; ++k) {
    uint16_t id = 0;
    ASSERT_EQ(tasks->AddTask(&adder, &id, static_cast<uintptr_t>(k)), S_OK);
  }
  // Frames while the rows come in: a band shows its own row or nothing yet.
  // A frame that changes nothing costs next to nothing: the rows' thread is
  // given a minute, not a number of frames.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (adder.done.load() < kRows && std::chrono::steady_clock::now() < deadline) {
    clock.Advance(20);
    ExpectBands(Draw(), 0, kRows, /*allowEmpty=*/true);
    std::this_thread::yield();
  }
  ASSERT_EQ(adder.done.load(), kRows);
  EXPECT_EQ(list->GetItemCount(), kRows);
  EXPECT_EQ(list->GetContentHeight(), Px(kRows * kRowHeight));
  clock.Advance(20);
  ExpectBands(Draw(), 0, kRows, false);

  // Scrolled by 15 rows: rows 15 to 26 fill the window.
  list->ScrollTo(Px(15 * kRowHeight));
  for (int i = 0; i < 200 && list->GetScrollState() != UIComponentScrollableList::kStateAtRest; ++i) {
    clock.Advance(20);
    Draw();
  }
  ASSERT_EQ(list->GetScrollPosition(), Px(15 * kRowHeight));
  clock.Advance(20);
  ExpectBands(Draw(), 15, kRows, false);

  // The first 20 rows go again on the task thread; the rest close up and
  // the position is held within the shorter content (maximum 0).
  for (int k = 0; k < 20; ++k) {
    uint16_t id = 0;
    ASSERT_EQ(tasks->AddTask(&adder, &id, static_cast<uintptr_t>(kRows + k)), S_OK);
  }
  while (adder.done.load() < kRows + 20 && std::chrono::steady_clock::now() < deadline + std::chrono::minutes(1)) {
    clock.Advance(20);
    Draw();
    std::this_thread::yield();
  }
  ASSERT_EQ(adder.done.load(), kRows + 20);
  clock.Advance(20);
  Draw();
  clock.Advance(20);
  const plat::CapturedFrame frame = Draw();
  EXPECT_EQ(list->GetItemCount(), kRows - 20);
  EXPECT_EQ(list->GetScrollPosition(), 0);
  for (int band = 0; band < 12; ++band) {
    const int y = band * kRowHeight + kRowHeight / 2;
    EXPECT_TRUE(Near(frame, 80, y, band < 10 ? RowColour(20 + band) : Rgb{0, 0, 0})) << "band " << band;
  }
}

}  // namespace
