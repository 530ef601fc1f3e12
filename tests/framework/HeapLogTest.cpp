#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <regex>
#include <string>
#include <vector>

#include "Platform/Core/FakeClock.h"
#include "Source/Runtime/MxpLog.h"
#include "Source/Runtime/MxpMemory.h"
#include "Source/Runtime/MxpTimer.h"
#include "support/TestSupport.h"

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

TEST(OwnHeap, InitAndShutdownAreIdempotentAndPrintTheirLines) {
  CaptureStdout();
  MxpMemoryShutdown();  // not initialised: start and done only
  EXPECT_EQ(MxpMemoryInit(), 0u);
  EXPECT_EQ(MxpMemoryInit(), 0u);  // second call prints nothing
  MxpMemoryShutdown();
  EXPECT_EQ(GetCapturedStdout(),
            "MxpMemoryShutdown start\nMxpMemoryShutdown done\n"
            "MxpMemoryInit start\nMxpMemoryInit done\n"
            "MxpMemoryShutdown start\nHeap validated OK\nMxpMemoryShutdown done\n");
}

TEST(OwnHeap, BlocksGoBackToTheAllocatorThatMadeThem) {
  void* before = mxp_malloc(16);  // standard allocator
  CaptureStdout();
  ASSERT_EQ(MxpMemoryInit(), 0u);
  void* during = mxp_malloc(0);  // a zero-size block is still a block
  void* second = mxp_malloc(0);
  ASSERT_NE(during, nullptr);
  EXPECT_NE(during, second);
  EXPECT_EQ(MxpMemoryHeapBlocks(), 2u);
  mxp_free(before);  // made before init: not a heap block
  EXPECT_EQ(MxpMemoryHeapBlocks(), 2u);
  mxp_free(second);
  MxpMemoryShutdown();
  mxp_free(during);  // a heap block freed after shutdown still leaves the heap
  EXPECT_EQ(MxpMemoryHeapBlocks(), 0u);
  mxp_free(nullptr);
  GetCapturedStdout();
}

// A block written past its end is reported at shutdown whether it is still
// held or was freed before; its free names it.
TEST(OwnHeap, ShutdownReportsAnOverrunBlockHeldOrFreed) {
  for (const bool freed : {false, true}) {
    SCOPED_TRACE(freed ? "freed" : "held");
    CaptureStdout();
    ASSERT_EQ(MxpMemoryInit(), 0u);
    char* block = static_cast<char*>(mxp_malloc(8));
    std::memset(block, 'x', 16);  // 16 bytes into an 8-byte block
    if (freed) mxp_free(block);
    MxpMemoryShutdown();
    const std::string out = GetCapturedStdout();
    EXPECT_NE(out.find("Heap validate error!"), std::string::npos) << out;
    EXPECT_EQ(out.find("Heap validated OK"), std::string::npos) << out;
    EXPECT_EQ(out.find("(8 bytes) was written past its end") != std::string::npos, freed) << out;
    if (!freed) mxp_free(block);  // after shutdown: reported, not counted
  }
  // The next heap starts sound.
  CaptureStdout();
  ASSERT_EQ(MxpMemoryInit(), 0u);
  mxp_free(mxp_malloc(8));
  MxpMemoryShutdown();
  EXPECT_NE(GetCapturedStdout().find("Heap validated OK"), std::string::npos);
}

TEST(OwnHeap, FailedInitLeavesTheStandardAllocator) {
  CaptureStdout();
  MxpMemoryFailNextInit(8);
  EXPECT_EQ(MxpMemoryInit(), 8u);
  EXPECT_FALSE(MxpMemoryIsInitialized());
  EXPECT_NE(GetCapturedStdout().find("[UMB ERROR] Error getting heap 0x8"), std::string::npos);
}

// An allocation that fails ends the process with -1; exit handlers that log
// or allocate still run to the end instead of waiting for the heap lock.
TEST(OwnHeapDeathTest, OutOfMemoryEndsTheProcessAndLetsExitHandlersUseTheHeap) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const bool initialized : {false, true}) {
    SCOPED_TRACE(initialized ? "own heap" : "before the own heap");
    EXPECT_EXIT(
        {
          if (initialized) MxpMemoryInit();
          // A hang ends by this alarm's signal instead of the expected exit.
          ::alarm(20);
          // Ends the process itself once done, ahead of the leak checker's
          // own exit handler.
          std::atexit([] {
            mxp_free(mxp_malloc(64));
            MxpLog("[FB INFO](%s, (%d)) exit handler done\n", MXP_FILE, __LINE__);
            std::fprintf(stderr, "exit handler done\n");
            std::_Exit(5);
          });
          mxp_malloc(SIZE_MAX);  // more than any allocator can give
          std::_Exit(4);
        },
        testing::ExitedWithCode(5), "exit handler done");
  }
}

