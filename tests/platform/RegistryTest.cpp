#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <string>
#include <tuple>

#include "Platform/Core/Paths.h"
#include "Platform/Registry/RegistryStore.h"
#include "support/TestSupport.h"

using namespace plat;

namespace {
constexpr auto HKLM = RegistryRoot::LocalMachine;
constexpr auto HKCU = RegistryRoot::CurrentUser;
}  // namespace

TEST(RegistryStore, KeysAndNamesAreCaseInsensitiveAndRootsApart) {
  RegistryStore store;
  ASSERT_TRUE(store.SetDword(HKLM, L"\\System\\GDI\\Rotation", L"Angle", 90));
  uint32_t angle = 0;
  EXPECT_TRUE(store.GetDword(HKLM, L"system\\gdi\\ROTATION\\", L"angle", &angle));
  EXPECT_EQ(angle, 90u);
  EXPECT_FALSE(store.GetDword(HKCU, L"System\\GDI\\Rotation", L"Angle", &angle));
  EXPECT_TRUE(store.KeyExists(HKLM, L"System\\GDI"));  // parents exist with their children
  EXPECT_EQ(store.SubKeyNames(HKLM, L"System"), std::vector<std::wstring>{L"GDI"});
  // The first spelling of a name is kept.
  store.SetDword(HKLM, L"System\\GDI\\Rotation", L"ANGLE", 0);
  EXPECT_EQ(store.ValueNames(HKLM, L"System\\GDI\\Rotation"), std::vector<std::wstring>{L"Angle"});
}

TEST(RegistryStore, StringsAreRawUtf16AndTypesAreChecked) {
  RegistryStore store;
  store.SetString(HKCU, L"ControlPanel\\Owner", L"E-mail", L"dr\u00e9@example.org");
  RegistryValue raw;
  ASSERT_TRUE(store.QueryValue(HKCU, L"ControlPanel\\Owner", L"E-mail", &raw));
  EXPECT_EQ(raw.type, REG_SZ);
  EXPECT_EQ(raw.data.size(), (15u + 1u) * 2u);  // UTF-16LE with its NUL
  std::wstring text;
  EXPECT_TRUE(store.GetString(HKCU, L"ControlPanel\\Owner", L"e-mail", &text));
  EXPECT_EQ(text, L"dr\u00e9@example.org");
  uint32_t number = 5;
  EXPECT_FALSE(store.GetDword(HKCU, L"ControlPanel\\Owner", L"E-mail", &number));
  EXPECT_EQ(number, 5u);
}

TEST(RegistryStore, PersistsEveryChangeAndReloads) {
  testsupport::TempDir dir;
  const std::string file = dir.File("registry.txt");
  {
    RegistryStore store;
    ASSERT_TRUE(store.AttachFile(file));
    store.SetString(HKLM, L"Software\\Valmora\\Panel with space", L"Name %1", L"a\tb\nc");
    RegistryValue empty;
    empty.type = REG_BINARY;
    store.SetValue(HKLM, L"Software\\Valmora", L"", empty);
    store.SetDword(HKCU, L"ControlPanel\\Sip", L"MenuBarHeight", 52);
    // A key named like the file's mark of a root's own key stays apart from it.
    store.SetDword(HKCU, L"-", L"Dash", 1);
    store.SetDword(HKCU, L"", L"Root", 2);
    // No explicit save: the file must already hold everything.
  }
  RegistryStore reloaded;
  ASSERT_TRUE(reloaded.AttachFile(file));
  std::wstring text;
  EXPECT_TRUE(reloaded.GetString(HKLM, L"software\\valmora\\panel WITH space", L"name %1", &text));
  EXPECT_EQ(text, L"a\tb\nc");
  RegistryValue empty;
  ASSERT_TRUE(reloaded.QueryValue(HKLM, L"Software\\Valmora", L"", &empty));
  EXPECT_EQ(empty.type, REG_BINARY);
  EXPECT_TRUE(empty.data.empty());
  uint32_t height = 0;
  EXPECT_TRUE(reloaded.GetDword(HKCU, L"ControlPanel\\Sip", L"MenuBarHeight", &height));
  EXPECT_EQ(height, 52u);
  uint32_t number = 0;
  EXPECT_TRUE(reloaded.GetDword(HKCU, L"-", L"Dash", &number));
  EXPECT_EQ(number, 1u);
  EXPECT_FALSE(reloaded.GetDword(HKCU, L"", L"Dash", &number));
  EXPECT_TRUE(reloaded.GetDword(HKCU, L"", L"Root", &number));
  EXPECT_EQ(number, 2u);
  EXPECT_FALSE(reloaded.GetDword(HKCU, L"-", L"Root", &number));
}

