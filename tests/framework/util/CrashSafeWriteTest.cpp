// Each writer of a file the panel keeps runs in a child process that is
// killed with SIGKILL at a random moment; what the panel then reads back is
// a whole write, the last one that returned or the one under way, never a
// cut or mixed file, and the panel starts with it.
//
// The delays come from a seeded generator; the seed is printed, and
// VELA_KILL_SEED repeats a run's delays. The child is forked without exec, so
// the test process must have no other thread when it forks.
#include <gtest/gtest.h>
#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Core/FakeClock.h"
#include "Platform/Core/Paths.h"
#include "Platform/Core/TextCodec.h"
#include "Platform/Phone/CallLogFile.h"
#include "Platform/Registry/RegistryStore.h"
#include "Source/Host/ModulePaths.h"
#include "Source/Jobs/BackgroundMgr.h"
#include "VelaPanel/Car/LogfileHelper.h"
#include "VelaPanel/Music/ContentUtils.h"
#include "VelaPanel/Music/MusicSettings.h"
#include "VelaPanel/Music/MusicState.h"
#include "VelaPanel/Music/PlaylistCache.h"
#include "VelaPanel/Music/PlaylistItemRegistry.h"
#include "VelaSettings/VelaSettings.h"
#include "framework/car/CarTestSupport.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

constexpr int kKills = 200;
// The wait for a child's next report, generous for a loaded machine.
constexpr int kReportLimitMs = 60000;
constexpr int32_t kLogId = 1700000000;

int ThreadCount() {
  int count = 0;
  if (DIR* dir = ::opendir("/proc/self/task")) {
    while (struct dirent* entry = ::readdir(dir)) count += entry->d_name[0] != '.' ? 1 : 0;
    ::closedir(dir);
  }
  return count;
}

using Report = std::function<void()>;

// Reads one report of a child; 0 when the child ended or stayed silent.
char NextReport(int fd) {
  pollfd ready{fd, POLLIN, 0};
  char what = 0;
  if (::poll(&ready, 1, kReportLimitMs) != 1 || ::read(fd, &what, 1) != 1) return 0;
  return what;
}

// When a child is killed: after it reported `wholeWrites` whole writes, a
// further `fraction` of the time one write takes. That time is learnt from
// the writer's children so far, so the kills fall all over a write (its
// temporary, syncs, rename) on a fast disk and on a busy one alike.
class KillMoments {
 public:
  explicit KillMoments(const std::string& name) : m_random(Seed(name)) {}
  void Next() {
    wholeWrites = std::uniform_int_distribution<int>(0, 1)(m_random);
    fraction = std::uniform_real_distribution<double>(0.0, 1.2)(m_random);
  }
  void Learn(double writesUs, int writes) {
    m_writeUs = (m_writeUs * m_samples + writesUs) / (m_samples + writes);
    m_samples += writes;
  }
  int DelayUs() const { return static_cast<int>(fraction * m_writeUs); }

  int wholeWrites = 0;
  double fraction = 0.0;

 private:
  static uint32_t Seed(const std::string& name) {
    const char* given = std::getenv("VELA_KILL_SEED");
    const uint32_t seed = given != nullptr ? static_cast<uint32_t>(std::strtoul(given, nullptr, 10)) : 20261213u;
    std::printf("%s: kill seed %u (VELA_KILL_SEED=%u repeats it)\n", name.c_str(), seed, seed);
    return seed + static_cast<uint32_t>(std::hash<std::string>()(name));
  }
  std::mt19937 m_random;
  double m_writeUs = 1000.0;
  int m_samples = 0;
};

