#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "CarTestSupport.h"
#include "VelaPanel/Car/LogfileEntry.h"
#include "VelaPanel/Car/LogfileHelper.h"
#include "VelaPanel/Car/ToWString.h"

namespace {

using cartest::CarTest;
using cartest::FileLogger;

std::string Hex(const uint8_t* bytes, size_t size) {
  std::string text;
  char digits[3];
  for (size_t i = 0; i < size; ++i) {
    std::snprintf(digits, sizeof digits, "%02x", bytes[i]);
    text += digits;
  }
  return text;
}

std::string ReadFile(const std::string& path) {
  std::string contents;
  EXPECT_TRUE(plat::ReadWholeFile(path, &contents)) << path;
  return contents;
}

void WriteFile(const std::string& path, const std::string& contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << contents;
}

std::string Header() {
  uint8_t header[LogfileEntry::kHeaderSize];
  LogfileEntry::EncodeHeader(header);
  return std::string(reinterpret_cast<char*>(header), sizeof header);
}

// An entry whose latitude is its index, so that picks can be told apart.
std::string Entry(int index, bool good = true) {
  uint8_t entry[LogfileEntry::kSize];
  LogfileEntry::Encode(index, 11.0 + index * 0.001, index * 0.1, 1700000000u + static_cast<uint32_t>(index), entry);
  if (!good) entry[36] ^= 0x01;  // a wrong check word
  return std::string(reinterpret_cast<char*>(entry), sizeof entry);
}

// A header and that many entries, those in `bad` with wrong check words.
std::string Entries(int count, const std::set<int>& bad = {}) {
  std::string bytes = Header();
  for (int i = 0; i < count; ++i) bytes += Entry(i, bad.count(i) == 0);
  return bytes;
}

class RecordingObserver : public IDriveLogObserver {
 public:
  void DriveLogChanged(int32_t logId, DriveLogChange change) override { calls.push_back({logId, change}); }
  std::vector<std::pair<int32_t, int32_t>> calls;
};

class LogfileTest : public CarTest {
 protected:
  // A log folder holding log.dat with the given bytes.
  void MakeLog(int32_t logId, const std::string& bytes) {
    std::filesystem::create_directories(LogPath(logId));
    WriteFile(LogPath(logId) + "/log.dat", bytes);
  }
  std::vector<int> Picks(int32_t logId, uint32_t maxCount, HRESULT expected = S_OK) {
    std::vector<GPSWaypoint> waypoints;
    EXPECT_EQ(LogfileHelper::GetRouteWaypoints(logId, waypoints, maxCount), expected);
    std::vector<int> picks;
    for (const GPSWaypoint& w : waypoints) picks.push_back(static_cast<int>(w.latitude));
    return picks;
  }
};

TEST(LogfileEntryTest, ExactByteLayout) {
  uint8_t entry[LogfileEntry::kSize];
  LogfileEntry::Encode(48.5, -11.25, 3.75, 1700000000u, entry);
  EXPECT_EQ(Hex(entry, sizeof entry),
            "0000000000404840"    // latitude
            "00000000008026c0"    // longitude
            "0000000000000e40"    // distance
            "00f1536500000000"    // time
            "c72de9fd"            // check low
            "76543210");          // check high
  // A time with its top bit set is stored sign-extended and read back.
  LogfileEntry::Encode(-33.9, 151.2, 12345.678, 0x80000001u, entry);
  EXPECT_EQ(Hex(entry, sizeof entry),
            "3333333333f340c06666666666e662405839b4c8d61cc840"
            "01000080ffffffff71ecba1889abcdef");
  GPSWaypoint waypoint;
  ASSERT_TRUE(LogfileEntry::Decode(entry, &waypoint));
  EXPECT_EQ(waypoint.time, 0x80000001u);
  EXPECT_DOUBLE_EQ(waypoint.distance, 12345.678);

  uint8_t header[LogfileEntry::kHeaderSize];
  LogfileEntry::EncodeHeader(header);
  EXPECT_EQ(Hex(header, sizeof header), "0123456789abcdef");

  // Damage to the whole part of a value, to the time or to a check word
  // shows; a zeroed entry is bad.
  for (size_t at : {6u, 7u, 14u, 22u, 24u, 28u, 33u, 39u}) {
    LogfileEntry::Encode(48.5, -11.25, 3.75, 1700000000u, entry);
    entry[at] ^= 0x40;
    EXPECT_FALSE(LogfileEntry::Decode(entry, &waypoint)) << at;
  }
  uint8_t zeros[LogfileEntry::kSize] = {};
  EXPECT_FALSE(LogfileEntry::Decode(zeros, &waypoint));
  // Values no integer can hold still give defined check words.
  LogfileEntry::Encode(std::nan(""), 1e300, -1e300, 5u, entry);
  EXPECT_TRUE(LogfileEntry::Decode(entry, &waypoint));
}

TEST_F(LogfileTest, RecordedEntriesReadBackWhenTheLogIsClosed) {
  FileLogger logger;
  ASSERT_TRUE(logger.EnsureLogsFolder());
  ASSERT_TRUE(logger.CreateLog());
  logger.SetState(kLoggerLogging);
  int32_t logId = 0;
  ASSERT_EQ(logger.GetLogId(logId), S_OK);
  EXPECT_EQ(logId, 1700000000);
  EXPECT_TRUE(std::filesystem::is_directory(LogPath(logId)));

  const GPSWaypoint written[] = {{48.1, 11.5, 0.0, 1700000000u}, {48.2, 11.6, 13.4, 1700000060u},
                                 {-48.3, -11.7, 27.9, 1700000120u}};
  for (const GPSWaypoint& w : written) ASSERT_TRUE(logger.WriteEntry(w.latitude, w.longitude, w.distance, w.time));

  // While the logger holds the file nobody else can read it.
  EXPECT_FALSE(LogfileHelper::HasLogData(logId));
  std::vector<GPSWaypoint> read;
  EXPECT_EQ(LogfileHelper::GetRouteWaypoints(logId, read, 50), E_HANDLE);
  // Every entry is on disk as it was written.
  const std::string bytes = ReadFile(LogPath(logId) + "/log.dat");
  ASSERT_EQ(bytes.size(), 8u + 3 * 40);
  EXPECT_EQ(bytes.substr(0, 8), Header());

  logger.CloseLog(false);
  EXPECT_TRUE(lookup.Requests().empty());
  EXPECT_TRUE(LogfileHelper::HasLogData(logId));
  ASSERT_EQ(LogfileHelper::GetRouteWaypoints(logId, read, 50), S_OK);
  ASSERT_EQ(read.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_DOUBLE_EQ(read[i].latitude, written[i].latitude);
    EXPECT_DOUBLE_EQ(read[i].longitude, written[i].longitude);
    EXPECT_DOUBLE_EQ(read[i].distance, written[i].distance);
    EXPECT_EQ(read[i].time, written[i].time);
  }
  ASSERT_EQ(LogfileHelper::GetEndpoints(logId, read), S_OK);
  ASSERT_EQ(read.size(), 2u);
  EXPECT_DOUBLE_EQ(read[1].latitude, -48.3);

  // Readers share it: one in the middle of its read (the address job) does
  // not keep another (the page) from reading.
  const int otherReader = ::open((LogPath(logId) + "/log.dat").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(otherReader, 0);
  ASSERT_EQ(::flock(otherReader, LOCK_SH | LOCK_NB), 0);
  EXPECT_EQ(LogfileHelper::GetEndpoints(logId, read), S_OK);
  EXPECT_EQ(read.size(), 2u);
  EXPECT_TRUE(LogfileHelper::HasLogData(logId));
  ::close(otherReader);

  // The id is cleared with the close.
  logger.SetState(kLoggerStopped);
  EXPECT_EQ(logger.GetLogId(logId), E_FAIL);
}

TEST_F(LogfileTest, LogsCreatedInOneSecondGetTheNextIds) {
  FileLogger first, second, third;
  ASSERT_TRUE(first.EnsureLogsFolder());
  ASSERT_TRUE(first.CreateLog());
  ASSERT_TRUE(second.CreateLog());
  for (FileLogger* logger : {&first, &second}) logger->SetState(kLoggerLogging);
  int32_t a = 0, b = 0;
  first.GetLogId(a);
  second.GetLogId(b);
  EXPECT_EQ(b, a + 1);
  // Five taken names in a row: no log.
  for (int i = 2; i < 5; ++i) std::filesystem::create_directories(LogPath(a + i));
  EXPECT_FALSE(third.CreateLog());
  first.CloseLog(false);
  second.CloseLog(false);
}

TEST_F(LogfileTest, TruncatedAndDamagedFilesGiveTheirWholeGoodEntries) {
  // 8 + 40 x 3 + 17 bytes: the partial tail is cut off for good.
  MakeLog(10, Header() + Entry(0) + Entry(1) + Entry(2) + Entry(3).substr(0, 17));
  EXPECT_EQ(Picks(10, 50), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(std::filesystem::file_size(LogPath(10) + "/log.dat"), 128u);

  // A bad entry in the middle is left out, the rest read.
  MakeLog(11, Header() + Entry(0) + Entry(1, false) + std::string(40, '\0') + Entry(3));
  EXPECT_EQ(Picks(11, 50), (std::vector<int>{0, 3}));

  const struct {
    int32_t logId;
    std::string bytes;
    HRESULT expected;
  } failures[] = {
      {12, "", E_FAIL},                                   // no header
      {13, Header().substr(0, 7), E_FAIL},                // short header
      {14, Header(), E_FAIL},                             // no entry
      {15, Header() + Entry(0).substr(0, 39), E_FAIL},    // no whole entry
      {16, std::string(8, 'x') + Entry(0), E_FAIL},       // unknown version
  };
  for (const auto& f : failures) {
    MakeLog(f.logId, f.bytes);
    EXPECT_TRUE(Picks(f.logId, 50, f.expected).empty()) << f.logId;
  }
  EXPECT_TRUE(Picks(17, 50, E_HANDLE).empty());  // no log.dat at all
}

TEST_F(LogfileTest, ThinningPicksSpreadEntriesAndTheLastGoodOne) {
  MakeLog(20, Entries(1000));
  const std::vector<int> picks = Picks(20, 50);
  ASSERT_EQ(picks.size(), 50u);
  EXPECT_EQ(std::vector<int>(picks.begin(), picks.begin() + 6), (std::vector<int>{0, 20, 40, 61, 81, 102}));
  EXPECT_EQ(std::vector<int>(picks.end() - 4, picks.end()), (std::vector<int>{938, 959, 979, 999}));

  // Undamaged logs: exactly the spread positions and the last entry.
  const struct {
    int entries;
    uint32_t maxCount;
    std::vector<int> picks;
  } spreads[] = {
      {100, 2, {0, 99}},      {5, 2, {0, 4}},          {7, 3, {0, 3, 6}},
      {10, 4, {0, 3, 6, 9}},  {11, 5, {0, 2, 5, 8, 10}}, {25, 6, {0, 5, 10, 15, 20, 24}},
  };
  int32_t logId = 21;
  for (const auto& s : spreads) {
    MakeLog(++logId, Entries(s.entries));
    EXPECT_EQ(Picks(logId, s.maxCount), s.picks) << s.entries << " entries, at most " << s.maxCount;
  }
  std::vector<GPSWaypoint> ends;
  ASSERT_EQ(LogfileHelper::GetEndpoints(22, ends), S_OK);
  EXPECT_EQ(ends.size(), 2u);

  MakeLog(40, Header() + Entry(7));
  EXPECT_EQ(Picks(40, 2), (std::vector<int>{7}));  // one entry, once

  // A single point cannot hold both ends.
  EXPECT_TRUE(Picks(22, 1, E_INVALIDARG).empty());
}

// Damaged entries are left out: the route starts at the first good entry and
// ends at the last good one, and a bad spread position gives way to the next
// good entry before the following one.
TEST_F(LogfileTest, ThinningOfADamagedLogTakesTheFirstAndLastGoodEntries) {
  const struct {
    const char* what;
    int entries;
    std::set<int> bad;
    uint32_t maxCount;
    std::vector<int> picks;
    HRESULT expected;
  } cases[] = {
      {"first entry bad, ends", 100, {0}, 2, {1, 99}, S_OK},
      {"first two bad, ends", 5, {0, 1}, 2, {2, 4}, S_OK},
      {"last bad, ends", 100, {99}, 2, {0, 98}, S_OK},
      {"first and last bad, ends", 6, {0, 5}, 2, {1, 4}, S_OK},
      {"a spread position bad", 10, {3}, 4, {0, 4, 6, 9}, S_OK},
      {"a whole spread stretch bad", 10, {3, 4, 5}, 4, {0, 6, 9}, S_OK},
      {"first bad, spread", 25, {0}, 6, {1, 5, 10, 15, 20, 24}, S_OK},
      {"only one good entry", 5, {0, 1, 3, 4}, 2, {2}, S_OK},
      {"only the first good", 5, {1, 2, 3, 4}, 2, {0}, S_OK},
      {"no good entry", 5, {0, 1, 2, 3, 4}, 2, {}, E_FAIL},
  };
  int32_t logId = 50;
  for (const auto& c : cases) {
    MakeLog(++logId, Entries(c.entries, c.bad));
    EXPECT_EQ(Picks(logId, c.maxCount, c.expected), c.picks) << c.what;
  }
  std::vector<GPSWaypoint> ends;
  ASSERT_EQ(LogfileHelper::GetEndpoints(51, ends), S_OK);
  ASSERT_EQ(ends.size(), 2u);
  EXPECT_EQ(ends[0].time, 1700000001u);
  EXPECT_EQ(ends[1].time, 1700000099u);
}

TEST_F(LogfileTest, NameAndAddressFilesAndTheirNotifications) {
  std::filesystem::create_directories(LogPath(30));
  RecordingObserver observer, other;
  ASSERT_TRUE(DriveLogObserverRegistry::Register(&observer, 30));
  ASSERT_TRUE(DriveLogObserverRegistry::Register(&other, 31));

  std::wstring name = L"unchanged";
  LogfileHelper::ReadName(30, name);  // no name.txt: the log's time
  EXPECT_EQ(name, L"1/1/1970_12:00AM");

  LogfileHelper::WriteName(30, L"  \t Trip to Müllerstraße \n");
  EXPECT_EQ(ReadFile(LogPath(30) + "/name.txt"), "Trip to M\xC3\xBCllerstra\xC3\x9F" "e\n");
  LogfileHelper::ReadName(30, name);
  EXPECT_EQ(name, L"Trip to Müllerstraße");
  LogfileHelper::WriteName(30, L"   ");  // spaces only: nothing written, nobody told
  LogfileHelper::ReadName(30, name);
  EXPECT_EQ(name, L"Trip to Müllerstraße");
  // A name stays one line: breaks inside it become blanks.
  LogfileHelper::WriteName(30, L"Out\r\nand\tback\n");
  EXPECT_EQ(ReadFile(LogPath(30) + "/name.txt"), "Out and back\n");
  LogfileHelper::WriteName(30, L"\r\n\t");  // nothing but breaks: nothing written, nobody told
  LogfileHelper::ReadName(30, name);
  EXPECT_EQ(name, L"Out and back");

  EXPECT_FALSE(LogfileHelper::WriteAddresses(30, L"", L"Somewhere"));
  ASSERT_TRUE(LogfileHelper::WriteAddresses(30, L"Main Street 1", L""));
  EXPECT_EQ(ReadFile(LogPath(30) + "/addresses.txt"), "Main Street 1\n");
  ASSERT_TRUE(LogfileHelper::WriteAddresses(30, L"Main Street 1", L"Harbour Road 9"));
  std::wstring departure, destination;
  ASSERT_EQ(LogfileHelper::ReadAddresses(30, departure, destination), S_OK);
  EXPECT_EQ(departure, L"Main Street 1");
  EXPECT_EQ(destination, L"Harbour Road 9");

  EXPECT_EQ(observer.calls, (std::vector<std::pair<int32_t, int32_t>>{{30, 2}, {30, 2}, {30, 4}, {30, 5}}));
  EXPECT_TRUE(other.calls.empty());

  // Files written elsewhere with CR LF line ends, an empty first line.
  WriteFile(LogPath(30) + "/addresses.txt", "Old Town\r\nNew Town\r\n");
  ASSERT_EQ(LogfileHelper::ReadAddresses(30, departure, destination), S_OK);
  EXPECT_EQ(departure, L"Old Town");
  EXPECT_EQ(destination, L"New Town");
  // Stray carriage returns before a line end belong to it.
  WriteFile(LogPath(30) + "/addresses.txt", "Old Town\r\r\nNew Town\r\r");
  ASSERT_EQ(LogfileHelper::ReadAddresses(30, departure, destination), S_OK);
  EXPECT_EQ(departure, L"Old Town");
  EXPECT_EQ(destination, L"New Town");
  WriteFile(LogPath(30) + "/addresses.txt", "\nNew Town\n");
  EXPECT_EQ(LogfileHelper::ReadAddresses(30, departure, destination), E_FAIL);
  EXPECT_TRUE(departure.empty() && destination.empty());
  WriteFile(LogPath(30) + "/name.txt", "\n");
  name = L"kept";
  LogfileHelper::ReadName(30, name);
  EXPECT_EQ(name, L"kept");
  // A first line that holds no text (it starts with a NUL byte) is an empty one.
  WriteFile(LogPath(30) + "/addresses.txt", std::string("\r\0Old Town\nNew Town\n", 20));
  EXPECT_EQ(LogfileHelper::ReadAddresses(30, departure, destination), E_FAIL);
  EXPECT_TRUE(departure.empty() && destination.empty());
  WriteFile(LogPath(30) + "/name.txt", std::string("\0Trip\n", 6));
  LogfileHelper::ReadName(30, name);
  EXPECT_EQ(name, L"kept");
}

// name.txt and addresses.txt saved by another editor: with a UTF-8 mark, or
// as Windows saves "Unicode" text, UTF-16 after its mark. Before, the UTF-16
// name read as "\u00ff\u00feW" and the addresses as a departure only.
TEST_F(LogfileTest, NameAndAddressFilesSavedByOtherEditorsRead) {
  const std::wstring name = L"Wochenendfahrt nach Z\u00fcrich";
  const std::wstring departure = L"Bahnhofstra\u00dfe 1";
  const std::wstring destination = L"Seestra\u00dfe 9";
  const struct {
    const char* what;
    std::function<std::string(const std::wstring&)> encode;
  } cases[] = {
      {"UTF-8 with its mark", [](const std::wstring& text) { return "\xEF\xBB\xBF" + plat::WideToUtf8(text); }},
      {"UTF-16LE", [](const std::wstring& text) { return testsupport::Utf16File(plat::WideToUtf8(text), false); }},
      {"UTF-16BE", [](const std::wstring& text) { return testsupport::Utf16File(plat::WideToUtf8(text), true); }},
  };
  std::filesystem::create_directories(LogPath(60));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(LogPath(60) + "/name.txt", c.encode(name + L"\r\n"));
    WriteFile(LogPath(60) + "/addresses.txt", c.encode(departure + L"\r\n" + destination + L"\r\n"));
    std::wstring readName;
    LogfileHelper::ReadName(60, readName);
    EXPECT_EQ(readName, name);
    std::wstring readDeparture, readDestination;
    ASSERT_EQ(LogfileHelper::ReadAddresses(60, readDeparture, readDestination), S_OK);
    EXPECT_EQ(readDeparture, departure);
    EXPECT_EQ(readDestination, destination);
    std::vector<DriveLogInfo> list;
    LogfileHelper::GetLogList(list, false);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, name);
    EXPECT_EQ(list[0].departure, departure);
  }
  // Written again, even a name that begins with what looks like a mark
  // reads back whole.
  LogfileHelper::WriteName(60, L"\ufeff" + name);
  std::wstring readName;
  LogfileHelper::ReadName(60, readName);
  EXPECT_EQ(readName, L"\ufeff" + name);
}

TEST_F(LogfileTest, AFailedRewriteKeepsTheOldFileAndTellsNobody) {
  std::filesystem::create_directories(LogPath(40));
  RecordingObserver observer;
  DriveLogObserverRegistry::Register(&observer, 40);
  ASSERT_TRUE(LogfileHelper::WriteAddresses(40, L"Main Street 1", L"Harbour Road 9"));
  LogfileHelper::WriteName(40, L"Commute");
  observer.calls.clear();

  // The temporaries cannot be made: a folder stands in their place.
  for (const char* file : {"/addresses.txt", "/name.txt"}) {
    std::filesystem::create_directories(LogPath(40) + file + ".tmp-" + std::to_string(::getpid()));
  }
  EXPECT_FALSE(LogfileHelper::WriteAddresses(40, L"Elsewhere", L""));
  LogfileHelper::WriteName(40, L"Other");
  EXPECT_EQ(ReadFile(LogPath(40) + "/addresses.txt"), "Main Street 1\nHarbour Road 9\n");
  EXPECT_EQ(ReadFile(LogPath(40) + "/name.txt"), "Commute\n");
  EXPECT_TRUE(observer.calls.empty());

  // Without the folder nothing is written either.
  EXPECT_FALSE(LogfileHelper::WriteAddresses(41, L"Elsewhere", L""));
  EXPECT_FALSE(std::filesystem::exists(LogPath(41)));
}

TEST_F(LogfileTest, ListingDeletingAndTheMapFile) {
  std::filesystem::create_directories(LogPath(100));
  LogfileHelper::WriteName(100, L"Morning");
  LogfileHelper::WriteAddresses(100, L"Home", L"Work");
  std::filesystem::create_directories(LogPath(300));
  std::filesystem::create_directories(LogPath(12));
  // Names that read as numbers but are no log's own name: their id would
  // name another folder (a delete of "12abc" would remove "12").
  for (const char* name : {"abc", "12abc", "-5", "+8", " 77", "007", "4294967296", "1e3"}) {
    std::filesystem::create_directories(LogsPath() + "/" + name);
  }
  WriteFile(LogsPath() + "/555", "a file, not a folder");
  // A log that this process is deleting: aside, never listed, and left to
  // its deletion.
  const std::string aside = LogsPath() + "/.deleted-77-" + std::to_string(::getpid()) + "-9";
  std::filesystem::create_directories(aside);
  WriteFile(aside + "/log.dat", Header() + Entry(0));

  std::vector<DriveLogInfo> list;
  ASSERT_EQ(LogfileHelper::GetLogList(list, false), S_OK);
  EXPECT_TRUE(std::filesystem::exists(aside + "/log.dat"));
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].logId, 300);
  EXPECT_EQ(list[0].name, L"1/1/1970_12:05AM");
  EXPECT_TRUE(list[0].departure.empty());
  EXPECT_EQ(list[1].logId, 100);
  EXPECT_EQ(list[1].name, L"Morning");
  EXPECT_EQ(list[1].departure, L"Home");
  EXPECT_EQ(list[2].logId, 12);
  for (const DriveLogInfo& info : list) {
    EXPECT_TRUE(std::filesystem::is_directory(plat::ToNativePath(LogfileHelper::GetLogFolder(info.logId))));
  }

  ASSERT_EQ(LogfileHelper::GetLogList(list, true), S_OK);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[1].name, L"1/1/1970_12:01AM");
  EXPECT_TRUE(list[1].departure.empty());

  std::wstring mapPath;
  bool exists = true;
  ASSERT_EQ(LogfileHelper::HasMap(100, mapPath, exists), S_OK);
  EXPECT_FALSE(exists);
  EXPECT_EQ(plat::ToNativePath(mapPath), LogPath(100) + "/map.png");
  WriteFile(LogPath(100) + "/map.png", "png");
  WriteFile(LogPath(100) + "/log.dat", Header() + Entry(0));
  WriteFile(LogPath(100) + "/name.txt.tmp-99999", "left by a crash");
  LogfileHelper::HasMap(100, mapPath, exists);
  EXPECT_TRUE(exists);

  LogfileHelper::DeleteLog(100);
  EXPECT_FALSE(std::filesystem::exists(LogPath(100)));
  LogfileHelper::DeleteLog(100);  // again: nothing to do, no failure
  ASSERT_EQ(LogfileHelper::GetLogList(list, false), S_OK);
  EXPECT_EQ(list.size(), 2u);
  EXPECT_TRUE(std::filesystem::is_directory(LogsPath() + "/12abc"));

  // A log that a logger is writing keeps its track and every other file
  // (deleting all logs reaches it too); once the logger has closed it, it
  // goes.
  std::filesystem::create_directories(LogPath(400));
  const LogFileHandle recording = LogfileHelper::CreateLogFile(LogfileHelper::GetLogFolder(400));
  ASSERT_NE(recording, kInvalidLogFile);
  ASSERT_EQ(LogfileHelper::WriteHeader(recording), S_OK);
  ASSERT_EQ(LogfileHelper::WriteEntry(recording, 48.1, 11.5, 0.0, 400), S_OK);
  LogfileHelper::WriteName(400, L"Still driving");
  ASSERT_TRUE(LogfileHelper::WriteAddresses(400, L"Home", L""));
  LogfileHelper::DeleteLog(400);
  for (const char* file : {"/log.dat", "/name.txt", "/addresses.txt"}) {
    EXPECT_TRUE(std::filesystem::exists(LogPath(400) + file)) << file;
  }
  ASSERT_EQ(LogfileHelper::WriteEntry(recording, 48.2, 11.5, 11.1, 460), S_OK);
  ASSERT_TRUE(LogfileHelper::CloseLogFile(recording));
  std::vector<GPSWaypoint> waypoints;
  ASSERT_EQ(LogfileHelper::GetRouteWaypoints(400, waypoints, 50), S_OK);
  EXPECT_EQ(waypoints.size(), 2u);
  LogfileHelper::DeleteLog(400);
  EXPECT_FALSE(std::filesystem::exists(LogPath(400)));
}