TEST(RegistryStore, CorruptFileIsKeptAsideAndReadablePartLoads) {
  testsupport::TempDir dir;
  const std::string file = dir.File("registry.txt");
  {
    std::ofstream out(file);
    out << "K HKLM Good\nV :Value 4 07000000\ngarbage line\nV :Broken 4 0g\n";
  }
  RegistryStore store;
  ASSERT_TRUE(store.AttachFile(file));
  uint32_t value = 0;
  EXPECT_TRUE(store.GetDword(HKLM, L"Good", L"Value", &value));
  EXPECT_EQ(value, 7u);
  std::string aside;
  EXPECT_TRUE(ReadWholeFile(file + ".corrupt", &aside));
  EXPECT_NE(aside.find("garbage"), std::string::npos);

  // A file damaged again later is kept beside the first copy, not over it.
  store.DetachFile();
  {
    std::ofstream out(file);
    out << "K HKLM Good\nV :Value 4 08000000\nsecond garbage\n";
  }
  RegistryStore again;
  ASSERT_TRUE(again.AttachFile(file));
  EXPECT_TRUE(ReadWholeFile(file + ".corrupt", &aside));
  EXPECT_EQ(aside.find("second"), std::string::npos);
  EXPECT_TRUE(ReadWholeFile(file + ".corrupt.1", &aside));
  EXPECT_NE(aside.find("second garbage"), std::string::npos);
}

// A file read without being attached stays as it is, damaged or not, and
// later changes to the store do not reach it.
TEST(RegistryStore, AFileLoadedWithoutAttachingIsNeverWritten) {
  testsupport::TempDir dir;
  const std::string file = dir.File("registry.txt");
  const std::string text = "K HKLM Good\nV :Value 4 07000000\ngarbage line\n";
  std::ofstream(file) << text;
  RegistryStore store;
  EXPECT_FALSE(store.LoadFile(file));  // the garbage line
  uint32_t value = 0;
  EXPECT_TRUE(store.GetDword(HKLM, L"Good", L"Value", &value));
  EXPECT_EQ(value, 7u);
  store.SetDword(HKLM, L"Good", L"Value", 8);
  std::string after;
  EXPECT_TRUE(ReadWholeFile(file, &after));
  EXPECT_EQ(after, text);
  EXPECT_FALSE(ReadWholeFile(file + ".corrupt", &after));
  EXPECT_FALSE(store.LoadFile(dir.File("missing.txt")));
}

