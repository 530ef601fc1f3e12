#include <gtest/gtest.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "Host/HostOptions.h"
#include "Host/HostScript.h"
#include "PanelInterface.h"
#include "Platform/Core/NamedMutexTable.h"
#include "Platform/Core/Result.h"
#include "Platform/Registry/RegistryStore.h"
#include "support/LoopbackGpsd.h"
#include "support/TestSupport.h"

namespace {
const std::string kHost = std::string(VELA_BIN_DIR) + "/vela-host";
const std::string kLibrary = std::string(VELA_BIN_DIR) + "/libVelaPanel.so";
}  // namespace

TEST(HostScript, ParsesActionsAndSchedulesThemAfterWaits) {
  HostScript script;
  std::string error;
  ASSERT_TRUE(script.Parse("# start\nwait 100\nrotate\n\nfocus out   # comment\nwait 50\nquit\n", &error)) << error;
  EXPECT_EQ(script.NextDue(99), nullptr);
  const HostAction* a = script.NextDue(100);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->verb, "rotate");
  a = script.NextDue(100);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->verb, "focus");
  EXPECT_EQ(a->args, std::vector<std::string>{"out"});
  EXPECT_EQ(script.NextDue(149), nullptr);
  a = script.NextDue(150);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->verb, "quit");
  EXPECT_TRUE(script.Done());

  struct Bad {
    const char* text;
    const char* message;
  } bad[] = {{"jump\n", "line 1: unknown action 'jump'"},
             {"wait\n", "line 1: wrong number of arguments for 'wait'"},
             {"quit\nwait soon\n", "line 2: wait needs milliseconds"},
             {"focus sideways\n", "line 1: focus takes 'in' or 'out'"}};
  for (const auto& b : bad) {
    EXPECT_FALSE(script.Parse(b.text, &error));
    EXPECT_EQ(error, b.message);
  }
}