// Deleting a log's folder at the moment its log.dat is made (all logs
// deleted just then) never takes the new track from its logger: the file is
// locked before it appears, and what is being made keeps the folder.
TEST_F(LogfileTest, ALogBeingMadeSurvivesTheDeletionOfItsFolder) {
  std::filesystem::create_directories(LogPath(500));
  LogfileHelper::SetCreateHookForTesting([](const std::wstring&) { LogfileHelper::DeleteLog(500); });
  const LogFileHandle file = LogfileHelper::CreateLogFile(LogfileHelper::GetLogFolder(500));
  LogfileHelper::SetCreateHookForTesting(nullptr);
  ASSERT_NE(file, kInvalidLogFile);
  EXPECT_FALSE(LogfileHelper::HasLogData(500));  // held by its maker
  ASSERT_EQ(LogfileHelper::WriteHeader(file), S_OK);
  ASSERT_EQ(LogfileHelper::WriteEntry(file, 48.1, 11.5, 0.0, 500), S_OK);
  ASSERT_TRUE(LogfileHelper::CloseLogFile(file));
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(LogPath(500))) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"log.dat"});
  std::vector<GPSWaypoint> waypoints;
  ASSERT_EQ(LogfileHelper::GetRouteWaypoints(500, waypoints, 50), S_OK);
  EXPECT_EQ(waypoints.size(), 1u);

  // A new log file that nobody holds any more (power cut while it was
  // made) goes with its folder.
  std::filesystem::create_directories(LogPath(501));
  WriteFile(LogPath(501) + "/log.dat.new-4242-0", Header());
  LogfileHelper::DeleteLog(501);
  EXPECT_FALSE(std::filesystem::exists(LogPath(501)));

  // The folder taken away while the file was made: the logger makes the
  // log in the next folder.
  FileLogger logger;
  ASSERT_TRUE(logger.EnsureLogsFolder());
  LogfileHelper::SetCreateHookForTesting([](const std::wstring& folder) {
    LogfileHelper::SetCreateHookForTesting(nullptr);
    std::filesystem::remove_all(plat::ToNativePath(folder));
  });
  const int32_t now = static_cast<int32_t>(clock.UnixTime());
  ASSERT_TRUE(logger.CreateLog());
  LogfileHelper::SetCreateHookForTesting(nullptr);
  logger.SetState(kLoggerLogging);
  int32_t logId = 0;
  ASSERT_EQ(logger.GetLogId(logId), S_OK);
  EXPECT_EQ(logId, now + 1);
  EXPECT_FALSE(std::filesystem::exists(LogPath(now)));
  EXPECT_TRUE(std::filesystem::exists(LogPath(now + 1) + "/log.dat"));
  logger.CloseLog(false);
}

