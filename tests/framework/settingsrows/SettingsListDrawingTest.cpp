// A paged list of settings rows with its arrows, drawn by the headless
// engine: the rows' texts and LEDs show, the arrow at the top is dimmed,
// and a row mostly below the view has faded out.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Platform/Gfx/FrameCapture.h"
#include "VelaPanel/Lists/PagedList.h"
#include "VelaPanel/Lists/PagedListControl.h"
#include "VelaPanel/Settings/ISettingsItemListener.h"
#include "VelaPanel/Settings/SettingsListItem.h"
#include "framework/lists/ListTestSupport.h"
#include "framework/panellists/PanelListsFixture.h"

using liststest::Px;

namespace {

struct Quiet : ISettingsItemListener {
  void OnItemToggled(SettingsListItem*, bool) override {}
  void OnItemSelected(SettingsListItem*, std::wstring) override {}
};

struct Box {
  int x, y, width, height;
};

// The brightest channel sum and the mean of the summed channels in a box.
struct Light {
  int brightest = 0;
  double mean = 0;
};

Light Measure(const plat::CapturedFrame& frame, Box box) {
  Light light;
  double total = 0;
  for (int y = box.y; y < box.y + box.height; ++y) {
    for (int x = box.x; x < box.x + box.width; ++x) {
      const uint8_t* p = &frame.rgba[(static_cast<size_t>(y) * frame.width + x) * 4];
      const int sum = p[0] + p[1] + p[2];
      light.brightest = std::max(light.brightest, sum);
      total += sum;
    }
  }
  light.mean = total / (box.width * box.height);
  return light;
}

using SettingsListDrawingTest = PanelListsFixture;

TEST_F(SettingsListDrawingTest, RowsArrowsAndTheFadedEdgeOnTheFrame) {
  plat::FrameCapture::SetEnabled(true);
  Quiet quiet;
  // The list at the window's left-top corner, 394 x 287: three rows and
  // a seventh of the fourth (0.14 of its contents' alpha: invisible).
  PagedList* list = new PagedList(Engine());
  list->SetAlignment(MxpUINode::kAlignLeft | MxpUINode::kAlignTop);
  list->SetPosition(Px(-240), Px(-400), 0);
  list->SetSize(Px(394), Px(3 * 82 + 41));
  Root()->AddChild(list);
  auto* control = new PagedListControl(Engine());
  control->SetAlignment(MxpUINode::kAlignLeft | MxpUINode::kAlignTop);
  control->SetPosition(Px(-240 + 394), Px(-400), 0);
  Root()->AddChild(control);
  control->SetListener(list);
  list->SetListener(control);

  std::vector<SettingsListItem*> rows;
  for (int i = 0; i < 8; ++i) {
    auto* row = new SettingsListItem(Engine());
    ASSERT_EQ(row->Init(L"Setting " + std::to_wstring(i), i, &quiet, i == 0, true, L"on", L"off"), S_OK);
    rows.push_back(row);
  }
  rows[1]->SetCurrentlySelectedIndicatorState(SettingsListItem::kIndicatorSelected);
  list->AddItems(reinterpret_cast<MxpUINode* const*>(rows.data()), false, 8);
  Frame();
  Frame();
  plat::CapturedFrame frame;
  ASSERT_TRUE(plat::FrameCapture::Last(&frame));
  plat::FrameCapture::SetEnabled(false);

  // White label text in the first and third rows.
  EXPECT_GT(Measure(frame, {15, 19, 250, 56}).brightest, 700);
  EXPECT_GT(Measure(frame, {15, 2 * 82 + 19, 250, 56}).brightest, 700);
  // The fourth row, mostly below the view, shows nothing of its text.
  EXPECT_LT(Measure(frame, {15, 3 * 82 + 2, 250, 38}).brightest, 300);
  // The first row's lit toggle LED is green.
  const uint8_t* led = &frame.rgba[(static_cast<size_t>(9 + 16) * frame.width + 348 + 16) * 4];
  EXPECT_GT(led[1], led[0] + 40);
  // The up arrow (on the first page) is dimmed, the down arrow is not.
  const Box up{394, 0, 88, 68};
  const Box down{394, 68 + 118, 88, 68};
  EXPECT_LT(Measure(frame, up).mean * 2, Measure(frame, down).mean);
}

}  // namespace
