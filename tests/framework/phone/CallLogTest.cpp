#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Platform/Core/FakeClock.h"
#include "Platform/Core/Paths.h"
#include "Platform/Phone/CallLogFile.h"
#include "Platform/Phone/SimulatedPhone.h"
#include "Platform/Registry/RegistryStore.h"
#include "VelaPanel/Phone/PhoneCallLog.h"
#include "VelaPanel/Phone/PhoneCalling.h"
#include "framework/phone/PhoneTestSupport.h"
#include "support/TestSupport.h"

using plat::CallLogFile;
using plat::CallLogRecord;

namespace {

constexpr int64_t kNowMs = 1700000000000LL;  // 2023-11-14T22:13:20Z

std::string ReadFile(const std::string& path) {
  std::string text;
  plat::ReadWholeFile(path, &text);
  return text;
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

uint64_t FileTime(int64_t unixSeconds) { return plat::FileTimeFromUnixMs(unixSeconds * 1000); }

class CallLogTest : public ::testing::Test {
 protected:
  void TearDown() override {
    plat::RegistryStore::Get().DeleteKey(plat::RegistryRoot::LocalMachine, plat::kPhoneStatePath);
    plat::RegistryStore::Get().DeleteKey(plat::RegistryRoot::CurrentUser, plat::kPhoneStatePath);
  }

  testsupport::TempDir m_dir;
  plat::FakeClock m_clock{0xFFFF0000u, kNowMs};
  plat::ScopedClock m_scopedClock{&m_clock};
  phonetest::MemoryContactsStore m_contacts;
  plat::ScopedContactsStore m_scopedContacts{&m_contacts};
  plat::SimulatedPhone m_phone;
  plat::ScopedPhoneService m_scopedPhone{&m_phone};
};

}  // namespace

TEST(CallLogFileTest, RoundTripKeepsEveryField) {
  const std::string text =
      "# a comment\n"
      "2024-05-17T08:30:00Z\t95\tincoming\t+1 555 0100\tAda Example\r\n"
      "\n"
      "2024-05-16T23:59:59Z\t0\tMISSED\t555 0101\n"                 // name left out
      "@-3600\t30\toutgoing\t\tNo Number\n"                          // an hour before the read
      "2024-02-29T00:00:00Z\t0\toutgoing\t(555) 0102\tZo\xC3\xAB\n";  // not answered
  const CallLogFile::Contents read = CallLogFile::Parse(text, "test", kNowMs);
  ASSERT_EQ(read.records.size(), 4u);
  EXPECT_TRUE(read.badLines.empty());
  const struct {
    int64_t start;
    uint64_t seconds;
    uint32_t kind;
    uint32_t flags;
    const wchar_t* number;
    const wchar_t* name;
  } expected[] = {
      {1715934600, 95, plat::kCallKindIncoming, plat::kCallFlagConnected | plat::kCallFlagEnded, L"+1 555 0100",
       L"Ada Example"},
      {1715903999, 0, plat::kCallKindMissed, plat::kCallFlagEnded, L"555 0101", L""},
      {kNowMs / 1000 - 3600, 30, plat::kCallKindOutgoing,
       plat::kCallFlagOutgoing | plat::kCallFlagConnected | plat::kCallFlagEnded, L"", L"No Number"},
      {1709164800, 0, plat::kCallKindOutgoing, plat::kCallFlagOutgoing | plat::kCallFlagEnded, L"(555) 0102",
       L"Zo\u00eb"},
  };
  for (size_t i = 0; i < 4; ++i) {
    const CallLogRecord& r = read.records[i];
    EXPECT_EQ(r.startTime, FileTime(expected[i].start)) << i;
    EXPECT_EQ(r.endTime - r.startTime, expected[i].seconds * 10000000) << i;
    EXPECT_EQ(r.kind, expected[i].kind) << i;
    EXPECT_EQ(r.flags, expected[i].flags) << i;
    EXPECT_EQ(r.number, expected[i].number) << i;
    EXPECT_EQ(r.name, expected[i].name) << i;
  }
  // Written and read again: the same records, relative times now absolute.
  const std::string written = CallLogFile::Format(read);
  EXPECT_NE(written.find(CallLogFile::FormatUtcTime(kNowMs / 1000 - 3600)), std::string::npos) << written;
  const CallLogFile::Contents again = CallLogFile::Parse(written, "again", kNowMs + 99999999);
  ASSERT_EQ(again.records.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(again.records[i].startTime, read.records[i].startTime) << i;
    EXPECT_EQ(again.records[i].endTime, read.records[i].endTime) << i;
    EXPECT_EQ(again.records[i].kind, read.records[i].kind) << i;
    EXPECT_EQ(again.records[i].flags, read.records[i].flags) << i;
    EXPECT_EQ(again.records[i].number, read.records[i].number) << i;
    EXPECT_EQ(again.records[i].name, read.records[i].name) << i;
  }
  // Tabs and line breaks in a name cannot break the line.
  CallLogFile::Contents odd;
  odd.records.push_back(read.records[0]);
  odd.records[0].name = L"Tab\tand\nbreak";
  EXPECT_EQ(CallLogFile::Parse(CallLogFile::Format(odd), "odd", kNowMs).records.at(0).name, L"Tab and break");
}

TEST(CallLogFileTest, BadLinesAreLoggedSkippedAndKept) {
  const std::string bad[] = {
      "2024-05-17 08:30:00\t95\tincoming\t555\tTime without T and Z",
      "2024-02-30T08:30:00Z\t95\tincoming\t555\tNo such day",
      "2023-02-29T08:30:00Z\t95\tincoming\t555\tNot a leap year",
      "2024-05-17T08:30:00Z\t-5\tincoming\t555\tNegative duration",
      "2024-05-17T08:30:00Z\t1e3\tincoming\t555\tNot a number",
      "2024-05-17T08:30:00Z\t95\tforwarded\t555\tUnknown kind",
      "2024-05-17T08:30:00Z\t95\tincoming",
      "2024-05-17T08:30:00Z\t95\tincoming\t555\tName\textra",
      "@-99999999999\t0\tmissed\t555\tBefore 1601",
      "just some words",
  };
  std::string text = "2024-05-17T08:30:00Z\t1\tincoming\t555 0100\tGood\n";
  for (const std::string& line : bad) text += line + "\n";
  // Lines of blanks and stray carriage returns are blank, not calls that did
  // not read (written back, they would come out as other blank lines).
  text += "\r\r\n \r\t\n\r";
  testing::internal::CaptureStderr();
  const CallLogFile::Contents read = CallLogFile::Parse(text, "calls.txt", kNowMs);
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_EQ(read.records.size(), 1u) << log;
  EXPECT_EQ(read.records[0].name, L"Good");
  ASSERT_EQ(read.badLines.size(), std::size(bad)) << log;
  for (size_t i = 0; i < std::size(bad); ++i) {
    EXPECT_EQ(read.badLines[i], bad[i]);
    EXPECT_NE(log.find("calls.txt line " + std::to_string(i + 2) + ":"), std::string::npos) << i << "\n" << log;
  }
  // Written again, the lines that did not read stay as they were.
  const std::string written = CallLogFile::Format(read);
  for (const std::string& line : bad) EXPECT_NE(written.find(line + "\n"), std::string::npos) << line;
}

TEST(CallLogFileTest, LoadAndSave) {
  testsupport::TempDir dir;
  CallLogFile::Contents contents;
  EXPECT_TRUE(CallLogFile::Load(dir.File("missing.txt"), kNowMs, &contents));
  EXPECT_TRUE(contents.records.empty());

  // The folder is made; the write replaces the file.
  contents.records.resize(1);
  contents.records[0].startTime = FileTime(1715934600);
  contents.records[0].endTime = FileTime(1715934610);
  contents.records[0].kind = plat::kCallKindIncoming;
  const std::string path = dir.File("Phone/CallLog.txt");
  ASSERT_TRUE(CallLogFile::Save(path, contents));
  CallLogFile::Contents loaded;
  ASSERT_TRUE(CallLogFile::Load(path, kNowMs, &loaded));
  ASSERT_EQ(loaded.records.size(), 1u);
  EXPECT_EQ(loaded.records[0].endTime, FileTime(1715934610));

  // A folder in the file's place, or a file too large, is not read.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(CallLogFile::Load(dir.Path(), kNowMs, &loaded));
  const std::string big = dir.File("big.txt");
  WriteFile(big, "x");
  ASSERT_EQ(::truncate(big.c_str(), CallLogFile::kMaxFileSize + 1), 0);
  EXPECT_FALSE(CallLogFile::Load(big, kNowMs, &loaded));
  testing::internal::GetCapturedStderr();
}

TEST_F(CallLogTest, PhoneCallLogReadsRecordsNewestFirst) {
  const std::string path = m_dir.File("calls.txt");
  WriteFile(path,
            "2024-05-16T10:00:00Z\t0\tmissed\t555 0101\n"
            "2024-05-17T08:30:00Z\t95\tincoming\t+1 555 0100\tAda Example\n"
            "2024-05-15T09:00:00Z\t12\toutgoing\t555 0102\tBo\n");
  m_phone.SetCallLogFile(path);

  PhoneCallLog log;
  EXPECT_EQ(log.GetCount(), 0u);  // closed
  EXPECT_FALSE(log.GetEntry(0));
  ASSERT_TRUE(log.Open());
  EXPECT_FALSE(log.Open());  // the first handle stays in use
  EXPECT_EQ(m_phone.OpenCallLogs(), 1u);
  ASSERT_EQ(log.GetCount(), 3u);

  const struct {
    const wchar_t* name;
    const wchar_t* number;
    uint32_t kind;
    uint32_t time;
  } expected[] = {{L"Ada Example", L"+1 555 0100", 1, 1715934600},
                  {L"", L"555 0101", 0, 1715853600},
                  {L"Bo", L"555 0102", 2, 1715763600}};
  // Read out of order: every read seeks first.
  for (uint32_t i : {2u, 0u, 1u}) {
    RefPtr<CallLogDataItem> item = log.GetDataItem(i);
    ASSERT_TRUE(item) << i;
    EXPECT_EQ(item->GetName(), expected[i].name);
    EXPECT_EQ(item->GetNumber(), expected[i].number);
    EXPECT_EQ(item->GetKind(), expected[i].kind);
    EXPECT_EQ(item->GetTime(), expected[i].time);
    EXPECT_EQ(item->IsMissed(), expected[i].kind == 0);
    EXPECT_EQ(item->IsIncoming(), expected[i].kind == 1);
    EXPECT_EQ(item->IsOutgoing(), expected[i].kind == 2);
  }
  RefPtr<CallLogEntry> entry = log.GetEntry(2);
  ASSERT_TRUE(entry);
  EXPECT_TRUE(entry->IsOutgoing());
  EXPECT_TRUE(entry->IsConnected());
  EXPECT_TRUE(entry->IsEnded());
  EXPECT_FALSE(entry->IsRoaming());
  EXPECT_FALSE(log.GetEntry(3));

  log.Close();
  log.Close();  // closed already: nothing
  EXPECT_EQ(m_phone.OpenCallLogs(), 0u);
  EXPECT_EQ(log.GetCount(), 0u);
}

TEST_F(CallLogTest, KindOutsideTheKnownOnesShowsAsMissed) {
  m_phone.SetCallLogFile("");
  CallLogRecord record;
  record.kind = 7;
  record.startTime = FileTime(1715934600);
  record.number = L"555 0103";
  m_phone.AddCallRecord(record);
  PhoneCallLog log;
  ASSERT_TRUE(log.Open());
  RefPtr<CallLogDataItem> item = log.GetDataItem(0);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->GetKind(), 0u);
  EXPECT_TRUE(item->IsMissed());
  EXPECT_EQ(item->GetName(), L"");  // no name: the row shows the number
}

