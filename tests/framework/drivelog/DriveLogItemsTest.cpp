// The drive-log page's rows: the statistics texts and e-mail lines, the
// address rows' refresh by observer code, the header's rename.

#include <gtest/gtest.h>

#include <string>

#include "Source/Runtime/MxpFrameScheduler.h"
#include "VelaPanel/Car/DriveLogHeaderItem.h"
#include "VelaPanel/Car/DriveLogItem.h"
#include "framework/drivelog/DriveLogTestSupport.h"

using drivelogtest::TextOf;

namespace {

using DriveLogItemsTest = drivelogtest::DriveLogFixture;

TEST_F(DriveLogItemsTest, StatisticsShowDurationDistanceAndSpeedInTheDisplayUnit) {
  struct Case {
    int32_t seconds;
    double km;
    uint32_t units;
    const wchar_t* duration;
    const wchar_t* distance;
    const wchar_t* speed;
  };
  const Case cases[] = {
      {3723, 12.345, 0, L"Duration: 01:02:03", L"Distance: 12.35 km", L"Avg. Speed: 11.94 km/h"},
      {3600, 10.0, 1, L"Duration: 01:00:00", L"Distance: 6.21 miles", L"Avg. Speed: 6.21 mph"},
      {0, 3.0, 0, L"Duration: 00:00:00", L"Distance: 3.00 km", L"Avg. Speed:  km/h"},
      {360000, 0.0, 0, L"Duration: 100:00:00", L"Distance: 0.00 km", L"Avg. Speed: 0.00 km/h"},
      // A clock that went backwards gives no time, not a wrapped one.
      {-60, 1.0, 0, L"Duration: 00:00:00", L"Distance: 1.00 km", L"Avg. Speed:  km/h"},
  };
  for (const Case& c : cases) {
    auto* row = new DriveLogStatsItem(Engine(), c.seconds, c.km, c.units);
    Root()->AddChild(row);
    EXPECT_EQ(row->FormatDuration(), c.duration);
    EXPECT_EQ(row->FormatDistance(), c.distance);
    EXPECT_EQ(row->FormatSpeed(), c.speed);
    Root()->RemoveChild(row, true);
  }
  auto* row = new DriveLogStatsItem(Engine(), 0, 10.0, 1);
  Root()->AddChild(row);
  EXPECT_EQ(TextOf(row->GetLine(1)), L"<b>Distance: </b><font color=\"#6AA599\">6.21 miles</font>");
  EXPECT_EQ(TextOf(row->GetLine(2)), L"<b>Avg. Speed: </b><font color=\"#6AA599\"> mph</font>");
}

TEST_F(DriveLogItemsTest, AddressRowsFollowTheirCodes) {
  MakeLog(1000, 3);
  auto* departure = new DriveLogAddressItem(Engine(), 1000, 0, false);
  auto* destination = new DriveLogAddressItem(Engine(), 1000, 1120, true);
  Root()->AddChild(departure);
  Root()->AddChild(destination);
  // No addresses yet: labels and times only.
  EXPECT_EQ(TextOf(departure->GetLine(0)), L"<font color=\"#FFFFFF\"><b>Departure:</b></font>");
  EXPECT_EQ(TextOf(destination->GetLine(0)), L"<font color=\"#FFFFFF\"><b>Destination:</b></font>");
  EXPECT_EQ(TextOf(departure->GetLine(1)), L"");
  std::wstring start;
  std::wstring end;
  LogfileHelper::FormatLogTime(1000, start);
  LogfileHelper::FormatLogTime(1120, end);
  EXPECT_EQ(departure->GetTimeText(), start);
  EXPECT_EQ(destination->GetTimeText(), end);

  ASSERT_TRUE(logic->GetTextTaskManager()->WaitUntilIdle());  // the texts' wakes are over
  MxpFrameScheduler::ResetForTests();
  ASSERT_TRUE(LogfileHelper::WriteAddresses(1000, L"Main St <1>", L""));  // code 4
  EXPECT_TRUE(departure->IsDirty());
  EXPECT_FALSE(destination->IsDirty());
  EXPECT_TRUE(MxpFrameScheduler::SleepUntilNextPass(1));  // the idle frame loop is woken for it
  Collect(Root());
  EXPECT_EQ(departure->GetAddress(), L"Main St <1>");
  // The markup would end at "<": a look-alike shows instead.
  EXPECT_EQ(TextOf(departure->GetLine(1)), L"<font color=\"#6AA599\">Main St \u20391></font>");
  EXPECT_EQ(destination->GetAddress(), L"");

  ASSERT_TRUE(LogfileHelper::WriteAddresses(1000, L"Main St 1", L"Harbour Rd 9"));  // code 5
  DriveLogObserverRegistry::Notify(1001, kDriveLogAddressesWritten);
  Collect(Root());
  EXPECT_EQ(departure->GetAddress(), L"Main St 1");
  EXPECT_EQ(destination->GetAddress(), L"Harbour Rd 9");
}

// The address lookup writes addresses.txt on its worker whenever it is done,
// also while a row reads the file: as the row is made, or as it reads an
// earlier change. What is written then shows by the next pass but one.
TEST_F(DriveLogItemsTest, AddressesWrittenWhileARowReadsThemShowSoonAfter) {
  // Writes `departure` once, as the lookup would, right after a row's read.
  struct WriteAfterRead {
    explicit WriteAfterRead(std::wstring departure) {
      DriveLogAddressItem::SetAfterReadForTests([this, departure](int32_t logId) {
        if (written) return;
        written = true;
        ASSERT_TRUE(LogfileHelper::WriteAddresses(logId, departure, L""));
      });
    }
    ~WriteAfterRead() { DriveLogAddressItem::SetAfterReadForTests(nullptr); }
    bool written = false;
  };
  for (const bool whileMade : {true, false}) {
    SCOPED_TRACE(whileMade ? "while the row is made" : "while it reads a change");
    const int32_t logId = whileMade ? 1000 : 2000;
    MakeLog(logId, 3);
    DriveLogAddressItem* row = nullptr;
    if (whileMade) {
      WriteAfterRead lookup(L"Main St 1");
      row = new DriveLogAddressItem(Engine(), logId, 0, false);
      EXPECT_TRUE(lookup.written);
    } else {
      row = new DriveLogAddressItem(Engine(), logId, 0, false);
      ASSERT_TRUE(LogfileHelper::WriteAddresses(logId, L"Old Rd 2", L""));
      WriteAfterRead lookup(L"Main St 1");
      Collect(row);
      EXPECT_TRUE(lookup.written);
      EXPECT_EQ(row->GetAddress(), L"Old Rd 2");
    }
    Root()->AddChild(row);
    Collect(row);
    Collect(row);
    EXPECT_EQ(row->GetAddress(), L"Main St 1");
    Root()->RemoveChild(row, true);
  }
}

TEST_F(DriveLogItemsTest, TheHeaderShowsARenameOnTheNextFrame) {
  MakeLog(1000, 3);
  auto* header = new DriveLogHeaderItem(Engine(), 1000);
  Root()->AddChild(header);
  std::wstring time;
  LogfileHelper::FormatLogTime(1000, time);
  EXPECT_EQ(TextOf(header->GetText()), time);
  ASSERT_TRUE(logic->GetTextTaskManager()->WaitUntilIdle());  // the texts' wakes are over
  MxpFrameScheduler::ResetForTests();
  LogfileHelper::WriteName(1000, L"  Holiday <trip>  ");
  DriveLogObserverRegistry::Notify(1000, kDriveLogMapWritten);
  EXPECT_TRUE(header->IsDirty());
  EXPECT_TRUE(MxpFrameScheduler::SleepUntilNextPass(1));  // the idle frame loop is woken for it
  Collect(Root());
  EXPECT_EQ(TextOf(header->GetText()), L"Holiday <trip>");
}

}  // namespace