TEST(MxpLog, PrefixesTimeAndThreadAndEndsEveryLineOnce) {
  plat::FakeClock clock(0, (13LL * 3600 + 4 * 60 + 5) * 1000);
  plat::ScopedClock scoped(&clock);
  struct Case {
    const char* format;
    const char* expectedTail;
  } cases[] = {
      {"plain", "plain\n"},
      {"ends\n", "ends\n"},
      {"%s", "arg\n\n"},  // the rule looks at the format, not the text
  };
  const std::regex prefix(R"(^13:04:05 \(0x[0-9a-f]+\) )");
  for (const auto& c : cases) {
    CaptureStdout();
    MxpLog(c.format, "arg\n");
    const std::string out = GetCapturedStdout();
    EXPECT_TRUE(std::regex_search(out, prefix)) << out;
    EXPECT_EQ(out.substr(out.find(") ") + 2), c.expectedTail) << c.format;
  }
  CaptureStdout();
  MXP_LOG_ERROR("wide %ls and %d\n", L"caf\u00e9 \u20ac", 7);
  const std::string wide = GetCapturedStdout();
  EXPECT_NE(wide.find("[FB ERROR](HeapLogTest.cpp, ("), std::string::npos);
  EXPECT_NE(wide.find("wide caf\xc3\xa9 \xe2\x82\xac and 7\n"), std::string::npos) << wide;
}

// Wide text with a unit that is no character (32-bit wchar_t: a lone
// surrogate, a value past U+10FFFF) is printed with U+FFFD in its place:
// the line is whole and the next one starts on its own.
TEST(MxpLog, WideUnitsThatAreNoCharacterAreReplacedAndTheLineStaysWhole) {
  const std::string replacement = "\xef\xbf\xbd";
  struct Case {
    const char* what;
    wchar_t unit;
  } cases[] = {{"high surrogate", static_cast<wchar_t>(0xD800)},
               {"low surrogate", static_cast<wchar_t>(0xDFFF)},
               {"past U+10FFFF", static_cast<wchar_t>(0x110000)},
               {"negative", static_cast<wchar_t>(-1)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::wstring text = std::wstring(L"caf\u00e9 ") + c.unit + L" end";
    CaptureStdout();
    MXP_LOG_ERROR("bad %ls and %d\n", text.c_str(), 7);
    MxpLog("unit %lc, no newline in the format", static_cast<wint_t>(c.unit));
    MxpLog("next");
    MxpPrint("print %ls|%5d\n", text.c_str(), 42);
    MxpPrint("after\n");
    const std::vector<std::string> lines = testsupport::Lines(GetCapturedStdout());
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_NE(lines[0].find("[FB ERROR](HeapLogTest.cpp, ("), std::string::npos) << lines[0];
    EXPECT_TRUE(lines[0].ends_with(") bad caf\xc3\xa9 " + replacement + " end and 7")) << lines[0];
    EXPECT_TRUE(lines[1].ends_with(") unit " + replacement + ", no newline in the format")) << lines[1];
    EXPECT_TRUE(lines[2].ends_with(") next")) << lines[2];
    EXPECT_EQ(lines[3], "print caf\xc3\xa9 " + replacement + " end|   42");
    EXPECT_EQ(lines[4], "after");
  }
}

TEST(MxpLog, OverlongLinesAreCutAndStillEndWithANewline) {
  const std::string longText(5000, 'y');
  CaptureStdout();
  MxpLog("%s\n", longText.c_str());
  const std::string out = GetCapturedStdout();
  EXPECT_EQ(out.size(), static_cast<size_t>(kMxpLogBufferSize - 1));
  EXPECT_EQ(out.back(), '\n');
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
}

TEST(MxpTimer, PrintsTotalsAndStepsFromTheClock) {
  plat::FakeClock clock(0xFFFFFF00u);  // crosses the tick wrap
  plat::ScopedClock scoped(&clock);
  MxpTimer timer("boot");
  clock.Advance(1500);
  CaptureStdout();
  timer.Print("first");
  timer.Print(nullptr);
  clock.Advance(250);
  timer.Print("third");
  EXPECT_EQ(GetCapturedStdout(),
            "[MXP TIMING <boot>]: 1.500 (1.500) [first]\n"
            "[MXP TIMING <boot>]: 1.500 (0.000) []\n"
            "[MXP TIMING <boot>]: 1.750 (0.250) [third]\n");
}
