/*
 * Exercises atomic file replacement, the mapping of backslash paths to native ones, and the device
 * registry, against real files, links, threads and processes. The write tests share one pattern:
 * prepare a fresh temporary folder, call WriteFileAtomically, read the result back, then count or
 * list what the folder holds, so that a leftover temporary fails the test as surely as wrong
 * content. The last test uses no files; it registers a simulated device under a name and drives it
 * through a handle.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "Platform/Core/Paths.h"
#include "Platform/Devices/DeviceIo.h"
#include "Platform/Core/LastError.h"
#include "Platform/Core/Result.h"
#include "support/TestSupport.h"

using namespace plat;

TEST(Paths, DevicePathsMapToLinuxWithCaseInsensitiveFallback) {
  testsupport::TempDir dir;
  std::filesystem::create_directories(dir.Path() + "/Resources/WVGA");
  std::ofstream(dir.Path() + "/Resources/WVGA/rim_load.png") << "x";
  std::wstring device;
  // Each byte is widened on its own, which gives the right path for ASCII names only.
  for (char c : dir.Path()) device.push_back(c == '/' ? L'\\' : static_cast<wchar_t>(c));
  EXPECT_EQ(ToNativePath(device + L"\\Resources\\WVGA\\rim_load.png"), dir.Path() + "/Resources/WVGA/rim_load.png");
  // Both folders and the file differ in case from what is on disk, so every component has to be
  // matched separately.
  EXPECT_EQ(ToNativePath(device + L"\\resources\\wvga\\RIM_LOAD.PNG"), dir.Path() + "/Resources/WVGA/rim_load.png");
  // A missing file keeps the name it was asked for.
  EXPECT_EQ(ToNativePath(device + L"\\RESOURCES\\missing.png"), dir.Path() + "/Resources/missing.png");
}

TEST(Paths, AtomicWriteReplacesWholeFiles) {
  testsupport::TempDir dir;
  const std::string file = dir.File("state");
  ASSERT_TRUE(WriteFileAtomically(file, "first", 5));
  ASSERT_TRUE(WriteFileAtomically(file, "second", 6));
  std::string text;
  ASSERT_TRUE(ReadWholeFile(file, &text));
  EXPECT_EQ(text, "second");
  // One entry means that neither write left a temporary beside the file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
  EXPECT_FALSE(WriteFileAtomically(dir.File("no/such/folder"), "x", 1));
}

// A file kept elsewhere behind a symbolic link (a dotfile on another disk)
// is replaced where it is, atomically, and the link stays a link. Before,
// the rename put a plain file in the link's place.
TEST(Paths, AtomicWriteGoesThroughSymbolicLinks) {
  namespace fs = std::filesystem;
  // An absolute link can't be spelled out in the table because each case gets its own temporary
  // folder; a leading @ stands for that folder and is replaced below.
  struct Case {
    const char* what;
    const char* link;    // relative to the test folder
    const char* leadsTo;  // the link's text
    const char* target;  // the file that must change, relative to the test folder
  } cases[] = {
      {"an absolute link", "data/registry.txt", "@/disk/registry.txt", "disk/registry.txt"},
      {"a relative link", "data/registry.txt", "../disk/registry.txt", "disk/registry.txt"},
      {"a link to a link", "data/registry.txt", "../disk/hop.txt", "disk/registry.txt"},
      {"a link in a linked folder", "linked/registry.txt", "../disk/registry.txt", "disk/registry.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::TempDir dir;
    fs::create_directories(dir.File("data"));
    fs::create_directories(dir.File("disk"));
    // The link's text is resolved from the folder holding the link, so linked/registry.txt is the
    // same entry as data/registry.txt, reached through a linked parent.
    fs::create_directory_symlink("data", dir.File("linked"));
    std::ofstream(dir.File("disk/registry.txt")) << "old";
    // The second hop: data/registry.txt leads to disk/hop.txt, whose own relative text must be
    // resolved in disk, not in data.
    fs::create_symlink("registry.txt", dir.File("disk/hop.txt"));
    std::string leadsTo = c.leadsTo;
    if (leadsTo[0] == '@') leadsTo = dir.Path() + leadsTo.substr(1);
    fs::create_symlink(leadsTo, dir.File("data/registry.txt"));

    ASSERT_TRUE(WriteFileAtomically(dir.File(c.link), "new", 3));
    std::string text;
    ASSERT_TRUE(ReadWholeFile(dir.File(c.target), &text));
    EXPECT_EQ(text, "new");
    EXPECT_TRUE(fs::is_symlink(dir.File("data/registry.txt")));
    // The text is compared too, since a link recreated with a resolved path would still be a link.
    EXPECT_EQ(fs::read_symlink(dir.File("data/registry.txt")).string(), leadsTo);
    EXPECT_TRUE(fs::is_symlink(dir.File("disk/hop.txt")));
    // Nothing else was left beside the link or the target.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.File("data")), {}), 1);
    // The two are registry.txt and hop.txt.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.File("disk")), {}), 2);
  }

  // A link that leads nowhere (its disk is not there) or round in a loop is
  // not written: no file appears where it leads, the link stays as it was.
  const struct {
    const char* what;
    const char* leadsTo;
    int error;
    const char* said;
  } refused[] = {
      {"a dangling link", "../disk/gone/registry.txt", ENOENT, "which does not exist; not written"},
      {"a link to itself", "registry.txt", ELOOP, "leads round in a loop; not written"},
      {"two links to each other", "other.txt", ELOOP, "leads round in a loop; not written"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    testsupport::TempDir dir;
    fs::create_directories(dir.File("data"));
    fs::create_directories(dir.File("disk"));
    fs::create_symlink(c.leadsTo, dir.File("data/registry.txt"));
    // Closes the loop for the third case, registry.txt to other.txt and back. In the other cases
    // it is a bystander, and it is why data holds two entries below.
    fs::create_symlink("registry.txt", dir.File("data/other.txt"));
    testing::internal::CaptureStderr();
    // Cleared so that the value checked below can't be left from the setup.
    errno = 0;
    EXPECT_FALSE(WriteFileAtomically(dir.File("data/registry.txt"), "new", 3));
    // Checked before the captured output is fetched, as later library calls may change errno.
    EXPECT_EQ(errno, c.error);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    EXPECT_EQ(fs::read_symlink(dir.File("data/registry.txt")).string(), c.leadsTo);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.File("data")), {}), 2);
    // Recursive, so that a created disk/gone folder would be counted as well.
    EXPECT_EQ(std::distance(fs::recursive_directory_iterator(dir.File("disk")), {}), 0);
  }
}

TEST(Paths, ConcurrentAtomicWritesOfOneFileEachLandWhole) {
  testsupport::TempDir dir;
  const std::string file = dir.File("shared");
  // The lengths and letters differ so that a mixture shows: 128 KB of b written over the start of
  // the longer text would equal neither string.
  const std::string contents[2] = {std::string(256 * 1024, 'a'), std::string(128 * 1024, 'b')};
  std::atomic<int> failures{0};
  std::vector<std::thread> writers;
  for (const std::string& text : contents) {
    // The text is copied into each thread; the file name and the counter are shared by reference
    // and outlive the threads because of the joins below.
    writers.emplace_back([&, text] {
      for (int i = 0; i < 20; ++i) {
        if (!WriteFileAtomically(file, text.data(), text.size())) ++failures;
      }
    });
  }
  for (auto& w : writers) w.join();
  EXPECT_EQ(failures.load(), 0);
  std::string text;
  ASSERT_TRUE(ReadWholeFile(file, &text));
  // Either writer may finish last, so both contents are right. On failure the size is printed
  // rather than up to 256 KB of text.
  EXPECT_TRUE(text == contents[0] || text == contents[1]) << text.size();
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);  // no temporary left
}

TEST(Paths, AtomicWriteRemovesOnlyTheTemporariesOfProcessesThatAreGone) {
  testsupport::TempDir dir;
  const std::string file = dir.File("state");
  // A process that has ended (and been waited for) cannot be writing.
  const pid_t gone = ::fork();
  // _exit ends the child without running the test program's exit handlers or flushing its copied
  // output buffers.
  if (gone == 0) ::_exit(0);
  ASSERT_GT(gone, 0);
  // Until it is waited for, an ended child remains a zombie whose process id still exists.
  ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
  const std::vector<std::string> kept = {
      "state",
      "state.tmp-" + std::to_string(::getppid()),  // a running process may be writing it
      "state.tmp-12ab",                             // not a temporary of ours
      "other.tmp-" + std::to_string(gone),          // another file's
  };
  for (const std::string& name : kept) std::ofstream(dir.File(name)) << "x";
  std::ofstream(dir.File("state.tmp-" + std::to_string(gone))) << "half a write";

  ASSERT_TRUE(WriteFileAtomically(file, "whole", 5));
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    names.push_back(entry.path().filename().string());
  }
  // Directory order is unspecified, so both lists are sorted before they are compared.
  std::sort(names.begin(), names.end());
  std::vector<std::string> expected = kept;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
}

TEST(DeviceIo, SimulatedJoystickSwitchesAndMissingDevicesFail) {
  // The test keeps its own reference, so it can see on the object what the control call did
  // through the handle.
  auto joystick = std::make_shared<SimulatedJoystick>();
  DeviceIo::Register(L"OJR1:", joystick);
  // Opened in lower case though registered in upper case: device names match regardless of case.
  const DeviceHandle h = DeviceIo::Open(L"ojr1:");
  ASSERT_NE(h, 0u);
  const int32_t off[2] = {0, -1};
  EXPECT_TRUE(DeviceIo::IoControl(h, SimulatedJoystick::kControlEnable, off, sizeof off, nullptr, 0, nullptr));
  EXPECT_FALSE(joystick->IsEnabled());
  EXPECT_TRUE(DeviceIo::Close(h));
  // A handle is good for one close; the second is reported as a failure.
  EXPECT_FALSE(DeviceIo::Close(h));
  EXPECT_EQ(DeviceIo::Open(L"NOPE:"), 0u);
  EXPECT_EQ(GetLastError(), kErrorFileNotFound);
  // Registration is made through a static call, so the name is taken out again before other tests
  // run in this process.
  DeviceIo::Unregister(L"OJR1:");
}
