#include <gtest/gtest.h>
#include <X11/keysym.h>

#include <fstream>

#include "Host/HostInputRouter.h"
#include "Host/HostKeyMap.h"
#include "Host/HostScript.h"
#include "Platform/Window/Messages.h"
#include "support/TestSupport.h"

namespace {
const std::string kHost = std::string(VELA_BIN_DIR) + "/vela-host";

// Checks that every needle is found in order, each on a later line than the last.
void ExpectInOrder(const std::vector<std::string>& lines, const std::vector<std::string>& needles,
                   const std::string& out) {
  int at = 0;
  for (const std::string& needle : needles) {
    const int found = testsupport::FindLine(lines, needle, at);
    ASSERT_GE(found, at) << "missing or out of order: " << needle << "\n" << out;
    at = found + 1;
  }
}

std::string Describe(const std::vector<HostInput>& inputs) {
  std::string text;
  for (const HostInput& i : inputs) {
    switch (i.kind) {
      case HostInput::Kind::PointerDown: text += "down "; break;
      case HostInput::Kind::PointerMove: text += "move "; break;
      case HostInput::Kind::PointerUp: text += "up "; break;
      case HostInput::Kind::SoftKey: text += "softkey" + std::to_string(i.key) + ";"; continue;
      default: text += "other;"; continue;
    }
    text += std::to_string(i.x) + "," + std::to_string(i.y) + ";";
  }
  return text;
}
}  // namespace

TEST(HostScript, InputActionsTakeCheckedArguments) {
  HostScript script;
  std::string error;
  ASSERT_TRUE(script.Parse("tap 10 -20\n"
                           "drag 0 0 32767 -32768\n"
                           "drag 1 2 3 4 250 # comment\n"
                           "longpress 5 6\n"
                           "longpress 5 6 999999999\n"
                           "key return\nkeydown F10\nkeyup a\n"
                           "  text  hé # all of it\r\n"
                           "wait frame\n",
                           &error))
      << error;
  const auto& a = script.Actions();
  ASSERT_EQ(a.size(), 10u);
  EXPECT_EQ(a[2].args, (std::vector<std::string>{"1", "2", "3", "4", "250"}));
  EXPECT_EQ(a[8].verb, "text");
  EXPECT_EQ(a[8].args, std::vector<std::string>{" hé # all of it"});

  struct Bad {
    const char* text;
    const char* message;
  } bad[] = {
      {"tap 10\n", "line 1: wrong number of arguments for 'tap'"},
      {"tap 10 x\n", "line 1: tap takes X Y in panel pixels"},
      {"tap 1.5 2\n", "line 1: tap takes X Y in panel pixels"},
      {"tap 32768 0\n", "line 1: tap takes X Y in panel pixels"},
      {"tap - 0\n", "line 1: tap takes X Y in panel pixels"},
      {"drag 1 2 3\n", "line 1: wrong number of arguments for 'drag'"},
      {"drag 1 2 3 4 -5\n", "line 1: drag takes X1 Y1 X2 Y2 in panel pixels and MS"},
      {"quit\nlongpress 1 2 1000000000\n", "line 2: longpress takes X Y in panel pixels and MS"},
      {"key\n", "line 1: wrong number of arguments for 'key'"},
      {"key nokey\n", "line 1: unknown key 'nokey'"},
      {"keydown F25\n", "line 1: unknown key 'F25'"},
      {"keyup 256\n", "line 1: unknown key '256'"},
      {"text\n", "line 1: text needs the text to type"},
      {"text \n", "line 1: text needs the text to type"},
      {"text \xff\xfe\n", "line 1: text is not valid UTF-8"},
      {"texts hello\n", "line 1: unknown action 'texts'"},
      {"wait 99999999999999999999\n", "line 1: wait needs milliseconds"},
      {"wait later\n", "line 1: wait needs milliseconds"},
  };
  for (const auto& b : bad) {
    EXPECT_FALSE(script.Parse(b.text, &error)) << b.text;
    EXPECT_EQ(error, b.message) << b.text;
  }
}

