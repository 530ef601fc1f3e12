#include <gtest/gtest.h>

#include <cstdio>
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

class MxpStringTableTest : public testing::Test {
 protected:
  void SetUp() override {
    m_savedFolder = ModulePaths::GetInstance()->GetModuleFolder();
    MxpStringTable::Release();
    UseFolder(m_dir.Path());
    CaptureStdout();
  }
  void TearDown() override {
    const std::string log = TakeLog();
    if (HasFailure()) std::printf("%s", log.c_str());
    MxpStringTable::Release();
    ModulePaths::GetInstance()->SetModuleFolder(m_savedFolder);
  }

  static void UseFolder(const std::string& folder) {
    ModulePaths::GetInstance()->SetModuleFolder(plat::Utf8ToWide(folder + "/"));
  }
  void WriteStringFile(const std::string& bytes) {
    std::ofstream(m_dir.File("Strings.txt"), std::ios::binary) << bytes;
  }
  static std::wstring Text(uint32_t id) {
    std::wstring text = L"stale";
    MxpStringTable::GetInstance()->GetString(text, id);
    return text;
  }
  // The next lookup makes a fresh table, which reads the string file again.
  static void Reload() { MxpStringTable::Release(); }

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
  bool m_captured = false;
  std::string m_log;
};

}  // namespace

TEST_F(MxpStringTableTest, StringFileTextsComeFirstAndTheBuiltInTableFillsTheRest) {
  WriteStringFile("60026=min\n60023=<b>Maps</b>\n60050=R\xC3\xA9glages\n70000=extra\n");
  EXPECT_EQ(Text(60026), L"min");
  EXPECT_EQ(Text(60023), L"<b>Maps</b>");
  EXPECT_EQ(Text(60050), L"R\u00e9glages");
  EXPECT_EQ(Text(70000), L"extra");
  EXPECT_EQ(Text(60001), L"Auto stop");
  EXPECT_EQ(Text(60005), L"Warning! Battery level is under %d %");

  // Without the file the built-in English texts answer.
  std::remove(m_dir.File("Strings.txt").c_str());
  Reload();
  EXPECT_EQ(Text(60026), L"minp");
  EXPECT_EQ(Text(60023), L"<b>MAPS</b>");
  EXPECT_EQ(Text(60050), L"Settings");
  EXPECT_EQ(Text(60053), L"Track<br><b>HISTORY</b>");
  EXPECT_EQ(Text(60062), L"Yesterday");
  EXPECT_EQ(Text(70000), L"");
  EXPECT_GE(testsupport::FindLine(testsupport::Lines(TakeLog()), "No string file"), 0);
}

TEST_F(MxpStringTableTest, IdsOutsideEveryTableGiveEmptyText) {
  WriteStringFile("60001=Auto stop\n");
  for (uint32_t id : {0u, 59999u, 60000u, 60063u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(Text(id), L"");
    EXPECT_EQ(Text(id), L"");  // asking again changes nothing
  }
}

// The file built with the panel, beside the library, holds every id; it and
// the built-in table differ only where the English texts differ on purpose.
TEST_F(MxpStringTableTest, ShippedStringFileHoldsEveryIdAndMatchesTheBuiltInTexts) {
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
    if (id == 60023) {
      EXPECT_EQ(shipped, L"<b>Maps</b>");
      EXPECT_EQ(fallback, L"<b>MAPS</b>");
    } else if (id == 60026) {
      EXPECT_EQ(shipped, L"min");
      EXPECT_EQ(fallback, L"minp");
    } else {
      EXPECT_EQ(shipped, fallback);
    }
  }
  EXPECT_LT(testsupport::FindLine(testsupport::Lines(TakeLog()), "[FB WARNING]"), 0);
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
  std::string big = "60026=min\n";
  big.resize(MxpStringTable::kMaxFileBytes + 1, '#');
  WriteStringFile(big);
  EXPECT_EQ(Text(60026), L"minp");
  EXPECT_GE(testsupport::FindLine(testsupport::Lines(TakeLog()), "is larger than"), 0);

  // Exactly at the limit it is still read.
  big.resize(MxpStringTable::kMaxFileBytes);
  WriteStringFile(big);
  Reload();
  EXPECT_EQ(Text(60026), L"min");

  // A folder in the file's place.
  std::remove(m_dir.File("Strings.txt").c_str());
  ASSERT_TRUE(std::filesystem::create_directory(m_dir.File("Strings.txt")));
  Reload();
  EXPECT_EQ(Text(60026), L"minp");
  EXPECT_EQ(Text(60050), L"Settings");
}

TEST_F(MxpStringTableTest, Utf16FileWithByteOrderMarkIsRead) {
  const std::vector<uint8_t> bytes = plat::WideToUtf16Le(L"\ufeff60050=Einstellungen\r\n60019=Fr\u00e5dag \u65e5\r\n", false);
  WriteStringFile(std::string(bytes.begin(), bytes.end()));
  EXPECT_EQ(Text(60050), L"Einstellungen");
  EXPECT_EQ(Text(60019), L"Fr\u00e5dag \u65e5");
}

// Lookups come from the render thread, the task thread and the workers at
// once; ids outside the tables must not change anything shared.
TEST_F(MxpStringTableTest, LookupsFromManyThreadsAtOnce) {
  WriteStringFile("60026=min\n");
  MxpStringTable* table = MxpStringTable::GetInstance();
  std::vector<std::thread> threads;
  std::vector<int> wrong(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([table, t, &wrong] {
      std::wstring text;
      for (uint32_t i = 0; i < 2000; ++i) {
        const uint32_t id = 59990 + (i * 7 + static_cast<uint32_t>(t)) % 90;  // inside and outside the table
        table->GetString(text, id);
        const bool known = id >= MxpStringTable::kFirstId && id <= MxpStringTable::kLastId;
        if (known == text.empty()) ++wrong[t];
        if (id == 60026 && text != L"min") ++wrong[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}
