// Names in the scripts of the world on the panel, headless, on both screen
// sizes: a device whose contacts and calls are Hebrew, Arabic, Hindi, Thai,
// Chinese, Japanese, Korean and Latin names, and drive logs named in them,
// one renamed in Hebrew through the edit box; and a name edited with letters
// of several code points. The screenshots (the call log, a contact search,
// the drive-log list, the edit box and the drive-log page) are kept in
// $VELA_SCREENSHOT_DIR when it is set, to be looked at.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Platform/Core/Paths.h"
#include "Platform/Core/TextCodec.h"
#include "host/HostRun.h"
#include "support/TestSupport.h"

namespace {
using hostrun::Box;
using hostrun::kCarPageSettled;
using hostrun::Region;
using hostrun::RunHost;
using hostrun::Tap;

namespace fs = std::filesystem;

struct Person {
  const char* name;
  const char* number;
};
// Numbers that the keys 5 5 5 find, so that the search lists them all.
constexpr Person kPeople[] = {
    {"דוד כהן", "555 0101"},   {"محمد علي", "555 0102"}, {"अनुराग शर्मा", "555 0103"}, {"สมชาย ใจดี", "555 0104"},
    {"张伟", "555 0105"},       {"山田 太郎", "555 0106"}, {"김민준", "555 0107"},        {"Ada Example", "555 0100"},
};
// Names of the drive logs copied from the one recorded; the recorded one is
// renamed through the edit box.
constexpr const char* kLogNames[] = {"رحلة إلى البحر", "दिल्ली से आगरा", "เชียงใหม่", "去北京", "Sample Street"};
constexpr char kHebrewName[] = "שלום עולם";

// Contacts and the call log of the device.
void MakeDevice(const std::string& root) {
  fs::create_directories(root + "/Contacts");
  fs::create_directories(root + "/Phone");
  std::ofstream log(root + "/Phone/CallLog.txt");
  const char* kinds[] = {"missed", "incoming", "outgoing"};
  int i = 0;
  for (const Person& person : kPeople) {
    std::ofstream(root + "/Contacts/c" + std::to_string(i) + ".vcf")
        << "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:" << person.name << "\r\nN:" << person.name
        << ";;;;\r\nTEL;TYPE=CELL:" << person.number << "\r\nEND:VCARD\r\n";
    log << "@-" << 1500 + i * 3600 << "\t" << 30 * i << "\t" << kinds[i % 3] << "\t" << person.number << "\t"
        << person.name << "\n";
    ++i;
  }
}

// Where the pages' controls are on one screen size.
struct Screen {
  const char* size;
  int width, height;  // the panel window
  int recordX, recordY;
  int historyX, historyY;
  int firstRowX, firstRowY;
  int renameX, renameY;
  int phoneTabX, phoneTabY;
  int keypadX, keypadY;
  int fiveX, fiveY;  // the keypad's 5
  Box title;  // the drive-log page's title
};
constexpr Screen kScreens[] = {
    {"480x800", 480, 712, 70, 510, 125, 378, 200, 60, 145, 62, 400, 650, 415, 508, 240, 437, {40, 140, 400, 40}},
    {"320x240", 320, 188, 92, 143, 159, 89, 160, 25, 137, 25, 25, 155, 293, 138, 81, 70, {20, 57, 250, 25}},
};

// Records a drive for a few seconds of the demo track; the ids of the logs
// in the data folder afterwards.
std::vector<int64_t> RecordDrive(const testsupport::TempDir& dir, const Screen& screen, const std::string& arguments) {
  const std::string out = RunHost(dir,
                                  kCarPageSettled + Tap(screen.recordX, screen.recordY) + "wait 3000\n" +
                                      Tap(screen.recordX, screen.recordY) + "wait settled 30000\nquit\n",
                                  arguments);
  std::vector<int64_t> ids;
  if (fs::is_directory(dir.File("logs"))) {
    for (const auto& entry : fs::directory_iterator(dir.File("logs"))) {
      ids.push_back(std::stoll(entry.path().filename()));
    }
  }
  EXPECT_EQ(ids.size(), 1u) << out;
  return ids;
}

// Keeps a screenshot in $VELA_SCREENSHOT_DIR when it is set, to be looked at.
void Keep(const testsupport::TempDir& dir, const Screen& screen, const char* picture) {
  const char* keep = std::getenv("VELA_SCREENSHOT_DIR");
  if (keep == nullptr) return;
  fs::create_directories(keep);
  fs::copy_file(dir.File(picture), std::string(keep) + "/" + screen.size + "-" + picture,
                fs::copy_options::overwrite_existing);
}

TEST(VelaHostNames, NamesInEveryScriptShowInTheCallLogSearchDriveLogsAndEditBox) {
  for (const Screen& screen : kScreens) {
    SCOPED_TRACE(screen.size);
    testsupport::TempDir dir;
    const std::string device = dir.File("device");
    MakeDevice(device);
    const std::string arguments = std::string("--screen ") + screen.size + " --device '" + device + "'";
    const std::string settled = "wait settled 30000\n";

    const std::vector<int64_t> ids = RecordDrive(dir, screen, arguments);
    ASSERT_EQ(ids.size(), 1u);
    // Older logs with the same track, named in other scripts.
    for (size_t i = 0; i < std::size(kLogNames); ++i) {
      const std::string copy = dir.File("logs/" + std::to_string(ids[0] - 100 * static_cast<int64_t>(i + 1)));
      fs::copy(dir.File("logs/" + std::to_string(ids[0])), copy, fs::copy_options::recursive);
      fs::remove(copy + "/name.txt");
      std::ofstream(copy + "/name.txt") << kLogNames[i];
    }

    auto shot = [&](const char* name) { return "screenshot " + dir.File(name) + "\n"; };
    const std::string script =
        kCarPageSettled + Tap(screen.historyX, screen.historyY) + "wait 1500\n" + settled + shot("list.png") +
        Tap(screen.firstRowX, screen.firstRowY) + "wait 1500\n" + settled + shot("before.png") +
        Tap(screen.renameX, screen.renameY) + "wait 1500\n" + settled + "text " + kHebrewName + "\n" + settled +
        shot("edit.png") + "key RETURN\nwait 1500\n" + settled + shot("page.png") +
        Tap(screen.phoneTabX, screen.phoneTabY) + "wait 1500\n" + settled + "wait 1000\n" + settled +
        shot("calllog.png") + Tap(screen.keypadX, screen.keypadY) + "wait 1500\n" + settled +
        Tap(screen.fiveX, screen.fiveY) + "wait 300\n" + Tap(screen.fiveX, screen.fiveY) + "wait 300\n" +
        Tap(screen.fiveX, screen.fiveY) + "wait 1500\n" + settled + shot("search.png") + "quit\n";
    const std::string out = RunHost(dir, script, arguments);
    EXPECT_EQ(out.find("timed out"), std::string::npos) << out;

    // The name typed in Hebrew is the log's name, and its page shows it.
    std::string name;
    ASSERT_TRUE(plat::ReadWholeFile(dir.File("logs/" + std::to_string(ids[0]) + "/name.txt"), &name)) << out;
    EXPECT_EQ(name, std::string(kHebrewName) + "\n");
    EXPECT_NE(Region(dir.File("page.png"), screen.title), Region(dir.File("before.png"), screen.title));
    for (const char* picture : {"list.png", "edit.png", "page.png", "calllog.png", "search.png"}) {
      EXPECT_FALSE(Region(dir.File(picture), {0, 0, screen.width, screen.height}).empty()) << picture;
      Keep(dir, screen, picture);
    }
  }
}

// A drive log renamed "Zoë", typed with a combining diaeresis: Left goes
// before the whole ë and Backspace takes the o, not the e from under its
// mark. Emoji typed from the host arrive as surrogate pairs and are moved
// over and deleted whole too: an emoji with a skin tone, a flag.
TEST(VelaHostNames, TheEditBoxMovesOverAndDeletesWholeLetters) {
  for (const Screen& screen : kScreens) {
    SCOPED_TRACE(screen.size);
    testsupport::TempDir dir;
    const std::string arguments = std::string("--screen ") + screen.size;
    const std::vector<int64_t> ids = RecordDrive(dir, screen, arguments);
    ASSERT_EQ(ids.size(), 1u);

    const std::string settled = "wait settled 30000\n";
    const std::string script =
        kCarPageSettled + Tap(screen.historyX, screen.historyY) + "wait 1500\n" + settled +
        Tap(screen.firstRowX, screen.firstRowY) + "wait 1500\n" + settled + Tap(screen.renameX, screen.renameY) +
        "wait 1500\n" + settled + "text Zoe\xCC\x88\n" + settled + "key LEFT\nkey BACK\n" + settled +
        "key RIGHT\n" + settled + "text  \xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\n" +
        settled + "key LEFT\nkey BACK\n" + settled + "screenshot " + dir.File("zoe.png") + "\nkey RETURN\nwait 1500\n" +
        settled + "quit\n";
    const std::string out = RunHost(dir, script, arguments);
    EXPECT_EQ(out.find("timed out"), std::string::npos) << out;

    std::string name;
    ASSERT_TRUE(plat::ReadWholeFile(dir.File("logs/" + std::to_string(ids[0]) + "/name.txt"), &name)) << out;
    EXPECT_EQ(name, "Ze\xCC\x88 \xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\n");
    EXPECT_FALSE(Region(dir.File("zoe.png"), {0, 0, screen.width, screen.height}).empty());
    Keep(dir, screen, "zoe.png");
  }
}

}  // namespace