// A file of a log written at the moment the log is deleted (its address
// lookup ends just then, a rename, a map download) does not bring the log
// back as a row without its track: the write fails, nobody is told of it,
// and nothing of the log is left.
TEST_F(LogfileTest, AFileWrittenWhileItsLogIsDeletedDoesNotBringItBack) {
  static bool written;
  struct Case {
    const char* what;
    void (*write)(int32_t logId);
  };
  const Case cases[] = {
      {"addresses", [](int32_t logId) { written = LogfileHelper::WriteAddresses(logId, L"Home", L"Work"); }},
      {"name",
       [](int32_t logId) {
         LogfileHelper::WriteName(logId, L"Commute");
         written = std::filesystem::exists(plat::ToNativePath(LogfileHelper::GetLogFolder(logId) + L"\\name.txt"));
       }},
      {"map",
       [](int32_t logId) {
         written = plat::WriteFileAtomically(plat::ToNativePath(LogfileHelper::GetLogFolder(logId) + L"\\map.png"),
                                             "png", 3);
       }},
  };
  int32_t logId = 600;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MakeLog(logId, Entries(3));
    LogfileHelper::WriteName(logId, L"Morning");
    ASSERT_TRUE(LogfileHelper::WriteAddresses(logId, L"Home", L""));
    RecordingObserver observer;
    ASSERT_TRUE(DriveLogObserverRegistry::Register(&observer, logId));
    written = true;
    LogfileHelper::SetDeleteHookForTesting(c.write);
    LogfileHelper::DeleteLog(logId);
    LogfileHelper::SetDeleteHookForTesting(nullptr);
    DriveLogObserverRegistry::Unregister(&observer, logId);
    EXPECT_FALSE(written);
    EXPECT_TRUE(observer.calls.empty());
    EXPECT_FALSE(std::filesystem::exists(LogPath(logId)));
    std::vector<DriveLogInfo> list;
    ASSERT_EQ(LogfileHelper::GetLogList(list, false), S_OK);
    EXPECT_TRUE(list.empty());
    EXPECT_TRUE(std::filesystem::is_empty(LogsPath())) << "left aside";
    ++logId;
  }
}