TEST_F(CallLogTest, CallsArePlacedAsGivenAndLogged) {
  const std::string path = m_dir.File("device/Phone/CallLog.txt");
  m_phone.SetCallLogFile(path);
  m_phone.SetCallTimings(2000, 5000, 0);
  plat::ContactRecord ada = phonetest::Contact(100001, L"Ada", L"Example");
  ada.mobileNumber = L"+1 555 0100";
  m_contacts.contacts = {ada};

  {
    // Texts without a digit never reach the phone, and say why.
    testing::internal::CaptureStdout();
    for (const wchar_t* nothing : {L"", L"+", L" - "}) EXPECT_FALSE(MakePhoneCall(nothing));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("No number to call"), std::string::npos);
  }
  EXPECT_TRUE(m_phone.PlacedCalls().empty());
  ASSERT_TRUE(MakePhoneCall(L"+1 (555) 010-0"));
  EXPECT_FALSE(MakePhoneCall(L"555 0199"));  // busy
  EXPECT_EQ(m_phone.PlacedCalls(), std::vector<std::wstring>({L"+1 (555) 010-0"}));
  EXPECT_EQ(m_phone.GetCallState(), plat::SimulatedPhone::CallState::Dialling);

  // Answered after 2 s, ended 5 s later: one outgoing record, in the file too.
  m_clock.Advance(7000);
  m_phone.Poll();
  EXPECT_EQ(m_phone.GetCallState(), plat::SimulatedPhone::CallState::Idle);
  plat::CallLogFile::Contents saved;
  ASSERT_TRUE(plat::CallLogFile::Load(path, kNowMs, &saved));
  ASSERT_EQ(saved.records.size(), 1u) << ReadFile(path);
  EXPECT_EQ(saved.records[0].kind, plat::kCallKindOutgoing);
  EXPECT_EQ(saved.records[0].number, L"+1 (555) 010-0");
  EXPECT_EQ(saved.records[0].name, L"Ada Example");
  EXPECT_EQ(saved.records[0].endTime - saved.records[0].startTime, 7ull * 10000000);
  EXPECT_EQ(saved.records[0].flags,
            plat::kCallFlagOutgoing | plat::kCallFlagConnected | plat::kCallFlagEnded);

  // A failing phone: false, nothing dialled.
  m_phone.SetMakeCallError(plat::kErrorNotSupported);
  {
    testing::internal::CaptureStdout();
    EXPECT_FALSE(MakePhoneCall(L"555 0104"));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Calling 555 0104 failed"), std::string::npos);
  }
  EXPECT_EQ(m_phone.PlacedCalls().size(), 1u);
}

