/*
 * Runs the settings store against a registry held in memory and compares its getters, the values
 * left in the registry and the log text. Values are checked and converted when the store loads,
 * and setters write through to the registry, so a test plants values first and then loads or
 * restarts the store. Store and registry are shared by the whole process, which is why the fixture
 * resets both around each test, and why a pointer to the store has to be fetched again after a
 * release. Later tests cover listeners called and removed across threads, a registry file that
 * cannot be saved, and the search for map applications below a temporary device root.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Core/Paths.h"
#include "Platform/Core/Sync.h"
#include "Platform/Core/TextCodec.h"
#include "Platform/Registry/RegistryStore.h"
#include "VelaSettings/VelaSettings.h"
#include "support/TestSupport.h"

namespace {

constexpr plat::RegistryRoot kLm = plat::RegistryRoot::LocalMachine;
constexpr plat::RegistryRoot kCu = plat::RegistryRoot::CurrentUser;
const std::wstring kKey = VelaSettings::kRegistryKey;

// Turns a host path into the device's form by swapping the slashes: /tmp/x becomes \tmp\x.
std::wstring Device(const std::string& path) {
  std::wstring wide = plat::Utf8ToWide(path);
  for (auto& c : wide) {
    if (c == L'/') c = L'\\';
  }
  return wide;
}

// Lays the number out low byte first, as the registry stores it: 256 becomes 0, 1, 0, 0.
plat::RegistryValue Dword(uint32_t v) {
  return plat::RegistryValue{plat::REG_DWORD, {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                                               static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)}};
}

// Adds no terminator, so a test decides exactly which characters, zeros included, are stored.
plat::RegistryValue Text(uint32_t type, const std::wstring& text) {
  return plat::RegistryValue{type, plat::WideToUtf16Le(text, false)};
}

// Records what it was told, in a log shared with other recorders.
struct Recorder : IVelaSettingsListener {
  Recorder(std::vector<std::string>* log, std::string name) : log(log), name(std::move(name)) {}
  // Name and id are joined, so recorder "a" told of setting 2 logs "a2". Recorders sharing a log
  // thus also show the order of calls.
  void OnSettingChanged(int32_t id) override { log->push_back(name + std::to_string(id)); }
  std::vector<std::string>* log;
  std::string name;
};

// Every test starts with an empty registry in memory, no settings store, a
// device root of its own and the log captured (printed when it failed).
class VelaSettingsTest : public testing::Test {
 protected:
  // The release comes first because it writes the volume to the registry. The file is detached
  // before the clearing, so that only memory is emptied.
  void SetUp() override {
    VelaSettings::Release();
    Registry().DetachFile();
    Registry().Clear();
    m_oldRoot = plat::Environment::DeviceRoot();
    std::filesystem::create_directories(RootPath());
    plat::Environment::SetDeviceRoot(Device(RootPath()));
    testing::internal::CaptureStdout();
  }
  // The store is released while the output is still captured, so that its last lines are in the
  // log printed for a failed test.
  void TearDown() override {
    VelaSettings::Release();
    m_log += testing::internal::GetCapturedStdout();
    if (HasFailure()) std::printf("%s", m_log.c_str());
    Registry().DetachFile();
    Registry().Clear();
    plat::Environment::SetDeviceRoot(m_oldRoot);
  }

  static plat::RegistryStore& Registry() { return plat::RegistryStore::Get(); }
  static VelaSettings* Settings() { return VelaSettings::GetInstance(); }
  // A new run of the panel: the store is released and loaded again.
  static VelaSettings* Restart() {
    // Pointers to the store taken before this call must not be used afterwards.
    VelaSettings::Release();
    return VelaSettings::GetInstance();
  }
  // Writes to the registry behind the store's back. A store already loaded keeps its own value, so
  // tests that want this one read load or restart it afterwards.
  static void Put(const wchar_t* name, const plat::RegistryValue& value) {
    ASSERT_TRUE(Registry().SetValue(kLm, kKey, name, value));
  }
  static bool Stored(const wchar_t* name, plat::RegistryValue* value = nullptr) {
    return Registry().QueryValue(kLm, kKey, name, value);
  }
  static uint32_t StoredDword(const wchar_t* name) {
    // A marker no test stores, so that a missing value cannot pass for 0 or for a default.
    uint32_t v = 0xDEADBEEF;
    EXPECT_TRUE(Registry().GetDword(kLm, kKey, name, &v)) << plat::WideToUtf8(name);
    return v;
  }
  static std::wstring StoredText(const wchar_t* name) {
    // Tells a missing value from one that is stored but empty.
    std::wstring text = L"<missing>";
    Registry().GetString(kLm, kKey, name, &text);
    return text;
  }

  // Captured output can only be read by ending the capture, so the text is added to m_log and a
  // new capture starts at once. The log therefore covers the whole test, restarts included.
  const std::string& Log() {
    m_log += testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    return m_log;
  }
  size_t CountLogged(const std::string& text) {
    size_t count = 0;
    // The log only grows at its end, so the position stays valid although each step fetches the
    // log again.
    for (size_t at = Log().find(text); at != std::string::npos; at = Log().find(text, at + 1)) ++count;
    return count;
  }

  std::string RootPath() const { return m_dir.Path() + "/device"; }
  // Gives the full path of a device file below the test's own root, in the form the store reports
  // it.
  std::wstring On(const std::wstring& devicePath) const { return Device(RootPath()) + devicePath; }
  void PutFile(const std::string& relative) {
    // The folders are made as needed. The content does not matter, as the tests only look for the
    // file's presence and name.
    const std::filesystem::path path = RootPath() + "/" + relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << "x";
  }

  testsupport::TempDir m_dir;

 private:
  std::wstring m_oldRoot;
  std::string m_log;
};

}  // namespace

TEST_F(VelaSettingsTest, AnEmptyKeyGetsEveryNumericDefaultAndNoTextValue) {
  VelaSettings* settings = Settings();
  ASSERT_EQ(Settings(), settings);
  EXPECT_TRUE(VelaSettings::HasInstance());

  // Each numeric value with the default expected in the registry. The stored units can differ from
  // what a getter returns, as with the dead zone.
  const std::pair<const wchar_t*, uint32_t> numbers[] = {
      {L"CurrentVolume", 7},     {L"CurrentTrackNumber", 0}, {L"Shuffle", 0},       {L"MaxHDOP", 6},
      {L"DeadzoneInMeters", 6},  {L"StartSpeedKmh", 20},     {L"StartTimeoutMs", 1000}, {L"StopSpeedKmh", 5},
      {L"StopTimeoutMs", 300000}, {L"AutoTrack", 0},         {L"NightPanel", 0},    {L"DistanceUnits", 0},
  };
  for (const auto& [name, expected] : numbers) {
    SCOPED_TRACE(plat::WideToUtf8(name));
    EXPECT_EQ(StoredDword(name), expected);
    EXPECT_EQ(CountLogged(plat::WideToUtf8(name) + " is not set; its default " + std::to_string(expected) +
                          " is written\n"),
              1u);
  }
  for (const wchar_t* name : {L"CurrentTrack", L"DefaultNavigator", L"PlayFromFolderRoot", L"Email"}) {
    EXPECT_FALSE(Stored(name)) << plat::WideToUtf8(name);
  }
  // Equal counts show that nothing beyond the listed numbers was created, under any name.
  EXPECT_EQ(Registry().ValueNames(kLm, kKey).size(), std::size(numbers));
  // Values not set yet are no errors.
  EXPECT_EQ(CountLogged("[FB ERROR]"), 0u);

  EXPECT_EQ(settings->GetCurrentVolume(), 7);
  EXPECT_EQ(settings->GetCurrentTrack(), L"");
  EXPECT_EQ(settings->GetCurrentTrackNumber(), 0);
  EXPECT_FALSE(settings->GetShuffle());
  EXPECT_EQ(settings->GetMaxHDOP(), 6.0f);
  // Stored in metres and returned in kilometres: 6 / 1000 = 0.006.
  EXPECT_DOUBLE_EQ(settings->GetDeadzone(), 0.006);
  EXPECT_EQ(settings->GetStartSpeedKmh(), 20);
  EXPECT_EQ(settings->GetStartTimeoutMs(), 1000);
  EXPECT_EQ(settings->GetStopSpeedKmh(), 5);
  EXPECT_EQ(settings->GetStopTimeoutMs(), 300000);
  EXPECT_FALSE(settings->GetAutoTrack());
  EXPECT_FALSE(settings->GetNightPanel());
  EXPECT_EQ(settings->GetDistanceUnits(), 0);
  EXPECT_TRUE(settings->GetPlayFromFolderRoots().empty());
  EXPECT_TRUE(settings->GetNavigators().empty());
  // With no map application to be found, the getter still returns an entry, this placeholder.
  EXPECT_EQ(settings->GetDefaultNavigator(), (NavigatorInfo{0, L"0", L"0"}));
  EXPECT_EQ(settings->GetEmail(false), L"");

  // A second start finds everything and writes nothing back.
  Restart();
  // The log still holds the first start's twelve lines, so an unchanged count means the second
  // start added none.
  EXPECT_EQ(CountLogged(" is not set; "), std::size(numbers));
  EXPECT_EQ(CountLogged("[FB ERROR]"), 0u);
}

TEST_F(VelaSettingsTest, StoredValuesAreConvertedWhenLoaded) {
  Put(L"CurrentVolume", Dword(14));
  // The terminator is part of the stored data here and must not end up in the track's path.
  Put(L"CurrentTrack", Text(plat::REG_SZ, std::wstring(L"\\MUSIC\\a.mp3") + L'\0'));
  // All bits set are read as a signed number, hence the -1 below.
  Put(L"CurrentTrackNumber", Dword(0xFFFFFFFF));
  // Any number but 0 counts as true, not just 1.
  Put(L"Shuffle", Dword(5));
  Put(L"MaxHDOP", Dword(3));
  Put(L"DeadzoneInMeters", Dword(25));
  Put(L"StartSpeedKmh", Dword(30));
  Put(L"StartTimeoutMs", Dword(2000));
  Put(L"StopSpeedKmh", Dword(3));
  Put(L"StopTimeoutMs", Dword(600000));
  Put(L"AutoTrack", Dword(1));
  // The low byte of 256 is 0, so a conversion that kept only that byte would read false.
  Put(L"NightPanel", Dword(256));
  Put(L"DistanceUnits", Dword(1));
  // The length is given because construction from a plain literal would stop at the first zero.
  // The 20 characters include the literal's own terminator, and the spaces around the second name
  // are kept.
  Put(L"PlayFromFolderRoot", Text(plat::REG_MULTI_SZ, std::wstring(L"\\Music\0 My Files \0\0", 20)));
  Put(L"Email", Text(plat::REG_SZ, L"drive@example.org"));

  VelaSettings* settings = Settings();
  EXPECT_EQ(settings->GetCurrentVolume(), 14);
  EXPECT_EQ(settings->GetCurrentTrack(), L"\\MUSIC\\a.mp3");
  EXPECT_EQ(settings->GetCurrentTrackNumber(), -1);
  EXPECT_TRUE(settings->GetShuffle());
  EXPECT_EQ(settings->GetMaxHDOP(), 3.0f);
  EXPECT_DOUBLE_EQ(settings->GetDeadzone(), 0.025);
  EXPECT_EQ(settings->GetStartSpeedKmh(), 30);
  EXPECT_EQ(settings->GetStartTimeoutMs(), 2000);
  EXPECT_EQ(settings->GetStopSpeedKmh(), 3);
  EXPECT_EQ(settings->GetStopTimeoutMs(), 600000);
  EXPECT_TRUE(settings->GetAutoTrack());
  EXPECT_TRUE(settings->GetNightPanel());
  EXPECT_EQ(settings->GetDistanceUnits(), 1);
  EXPECT_EQ(settings->GetPlayFromFolderRoots(), (std::vector<std::wstring>{L"\\Music", L" My Files "}));
  EXPECT_EQ(settings->GetEmail(true), L"drive@example.org");
  EXPECT_EQ(CountLogged("RegistryGetInteger failed"), 0u);
  EXPECT_EQ(CountLogged("RegistryGetString failed while setting CurrentTrack"), 0u);
}

// The list of folders is a run of zero-terminated strings. Reading stops at an empty one or where
// the data ends, and data over the size limit is refused whole.
TEST_F(VelaSettingsTest, FolderRootsEndAtTheEmptyStringOrTheDataAndAreBounded) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    std::vector<std::wstring> expected;
  };
  auto utf16 = [](const std::wstring& text) { return plat::WideToUtf16Le(text, false); };
  // Three characters make 6 bytes and the added one makes 7. The half character is dropped, and
  // "B" still counts though nothing terminates it.
  std::vector<uint8_t> unterminatedOdd = utf16(std::wstring(L"A\0B", 3));
  unterminatedOdd.push_back(0x41);
  // The limit counts the terminator: 2599 characters and a zero make 2600 and pass, while one more
  // character gives no folders at all.
  const Case cases[] = {
      {"stops at the empty string", utf16(std::wstring(L"A\0\0B\0\0", 6)), {L"A"}},
      {"no terminator, odd size", unterminatedOdd, {L"A", L"B"}},
      {"empty", {}, {}},
      {"at the limit", utf16(std::wstring(2599, L'x') + L'\0'), {std::wstring(2599, L'x')}},
      {"over the limit", utf16(std::wstring(2600, L'x') + L'\0'), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Put(L"PlayFromFolderRoot", plat::RegistryValue{plat::REG_MULTI_SZ, c.bytes});
    // The value is read when the store loads, so each case needs a fresh start.
    EXPECT_EQ(Restart()->GetPlayFromFolderRoots(), c.expected);
  }
  // Only the case over the limit is an error. Empty or unterminated data is accepted silently.
  EXPECT_EQ(CountLogged("RegistryGetString failed while setting PlayFromFolderRoot"), 1u);
}

// A value is used only if its type and size are right, and a number that fails is replaced by its
// default both in memory and in the registry.
TEST_F(VelaSettingsTest, WrongTypesAndSizesAreLoggedAndGiveTheDefaults) {
  Put(L"MaxHDOP", Text(plat::REG_SZ, L"9"));
  // The type is right but there are two bytes instead of four.
  Put(L"StartSpeedKmh", plat::RegistryValue{plat::REG_DWORD, {1, 0}});
  // Eight bytes of another type, so neither the type nor the size fits.
  Put(L"StopTimeoutMs", plat::RegistryValue{plat::REG_BINARY, {1, 2, 3, 4, 5, 6, 7, 8}});
  Put(L"AutoTrack", plat::RegistryValue{plat::REG_DWORD, {}});
  // Type and size are right here, so this one is caught by the range check and logged differently.
  Put(L"CurrentVolume", Dword(15));
  Put(L"CurrentTrack", Dword(0x41));
  // The bytes spell "a@" in UTF-16, but the type says binary, and the type decides.
  Put(L"Email", plat::RegistryValue{plat::REG_BINARY, {'a', 0, '@', 0}});
  Put(L"PlayFromFolderRoot", Text(plat::REG_SZ, L"\\Music"));
  Put(L"DefaultNavigator", Dword(1));

  VelaSettings* settings = Settings();
  EXPECT_EQ(settings->GetMaxHDOP(), 6.0f);
  EXPECT_EQ(settings->GetStartSpeedKmh(), 20);
  EXPECT_EQ(settings->GetStopTimeoutMs(), 300000);
  EXPECT_FALSE(settings->GetAutoTrack());
  // A level above 14 falls back to the default 7; it is not cut down to 14.
  EXPECT_EQ(settings->GetCurrentVolume(), 7);
  EXPECT_EQ(settings->GetCurrentTrack(), L"");
  EXPECT_EQ(settings->GetEmail(false), L"");
  EXPECT_TRUE(settings->GetPlayFromFolderRoots().empty());
  EXPECT_EQ(settings->GetDefaultNavigator(), NavigatorInfo{});

  // Numbers that could not be read are written back with their defaults.
  EXPECT_EQ(StoredDword(L"MaxHDOP"), 6u);
  EXPECT_EQ(StoredDword(L"StartSpeedKmh"), 20u);
  EXPECT_EQ(StoredDword(L"StopTimeoutMs"), 300000u);
  EXPECT_EQ(StoredDword(L"AutoTrack"), 0u);
  for (const char* name : {"MaxHDOP", "StartSpeedKmh", "StopTimeoutMs", "AutoTrack"}) {
    EXPECT_EQ(CountLogged(std::string("RegistryGetInteger failed while setting ") + name + "\n"), 1u) << name;
  }
  EXPECT_EQ(CountLogged("Stored CurrentVolume 15 is out of range, using 7"), 1u);
  // Text values are left as they are.
  plat::RegistryValue value;
  // Text has no default to write back, so the unreadable value keeps its type in the registry.
  ASSERT_TRUE(Stored(L"CurrentTrack", &value));
  EXPECT_EQ(value.type, plat::REG_DWORD);
  ASSERT_TRUE(Stored(L"PlayFromFolderRoot", &value));
  EXPECT_EQ(value.type, plat::REG_SZ);
  // These are the registry's type numbers: 1 is text, 3 binary, 4 a 32-bit number and 7 a list of
  // texts.
  EXPECT_EQ(CountLogged("has type 4, not 1"), 2u);  // CurrentTrack, DefaultNavigator
  EXPECT_EQ(CountLogged("Email has type 3, not 1"), 1u);
  EXPECT_EQ(CountLogged("PlayFromFolderRoot has type 1, not 7"), 1u);
  EXPECT_EQ(CountLogged("RegistryGetString failed while setting CurrentTrack"), 1u);
  EXPECT_EQ(CountLogged("RegistryGetString failed while getting Email"), 1u);

  // The volume kept in range is what the next start reads.
  VelaSettings::Release();
  EXPECT_EQ(StoredDword(L"CurrentVolume"), 7u);
}

// Shows that a setter's value is on disk before the setter returns, and that a later run reads it
// from there.
TEST_F(VelaSettingsTest, ChangesAreWrittenAtOnceAndSurviveARestart) {
  const std::string file = m_dir.File("registry.txt");
  // Attached before the store is first loaded, so that everything the store writes goes to the
  // file too.
  ASSERT_TRUE(Registry().AttachFile(file));
  VelaSettings* settings = Settings();
  // Longer than the 259 characters a device path could have.
  const std::wstring track = On(L"\\MUSIC\\" + std::wstring(300, L'a') + L".mp3");
  settings->SetCurrentVolume(9);
  settings->SetCurrentTrack(track);
  settings->SetCurrentTrackNumber(12);
  settings->SetShuffle(true);
  settings->SetNightPanel(true);
  settings->SetStopTimeoutMs(900000);
  settings->SetAutoTrack(true);
  settings->SetDistanceUnits(1);
  settings->SetEmail(L"me@example.org");
  // The name is longer than the registry value will hold: memory keeps all 300 characters, while
  // 255 are stored.
  settings->SetDefaultNavigator(NavigatorInfo{3, std::wstring(300, L'n'), L"\\x.lnk"});
  EXPECT_EQ(settings->GetDefaultNavigator(), (NavigatorInfo{3, std::wstring(300, L'n'), L"\\x.lnk"}));

  // Each value is in the file as soon as its setter returned.
  {
    // A second registry object reads the file by itself. Asking the shared one would only show
    // what it has in memory.
    plat::RegistryStore disk;
    ASSERT_TRUE(disk.AttachFile(file));
    uint32_t v = 0;
    std::wstring text;
    EXPECT_TRUE(disk.GetDword(kLm, kKey, L"CurrentVolume", &v) && v == 9);
    EXPECT_TRUE(disk.GetDword(kLm, kKey, L"StopTimeoutMs", &v) && v == 900000);
    EXPECT_TRUE(disk.GetString(kLm, kKey, L"CurrentTrack", &text) && text == track);
    EXPECT_TRUE(disk.GetString(kLm, kKey, L"DefaultNavigator", &text) && text == std::wstring(255, L'n'));
    disk.DetachFile();
  }

  // A new run over the same file.
  VelaSettings::Release();
  // Detaching before clearing leaves the file as it is. With memory empty, whatever the next start
  // finds must have come from the file.
  Registry().DetachFile();
  Registry().Clear();
  ASSERT_TRUE(Registry().AttachFile(file));
  settings = Settings();
  EXPECT_EQ(settings->GetCurrentVolume(), 9);
  EXPECT_EQ(settings->GetCurrentTrack(), track);
  EXPECT_EQ(settings->GetCurrentTrackNumber(), 12);
  EXPECT_TRUE(settings->GetShuffle());
  EXPECT_TRUE(settings->GetNightPanel());
  EXPECT_EQ(settings->GetStopTimeoutMs(), 900000);
  EXPECT_TRUE(settings->GetAutoTrack());
  EXPECT_EQ(settings->GetDistanceUnits(), 1);
  EXPECT_EQ(settings->GetEmail(false), L"me@example.org");
  EXPECT_EQ(CountLogged("RegistryGetString failed"), 0u);
}

// A unit other than kilometres (0) and miles (1), stored by hand or by an
// older panel, is read as kilometres and written back, so that the GPS, the
// loggers and the pages all read the same unit; a setter does the same.
TEST_F(VelaSettingsTest, AnUnknownDistanceUnitBecomesKilometresForEveryReader) {
  // The last of these is -1 when read as a signed number, so values below the range are covered as
  // well as those above.
  for (uint32_t stored : {2u, 4u, 0xFFFFFFFFu}) {
    Put(L"DistanceUnits", Dword(stored));
    EXPECT_EQ(Restart()->GetDistanceUnits(), 0) << stored;
    // The correction has to reach the registry too, for readers that look there instead of asking
    // the store.
    EXPECT_EQ(StoredDword(L"DistanceUnits"), 0u) << stored;
  }
  // One line for each of the three starts.
  EXPECT_EQ(CountLogged("is no unit, using kilometres"), 3u);
  VelaSettings* settings = Settings();
  settings->SetDistanceUnits(1);
  // A bad unit replaces the miles set just before with kilometres, unlike a bad volume, which
  // leaves the old level in place.
  for (int32_t bad : {4, -1}) {
    settings->SetDistanceUnits(bad);
    EXPECT_EQ(settings->GetDistanceUnits(), 0) << bad;
    EXPECT_EQ(StoredDword(L"DistanceUnits"), 0u) << bad;
  }
}

TEST_F(VelaSettingsTest, TheVolumeTakesOnlyLevelsUpToFourteenAndIsSavedAtRelease) {
  VelaSettings* settings = Settings();
  settings->SetCurrentVolume(9);
  for (int32_t bad : {15, -1, 1000}) {
    // Plants a different level behind the store. Finding 9 there afterwards shows that a refused
    // level still makes the setter write the current one back.
    Put(L"CurrentVolume", Dword(3));
    settings->SetCurrentVolume(bad);
    EXPECT_EQ(settings->GetCurrentVolume(), 9) << bad;
    EXPECT_EQ(StoredDword(L"CurrentVolume"), 9u) << bad;
  }
  // The lowest level is valid and must not be taken for an unset volume.
  settings->SetCurrentVolume(0);
  EXPECT_EQ(settings->GetCurrentVolume(), 0);
  // Without this the registry would already hold 0 from the setter, and the check after the
  // release would prove nothing.
  Put(L"CurrentVolume", Dword(3));
  VelaSettings::Release();
  EXPECT_FALSE(VelaSettings::HasInstance());
  EXPECT_EQ(StoredDword(L"CurrentVolume"), 0u);
  VelaSettings::Release();  // nothing left to release
}

TEST_F(VelaSettingsTest, ListenersAreToldTheTrackingSettingsByIdInOrder) {
  std::vector<std::string> told;
  Recorder a(&told, "a");
  Recorder b(&told, "b");
  VelaSettings* settings = Settings();
  settings->AddListener(&a);
  settings->AddListener(&b);
  // A second registration and a null one are both ignored, so "a" is told once per change.
  settings->AddListener(&a);
  settings->AddListener(nullptr);

  settings->SetAutoTrack(true);
  settings->SetDistanceUnits(1);
  settings->SetStopTimeoutMs(60000);
  settings->SetShuffle(true);
  settings->SetNightPanel(true);
  settings->SetCurrentVolume(3);
  settings->SetEmail(L"x@y");
  // The ids are 2 for automatic tracking, 3 for the unit and 4 for the stop timeout. The four
  // setters after those tell nobody.
  EXPECT_EQ(told, (std::vector<std::string>{"a2", "b2", "a3", "b3", "a4", "b4"}));

  told.clear();
  Recorder stranger(&told, "s");
  // Removing a listener that was never added does nothing, and the others stay registered.
  settings->RemoveListener(&stranger);
  settings->RemoveListener(&a);
  settings->SetAutoTrack(false);
  EXPECT_EQ(told, (std::vector<std::string>{"b2"}));
}

TEST_F(VelaSettingsTest, AListenerMayReadTheSettingsAndRemoveListenersWhenTold) {
  struct Remover : IVelaSettingsListener {
    void OnSettingChanged(int32_t id) override {
      // The new value is already in place when the listener is told. The call would hang if the
      // store held a lock that its getters or RemoveListener also wait for.
      seen = VelaSettings::GetInstance()->GetStopTimeoutMs();
      VelaSettings::GetInstance()->RemoveListener(self);
      // This one comes later in the same round and has not been told yet, so the store has to
      // notice the removal before it gets there.
      VelaSettings::GetInstance()->RemoveListener(other);
    }
    IVelaSettingsListener* self = nullptr;
    IVelaSettingsListener* other = nullptr;
    int32_t seen = 0;
  };
  std::vector<std::string> told;
  Recorder later(&told, "later");
  Remover remover;
  remover.self = &remover;
  remover.other = &later;
  Settings()->AddListener(&remover);
  Settings()->AddListener(&later);
  Settings()->SetStopTimeoutMs(180000);
  EXPECT_EQ(remover.seen, 180000);
  // The later listener was registered when the change was made, yet once removed it is not called
  // any more.
  EXPECT_TRUE(told.empty());
  Settings()->SetStopTimeoutMs(60000);
  // The old number shows that the remover itself was not told of the second change.
  EXPECT_EQ(remover.seen, 180000);
}

// A listener being called on one thread is not removed under it by
// another: the removal returns once the call is over, so the listener may be
// deleted then.
TEST_F(VelaSettingsTest, RemovingAListenerWaitsForItsCallOnAnotherThread) {
  // Keeps its call open until the test lets it go: entered reports that the call has begun, and
  // leave ends it.
  struct Slow : IVelaSettingsListener {
    void OnSettingChanged(int32_t) override {
      entered.Set();
      // The limit lets a failing test end instead of hanging.
      leave.Wait(20000);
      // The setter thread and the remover thread both append to order, so each takes the lock.
      std::lock_guard<std::mutex> guard(lock);
      order.push_back("call returned");
    }
    plat::Event entered{true, false};
    plat::Event leave{true, false};
    std::mutex lock;
    std::vector<std::string> order;
  } slow;
  Settings()->AddListener(&slow);
  std::thread setter([] { VelaSettings::GetInstance()->SetAutoTrack(true); });
  // The removal may start only while the call is running, or there would be nothing for it to wait
  // for.
  ASSERT_TRUE(slow.entered.Wait(20000));
  std::atomic<bool> removed{false};
  std::thread remover([&] {
    Settings()->RemoveListener(&slow);
    std::lock_guard<std::mutex> guard(slow.lock);
    slow.order.push_back("removed");
    removed = true;
  });
  // The removal has to wait; it is given time to return wrongly first.
  testsupport::WaitUntil([&] { return removed.load(); }, 300);
  // Only now can the call return, so a correct removal cannot have finished before this point.
  slow.leave.Set();
  remover.join();
  setter.join();
  // The other order would mean that the removal returned while the listener was still in use.
  EXPECT_EQ(slow.order, (std::vector<std::string>{"call returned", "removed"}));

  // Removed from inside its own call, a listener does not wait for itself.
  struct Leaving : IVelaSettingsListener {
    void OnSettingChanged(int32_t) override {
      // Waiting for the running call here would never end, because this code is that call.
      VelaSettings::GetInstance()->RemoveListener(this);
      ++calls;
    }
    int calls = 0;
  } leaving;
  Settings()->AddListener(&leaving);
  std::thread once([] { VelaSettings::GetInstance()->SetDistanceUnits(1); });
  once.join();
  // The unit changes again, from 1 to 0, so a listener still registered would have counted a
  // second call.
  Settings()->SetDistanceUnits(0);
  EXPECT_EQ(leaving.calls, 1);
}

// A data folder that cannot be written: the settings are set and kept
// while the panel runs, and the registry file's one line says they are not
// saved. Before, every change also logged "failed to set regkey" and
// "RegistrySetInteger failed" as if the value had not been set.
TEST_F(VelaSettingsTest, AnUnsavedChangeIsSetListenersAreToldAndOnlyTheFileSaysSo) {
  // The folder exists while the file is attached and the store loads, so the defaults can still be
  // saved. It is removed below so that only the later changes fail.
  std::filesystem::create_directories(m_dir.File("gone"));
  ASSERT_TRUE(Registry().AttachFile(m_dir.File("gone/registry.txt")));
  VelaSettings* settings = Settings();
  std::vector<std::string> told;
  Recorder listener(&told, "l");
  settings->AddListener(&listener);
  std::filesystem::remove_all(m_dir.File("gone"));

  // The registry reports a failed save on the error output, which the fixture's capture of the
  // standard output does not include.
  testing::internal::CaptureStderr();
  settings->SetAutoTrack(true);
  settings->SetEmail(L"a@b");
  settings->SetAutoTrack(false);
  EXPECT_FALSE(settings->GetAutoTrack());
  EXPECT_EQ(settings->GetEmail(false), L"a@b");
  // A failed save does not keep listeners from being told. The address between the two changes is
  // no tracking setting and adds nothing.
  EXPECT_EQ(told, (std::vector<std::string>{"l2", "l2"}));
  // Released inside the capture, because the volume written here must not repeat the message
  // either.
  VelaSettings::Release();
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(Registry().SaveFailing());
  EXPECT_EQ(CountLogged("failed while setting"), 0u) << Log();
  EXPECT_EQ(CountLogged("failed to set regkey"), 0u) << Log();
  const size_t first = said.find("cannot be written");
  EXPECT_NE(first, std::string::npos) << said;
  EXPECT_EQ(said.find("cannot be written", first + 1), std::string::npos) << "said once: " << said;
}

TEST_F(VelaSettingsTest, TheOwnersAddressStandsInOnlyWhenAskedAndNothingIsStored) {
  VelaSettings* settings = Settings();
  EXPECT_EQ(settings->GetEmail(true), L"");  // no owner address either

  // The owner's address lies under the current user's root, apart from the settings. It is found
  // without a restart, so it is looked up when asked for.
  ASSERT_TRUE(Registry().SetString(kCu, L"ControlPanel\\Owner", L"E-mail", L"owner@example.org"));
  EXPECT_EQ(settings->GetEmail(true), L"owner@example.org");
  EXPECT_EQ(settings->GetEmail(false), L"");
  // The address is only lent to the caller and not copied into the settings.
  EXPECT_FALSE(Stored(L"Email"));

  settings->SetEmail(L"me@example.org");
  EXPECT_EQ(settings->GetEmail(true), L"me@example.org");
  settings->SetEmail(L"");
  EXPECT_EQ(settings->GetEmail(true), L"owner@example.org");

  // What does not fit the 260-character read, or is no text, is no address.
  ASSERT_TRUE(Registry().SetString(kCu, L"ControlPanel\\Owner", L"E-mail", std::wstring(260, L'o')));
  // With its terminator this text needs 261 characters, one too many, while the 259 tried next
  // need exactly 260.
  EXPECT_EQ(settings->GetEmail(true), L"");
  ASSERT_TRUE(Registry().SetString(kCu, L"ControlPanel\\Owner", L"E-mail", std::wstring(259, L'o')));
  EXPECT_EQ(settings->GetEmail(true), std::wstring(259, L'o'));
  ASSERT_TRUE(Registry().SetValue(kCu, L"ControlPanel\\Owner", L"E-mail", Dword(5)));
  EXPECT_EQ(settings->GetEmail(true), L"");
  // One line for the text that was too long and one for the number. The address that just fits
  // logs nothing.
  EXPECT_EQ(CountLogged("The owner's E-mail (type "), 2u);
}

// Map applications come from two places: known programs, listed first with kind 2, and start menu
// entries with kind 3.
TEST_F(VelaSettingsTest, MapApplicationsAreFoundAndTheDefaultResolved) {
  const std::wstring gokivo = On(L"\\Program Files\\Gokivo\\Gokivo.exe");
  const std::wstring google = On(L"\\Program Files\\GoogleMaps\\GoogleMaps.exe");
  const std::wstring menu = On(L"\\Windows\\Start Menu\\Programs");
  PutFile("Windows/Start Menu/Programs/TomTom.lnk");
  PutFile("Windows/Start Menu/Programs/Maps.v2.lnk");
  PutFile("Windows/Start Menu/Programs/NoDot");
  PutFile("Windows/Start Menu/Programs/Gokivo.lnk");
  PutFile("Windows/Start Menu/Programs/Google Maps.lnk");
  // Nothing is left of this name in front of its only dot, and the entry is not listed.
  PutFile("Windows/Start Menu/Programs/.hidden");
  // Entries in folders below the menu are not listed.
  PutFile("Windows/Start Menu/Programs/Games/Solitaire.lnk");
  // Only the last extension is cut, so "Maps.v2.lnk" keeps its ".v2", and a name without a dot
  // stays whole. The list is in order of name, not of creation.
  const std::vector<NavigatorInfo> menuOnly = {
      {3, L"Maps.v2", menu + L"\\Maps.v2.lnk"},
      {3, L"NoDot", menu + L"\\NoDot"},
      {3, L"TomTom", menu + L"\\TomTom.lnk"},
  };
  // The known applications' menu entries stay out even when the
  // applications themselves are not installed.
  EXPECT_EQ(Settings()->GetNavigators(), menuOnly);
  // With no choice stored, the first entry found is the default.
  EXPECT_EQ(Settings()->GetDefaultNavigator(), menuOnly[0]);

  PutFile("Program Files/Gokivo/Gokivo.exe");
  PutFile("Program Files/GoogleMaps/GoogleMaps.exe");
  std::vector<NavigatorInfo> all = {{2, L"Gokivo", gokivo}, {2, L"Google Maps", google}};
  all.insert(all.end(), menuOnly.begin(), menuOnly.end());
  // The programs were added after the last search, so the store is restarted to find them.
  EXPECT_EQ(Restart()->GetNavigators(), all);

  struct Case {
    const wchar_t* stored;  // null: no value
    NavigatorInfo expected;
  };
  // The stored name must match exactly, case included. A name that is not found gives an empty
  // entry, whereas no choice at all gives the first one.
  const Case cases[] = {
      {nullptr, all[0]},
      {L"", all[0]},
      {L"TomTom", all[4]},
      {L"Google Maps", all[1]},
      {L"tomtom", NavigatorInfo{}},
      {L"Uninstalled", NavigatorInfo{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored != nullptr ? plat::WideToUtf8(c.stored) : "none");
    if (c.stored == nullptr) {
      Registry().DeleteValue(kLm, kKey, L"DefaultNavigator");
    } else {
      Put(L"DefaultNavigator", Text(plat::REG_SZ, c.stored));
    }
    EXPECT_EQ(Restart()->GetDefaultNavigator(), c.expected);
  }

  // A choice is stored by name and found again at the next start.
  Settings()->SetDefaultNavigator(all[3]);
  // Only the name is stored. The next start looks up the kind and the path again from what is then
  // installed.
  EXPECT_EQ(StoredText(L"DefaultNavigator"), L"NoDot");
  EXPECT_EQ(Restart()->GetDefaultNavigator(), all[3]);
}

TEST_F(VelaSettingsTest, ThreadsShareOneStoreAndListenersComeAndGoWhileSettingsChange) {
  constexpr int kRounds = 2000;
  std::vector<VelaSettings*> made(2, nullptr);
  // Both threads may be the first to ask, and must still get the same store. Each writes its own
  // element, so the vector needs no lock.
  std::thread first([&] { made[0] = VelaSettings::GetInstance(); });
  made[1] = VelaSettings::GetInstance();
  first.join();
  EXPECT_EQ(made[0], made[1]);

  // Needs no lock although another thread is busy with the listeners, because "s" is called on the
  // thread that changes the setting, which is this one.
  std::vector<std::string> told;
  Recorder steady(&told, "s");
  Settings()->AddListener(&steady);
  struct Silent : IVelaSettingsListener {
    void OnSettingChanged(int32_t) override {}
  } coming;
  std::thread pages([&] {
    for (int i = 0; i < kRounds; ++i) {
      // Adds and removes a listener over and over while the loop below walks the same listeners.
      Settings()->AddListener(&coming);
      Settings()->RemoveListener(&coming);
    }
  });
  // Alternates false and true, ending with true at round 1999. The first round sets the false that
  // is already there, and is told all the same.
  for (int i = 0; i < kRounds; ++i) Settings()->SetAutoTrack((i & 1) != 0);
  pages.join();
  // One call per round: the steady listener is neither skipped nor told twice while the other
  // comes and goes.
  EXPECT_EQ(told.size(), static_cast<size_t>(kRounds));
  EXPECT_TRUE(Settings()->GetAutoTrack());
}