// Names and addresses written over and over on another thread while the
// log is deleted: whatever the order, once the deletion has returned and
// the writer has stopped, nothing of the log is left.
TEST_F(LogfileTest, WritesRacingTheDeletionOfTheirLogLeaveNothing) {
  constexpr int kRounds = 100;
  for (int round = 0; round < kRounds; ++round) {
    const int32_t logId = 700 + round;
    MakeLog(logId, Entries(3));
    std::atomic<int> attempts{0};
    std::atomic<bool> stop{false};
    std::thread writer([&] {
      for (int i = 0; !stop.load(); ++i) {
        if (i % 2 == 0) {
          LogfileHelper::WriteAddresses(logId, L"Home", L"Work");
        } else {
          LogfileHelper::WriteName(logId, L"Morning");
        }
        ++attempts;
      }
    });
    // Deleted while the writer is under way.
    const bool underWay = testsupport::WaitUntil([&] { return attempts.load() > round % 3; });
    LogfileHelper::DeleteLog(logId);
    stop = true;
    writer.join();
    ASSERT_TRUE(underWay);
    ASSERT_FALSE(std::filesystem::exists(LogPath(logId))) << "round " << round;
    ASSERT_TRUE(std::filesystem::is_empty(LogsPath())) << "round " << round;
  }
}