TEST_F(CallLogTest, AnUnreadableLogIsNeverReplaced) {
  // A folder where the file should be stands in for a file that cannot be read.
  const std::string path = m_dir.File("CallLog.txt");
  ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
  testing::internal::CaptureStderr();
  m_phone.SetCallLogFile(path);
  ASSERT_TRUE(m_phone.InjectMissedCall(L"555 0105", L"Cy"));
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("was not readable"), std::string::npos) << log;
  struct stat st{};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(m_phone.CallLogRecords().size(), 1u);  // kept in memory all the same
}

// CallLog.txt as a link to a file kept elsewhere: a new call is written
// to the file the link leads to, and the link stays. Before, the first save
// put a plain file in the link's place. A link that leads nowhere or loops
// is not written through: the calls are kept in memory and the log says so.
TEST_F(CallLogTest, ALinkedLogIsWrittenThroughTheLink) {
  namespace fs = std::filesystem;
  fs::create_directories(m_dir.File("device/Phone"));
  fs::create_directories(m_dir.File("elsewhere"));
  const std::string link = m_dir.File("device/Phone/CallLog.txt");
  const std::string target = m_dir.File("elsewhere/calls.txt");
  WriteFile(target, "2023-11-14T20:00:00Z\t0\tmissed\t555 0100\tAda\n");
  fs::create_symlink("../../elsewhere/calls.txt", link);
  m_phone.SetCallLogFile(link);
  ASSERT_TRUE(m_phone.InjectMissedCall(L"555 0105", L"Cy"));
  EXPECT_TRUE(fs::is_symlink(link));
  CallLogFile::Contents saved;
  ASSERT_TRUE(CallLogFile::Load(target, kNowMs, &saved));
  ASSERT_EQ(saved.records.size(), 2u) << ReadFile(target);
  EXPECT_EQ(saved.records[0].number, L"555 0105");

  for (const char* leadsTo : {"../../elsewhere/unmounted/calls.txt", "CallLog.txt"}) {
    SCOPED_TRACE(leadsTo);
    fs::remove(link);
    fs::create_symlink(leadsTo, link);
    testing::internal::CaptureStderr();
    m_phone.SetCallLogFile(link);
    ASSERT_TRUE(m_phone.InjectMissedCall(L"555 0106", L"Dee"));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("cannot be followed"), std::string::npos) << said;
    EXPECT_EQ(fs::read_symlink(link).string(), leadsTo);
    EXPECT_FALSE(fs::exists(m_dir.File("elsewhere/unmounted")));
    EXPECT_EQ(m_phone.CallLogRecords().size(), 1u);  // kept in memory all the same
  }
}