// A registry file that is there but cannot be read is never saved over: it
// is moved aside (beside any kept earlier) before the first save, and the
// registry starts empty and is saved anew.
TEST(RegistryStore, AFileThatCannotBeReadIsMovedAsideNotSavedOver) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> make;
    std::function<bool(const struct stat&)> kind;  // of what was moved aside
  } cases[] = {
      {"an I/O error",
       [](const std::string& file) {
         std::ofstream(file) << "K HKLM Kept\nV :Value 4 07000000\n";
         RegistryStore::FailNextReadForTests(EIO);
       },
       [](const struct stat& st) { return S_ISREG(st.st_mode); }},
      {"a folder of that name", [](const std::string& file) { ASSERT_EQ(::mkdir(file.c_str(), 0700), 0); },
       [](const struct stat& st) { return S_ISDIR(st.st_mode); }},
      {"a named pipe", [](const std::string& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); },
       [](const struct stat& st) { return S_ISFIFO(st.st_mode); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::TempDir dir;
    const std::string file = dir.File("registry.txt");
    // What an earlier start kept aside stays as it is.
    std::ofstream(file + ".unreadable") << "earlier";
    c.make(file);
    RegistryStore store;
    ASSERT_TRUE(store.AttachFile(file));
    struct stat st {};
    ASSERT_EQ(::lstat((file + ".unreadable.1").c_str(), &st), 0);
    EXPECT_TRUE(c.kind(st));
    std::string earlier;
    EXPECT_TRUE(ReadWholeFile(file + ".unreadable", &earlier));
    EXPECT_EQ(earlier, "earlier");
    EXPECT_FALSE(store.KeyExists(HKLM, L"Kept"));
    EXPECT_TRUE(store.SetDword(HKLM, L"Good", L"Value", 7));
    RegistryStore reloaded;
    ASSERT_TRUE(reloaded.AttachFile(file));
    uint32_t value = 0;
    EXPECT_TRUE(reloaded.GetDword(HKLM, L"Good", L"Value", &value));
  }
  std::string kept;
  {
    testsupport::TempDir dir;
    const std::string file = dir.File("registry.txt");
    std::ofstream(file) << "K HKLM Kept\nV :Value 4 07000000\n";
    RegistryStore::FailNextReadForTests(EIO);
    RegistryStore store;
    ASSERT_TRUE(store.AttachFile(file));
    EXPECT_TRUE(ReadWholeFile(file + ".unreadable", &kept));
  }
  EXPECT_EQ(kept, "K HKLM Kept\nV :Value 4 07000000\n");
}

// A reader without the right to read the file (the tests run as root, which
// may read anything: the reader is a child process of another user).
TEST(RegistryStore, AFileTheUserMayNotReadIsMovedAsideNotSavedOver) {
  testsupport::TempDir dir;
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0777), 0);
  const std::string file = dir.File("registry.txt");
  const std::string settings = "K HKLM Kept\nV :Value 4 07000000\n";
  std::ofstream(file) << settings;
  if (!testsupport::OtherUserMayRead(dir.Path())) {
    GTEST_SKIP() << "user " << testsupport::kOtherUser << " may not enter " << dir.Path();
  }
  ASSERT_EQ(::chmod(file.c_str(), 0), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::geteuid() == 0 && (::setgid(testsupport::kOtherUser) != 0 || ::setuid(testsupport::kOtherUser) != 0)) {
      ::_exit(2);
    }
    if (::access(file.c_str(), R_OK) == 0) ::_exit(3);
    RegistryStore store;
    const bool attached = store.AttachFile(file);
    ::_exit(attached && store.SetDword(HKLM, L"Good", L"Value", 7) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::string aside;
  ASSERT_TRUE(ReadWholeFile(file + ".unreadable", &aside));
  EXPECT_EQ(aside, settings);
  RegistryStore reloaded;
  ASSERT_TRUE(reloaded.AttachFile(file));
  uint32_t value = 0;
  EXPECT_TRUE(reloaded.GetDword(HKLM, L"Good", L"Value", &value));
}

// Where the file cannot be moved aside, or it cannot even be told whether
// one is there, nothing is written: the registry works in memory only.
TEST(RegistryStore, WhatCannotBeMovedAsideOrLookedAtIsLeftAlone) {
  testsupport::TempDir dir;
  // No name beside it is short enough to move it to.
  const std::string stuck = dir.File(std::string(250, 'r'));
  ASSERT_EQ(::mkfifo(stuck.c_str(), 0600), 0);
  RegistryStore memoryOnly;
  EXPECT_FALSE(memoryOnly.AttachFile(stuck));
  EXPECT_TRUE(memoryOnly.SetDword(HKLM, L"Good", L"Value", 7));
  struct stat st {};
  ASSERT_EQ(::lstat(stuck.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));

  // A path through a symbolic link to itself.
  ASSERT_EQ(::symlink("loop", dir.File("loop").c_str()), 0);
  RegistryStore unknown;
  EXPECT_FALSE(unknown.AttachFile(dir.File("loop/registry.txt")));
  EXPECT_TRUE(unknown.SetDword(HKLM, L"Good", L"Value", 7));
}