// Forks a child that runs `writes` (which returns only when a write
// failed), kills it at the moment `when` gives (counted from its call of
// `started`) and returns the number of times it called `wrote` (after each
// whole write), or -1 (with `error`) when the child did not run until the
// kill.
int RunAndKill(const std::function<void(const Report& started, const Report& wrote)>& writes, KillMoments& when,
               std::string* error) {
  when.Next();
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) {
    *error = "no pipe";
    return -1;
  }
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) {
    *error = "no fork";
    return -1;
  }
  if (pid == 0) {
    ::close(pipeFds[0]);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    auto report = [&](char what) {
      if (::write(pipeFds[1], &what, 1) != 1) ::_exit(3);
    };
    writes([&] { report('s'); }, [&] { report('w'); });
    ::_exit(2);
  }
  ::close(pipeFds[1]);
  bool running = NextReport(pipeFds[0]) == 's';
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; running && i < when.wholeWrites; ++i) running = NextReport(pipeFds[0]) == 'w';
  if (running && when.wholeWrites > 0) {
    when.Learn(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count(),
               when.wholeWrites);
  }
  if (running) std::this_thread::sleep_for(std::chrono::microseconds(when.DelayUs()));
  ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  int done = running ? when.wholeWrites : 0;
  char buffer[256];
  ssize_t n;
  while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) {
    done += static_cast<int>(std::count(buffer, buffer + n, 'w'));
  }
  ::close(pipeFds[0]);
  if (!running || !WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL) {
    *error = "the child did not run until the kill (a write failed?), status " + std::to_string(status);
    return -1;
  }
  return done;
}

std::string Native(const std::wstring& devicePath) { return plat::ToNativePath(devicePath); }
std::string DataFile(const std::string& relative) {
  return Native(ModulePaths::GetInstance()->GetDataFolder()) + relative;
}

// The names in a folder, sorted.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Three contents per writer, each of another size, so that a write cut
// short or two writes mixed cannot pass for one of them. The n-th write of
// a run stores content n % 3.
std::wstring Word(int n, int i) {
  return std::wstring(static_cast<size_t>(1 + (i * 7 + n % 3 * 5) % 23), static_cast<wchar_t>(L'a' + n % 3)) +
         std::to_wstring(i);
}
int Items(int n) { return std::vector<int>{3, 11, 6}[static_cast<size_t>(n % 3)]; }

std::vector<RefPtr<PlaylistDataItem>> Playlists(int n) {
  std::vector<RefPtr<PlaylistDataItem>> list;
  for (int i = 0; i < Items(n); ++i) {
    RefPtr<PlaylistDataItem> item(
        new PlaylistDataItem(Word(n, i), L"\\PLAYLISTS\\" + Word(n, i) + L".m3u", PlaylistDataItem::kKindPlaylist));
    item->SetTrackCount(i * 3 + n % 3, true);
    list.push_back(item);
  }
  return list;
}

std::string Describe(const std::vector<RefPtr<PlaylistDataItem>>& list) {
  std::string text;
  for (const auto& item : list) {
    text += plat::WideToUtf8(item->GetName() + L"|" + item->GetPath()) + "|" +
            std::to_string(item->GetStoredTrackCount()) + "|" + std::to_string(item->GetKind()) + ";";
  }
  return text;
}

plat::CallLogFile::Contents Calls(int n) {
  plat::CallLogFile::Contents contents;
  for (int i = 0; i < Items(n); ++i) {
    plat::CallLogRecord call;
    call.startTime = plat::FileTimeFromUnixMs((1700000000LL + i * 600) * 1000);
    call.endTime = call.startTime + static_cast<uint64_t>(i + n % 3) * 10000000u;
    call.kind = plat::kCallKindIncoming;
    call.number = L"+4930" + std::to_wstring(1000 + i);
    call.name = Word(n, i);
    contents.records.push_back(call);
  }
  return contents;
}

std::string Describe(const plat::CallLogFile::Contents& contents) {
  std::string text;
  for (const auto& call : contents.records) {
    text += plat::WideToUtf8(call.number + L"|" + call.name) + "|" + std::to_string(call.startTime) + "|" +
            std::to_string(call.endTime) + ";";
  }
  return text;
}

plat::RegistryValue Blob(int n) {
  plat::RegistryValue value;
  value.type = plat::REG_BINARY;
  value.data.assign(static_cast<size_t>(Items(n)) * 97, static_cast<uint8_t>(n % 3 + 1));
  return value;
}

const wchar_t* const kTestKey = L"Software\\Crash";

// A writer that replaces a file: `write` stores content n; `read` is what
// the panel reads back, and `expected` what it reads after write n (n = -1:
// before any write); `files` are the names its folder holds after a write.
struct Replacing {
  std::string name;
  std::string folder;
  std::vector<std::string> files;
  std::function<void()> prepare;  // in the child, before its writes
  std::function<bool(int)> write;  // false when the write failed
  std::function<std::string()> read;
  std::function<std::string(int)> expected;
};