// A log being made while its folder is deleted (all logs deleted just as a
// recording starts): either its logger gets the log and keeps it whole, or
// it is told that the folder went (and takes the next one); a deletion never
// takes a log from the logger that made it.
TEST_F(LogfileTest, ALogMadeWhileItsFolderIsDeletedIsKeptOrNeverMade) {
  constexpr int kRounds = 40;
  int made = 0;
  for (int round = 0; round < kRounds; ++round) {
    const int32_t logId = 800 + round;
    std::filesystem::create_directories(LogPath(logId));
    std::atomic<bool> making{false};
    LogFileHandle file = kInvalidLogFile;
    int error = 0;
    std::thread maker([&] {
      making = true;
      file = LogfileHelper::CreateLogFile(LogfileHelper::GetLogFolder(logId));
      error = errno;
    });
    // The deletion starts at another moment of the making each round.
    while (!making.load()) std::this_thread::yield();
    for (int i = 0; i < round % 10 * 5; ++i) std::this_thread::yield();
    LogfileHelper::DeleteLog(logId);
    maker.join();
    made += file != kInvalidLogFile ? 1 : 0;
    if (file == kInvalidLogFile) {
      EXPECT_EQ(error, ENOENT) << "round " << round;
      EXPECT_FALSE(std::filesystem::exists(LogPath(logId))) << "round " << round;
      continue;
    }
    ASSERT_EQ(LogfileHelper::WriteHeader(file), S_OK) << "round " << round;
    ASSERT_EQ(LogfileHelper::WriteEntry(file, 48.1, 11.5, 0.0, 800), S_OK) << "round " << round;
    ASSERT_TRUE(LogfileHelper::CloseLogFile(file));
    std::vector<GPSWaypoint> waypoints;
    ASSERT_EQ(LogfileHelper::GetRouteWaypoints(logId, waypoints, 50), S_OK) << "round " << round;
    EXPECT_EQ(waypoints.size(), 1u);
  }
  std::printf("%d of %d logs were made before their folder was deleted\n", made, kRounds);
}

TEST_F(LogfileTest, LogTimeIsTheLocalShortDateAndTime) {
  const struct {
    int32_t logId;
    int32_t offset;
    const wchar_t* text;
  } cases[] = {
      {1700000000, 0, L"11/14/2023_10:13PM"},
      {1700000000, 3600, L"11/14/2023_11:13PM"},
      {1700000000, 7200, L"11/15/2023_12:13AM"},
      {1700000000, -36000, L"11/14/2023_12:13PM"},
      {0, 0, L"1/1/1970_12:00AM"},
  };
  for (const auto& c : cases) {
    clock.SetUtcOffsetSeconds(c.offset);
    std::wstring text;
    LogfileHelper::FormatLogTime(c.logId, text);
    EXPECT_EQ(text, c.text) << c.offset;
  }
  EXPECT_EQ(ToWString(0), L"0");
  EXPECT_EQ(ToWString(1700000000u), L"1700000000");
  EXPECT_EQ(ToWString(4294967295u), L"4294967295");
  EXPECT_EQ(plat::ToNativePath(LogfileHelper::GetLogFolder(1700000000)), LogsPath() + "/1700000000");
}

}  // namespace