TEST_F(CallLogTest, RoamingIsTheStatusWordsRoamingBit) {
  EXPECT_FALSE(IsPhoneRoaming());  // no value
  m_phone.SetRoaming(true);
  EXPECT_TRUE(IsPhoneRoaming());
  m_phone.InjectIncomingCall(L"555 0106", L"");  // other bits do not matter
  EXPECT_TRUE(IsPhoneRoaming());
  m_phone.SetRoaming(false);
  EXPECT_FALSE(IsPhoneRoaming());
}

TEST_F(CallLogTest, ControlLinesDriveThePhone) {
  m_phone.SetCallLogFile("");
  std::string error;
  EXPECT_TRUE(m_phone.Control("incoming 5550107 Dee Test", &error)) << error;
  EXPECT_FALSE(m_phone.Control("dial 555", &error));  // busy
  EXPECT_TRUE(m_phone.Control("answer", &error)) << error;
  EXPECT_TRUE(m_phone.Control("end", &error)) << error;
  EXPECT_TRUE(m_phone.Control("missed 5550108", &error)) << error;
  EXPECT_TRUE(m_phone.Control("roaming on", &error)) << error;
  EXPECT_TRUE(IsPhoneRoaming());
  EXPECT_FALSE(m_phone.Control("roaming maybe", &error));
  EXPECT_FALSE(m_phone.Control("incoming", &error));
  EXPECT_FALSE(m_phone.Control("hang up", &error));
  EXPECT_NE(error.find("unknown phone action"), std::string::npos);
  const std::vector<CallLogRecord> records = m_phone.CallLogRecords();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].kind, plat::kCallKindMissed);
  EXPECT_EQ(records[1].kind, plat::kCallKindIncoming);
  EXPECT_EQ(records[1].name, L"Dee Test");
  uint32_t missed = 0;
  EXPECT_TRUE(plat::RegistryStore::Get().GetDword(plat::RegistryRoot::CurrentUser, plat::kPhoneStatePath,
                                                  plat::kMissedCallCountValue, &missed));
  EXPECT_EQ(missed, 1u);
}

