#include <gtest/gtest.h>

#include <fstream>

#include "Host/HostScript.h"
#include "host/HostRun.h"
#include "support/TestSupport.h"

namespace {
const std::string kHost = std::string(VELA_BIN_DIR) + "/vela-host";
}  // namespace

TEST(HostScript, SoftkeyTakesTheLeftOrRightKey) {
  HostScript script;
  std::string error;
  ASSERT_TRUE(script.Parse("softkey 1\nsoftkey 2\n", &error)) << error;
  ASSERT_EQ(script.Actions().size(), 2u);
  EXPECT_EQ(script.Actions()[1].args, std::vector<std::string>{"2"});
  EXPECT_FALSE(script.Parse("softkey 3\n", &error));
  EXPECT_EQ(error, "line 1: softkey takes 1 (left) or 2 (right)");
  EXPECT_FALSE(script.Parse("softkey\n", &error));
}

TEST(VelaHost, SoftkeyPressesReachThePanelAndTheBarIsReported) {
  testsupport::TempDir dir;
  // The left key has no listener on the car tab: its press reaches the frame
  // loop and is dropped there with a log line. The right key is "Settings":
  // on the car page the application takes it and opens the settings page.
  // Each key once the panel has settled: the car page there, the left
  // key's press taken, the settings page there.
  std::ofstream(dir.File("script.txt")) << "wait frame\nwait settled 30000\nsoftkey 1\n"
                                           "wait settled 30000\nsoftkey 2\nwait change 0 0 480 600 30000\n"
                                           "wait settled 30000\nquit\n";
  std::string out;
  const int code = testsupport::RunCommand(
      kHost + " --headless --seconds 120 --data " + dir.Path() + " --script " + dir.File("script.txt") + " 2>&1",
      &out);
  ASSERT_EQ(code, 0) << out;
  EXPECT_EQ(out.find("timed out"), std::string::npos) << out;
  const auto lines = testsupport::Lines(out);
  const char* order[] = {"[host] softkeys: \"\" (greyed) | \"Settings\"",
                         "[host] softkey 1",
                         "soft key press dropped: no listener for the left key",
                         "[host] softkey 2",
                         "[host] quit",
                         "UISoftKeyBarManager::Release Done"};
  int at = 0;
  for (const char* step : order) {
    const int found = testsupport::FindLine(lines, step, at);
    ASSERT_GE(found, at) << "missing or out of order: " << step << "\n" << out;
    at = found;
  }
  // The application took the right key's press: neither dropped nor refused.
  EXPECT_EQ(out.find("no listener for the right key"), std::string::npos) << out;
  EXPECT_EQ(out.find("unexpected page active"), std::string::npos) << out;
}

// "Settings" pressed twice with no wait on the car page: both presses reach
// the panel; the first opens the settings page, the second was made for the
// car page, which has gone by the time it is delivered: it is dropped with
// an info line, not logged as an error, and opens nothing more. The settings
// page's "Close" then closes it.
TEST(VelaHost, ASecondSettingsPressForTheGoneCarPageIsDroppedQuietly) {
  testsupport::TempDir dir;
  const std::string out = hostrun::RunHost(dir, hostrun::kCarPageSettled + "softkey 2\nsoftkey 2\n" +
                                                    hostrun::WaitChange({0, 0, 480, 600}) +
                                                    "wait settled 30000\nsoftkey 2\nwait settled 30000\nquit\n");
  EXPECT_EQ(out.find("timed out"), std::string::npos) << out;
  hostrun::ExpectInOrder(out, {"[host] softkey 2", "[host] softkey 2", "Page settings selected",
                               "[host] softkeys: \"\" (greyed) | \"Close\"", "[host] softkey 2",
                               "[host] softkeys: \"\" (greyed) | \"Settings\""});
  // Dropped by the application (delivered in the first press's frame) or by
  // the soft keys (after the settings page put up its own keys).
  EXPECT_TRUE(out.find("The 'settings' soft key press is dropped: the car page it was pressed on has gone") !=
                  std::string::npos ||
              out.find("soft key press dropped: the right key read \"Settings\" when pressed") != std::string::npos)
      << out;
  EXPECT_EQ(out.find("unexpected page active"), std::string::npos) << out;
  EXPECT_EQ(out.find("[FB ERROR](VelaApplication.cpp"), std::string::npos) << out;
  size_t opened = 0;
  for (const std::string& line : testsupport::Lines(out)) {
    opened += line.find("Page settings selected") != std::string::npos ? 1 : 0;
  }
  EXPECT_EQ(opened, 1u) << out;
}