// A temporary data folder and device root, an empty registry and no
// settings store.
class CrashSafeWriteTest : public testing::Test {
 protected:
  void SetUp() override {
    VelaSettings::Release();
    plat::RegistryStore::Get().DetachFile();
    plat::RegistryStore::Get().Clear();
    PlaylistItemRegistry::Clear();
    m_oldRoot = plat::Environment::DeviceRoot();
    m_oldData = plat::Environment::DataFolder();
    fs::create_directories(m_dir.Path() + "/device");
    fs::create_directories(m_dir.Path() + "/data/settings");
    plat::Environment::SetDeviceRoot(plat::Utf8ToWide(m_dir.Path() + "/device"));
    plat::Environment::SetDataFolder(plat::Utf8ToWide(m_dir.Path() + "/data"));
  }
  void TearDown() override {
    VelaSettings::Release();
    plat::RegistryStore::Get().DetachFile();
    plat::RegistryStore::Get().Clear();
    PlaylistItemRegistry::Clear();
    plat::Environment::SetDeviceRoot(m_oldRoot);
    plat::Environment::SetDataFolder(m_oldData);
  }

  // Kills the writer's child kKills times; after each kill the panel reads
  // back the last whole write or the one under way, and the next child goes
  // on from what it read.
  void KillRepeatedly(const Replacing& writer) {
    KillMoments when(writer.name);
    int last = -1;  // the content the panel read back last (-1: none yet)
    int underWay = 0;  // kills after which the write under way was read
    for (int kill = 0; kill < kKills; ++kill) {
      ASSERT_EQ(ThreadCount(), 1) << "a forked child would miss the other threads";
      const int first = last + 1;
      std::string error;
      const int done = RunAndKill(
          [&](const Report& started, const Report& wrote) {
            started();
            if (writer.prepare) writer.prepare();
            for (int n = first; writer.write(n); ++n) wrote();
          },
          when, &error);
      ASSERT_GE(done, 0) << error << " (kill " << kill << ")";
      const std::string got = writer.read();
      const int old = first + done - 1;
      if (got == writer.expected(old)) {
        last = old;
      } else {
        ASSERT_EQ(got, writer.expected(old + 1))
            << "kill " << kill << " after " << done << " whole writes: neither the old nor the new content";
        last = old + 1;
        ++underWay;
      }
    }
    std::printf("%s: %d kills, %d of them read back the write under way\n", writer.name.c_str(), kKills, underWay);
    // The next write leaves the folder as a write that was never killed.
    if (writer.prepare) writer.prepare();
    ASSERT_TRUE(writer.write(last + 1));
    EXPECT_EQ(writer.read(), writer.expected(last + 1));
    EXPECT_EQ(Names(writer.folder), writer.files) << "what killed writes left behind";
  }

  testsupport::TempDir m_dir;
  std::wstring m_oldRoot;
  std::wstring m_oldData;
};

TEST_F(CrashSafeWriteTest, RegistryFile) {
  // A store of the panel's own, as the host attaches it.
  plat::RegistryStore store;
  const std::string file = DataFile("registry.txt");
  KillRepeatedly({"registry",
                  DataFile(""),
                  {"registry.txt", "settings"},
                  [&] {
                    store.AttachFile(file);
                    store.SetDword(plat::RegistryRoot::CurrentUser, kTestKey, L"Before", 7);
                  },
                  [&](int n) { return store.SetValue(plat::RegistryRoot::LocalMachine, kTestKey, L"Blob", Blob(n)); },
                  [&] {
                    // A fresh store reads the file as the host's start does;
                    // a file it cannot read whole would be put aside.
                    plat::RegistryStore fresh;
                    fresh.AttachFile(file);
                    fresh.DetachFile();
                    plat::RegistryValue value;
                    uint32_t before = 0;
                    if (fs::exists(file + ".corrupt")) return std::string("corrupt");
                    if (!fresh.QueryValue(plat::RegistryRoot::LocalMachine, kTestKey, L"Blob", &value)) {
                      return std::string("none");
                    }
                    if (!fresh.GetDword(plat::RegistryRoot::CurrentUser, kTestKey, L"Before", &before) ||
                        before != 7) {
                      return std::string("other values lost");
                    }
                    return std::to_string(value.type) + ":" + std::string(value.data.begin(), value.data.end());
                  },
                  [&](int n) {
                    if (n < 0) return std::string("none");
                    const plat::RegistryValue value = Blob(n);
                    return std::to_string(value.type) + ":" + std::string(value.data.begin(), value.data.end());
                  }});
}