TEST_F(CallLogTest, LinesWrittenByOthersWhileThePhoneRunsAreKept) {
  const std::string path = m_dir.File("CallLog.txt");
  WriteFile(path, "2024-05-15T09:00:00Z\t12\toutgoing\t555 0102\tBo\n");
  m_phone.SetCallLogFile(path);
  PhoneCallLog log;
  ASSERT_TRUE(log.Open());
  ASSERT_EQ(log.GetCount(), 1u);

  // A line appended by hand shows at the next count, and the next call
  // writes the file with it.
  {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << "2024-05-16T10:00:00Z\t0\tmissed\t555 0101\tBy hand\n";
  }
  EXPECT_EQ(log.GetCount(), 2u);
  ASSERT_TRUE(m_phone.InjectMissedCall(L"555 0105", L"Cy"));
  {
    // Another program replaces the file (a new inode) after that call.
    const std::string other = m_dir.File("other.txt");
    WriteFile(other, ReadFile(path) + "2024-05-17T08:30:00Z\t95\tincoming\t555 0100\tReplaced\n");
    ASSERT_EQ(::rename(other.c_str(), path.c_str()), 0);
  }
  ASSERT_TRUE(m_phone.InjectMissedCall(L"555 0106", L"Dee"));

  CallLogFile::Contents saved;
  ASSERT_TRUE(CallLogFile::Load(path, kNowMs, &saved));
  std::vector<std::wstring> names;
  for (const CallLogRecord& r : saved.records) names.push_back(r.name);
  EXPECT_EQ(names, (std::vector<std::wstring>{L"Replaced", L"By hand", L"Bo", L"Dee", L"Cy"})) << ReadFile(path);
  EXPECT_EQ(log.GetCount(), 5u);
  // Nothing is left behind by the atomic writes.
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(m_dir.Path())) files += entry.is_regular_file();
  EXPECT_EQ(files, 1u);
}