// A file in a folder the user may read but not write (the tests run as
// root, who may write anything: the store runs in a child process of
// another user, who owns the folder and makes it writable halfway). The
// store starts with what the file holds, says once that changes are not
// saved, keeps them in memory and saves them all at the next change that
// can be saved.
TEST(RegistryStore, AFileThatCannotBeWrittenIsReadAndSavedOnceItCanBe) {
  testsupport::TempDir dir;
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
  const std::string folder = dir.File("data");
  const std::string file = folder + "/registry.txt";
  const std::string log = dir.File("log.txt");
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  std::ofstream(file) << "K HKLM Kept\nV :Value 4 07000000\n";
  std::ofstream(log).close();
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(folder.c_str(), testsupport::kOtherUser, testsupport::kOtherUser), 0);
    ASSERT_EQ(::chown(log.c_str(), testsupport::kOtherUser, testsupport::kOtherUser), 0);
  }
  ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
  if (!testsupport::OtherUserMayRead(file)) {
    GTEST_SKIP() << "user " << testsupport::kOtherUser << " may not read " << file;
  }
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (root && (::setgid(testsupport::kOtherUser) != 0 || ::setuid(testsupport::kOtherUser) != 0)) ::_exit(10);
    const int fd = ::open(log.c_str(), O_WRONLY | O_APPEND);
    if (fd < 0 || ::dup2(fd, 2) < 0) ::_exit(11);
    RegistryStore store;
    if (!store.AttachFile(file)) ::_exit(1);
    uint32_t value = 0;
    if (!store.GetDword(HKLM, L"Kept", L"Value", &value) || value != 7) ::_exit(2);
    if (store.SetDword(HKLM, L"Later", L"First", 1) || store.SetDword(HKLM, L"Later", L"Second", 2)) ::_exit(3);
    if (!store.SaveFailing() || !store.GetDword(HKLM, L"Later", L"First", &value) || value != 1) ::_exit(4);
    if (::chmod(folder.c_str(), 0755) != 0) ::_exit(5);
    if (!store.SetDword(HKLM, L"Later", L"Third", 3) || store.SaveFailing()) ::_exit(6);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  RegistryStore saved;
  ASSERT_TRUE(saved.LoadFile(file));
  for (const auto& [key, name, expected] : {std::tuple{L"Kept", L"Value", 7u}, std::tuple{L"Later", L"First", 1u},
                                            std::tuple{L"Later", L"Second", 2u}, std::tuple{L"Later", L"Third", 3u}}) {
    uint32_t value = 0;
    EXPECT_TRUE(saved.GetDword(HKLM, key, name, &value)) << key << "\\" << name;
    EXPECT_EQ(value, expected) << key << "\\" << name;
  }
  std::string said;
  ASSERT_TRUE(ReadWholeFile(log, &said));
  const size_t first = said.find("cannot be written");
  EXPECT_NE(first, std::string::npos) << said;
  EXPECT_EQ(said.find("cannot be written", first + 1), std::string::npos) << "said once: " << said;
  EXPECT_NE(said.find("is saved again"), std::string::npos) << said;
}

TEST(RegistryStore, WatchersRunAfterChangesWithoutTheLockHeld) {
  RegistryStore store;
  int calls = 0;
  uint32_t seen = 0;
  const auto id = store.Watch(HKLM, L"System\\GDI\\Rotation", L"Angle", [&] {
    ++calls;
    store.GetDword(HKLM, L"System\\GDI\\Rotation", L"Angle", &seen);  // re-entering is safe
  });
  store.SetDword(HKLM, L"System\\GDI\\Rotation", L"Other", 1);
  EXPECT_EQ(calls, 0);
  store.SetDword(HKLM, L"SYSTEM\\gdi\\rotation", L"ANGLE", 90);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(seen, 90u);
  store.Unwatch(id);
  store.SetDword(HKLM, L"System\\GDI\\Rotation", L"Angle", 0);
  EXPECT_EQ(calls, 1);
}