TEST_F(CrashSafeWriteTest, SettingsStartWithWhatWasWritten) {
  const std::string file = DataFile("registry.txt");
  auto track = [](int n) { return L"\\Storage Card\\Music\\" + Word(n, n % 3 * 40) + L".mp3"; };
  KillRepeatedly({"settings",
                  DataFile(""),
                  {"registry.txt", "settings"},
                  [&] { plat::RegistryStore::Get().AttachFile(file); },
                  [&](int n) {
                    VelaSettings::GetInstance()->SetCurrentTrack(track(n));
                    return true;
                  },
                  [&] {
                    // The panel's start: the registry file, then the
                    // settings store loaded from it.
                    VelaSettings::Release();
                    plat::RegistryStore::Get().DetachFile();
                    plat::RegistryStore::Get().Clear();
                    plat::RegistryStore::Get().AttachFile(file);
                    const VelaSettings* settings = VelaSettings::GetInstance();
                    const std::string got = plat::WideToUtf8(settings->GetCurrentTrack());
                    VelaSettings::Release();
                    plat::RegistryStore::Get().DetachFile();
                    plat::RegistryStore::Get().Clear();
                    return got;
                  },
                  [&](int n) { return n < 0 ? std::string() : plat::WideToUtf8(track(n)); }});
}

TEST_F(CrashSafeWriteTest, PlaylistCache) {
  RefPtr<BackgroundMgr> manager(new BackgroundMgr(0, false));
  KillRepeatedly({"playlist cache",
                  DataFile("settings"),
                  {"pls_cache"},
                  nullptr,
                  [&](int n) {
                    Serializer<PlaylistDataItem> cache(L"pls_cache");
                    return cache.SaveObjects(PlaylistCache::kVersion, Playlists(n));
                  },
                  [&] {
                    PlaylistCache cache(L"pls_cache", manager.Get());
                    cache.LoadCache();
                    std::vector<RefPtr<PlaylistDataItem>> list;
                    cache.GetList(list);
                    return Describe(list);
                  },
                  [&](int n) { return n < 0 ? std::string() : Describe(Playlists(n)); }});
}

TEST_F(CrashSafeWriteTest, StateCache) {
  RefPtr<BackgroundMgr> manager(new BackgroundMgr(0, false));
  // The player starts with the saved playlist when its current track
  // exists.
  fs::create_directories(m_dir.Path() + "/device/MUSIC");
  std::FILE* track = std::fopen((m_dir.Path() + "/device/MUSIC/track.mp3").c_str(), "wb");
  ASSERT_NE(track, nullptr);
  std::fclose(track);
  ASSERT_TRUE(MusicSettings::SetCurrentTrack(plat::Environment::DeviceRoot() + L"\\MUSIC\\track.mp3"));
  auto playlist = [](int n) { return std::vector<RefPtr<PlaylistDataItem>>{Playlists(n).back()}; };
  // The saved device path is read on the device in use.
  auto onDevice = [&](int n) {
    const RefPtr<PlaylistDataItem> saved = playlist(n).back();
    RefPtr<PlaylistDataItem> item(
        new PlaylistDataItem(saved->GetName(), ContentUtils::GetDeviceRoot() + saved->GetPath(), saved->GetKind()));
    item->SetTrackCount(saved->GetStoredTrackCount(), false);
    return std::vector<RefPtr<PlaylistDataItem>>{item};
  };
  KillRepeatedly({"state cache",
                  DataFile("settings"),
                  {"state_cache"},
                  nullptr,
                  [&](int n) {
                    Serializer<PlaylistDataItem> cache(L"state_cache");
                    return cache.SaveObjects(MusicState::kVersion, playlist(n));
                  },
                  [&] {
                    MusicState state(manager.Get());
                    const RefPtr<PlaylistDataItem> current = state.GetPlaylist();
                    return current ? Describe({current}) : std::string();
                  },
                  [&](int n) { return n < 0 ? std::string() : Describe(onDevice(n)); }});
}