TEST(HostScript, GesturesAndTheFirstFrameHoldTheActionsAfterThem) {
  HostScript script;
  std::string error;
  ASSERT_TRUE(script.Parse("wait frame\nwait 100\ndrag 0 0 10 10 500\nwait 50\nquit\n", &error)) << error;
  // Nothing runs before the first frame, however late it comes; the wait
  // after it counts from when it was seen. The host sleeps as long as the
  // script tells it nothing will be due.
  bool waitsForFrame = false;
  EXPECT_EQ(script.NextDue(5000, false), nullptr);
  EXPECT_EQ(script.MsUntilDue(5000, false, &waitsForFrame), HostScript::kNever);
  EXPECT_TRUE(waitsForFrame);
  EXPECT_EQ(script.NextDue(6000, true), nullptr);
  waitsForFrame = false;
  EXPECT_EQ(script.MsUntilDue(6000, true, &waitsForFrame), 100u);
  EXPECT_FALSE(waitsForFrame);
  EXPECT_EQ(script.NextDue(6099, true), nullptr);
  const HostAction* drag = script.NextDue(6100, true);
  ASSERT_NE(drag, nullptr);
  EXPECT_EQ(drag->verb, "drag");
  script.Hold(500);
  EXPECT_EQ(script.NextDue(6649, true), nullptr);
  EXPECT_EQ(script.MsUntilDue(6649, true, &waitsForFrame), 1u);
  const HostAction* quit = script.NextDue(6650, true);
  ASSERT_NE(quit, nullptr);
  EXPECT_EQ(quit->verb, "quit");
  EXPECT_EQ(script.MsUntilDue(7000, true, &waitsForFrame), HostScript::kNever);
}

TEST(HostInputRouter, RoutesPointerInputByWhereThePressBegan) {
  HostInputRouter router;
  router.SetLayout(480, 800, 52);  // menu bar: y 748-799, left label x < 240
  router.SetPanelArea(plat::Rect{0, 36, 480, 748});
  std::vector<HostInput> out;

  // A stroke that starts on the panel stays the panel's outside its area.
  // Moves without a button are nobody's: a touch screen has no hover.
  router.Move(100, 136, &out);
  router.Press(100, 136, &out);
  router.Move(100, 20, &out);
  router.Release(500, 790, &out);
  router.Move(300, 400, &out);
  EXPECT_EQ(Describe(out), "down 100,100;move 100,-16;up 500,754;");

  // Presses on the top bar or on greyed labels are nobody's, and so is
  // their stroke.
  out.clear();
  router.Move(100, 10, &out);
  router.Move(100, 760, &out);
  router.Press(100, 10, &out);
  router.Move(100, 136, &out);
  router.Release(100, 136, &out);
  router.Press(100, 770, &out);
  router.Move(100, 136, &out);
  router.Release(100, 770, &out);
  EXPECT_EQ(Describe(out), "");

  // An enabled label is pressed by a press and release on it.
  router.SetSoftKeysEnabled(true, true);
  router.Press(10, 770, &out);
  router.Release(230, 799, &out);
  router.Press(479, 748, &out);
  router.Release(300, 760, &out);
  router.Press(10, 770, &out);  // released on the other label: nothing
  router.Release(300, 770, &out);
  router.Press(300, 770, &out);  // greyed before the release: nothing
  router.SetSoftKeysEnabled(true, false);
  router.Release(300, 770, &out);
  EXPECT_EQ(Describe(out), "softkey1;softkey2;");

  // A second press without a release ends the panel's first stroke.
  out.clear();
  router.Press(10, 50, &out);
  router.Press(20, 60, &out);
  EXPECT_EQ(Describe(out), "down 10,14;up 20,24;down 20,24;");
}