// A call log saved by another editor reads whole: with a UTF-8 mark (as
// Windows editors save), or UTF-16 after its mark. Before, a mark cost the
// first call ("line 1: bad start time"), which the rewrite then put at the
// end with the mark still in it. The rewrite keeps the comment lines, and
// is UTF-8 without a mark.
TEST_F(CallLogTest, ALogSavedByOtherEditorsReadsWholeAndKeepsItsComments) {
  const std::string text =
      "@-600\t0\tmissed\t+1 555 0100\tAda Example\r\n"
      "# from my old phone\r\n"
      "2023-11-01T09:00:00Z\t12\toutgoing\t555 0102\tZo\xC3\xAB\r\n"
      "  # kept as written\r\n";
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"UTF-8", text},
      {"UTF-8 with its mark", "\xEF\xBB\xBF" + text},
      {"UTF-16LE", testsupport::Utf16File(text, false)},
      {"UTF-16BE", testsupport::Utf16File(text, true)},
  };
  int file = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = m_dir.File("CallLog" + std::to_string(++file) + ".txt");
    WriteFile(path, c.bytes);
    testing::internal::CaptureStderr();
    m_phone.SetCallLogFile(path);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.find("line skipped"), std::string::npos) << log;
    const std::vector<CallLogRecord> records = m_phone.CallLogRecords();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].name, L"Ada Example");
    EXPECT_EQ(records[0].startTime, FileTime(kNowMs / 1000 - 600));
    EXPECT_EQ(records[1].name, L"Zo\u00eb");
    // Rewritten with the relative time fixed.
    EXPECT_EQ(ReadFile(path),
              "# from my old phone\n"
              "  # kept as written\n"
              "2023-11-14T22:03:20Z\t0\tmissed\t+1 555 0100\tAda Example\n"
              "2023-11-01T09:00:00Z\t12\toutgoing\t555 0102\tZo\xC3\xAB\n");
  }
}

TEST_F(CallLogTest, RelativeStartTimesAreFixedAtTheFirstRead) {
  const std::string path = m_dir.File("CallLog.txt");
  WriteFile(path,
            "# shipped with the device\n"
            "@-600\t0\tmissed\t+1 555 0100\tAda Example\n"
            "2023-11-01T09:00:00Z\t12\toutgoing\t555 0102\tBo\n");
  testing::internal::CaptureStderr();
  m_phone.SetCallLogFile(path);
  testing::internal::GetCapturedStderr();
  const uint64_t adaStart = FileTime(kNowMs / 1000 - 600);
  ASSERT_EQ(m_phone.CallLogRecords().size(), 2u);
  EXPECT_EQ(m_phone.CallLogRecords()[0].startTime, adaStart);
  // The file holds the time now, not the offset.
  EXPECT_EQ(ReadFile(path).find("@-"), std::string::npos) << ReadFile(path);
  EXPECT_NE(ReadFile(path).find("2023-11-14T22:03:20Z\t0\tmissed\t+1 555 0100\tAda Example"), std::string::npos)
      << ReadFile(path);

  // The next start, minutes later: the same time.
  m_clock.Advance(240000);
  plat::SimulatedPhone restarted;
  restarted.SetCallLogFile(path);
  const std::vector<CallLogRecord> records = restarted.CallLogRecords();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].startTime, adaStart);
  EXPECT_EQ(records[0].name, L"Ada Example");
  EXPECT_EQ(records[1].name, L"Bo");
}