TEST_F(CrashSafeWriteTest, CallLog) {
  const std::string file = Native(plat::Environment::DeviceRoot()) + "/Phone/CallLog.txt";
  KillRepeatedly({"call log",
                  Native(plat::Environment::DeviceRoot()) + "/Phone",
                  {"CallLog.txt"},
                  nullptr,
                  [&](int n) { return plat::CallLogFile::Save(file, Calls(n)); },
                  [&] {
                    plat::CallLogFile::Contents contents;
                    if (!plat::CallLogFile::Load(file, 1700000000000LL, &contents)) return std::string("unreadable");
                    if (!contents.badLines.empty()) return std::string("bad lines");
                    return Describe(contents);
                  },
                  [&](int n) { return n < 0 ? std::string() : Describe(Calls(n)); }});
}

// name.txt and addresses.txt of one log.
class CrashSafeLogTextTest : public CrashSafeWriteTest {
 protected:
  void SetUp() override {
    CrashSafeWriteTest::SetUp();
    fs::create_directories(Folder());
  }
  static std::string Folder() { return Native(LogfileHelper::GetLogFolder(kLogId)); }
};

TEST_F(CrashSafeLogTextTest, LogName) {
  KillRepeatedly({"log name",
                  Folder(),
                  {"name.txt"},
                  nullptr,
                  [&](int n) {
                    LogfileHelper::WriteName(kLogId, Word(n, 30 + n % 3 * 20));
                    return true;
                  },
                  [&] {
                    std::wstring name = L"unset";
                    LogfileHelper::ReadName(kLogId, name);
                    return plat::WideToUtf8(name);
                  },
                  [&](int n) {
                    std::wstring name = L"unset";
                    if (n < 0) LogfileHelper::FormatLogTime(kLogId, name);
                    return plat::WideToUtf8(n < 0 ? name : Word(n, 30 + n % 3 * 20));
                  }});
}

TEST_F(CrashSafeLogTextTest, LogAddresses) {
  // The second content has no destination: a file of one line.
  auto departure = [](int n) { return Word(n, 25 + n % 3 * 10); };
  auto destination = [](int n) { return n % 3 == 1 ? std::wstring() : Word(n, 40) + L" Street"; };
  KillRepeatedly({"log addresses",
                  Folder(),
                  {"addresses.txt"},
                  nullptr,
                  [&](int n) { return LogfileHelper::WriteAddresses(kLogId, departure(n), destination(n)); },
                  [&] {
                    std::wstring from, to;
                    if (FAILED(LogfileHelper::ReadAddresses(kLogId, from, to))) return std::string("none");
                    return plat::WideToUtf8(from + L"|" + to);
                  },
                  [&](int n) {
                    return n < 0 ? std::string("none") : plat::WideToUtf8(departure(n) + L"|" + destination(n));
                  }});
}


// Deleting a log killed at any moment leaves the whole log (track, name,
// addresses and map) or none of it, never a row without its track; the next
// listing removes what the killed deletion left aside.
TEST_F(CrashSafeWriteTest, DriveLogDeletion) {
  KillMoments when("drive log deletion");
  const std::string logs = Native(LogfileHelper::GetLogsFolder());
  int kept = 0;
  for (int kill = 0; kill < kKills; ++kill) {
    ASSERT_EQ(ThreadCount(), 1) << "a forked child would miss the other threads";
    const int32_t logId = kLogId + kill;
    const std::wstring folder = LogfileHelper::GetLogFolder(logId);
    fs::create_directories(Native(folder));
    const LogFileHandle file = LogfileHelper::CreateLogFile(folder);
    ASSERT_NE(file, kInvalidLogFile);
    ASSERT_EQ(LogfileHelper::WriteHeader(file), S_OK);
    for (int i = 0; i < 2; ++i) {
      ASSERT_EQ(LogfileHelper::WriteEntry(file, 48.1, 11.5 + i * 0.01, i * 0.7, 100 + i), S_OK);
    }
    ASSERT_TRUE(LogfileHelper::CloseLogFile(file));
    LogfileHelper::WriteName(logId, L"Morning");
    ASSERT_TRUE(LogfileHelper::WriteAddresses(logId, L"Home", L"Work"));
    ASSERT_TRUE(plat::WriteFileAtomically(Native(folder + L"\\map.png"), "png", 3));

    std::string error;
    const int done = RunAndKill(
        [&](const Report& started, const Report& wrote) {
          started();
          LogfileHelper::DeleteLog(logId);
          wrote();
          for (;;) ::pause();
        },
        when, &error);
    ASSERT_GE(done, 0) << error << " (kill " << kill << ")";

    std::vector<DriveLogInfo> list;
    LogfileHelper::GetLogList(list, false);
    ASSERT_LE(list.size(), 1u);
    if (list.empty()) {
      EXPECT_TRUE(Names(logs).empty()) << "kill " << kill << ": what the deletion left aside stays";
      continue;
    }
    ++kept;
    EXPECT_EQ(done, 0) << "kill " << kill << ": a log that was deleted is listed";
    EXPECT_EQ(list[0].logId, logId);
    EXPECT_EQ(list[0].name, L"Morning") << "kill " << kill;
    EXPECT_EQ(list[0].departure, L"Home") << "kill " << kill;
    std::vector<GPSWaypoint> ends;
    EXPECT_EQ(LogfileHelper::GetEndpoints(logId, ends), S_OK) << "kill " << kill;
    std::wstring map;
    bool hasMap = false;
    LogfileHelper::HasMap(logId, map, hasMap);
    EXPECT_TRUE(hasMap) << "kill " << kill;
    EXPECT_EQ(Names(logs), std::vector<std::string>{std::to_string(logId)}) << "kill " << kill;
    LogfileHelper::DeleteLog(logId);
    ASSERT_TRUE(Names(logs).empty());
  }
  std::printf("drive log deletion: %d kills, %d of them before the log was gone\n", kKills, kept);
}

