/*
 * Checks how a numeric id becomes a text: a string file chosen by the locale answers first, and
 * the built-in table fills what the files lack. The fixture gives each of its tests a temporary
 * module folder, a fixed locale, a fresh table and captured output. A test writes string files,
 * looks ids up through Text and then searches the log. The table is a shared instance that reads
 * its files when it is made, so files, folder and locale must be in place before the first lookup
 * or be followed by Reload.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Core/TextCodec.h"
#include "Source/Host/ModulePaths.h"
#include "Source/Strings/MxpStringTable.h"
#include "support/TestSupport.h"

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// The order is the POSIX precedence, strongest first. SetLocale's arguments and the entries of
// m_savedLocale are matched to these names by index, so the three must keep the same order.
constexpr const char* kLocaleVariables[] = {"LC_ALL", "LC_MESSAGES", "LANG"};

class MxpStringTableTest : public testing::Test {
 protected:
  // Saves the process-wide folder and locale before changing them, since TearDown puts them back
  // for whatever test runs next.
  void SetUp() override {
    m_savedFolder = ModulePaths::GetInstance()->GetModuleFolder();
    for (const char* variable : kLocaleVariables) {
      const char* value = std::getenv(variable);
      // The flag keeps an unset variable apart from one set to an empty text; both store "", but
      // TearDown must unset the first and set the second.
      m_savedLocale.emplace_back(value != nullptr, value != nullptr ? value : "");
    }
    // LC_ALL outranks the other two, so the machine's own language has no effect. For "C.UTF-8"
    // the only file name is en_US.txt, which is why StringFile and WriteStringFile default to
    // en_US.
    SetLocale("C.UTF-8", "", "");
    MxpStringTable::Release();
    UseFolder(m_dir.Path());
    std::filesystem::create_directories(m_dir.File("Resources/Strings"));
    CaptureStdout();
  }
  void TearDown() override {
    // Ends the capture even when the test never read its log. Only after that does printf reach
    // the real output, and it is used only for a failed test.
    const std::string log = TakeLog();
    if (HasFailure()) std::printf("%s", log.c_str());
    // The instance outlives the fixture, so without this the next user would get texts loaded from
    // this test's folder.
    MxpStringTable::Release();
    ModulePaths::GetInstance()->SetModuleFolder(m_savedFolder);
    for (size_t i = 0; i < m_savedLocale.size(); ++i) {
      if (m_savedLocale[i].first) {
        setenv(kLocaleVariables[i], m_savedLocale[i].second.c_str(), 1);
      } else {
        unsetenv(kLocaleVariables[i]);
      }
    }
  }

  // Null unsets the variable.
  static void SetLocale(const char* all, const char* messages, const char* lang) {
    const char* values[] = {all, messages, lang};
    for (size_t i = 0; i < 3; ++i) {
      if (values[i] != nullptr) {
        setenv(kLocaleVariables[i], values[i], 1);
      } else {
        unsetenv(kLocaleVariables[i]);
      }
    }
  }
  // The module folder without its trailing separator: paths below it must
  // still get one.
  static void UseFolder(const std::string& folder) { ModulePaths::GetInstance()->SetModuleFolder(plat::Utf8ToWide(folder)); }
  std::string StringFile(const std::string& locale = "en_US") const {
    return m_dir.File("Resources/Strings/" + locale + ".txt");
  }
  void WriteStringFile(const std::string& bytes, const std::string& locale = "en_US") {
    std::ofstream(StringFile(locale), std::ios::binary) << bytes;
  }
  static std::wstring Text(uint32_t id) {
    // A lookup that left its output alone for an unknown id would return "stale", so the checks
    // for empty text also prove that GetString clears the string.
    std::wstring text = L"stale";
    MxpStringTable::GetInstance()->GetString(text, id);
    return text;
  }
  // The next lookup makes a fresh table, which reads the string file again.
  static void Reload() { MxpStringTable::Release(); }

  // The first call ends the capture and keeps its text; later calls, such as TearDown's, return
  // that same text. Whatever is printed after the first call is not in it.
  std::string TakeLog() {
    if (!m_captured) {
      m_log = GetCapturedStdout();
      m_captured = true;
    }
    return m_log;
  }

  testsupport::TempDir m_dir;

 private:
  std::wstring m_savedFolder;
  std::vector<std::pair<bool, std::string>> m_savedLocale;
  bool m_captured = false;
  std::string m_log;
};

}  // namespace

TEST_F(MxpStringTableTest, StringFileTextsComeFirstAndTheBuiltInTableFillsTheRest) {
  // The bytes C3 A9 are the UTF-8 form of one character, U+00E9. Id 70000 has no built-in text, so
  // finding it shows that a file may add ids of its own.
  WriteStringFile("60026=mins\n60023=<b>Maps</b>\n60050=R\xC3\xA9glages\n70000=extra\n");
  EXPECT_EQ(Text(60026), L"mins");
  EXPECT_EQ(Text(60023), L"<b>Maps</b>");
  EXPECT_EQ(Text(60050), L"R\u00e9glages");
  EXPECT_EQ(Text(70000), L"extra");
  EXPECT_EQ(Text(60001), L"Auto stop");

  // Without the file the built-in English texts answer: the auto stop unit
  // reads "min", and the battery warning gives "%d %" through printf.
  std::remove(StringFile().c_str());
  Reload();
  EXPECT_EQ(Text(60026), L"min");
  EXPECT_EQ(Text(60005), L"Warning! Battery level is under %d %%");
  wchar_t warning[64];
  std::swprintf(warning, 64, Text(60005).c_str(), 10);
  EXPECT_STREQ(warning, L"Warning! Battery level is under 10 %");
  EXPECT_EQ(Text(60023), L"<b>MAPS</b>");
  EXPECT_EQ(Text(60050), L"Settings");
  EXPECT_EQ(Text(60053), L"Track<br><b>HISTORY</b>");
  EXPECT_EQ(Text(60062), L"Yesterday");
  EXPECT_EQ(Text(70000), L"");
  EXPECT_GE(testsupport::FindLine(testsupport::Lines(TakeLog()), "No string file"), 0);
}

TEST_F(MxpStringTableTest, IdsOutsideEveryTableGiveEmptyText) {
  WriteStringFile("60001=Auto stop\n");
  // 60000 and 60063 are the direct neighbours of 60001 and 60062, which do have built-in texts, so
  // an off-by-one at either end shows up here.
  for (uint32_t id : {0u, 59999u, 60000u, 60063u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(Text(id), L"");
    EXPECT_EQ(Text(id), L"");  // asking again changes nothing
  }
}

// The file built with the panel, beside the library, holds every id; it and
// the built-in table differ only where the English texts differ on purpose.
TEST_F(MxpStringTableTest, ShippedStringFileHoldsEveryIdAndMatchesTheBuiltInTexts) {
  // The temporary folder holds no string file yet, so this pass collects purely built-in texts,
  // stored at index id - kFirstId.
  Reload();
  std::vector<std::wstring> builtIn;
  for (uint32_t id = MxpStringTable::kFirstId; id <= MxpStringTable::kLastId; ++id) builtIn.push_back(Text(id));

  UseFolder(VELA_BIN_DIR);
  Reload();
  for (uint32_t id = MxpStringTable::kFirstId; id <= MxpStringTable::kLastId; ++id) {
    SCOPED_TRACE(id);
    const std::wstring shipped = Text(id);
    const std::wstring& fallback = builtIn[id - MxpStringTable::kFirstId];
    EXPECT_FALSE(fallback.empty());
    // The one id whose texts differ also proves that the shipped file was read: without it the
    // lookup would give the built-in "<b>MAPS</b>".
    if (id == 60023) {
      EXPECT_EQ(shipped, L"<b>Maps</b>");
      EXPECT_EQ(fallback, L"<b>MAPS</b>");
    } else {
      EXPECT_EQ(shipped, fallback);
    }
  }
  EXPECT_LT(testsupport::FindLine(testsupport::Lines(TakeLog()), "[FB WARNING]"), 0);
}

// Files written on an old Mac (CR), on Windows (CRLF) or on Linux (LF) read
// alike, line numbers included.
TEST_F(MxpStringTableTest, EveryLineEndReadsAlike) {
  for (const char* end : {"\n", "\r\n", "\r"}) {
    SCOPED_TRACE(testing::PrintToString(std::string(end)));
    const std::string e(end);
    WriteStringFile("# comment" + e + e + "60001=Stopp" + e + "bad" + e + "60050=Einstellungen" + e + e + "60008=Zu");
    Reload();
    EXPECT_EQ(Text(60001), L"Stopp");
    EXPECT_EQ(Text(60050), L"Einstellungen");
    EXPECT_EQ(Text(60008), L"Zu");
    EXPECT_EQ(Text(60002), L"Auto track");
  }
  const auto lines = testsupport::Lines(TakeLog());
  int bad = 0;
  // Each match adds 1. The log covers all three loads, so one report per kind of line end makes 3.
  for (const std::string& line : lines) bad += line.find("line 4 is not <id>=<text>") != std::string::npos;
  EXPECT_EQ(bad, 3);
}

// The user's locale picks the file: the territory's, then the language's,
// then the English one, then the built-in table, id by id.
TEST_F(MxpStringTableTest, TheUsersLocaleChoosesTheStringFile) {
  std::filesystem::copy_file(VELA_SOURCE_DIR "/tests/framework/strings/de.txt", StringFile("de"));
  // The "(en)" mark tells the English file's 60002 from the built-in "Auto track", so a lookup
  // shows which of the two answered.
  WriteStringFile("60026=min\n60001=Auto stop\n60002=Auto track (en)\n");
  // Null leaves a variable unset, and an empty value is passed over in the same way: {"", null,
  // "de"} reaches LANG and gives German. "C.UTF-8" in LC_ALL does count and hides the German
  // values behind it. No de_DE.txt or de_AT.txt exists, so those locales arrive at de.txt.
  struct Case {
    const char* all;
    const char* messages;
    const char* lang;
    const wchar_t* settings;  // 60050
  } cases[] = {
      {"de_DE.UTF-8", "", "", L"Einstellungen"},
      {nullptr, "de_AT.UTF-8@euro", "en_US.UTF-8", L"Einstellungen"},
      {"", nullptr, "de", L"Einstellungen"},
      {"C.UTF-8", "de_DE.UTF-8", "de_DE.UTF-8", L"Settings"},
      {nullptr, nullptr, nullptr, L"Settings"},
      {"fr_FR.UTF-8", nullptr, nullptr, L"Settings"},
      {"../de", nullptr, nullptr, L"Settings"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.all ? c.all : "-") << " " << (c.messages ? c.messages : "-") << " "
                                    << (c.lang ? c.lang : "-"));
    SetLocale(c.all, c.messages, c.lang);
    // The new locale takes effect only when a new table chooses its files.
    Reload();
    EXPECT_EQ(Text(60050), c.settings);
    if (std::wstring(c.settings) == L"Einstellungen") {
      EXPECT_EQ(Text(60026), L"Min.");
      EXPECT_EQ(Text(60008), L"Schlie\u00dfen");
      EXPECT_EQ(Text(60002), L"Auto track (en)");  // from the English file
    } else {
      EXPECT_EQ(Text(60026), L"min");
    }
    EXPECT_EQ(Text(60062), L"Yesterday");  // from the built-in table
  }

  // A missing English file leaves the translation and the built-in table.
  std::remove(StringFile().c_str());
  SetLocale("de_DE.UTF-8", nullptr, nullptr);
  Reload();
  EXPECT_EQ(Text(60050), L"Einstellungen");
  EXPECT_EQ(Text(60002), L"Auto track");
}

// Missing string files are logged only when no file of the locale's chain
// was read, each by its own name.
TEST_F(MxpStringTableTest, MissingStringFilesAreLoggedOnlyWhenNoneOfTheChainIsRead) {
  const std::string folder = m_dir.File("Resources/Strings/");
  struct Case {
    const char* lang;
    std::vector<std::string> present;
    std::vector<std::string> named;  // in the one line logged; empty: no line
  } cases[] = {
      {"en_US.UTF-8", {"en_US"}, {}},
      {"de_DE.UTF-8", {"de"}, {}},
      {"de_DE.UTF-8", {"en_US"}, {}},
      {"en_US.UTF-8", {}, {"en_US.txt", "en.txt"}},
      {"de_DE.UTF-8", {}, {"de_DE.txt", "de.txt", "en_US.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lang << " with " << c.present.size() << " file(s)");
    std::filesystem::remove_all(folder);
    // Opening a file for writing does not create its folder, so the folder must be back before
    // WriteStringFile runs.
    std::filesystem::create_directories(folder);
    for (const std::string& locale : c.present) WriteStringFile("60026=mins\n", locale);
    SetLocale(nullptr, nullptr, c.lang);
    // Throws away what was captured so far, so that the log below holds this case's load alone. A
    // running capture has to end before another can start.
    GetCapturedStdout();
    CaptureStdout();
    Reload();
    EXPECT_EQ(Text(60026), c.present.empty() ? L"min" : L"mins");
    const std::string log = GetCapturedStdout();
    // Starts a capture again at once, because the next case and TearDown's TakeLog both expect one
    // to be running, even after a failed assertion.
    CaptureStdout();
    const std::vector<std::string> lines = testsupport::Lines(log);
    const int at = testsupport::FindLine(lines, "No string file");
    if (c.named.empty()) {
      EXPECT_LT(at, 0) << log;
      // Here the index is negative, so the checks below must not use it on the lines.
      continue;
    }
    ASSERT_GE(at, 0) << log;
    EXPECT_LT(testsupport::FindLine(lines, "No string file", at + 1), 0) << "one line only";
    for (const std::string& name : c.named) {
      // The folder in front pins the start of the file name, and the log writes it with
      // backslashes although the file was created with slashes.
      EXPECT_NE(lines[at].find("Resources\\Strings\\" + name), std::string::npos) << lines[at];
    }
  }
}

TEST(MxpStringTableFiles, NamesForALocale) {
  // The encoding after "." and the modifier after "@" are dropped, then come territory, language
  // and en_US, with no name twice: en_US yields en_US.txt and en.txt only. A value holding a path
  // separator yields English alone, so it never becomes part of a file name.
  struct Case {
    const char* locale;
    std::vector<std::wstring> files;
  } cases[] = {
      {"de_DE.UTF-8", {L"de_DE.txt", L"de.txt", L"en_US.txt"}},
      {"de_DE.UTF-8@euro", {L"de_DE.txt", L"de.txt", L"en_US.txt"}},
      {"sr_RS@latin", {L"sr_RS.txt", L"sr.txt", L"en_US.txt"}},
      {"fi", {L"fi.txt", L"en_US.txt"}},
      {"en_US.UTF-8", {L"en_US.txt", L"en.txt"}},
      {"en_GB", {L"en_GB.txt", L"en.txt", L"en_US.txt"}},
      {"C", {L"en_US.txt"}},
      {"C.UTF-8", {L"en_US.txt"}},
      {"POSIX", {L"en_US.txt"}},
      {"", {L"en_US.txt"}},
      {"../../etc/passwd", {L"en_US.txt"}},
      {"de/DE", {L"en_US.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    EXPECT_EQ(MxpStringTable::FileNamesFor(c.locale), c.files);
  }
}

TEST_F(MxpStringTableTest, LongTextsAreCutAndMalformedLinesSkipped) {
  const std::string longText(300, 'x');
  WriteStringFile(
      "# comment\r\n"
      "\r\n"
      "not a line\r\n"
      "60002 Auto\r\n"
      "6a001=bad\r\n"
      "99999999999=too big\r\n"
      "60003=\r\n"
      "60004=" + longText + "\r\n"
      "60006=Abbrechen\r\n"
      "60006=Second\r\n"
      "60008=Schlie\xC3\x9F" "en\r\n"
      "60009=no line end");
  EXPECT_EQ(Text(60004), std::wstring(MxpStringTable::kMaxLength, L'x'));
  // The first of two entries for an id wins; the second is only reported.
  EXPECT_EQ(Text(60006), L"Abbrechen");
  EXPECT_EQ(Text(60008), L"Schlie\u00dfen");
  EXPECT_EQ(Text(60009), L"no line end");
  EXPECT_EQ(Text(60003), L"Avg");        // empty text: built-in
  EXPECT_EQ(Text(60002), L"Auto track");  // skipped line: built-in

  const auto lines = testsupport::Lines(TakeLog());
  EXPECT_GE(testsupport::FindLine(lines, "line 3 is not <id>=<text>; skipped"), 0);
  EXPECT_GE(testsupport::FindLine(lines, "line 4 is not <id>=<text>; skipped"), 0);
  EXPECT_GE(testsupport::FindLine(lines, "line 5 is not <id>=<text>; skipped"), 0);
  EXPECT_GE(testsupport::FindLine(lines, "line 6 is not <id>=<text>; skipped"), 0);
  EXPECT_GE(testsupport::FindLine(lines, "line 8: text of 60004 is longer than 255 characters; cut"), 0);
  EXPECT_GE(testsupport::FindLine(lines, "line 10: 60006 is given twice"), 0);
}

// A string file that is too large, or no file at all, is not read: the
// built-in texts answer and the log says why.
TEST_F(MxpStringTableTest, OversizedOrNonRegularStringFilesLeaveTheBuiltInTexts) {
  std::string big = "60026=mins\n";
  // The valid first line stays and the padding forms one comment line, so "mins" or "min" tells
  // whether the file was read. This size is one byte over the limit.
  big.resize(MxpStringTable::kMaxFileBytes + 1, '#');
  WriteStringFile(big);
  EXPECT_EQ(Text(60026), L"min");
  EXPECT_GE(testsupport::FindLine(testsupport::Lines(TakeLog()), "is larger than"), 0);

  // Exactly at the limit it is still read.
  big.resize(MxpStringTable::kMaxFileBytes);
  WriteStringFile(big);
  Reload();
  EXPECT_EQ(Text(60026), L"mins");

  // A folder in the file's place.
  std::remove(StringFile().c_str());
  ASSERT_TRUE(std::filesystem::create_directory(StringFile()));
  Reload();
  EXPECT_EQ(Text(60026), L"min");
  EXPECT_EQ(Text(60050), L"Settings");
}

TEST_F(MxpStringTableTest, Utf16FileWithByteOrderMarkIsRead) {
  // The byte order mark marks the file as UTF-16. Its ASCII characters carry zero bytes, so the
  // string below is built from iterators; a C string would end at the first zero.
  const std::vector<uint8_t> bytes = plat::WideToUtf16Le(L"\ufeff60050=Einstellungen\r\n60019=Fr\u00e5dag \u65e5\r\n", false);
  WriteStringFile(std::string(bytes.begin(), bytes.end()));
  EXPECT_EQ(Text(60050), L"Einstellungen");
  EXPECT_EQ(Text(60019), L"Fr\u00e5dag \u65e5");
}

// Lookups come from the render thread, the task thread and the workers at
// once; ids outside the tables must not change anything shared.
TEST_F(MxpStringTableTest, LookupsFromManyThreadsAtOnce) {
  WriteStringFile("60026=mins\n");
  // Made before the threads start, so they compete in lookups and not in creating the table.
  MxpStringTable* table = MxpStringTable::GetInstance();
  std::vector<std::thread> threads;
  // One counter per thread, sized beforehand, needs no lock; the counters are read only after
  // every join.
  std::vector<int> wrong(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([table, t, &wrong] {
      std::wstring text;
      for (uint32_t i = 0; i < 2000; ++i) {
        // Gives ids 59990 to 60079. 7 and 90 share no factor, so each thread meets all 90 ids:
        // with t = 0, i = 10 gives 60060, inside, and i = 11 gives 60067, outside.
        const uint32_t id = 59990 + (i * 7 + static_cast<uint32_t>(t)) % 90;  // inside and outside the table
        table->GetString(text, id);
        const bool known = id >= MxpStringTable::kFirstId && id <= MxpStringTable::kLastId;
        // Wrong both ways: a known id without text, or an unknown id with one. The string is
        // reused, so a text left from the previous lookup is caught as well.
        if (known == text.empty()) ++wrong[t];
        if (id == 60026 && text != L"mins") ++wrong[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}