TEST(PanelLibrary, ExportsOnlyTheOrdinalTable) {
  ASSERT_FALSE(plat::NamedMutexTable::Exists(L"VelaPANELISRUNNING"));
  void* handle = dlopen(kLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  // The load hook made the running mutex; unloading closes it again.
  EXPECT_EQ(plat::NamedMutexTable::OpenHandles(L"VelaPANELISRUNNING"), 1u);
  const auto* table = static_cast<const PanelExportEntry*>(dlsym(handle, VELA_PANEL_EXPORT_TABLE));
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(dlsym(handle, "_ZN13PMIntegration11GetInstanceEv"), nullptr);
  EXPECT_EQ(dlsym(handle, "MxpLog"), nullptr);
  std::map<uint32_t, void*> entries;
  for (const PanelExportEntry* e = table; e->ordinal != 0; ++e) entries[e->ordinal] = e->function;
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(reinterpret_cast<int32_t (*)()>(entries[241])(), 0);
  EXPECT_EQ(reinterpret_cast<HRESULT (*)()>(entries[243])(), E_NOTIMPL);
  uint32_t value = 0;
  EXPECT_EQ(reinterpret_cast<int32_t (*)(uint32_t*)>(entries[244])(&value), 0);
  EXPECT_EQ(value, 200u);
  EXPECT_EQ(reinterpret_cast<int32_t (*)(uint32_t*)>(entries[244])(nullptr), E_POINTER);
  using Create = void* (*)(const PanelCreateInfo*, void*);
  testing::internal::CaptureStdout();
  EXPECT_EQ(reinterpret_cast<Create>(entries[240])(nullptr, nullptr), nullptr);
  testing::internal::GetCapturedStdout();
  dlclose(handle);
  EXPECT_FALSE(plat::NamedMutexTable::Exists(L"VelaPANELISRUNNING"));
}

TEST(VelaHost, RunsThePanelHeadlessAndShutsDownInOrder) {
  testsupport::TempDir dir;
  std::ofstream(dir.File("script.txt")) << "wait frame\nwait 300\nrotate\nwait 200\nfocus out\nwait 100\nfocus in\nwait 300\nquit\n";
  std::string out;
  const int code = testsupport::RunCommand(
      kHost + " --headless --seconds 120 --data " + dir.Path() + " --script " + dir.File("script.txt") + " 2>&1",
      &out);
  ASSERT_EQ(code, 0) << out;
  const auto lines = testsupport::Lines(out);
  // The script runs on the host's clock while the panel starts up on its
  // own thread: the two only meet at the shutdown.
  const int quit = testsupport::FindLine(lines, "[host] quit", testsupport::FindLine(lines, "[host] rotate"));
  ASSERT_GE(quit, 0) << out;
  EXPECT_GT(testsupport::FindLine(lines, "Deactivate start"), quit);
  const char* order[] = {"MxpMemoryInit done",
                         "[MXP TIMING <>]",
                         "PMIntegration::ThreadUpdate STARTUP DONE",
                         "Deactivate start",
                         "PMIntegration::ThreadUpdate 1",
                         "PMIntegration::ThreadUpdate 8",
                         "Deactivate done",
                         "ReleaseCustomItem start",
                         "ReleaseCustomItem BEGIN",
                         "ReleaseCustomItem END",
                         "ReleaseCustomItem 2",
                         "ReleaseCustomItem done",
                         "Heap validated OK",
                         "[host] export 244 reported 200",
                         "frames drawn: "};
  int at = 0;
  for (const char* step : order) {
    const int found = testsupport::FindLine(lines, step, at);
    ASSERT_GE(found, at) << "missing or out of order: " << step << "\n" << out;
    at = found;
  }
  // The registry the panel saw was written to the data folder.
  std::ifstream registry(dir.File("registry.txt"));
  EXPECT_TRUE(registry.good());
}

// Ctrl-C (SIGINT) and SIGTERM end the host the way "quit" does, also while
// it sleeps with nothing due for minutes: the panel at rest after its
// script, or a script that holds. The panel is shut down in order and the
// exit status is 0.
TEST(VelaHost, ASignalEndsTheHostInOrderWhileItSleeps) {
  // "focus in" (the panel has the focus already) marks the end of the
  // settled wait: the host goes to sleep after it.
  const struct {
    int signal;
    const char* name;
    const char* script;
  } cases[] = {{SIGINT, "SIGINT", "wait frame\nwait settled\nfocus in\n"},
               {SIGTERM, "SIGTERM", "wait frame\nwait settled\nfocus in\nwait 600000\nquit\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir dir;
    std::ofstream(dir.File("script.txt")) << c.script;
    testsupport::RunningProgram host(
        {kHost, "--headless", "--seconds", "600", "--data", dir.Path(), "--script", dir.File("script.txt")});
    ASSERT_TRUE(host.Started());
    ASSERT_TRUE(host.WaitForOutput("[host] focus in")) << host.Output();
    ASSERT_TRUE(host.Signal(c.signal));
    EXPECT_EQ(host.WaitForExit(), 0) << host.Output();
    const auto lines = testsupport::Lines(host.Output());
    const std::string shutdown = std::string("[host] ") + c.name + ": shutting down";
    const char* order[] = {shutdown.c_str(), "Deactivate done", "ReleaseCustomItem done", "Heap validated OK",
                           "[host] export 244 reported 200", "frames drawn: "};
    int at = 0;
    for (const char* step : order) {
      const int found = testsupport::FindLine(lines, step, at);
      EXPECT_GE(found, at) << "missing or out of order: " << step << "\n" << host.Output();
      if (found < at) break;
      at = found;
    }
    EXPECT_EQ(testsupport::FindLine(lines, "[host] quit"), -1) << host.Output();
  }
}

TEST(VelaHost, FailsClearlyWithoutItsLibrary) {
  testsupport::TempDir dir;
  std::string out;
  const int code = testsupport::RunCommand(
      kHost + " --headless --seconds 1 --data " + dir.Path() + " --library " + dir.File("none.so") + " 2>&1", &out);
  EXPECT_NE(code, 0);
  EXPECT_NE(out.find("cannot load the panel library"), std::string::npos) << out;
  EXPECT_NE(testsupport::RunCommand(kHost + " --screen 100x100 2>&1", &out), 0);
  EXPECT_NE(out.find("--screen takes"), std::string::npos);

  // Run limits that would bound nothing are refused, not run forever.
  struct Bad {
    const char* option;
    const char* value;
    const char* message;
  } bad[] = {{"--seconds", "nan", "--seconds needs a number of seconds"},
             {"--seconds", "inf", "--seconds needs a number of seconds"},
             {"--seconds", "-1", "--seconds needs a number of seconds"},
             {"--frames", "1e30", "--frames needs a number of frames"},
             {"--frames", "", "--frames needs a number of frames"},
             {"--frames", nullptr, "--frames needs a value"},
             {"--map-service", "maps.example.com", "--map-service takes HOST:PORT"},
             {"--map-service", "127.0.0.1:0", "--map-service takes HOST:PORT"},
             {"--map-service", "127.0.0.1:65536", "--map-service takes HOST:PORT"},
             {"--map-service", ":8080", "--map-service takes HOST:PORT"},
             {"--map-service", "evil.example/x?:80", "--map-service takes HOST:PORT"},
             {"--map-service", "user@host:80", "--map-service takes HOST:PORT"},
             {"--map-service", "[::1:80", "--map-service takes HOST:PORT"},
             {"--map-service", nullptr, "--map-service needs a value"},
             {"--gpsd", "localhost", "--gpsd takes HOST:PORT"},
             {"--gpsd", "127.0.0.1:2947/x", "--gpsd takes HOST:PORT"},
             {"--gpsd", nullptr, "--gpsd needs a value"}};
  for (const auto& b : bad) {
    char program[] = "vela-host";
    std::string option = b.option, value = b.value != nullptr ? b.value : "";
    char* argv[] = {program, option.data(), value.data()};
    HostOptions options;
    std::string error;
    EXPECT_FALSE(ParseHostOptions(b.value != nullptr ? 3 : 2, argv, &options, &error)) << b.option << " " << value;
    EXPECT_EQ(error, b.message);
  }
  char program[] = "vela-host", seconds[] = "--seconds", half[] = "0.5", frames[] = "--frames", ten[] = "10";
  char* argv[] = {program, seconds, half, frames, ten};
  HostOptions options;
  std::string error;
  ASSERT_TRUE(ParseHostOptions(5, argv, &options, &error)) << error;
  EXPECT_EQ(options.seconds, 0.5);
  EXPECT_EQ(options.frames, 10);
  EXPECT_EQ(options.mapService, "");
  for (const char* service : {"127.0.0.1:8080", "maps.example.com:80", "[::1]:65535"}) {
    char option[] = "--map-service";
    std::string value = service;
    char* serviceArgv[] = {program, option, value.data()};
    ASSERT_TRUE(ParseHostOptions(3, serviceArgv, &options, &error)) << service << ": " << error;
    EXPECT_EQ(options.mapService, service);
  }
  EXPECT_NE(std::string(HostUsage()).find("--map-service HOST:PORT"), std::string::npos);
  char gpsdOption[] = "--gpsd", gpsdValue[] = "[::1]:2947";
  char* gpsdArgv[] = {program, gpsdOption, gpsdValue};
  ASSERT_TRUE(ParseHostOptions(3, gpsdArgv, &options, &error)) << error;
  EXPECT_EQ(options.gpsd, "[::1]:2947");
}

// gpsd hangs up while the panel records: at once, then in the middle of its
// stream. The GPS thread writes to the dead socket, which must not end the
// host; nor does a SIGPIPE sent to the host from outside. The host runs its
// script to the end and exits 0.
TEST(VelaHost, AGpsdThatHangsUpNeverEndsTheHost) {
  using testsupport::LoopbackGpsd;
  LoopbackGpsd gpsd({LoopbackGpsd::HangUp(), LoopbackGpsd::CutMidStream(), LoopbackGpsd::HangUp()}, 120000);
  ASSERT_TRUE(gpsd.Started());
  const std::string where = "127.0.0.1:" + std::to_string(gpsd.Port());
  testsupport::TempDir dir;
  // The record button of the car page, tapped once the page has come and is
  // at rest (a tap while it slides in is not taken); gpsd is tried again 5 s
  // after it hung up (the wait leaves room for a slow, sanitized host).
  std::ofstream(dir.File("script.txt")) << "wait frame\nwait settled 30000\ntap 70 510\nwait 11000\nquit\n";
  const std::string out = dir.File("out.txt");
  const std::string run = kHost + " --headless --seconds 120 --gps gpsd --gpsd " + where + " --data " + dir.Path() +
                          " --script " + dir.File("script.txt") + " > " + out + " 2>&1 & pid=$!; " +
                          "for i in $(seq 300); do grep -q 'GPS: reading gpsd' " + out +
                          " && break; sleep 0.1; done; kill -PIPE $pid; wait $pid";
  std::string ignored;
  const int code = testsupport::RunCommand(run, &ignored);
  std::string log;
  testsupport::RunCommand("cat " + out, &log);
  EXPECT_EQ(code, 0) << log;
  EXPECT_NE(log.find("[host] GPS: reading gpsd on " + where), std::string::npos) << log;
  EXPECT_NE(log.find("gpsd: connection to 127.0.0.1:" + std::to_string(gpsd.Port()) + " lost"), std::string::npos)
      << log;
  EXPECT_GE(gpsd.Connections(), 2) << log;
  EXPECT_NE(log.find("[host] quit"), std::string::npos) << log;
}

// gpsd's port never completes the handshake (a daemon that hangs, its
// listen queue full): the recording is started and, while the GPS still
// waits for gpsd, stopped; the panel goes on drawing (the music tab comes)
// and the host exits as soon as its script ends, not when the system gives
// the connect up minutes later.
TEST(VelaHost, AGpsdThatNeverAnswersHoldsNothingUp) {
  testsupport::UnansweredGpsd gpsd;
  ASSERT_TRUE(gpsd.Started());
  testsupport::TempDir dir;
  // The record button twice, the second time while the first connect waits;
  // then the music tab, whose playlist button comes.
  std::ofstream(dir.File("script.txt")) << "wait frame\nwait settled 30000\ntap 70 510\nwait 4000\ntap 70 510\n"
                                           "wait settled 30000\ntap 240 650\nwait change 380 220 60 40 30000\nquit\n";
  std::string out;
  // A host held up by the connect would exit only after it gave up (over
  // two minutes on Linux); the limit leaves room for a slow, sanitized run.
  const int code = testsupport::RunCommand("timeout -k 10 100 " + kHost + " --headless --seconds 120 --gps gpsd --gpsd 127.0.0.1:" +
                                               std::to_string(gpsd.Port()) + " --data " + dir.Path() + " --script " +
                                               dir.File("script.txt") + " 2>&1",
                                           &out);
  EXPECT_EQ(code, 0) << out;
  EXPECT_EQ(out.find("timed out"), std::string::npos) << out;
  const auto lines = testsupport::Lines(out);
  const int stop = testsupport::FindLine(lines, "[host] tap 70 510", testsupport::FindLine(lines, "[host] tap 70 510") + 1);
  ASSERT_GT(stop, 0) << out;
  EXPECT_GT(testsupport::FindLine(lines, "[host] quit", stop), stop) << out;
}

// The panel is pointed at the map service the user names instead of the
// simulated one.
TEST(VelaHost, TheMapServiceNamedIsThePanels) {
  testsupport::TempDir dir;
  std::ofstream(dir.File("script.txt")) << "wait frame\nquit\n";
  std::string out;
  ASSERT_EQ(testsupport::RunCommand(kHost + " --headless --seconds 120 --map-service 127.0.0.1:4567 --data " +
                                        dir.Path() + " --script " + dir.File("script.txt") + " 2>&1",
                                    &out),
            0)
      << out;
  EXPECT_NE(out.find("[host] map service on 127.0.0.1:4567"), std::string::npos) << out;
  plat::RegistryStore registry;
  ASSERT_TRUE(registry.AttachFile(dir.File("registry.txt")));
  std::wstring host;
  EXPECT_TRUE(registry.GetString(plat::RegistryRoot::LocalMachine,
                                 L"\\Software\\Valmora\\DozadOdiroru\\Panels\\Valmora Kestrel Panel\\",
                                 L"MapServiceHost", &host));
  EXPECT_EQ(host, L"127.0.0.1:4567");
}

namespace {
// The sanitizers' options for a user who may not read the build tree: each
// suppressions file they name is copied into `folder`. Words to put before a
// command ("NAME='options' ").
std::string SanitizerOptionsIn(const std::string& folder) {
  std::string words;
  for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS", "UBSAN_OPTIONS"}) {
    const char* value = std::getenv(name);
    if (value == nullptr) continue;
    std::string options = value;
    const std::string key = "suppressions=";
    const size_t at = options.find(key);
    if (at != std::string::npos) {
      const size_t start = at + key.size();
      const size_t end = std::min(options.find(':', start), options.size());
      const std::string copy = folder + "/" + name + ".supp";
      std::error_code ec;
      std::filesystem::copy_file(options.substr(start, end - start), copy,
                                 std::filesystem::copy_options::overwrite_existing, ec);
      EXPECT_FALSE(ec) << options << ": " << ec.message();
      options.replace(start, end - start, copy);
    }
    words += std::string(name) + "='" + options + "' ";
  }
  return words;
}
}  // namespace

// A data folder the panel may read but not write (a read-only medium, as
// a full disk or an immutable file): the host starts with the registry file
// as it is, says once that changes are not saved, and runs. The tests run as
// root, who may write anything: the host runs as another user, from a copy
// of the build installed where that user may read it (the build tree may
// lie in a folder only its owner may enter, as a clone made in a `mktemp -d`
// folder does).
TEST(VelaHost, ARegistryFileThatCannotBeWrittenStillStartsThePanel) {
  testsupport::TempDir dir;
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
  const std::string data = dir.File("data");
  const std::string device = dir.File("device");
  ASSERT_EQ(::mkdir(data.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(device.c_str(), 0755), 0);
  const std::string settings = "K HKLM Kept\nV :Value 4 07000000\n";
  std::ofstream(data + "/registry.txt") << settings;
  std::ofstream(dir.File("script.txt")) << "wait frame\nquit\n";
  std::string host = kHost;
  std::string as;
  if (::geteuid() == 0) {
    const std::string prefix = dir.File("prefix");
    std::string out;
    ASSERT_EQ(testsupport::RunCommand(std::string("'") + VELA_CMAKE + "' --install '" + VELA_BUILD_DIR +
                                          "' --prefix '" + prefix + "' 2>&1",
                                      &out),
              0)
        << out;
    host = prefix + "/bin/vela-host";
    const std::string installed = std::filesystem::canonical(host).parent_path().string();
    for (const std::string& file : {host, installed + "/libVelaPlatform.so", installed + "/libVelaPanel.so"}) {
      if (!testsupport::OtherUserMayRead(file)) {
        GTEST_SKIP() << "user " << testsupport::kOtherUser << " may not read " << file
                     << ": the temporary folder is closed to other users";
      }
    }
    ASSERT_EQ(::chown(device.c_str(), testsupport::kOtherUser, testsupport::kOtherUser), 0);
    const std::string user = std::to_string(testsupport::kOtherUser);
    as = SanitizerOptionsIn(dir.Path()) + "setpriv --reuid=" + user + " --regid=" + user + " --clear-groups ";
  }
  ASSERT_EQ(::chmod(data.c_str(), 0555), 0);
  std::string out;
  const int code = testsupport::RunCommand(as + host + " --headless --seconds 120 --data " + data + " --device " +
                                               device + " --script " + dir.File("script.txt") + " 2>&1",
                                           &out);
  EXPECT_EQ(code, 0) << out;
  EXPECT_NE(out.find("[host] quit"), std::string::npos) << out;
  const size_t said = out.find("registry.txt cannot be written");
  EXPECT_NE(said, std::string::npos) << out;
  EXPECT_EQ(out.find("registry.txt cannot be written", said + 1), std::string::npos) << "said once: " << out;
  std::string kept;
  EXPECT_EQ(testsupport::RunCommand("cat " + data + "/registry.txt", &kept), 0);
  EXPECT_EQ(kept, settings);
}

TEST(VelaHost, PreparesTheDemoDeviceOnceAndKeepsWhatThePanelChanged) {
  testsupport::TempDir dir;
  std::ofstream(dir.File("script.txt")) << "wait frame\nphone missed 5550101 Ada\nwait 300\nquit\n";
  std::string out;
  const std::string run = kHost + " --headless --seconds 120 --data " + dir.Path() + " --script " +
                          dir.File("script.txt") + " 2>&1";
  ASSERT_EQ(testsupport::RunCommand(run, &out), 0) << out;
  EXPECT_NE(out.find("[host] GPS: replaying"), std::string::npos) << out;
  EXPECT_NE(out.find("[host] map service on 127.0.0.1:"), std::string::npos) << out;
  // The device has a Bluetooth state for the panel to read (radio off).
  EXPECT_EQ(out.find("Failed to get Bluetooth status"), std::string::npos) << out;
  const std::string device = dir.Path() + "/device";
  EXPECT_TRUE(std::ifstream(device + "/Contacts/ada-example.vcf").good());
  std::string callLog;
  ASSERT_TRUE(testsupport::RunCommand("cat '" + device + "/Phone/CallLog.txt'", &callLog) == 0);
  EXPECT_NE(callLog.find("5550101"), std::string::npos) << callLog;  // the missed call was logged
  // A second start keeps the device's call log as the panel left it.
  std::ofstream(dir.File("script.txt")) << "quit\n";
  ASSERT_EQ(testsupport::RunCommand(run, &out), 0) << out;
  std::string again;
  testsupport::RunCommand("cat '" + device + "/Phone/CallLog.txt'", &again);
  EXPECT_EQ(again, callLog);

  HostScript script;
  std::string error;
  EXPECT_FALSE(script.Parse("phone ring 555\n", &error));
  EXPECT_EQ(error, "line 1: phone takes incoming, missed, dial, answer, end, miss, clear-missed or roaming");
}