GPSWaypoint Point(int i) {
  return {48.1 + i * 1e-4, 11.5 - i * 1e-4, i * 0.013, 1700000000u + static_cast<uint32_t>(i)};
}

// A track being recorded keeps every entry whose write returned, and at
// most the one under way besides; the log lists and opens as a closed one.
// Every other kill comes while the log is being created, the others once
// its header is written.
TEST_F(CrashSafeWriteTest, DriveLogRecording) {
  KillMoments when("drive log");
  int underWay = 0;  // kills after which the entry under way was read
  for (int kill = 0; kill < kKills; ++kill) {
    ASSERT_EQ(ThreadCount(), 1) << "a forked child would miss the other threads";
    // Each recording starts at another second: a log folder of its own.
    const int32_t logId = kLogId + kill * 10;
    std::string error;
    const int done = RunAndKill(
        [&](const Report& started, const Report& wrote) {
          plat::FakeClock clock(0xFFFF0000u, static_cast<int64_t>(logId) * 1000);
          plat::ScopedClock installed(&clock);
          cartest::FileLogger logger;
          if (kill % 2 == 0) started();
          if (!logger.EnsureLogsFolder() || !logger.CreateLog()) return;
          if (kill % 2 == 1) started();
          for (int i = 0;; ++i) {
            const GPSWaypoint p = Point(i);
            if (!logger.WriteEntry(p.latitude, p.longitude, p.distance, p.time)) return;
            wrote();
          }
        },
        when, &error);
    ASSERT_GE(done, 0) << error << " (kill " << kill << ")";

    std::vector<GPSWaypoint> track;
    const HRESULT hr = LogfileHelper::GetRouteWaypoints(logId, track, 0xFFFFFFFFu);
    ASSERT_TRUE(static_cast<int>(track.size()) == done || static_cast<int>(track.size()) == done + 1)
        << "kill " << kill << ": " << track.size() << " entries read after " << done << " whole writes";
    for (size_t i = 0; i < track.size(); ++i) {
      const GPSWaypoint p = Point(static_cast<int>(i));
      ASSERT_TRUE(track[i].latitude == p.latitude && track[i].longitude == p.longitude &&
                  track[i].distance == p.distance && track[i].time == p.time)
          << "kill " << kill << ": entry " << i << " is not the one written";
    }
    if (static_cast<int>(track.size()) > done) ++underWay;
    if (track.empty()) {
      // Killed before its first entry: a log without a track, never misread.
      EXPECT_TRUE(FAILED(hr)) << "kill " << kill;
      continue;
    }
    EXPECT_EQ(hr, S_OK);
    EXPECT_FALSE(LogfileHelper::IsBeingRecorded(logId)) << "kill " << kill;
    std::vector<DriveLogInfo> logs;
    LogfileHelper::GetLogList(logs, true);
    EXPECT_TRUE(std::any_of(logs.begin(), logs.end(), [&](const DriveLogInfo& log) { return log.logId == logId; }))
        << "kill " << kill;
  }
  std::printf("drive log: %d kills, %d of them read back the entry under way\n", kKills, underWay);
}

}  // namespace