TEST(HostKeyMap, GivesTheVirtualKeysOfTheKeyboard) {
  struct Case {
    uint64_t keysym;
    uint32_t key;
  } cases[] = {
      {XK_Return, plat::VK_RETURN}, {XK_KP_Enter, plat::VK_RETURN}, {XK_Escape, plat::VK_ESCAPE},
      {XK_BackSpace, plat::VK_BACK}, {XK_Delete, plat::VK_DELETE},  {XK_Tab, plat::VK_TAB},
      {XK_Left, plat::VK_LEFT},      {XK_Up, plat::VK_UP},          {XK_KP_Right, plat::VK_RIGHT},
      {XK_Down, plat::VK_DOWN},      {XK_Home, plat::VK_HOME},      {XK_End, plat::VK_END},
      {XK_Prior, plat::VK_PRIOR},    {XK_Next, plat::VK_NEXT},      {XK_F1, plat::VK_F1},
      {XK_F10, 0x79},                {XK_F18, 0x81},                {XK_a, 'A'},
      {XK_Z, 'Z'},                   {XK_0, '0'},                   {XK_9, '9'},
      {XK_space, plat::VK_SPACE},    {XK_Shift_L, 0},               {XK_eacute, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(HostKeyMap::VirtualKey(c.keysym), c.key) << std::hex << c.keysym;
}

TEST(VelaHost, ScriptInputReachesThePanelWindowInOrder) {
  testsupport::TempDir dir;
  std::ofstream(dir.File("script.txt")) << "wait frame\n"
                                           "tap 20 30\n"
                                           "drag 100 100 130 160 200\n"
                                           "longpress 200 300 200\n"
                                           "key escape\n"
                                           "key RETURN\n"
                                           "keydown f1\n"
                                           "keyup f1\n"
                                           "text h\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E\n"
                                           "softkey 1\n"
                                           "wait 100\n"
                                           "quit\n";
  std::string out;
  const int code = testsupport::RunCommand(kHost + " --headless --trace-input --seconds 120 --data " + dir.Path() +
                                               " --script " + dir.File("script.txt") + " 2>&1",
                                           &out);
  ASSERT_EQ(code, 0) << out;
  const auto lines = testsupport::Lines(out);
  // The drag moves in steps of at most 10 pixels; the long press holds the
  // script until it is released; a key types its character between its
  // down and up, as a keyboard's does (F1 types none); text goes as UTF-16
  // units.
  ExpectInOrder(lines,
                {"[host] input WM_LBUTTONDOWN 20 30", "[host] input WM_LBUTTONUP 20 30",
                 "[host] input WM_LBUTTONDOWN 100 100", "[host] input WM_MOUSEMOVE 105 110",
                 "[host] input WM_MOUSEMOVE 110 120", "[host] input WM_MOUSEMOVE 115 130",
                 "[host] input WM_MOUSEMOVE 120 140", "[host] input WM_MOUSEMOVE 125 150",
                 "[host] input WM_MOUSEMOVE 130 160", "[host] input WM_LBUTTONUP 130 160",
                 "[host] input WM_LBUTTONDOWN 200 300", "[host] key escape", "[host] input WM_LBUTTONUP 200 300",
                 "[host] input WM_KEYDOWN 27", "[host] input WM_CHAR 27", "[host] input WM_KEYUP 27",
                 "[host] input WM_KEYDOWN 13", "[host] input WM_CHAR 13", "[host] input WM_KEYUP 13",
                 "[host] input WM_KEYDOWN 112", "[host] input WM_KEYUP 112", "[host] input WM_CHAR 104", "[host] input WM_CHAR 233",
                 "[host] input WM_CHAR 8364", "[host] input WM_CHAR 55348", "[host] input WM_CHAR 56606",
                 "[host] input WM_COMMAND 40001", "[host] quit", "Deactivate done"},
                out);
  // The panel's window procedure handled the escape key's release: it posts
  // itself the key-up of key 234.
  ExpectInOrder(lines, {"[host] input WM_KEYUP 27", "[host] input WM_KEYUP 234", "[host] quit"}, out);
  EXPECT_EQ(testsupport::FindLine(lines, "WM_LBUTTONDBLCLK"), -1) << out;
}
