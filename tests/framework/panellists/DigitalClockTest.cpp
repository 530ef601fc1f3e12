// The digital clock: the time of day re-formatted only when a shown field
// changes, and the stopwatch with pause and reset, on a fake clock.

#include <gtest/gtest.h>

#include <string>

#include "Source/Components/UIComponentText.h"
#include "Source/Runtime/MxpFrameScheduler.h"
#include "Source/Util/MxpTimeFormat.h"
#include "VelaPanel/Lists/DigitalClock.h"
#include "framework/panellists/PanelListsFixture.h"

namespace {

// 2024-01-01 00:00:00 UTC; the tests run with TZ=UTC and a zero offset.
constexpr int64_t kNewYearMs = 1704067200000LL;
constexpr int64_t kMinuteMs = 60000;
constexpr int64_t kHourMs = 60 * kMinuteMs;

class DigitalClockTest : public PanelListsFixture {
 protected:
  void SetUp() override {
    PanelListsFixture::SetUp();
    digital = new DigitalClock(Engine());
    Root()->AddChild(digital);
    ASSERT_NE(digital->GetText(), nullptr);
  }
  std::wstring Shown() {
    Collect(digital);
    return digital->GetText()->GetText();
  }
  void Advance(uint32_t ms) { clock.Advance(ms); }

  DigitalClock* digital = nullptr;
};

TEST_F(DigitalClockTest, TimeOfDayChangesWithTheMinuteAndAcrossMidnight) {
  clock.SetUnixTimeMs(kNewYearMs + 13 * kHourMs + 59 * kMinuteMs + 30000);
  EXPECT_EQ(Shown(), L"1:59 PM");
  // Seconds do not show: the text is not formatted again.
  Advance(20000);
  EXPECT_EQ(Shown(), L"1:59 PM");
  EXPECT_EQ(digital->GetShownTime().wSecond, 30);
  Advance(10000);
  EXPECT_EQ(Shown(), L"2:00 PM");

  clock.SetUnixTimeMs(kNewYearMs + 23 * kHourMs + 59 * kMinuteMs + 59000);
  EXPECT_EQ(Shown(), L"11:59 PM");
  Advance(1000);
  EXPECT_EQ(Shown(), L"12:00 AM");

  digital->SetTimeFormat(MxpTimeFormat::kUserDefaultLocale, 0, L"HH:mm:ss");
  Advance(1000);
  EXPECT_EQ(Shown(), L"00:00:01");
  // Not in the elapsed mode: a reset changes nothing.
  digital->ResetElapsed();
  digital->SetPaused(true);
  Advance(1000);
  EXPECT_EQ(Shown(), L"00:00:02");
}

TEST_F(DigitalClockTest, ElapsedTimeCountsHoursAndWrapsAfterADay) {
  digital->SetTimeFormat(MxpTimeFormat::kUserDefaultLocale, 0, L"HH:mm:ss");
  digital->SetMode(DigitalClock::kModeElapsed);
  EXPECT_EQ(Shown(), L"00:00:00");
  // The fake tick count wraps 65 536 ms after the start: the elapsed time
  // goes on across it.
  Advance(3725000);
  EXPECT_EQ(Shown(), L"01:02:05");
  EXPECT_EQ(digital->GetShownTime().wHour, 1);
  Advance(24 * 3600000u);
  EXPECT_EQ(Shown(), L"01:02:05");
  Advance(59 * 60000u);
  EXPECT_EQ(Shown(), L"02:01:05");
}

TEST_F(DigitalClockTest, PauseHoldsTheElapsedTimeAndResetStartsFromZero) {
  digital->SetTimeFormat(MxpTimeFormat::kUserDefaultLocale, 0, L"HH:mm:ss");
  digital->SetMode(DigitalClock::kModeElapsed);
  Shown();
  Advance(65000);
  EXPECT_EQ(Shown(), L"00:01:05");
  digital->SetPaused(true);
  Advance(10000);
  EXPECT_EQ(Shown(), L"00:01:05");
  digital->SetPaused(false);
  EXPECT_EQ(Shown(), L"00:01:05");
  Advance(2000);
  EXPECT_EQ(Shown(), L"00:01:07");

  // A reset while paused shows zero at once, and counts from there once
  // resumed.
  digital->SetPaused(true);
  digital->ResetElapsed();
  Advance(5000);
  EXPECT_EQ(Shown(), L"00:00:00");
  digital->SetPaused(false);
  EXPECT_EQ(Shown(), L"00:00:00");
  Advance(3000);
  EXPECT_EQ(Shown(), L"00:00:03");

  // Back to the time of day: the pause of the stopwatch does not freeze it.
  digital->SetPaused(true);
  digital->SetMode(DigitalClock::kModeTimeOfDay);
  clock.SetUnixTimeMs(kNewYearMs + 8 * kHourMs + 5 * kMinuteMs);
  EXPECT_EQ(Shown(), L"08:05:00");
  Advance(1000);
  EXPECT_EQ(Shown(), L"08:05:01");
}

TEST_F(DigitalClockTest, AsksTheFrameLoopForThePassThatShowsTheNextChange) {
  // The minutes change at the next minute, the seconds at the next second;
  // a paused stopwatch asks for nothing.
  MxpFrameScheduler::ResetForTests();
  clock.SetUnixTimeMs(kNewYearMs + 13 * kHourMs + 59 * kMinuteMs + 59700);
  Shown();
  EXPECT_EQ(MxpFrameScheduler::RequestedDelay(), 300u);

  MxpFrameScheduler::ResetForTests();
  digital->SetTimeFormat(MxpTimeFormat::kUserDefaultLocale, 0, L"HH:mm:ss");
  clock.SetUnixTimeMs(kNewYearMs + 20250);
  Shown();
  EXPECT_EQ(MxpFrameScheduler::RequestedDelay(), 750u);

  digital->SetMode(DigitalClock::kModeElapsed);
  Shown();
  Advance(400);
  MxpFrameScheduler::ResetForTests();
  Shown();
  EXPECT_EQ(MxpFrameScheduler::RequestedDelay(), 600u);
  digital->SetPaused(true);
  MxpFrameScheduler::ResetForTests();
  Shown();
  EXPECT_EQ(MxpFrameScheduler::RequestedDelay(), MxpFrameScheduler::kNoPassWanted);
  MxpFrameScheduler::ResetForTests();
}

TEST_F(DigitalClockTest, AHiddenClockIsNotFormatted) {
  clock.SetUnixTimeMs(kNewYearMs + 9 * kHourMs);
  digital->ClearFlags(MxpUINode::kFlagVisible, false);
  EXPECT_EQ(Shown(), L"");
  digital->SetFlags(MxpUINode::kFlagVisible, false);
  EXPECT_EQ(Shown(), L"9:00 AM");
}

}  // namespace
