// Files from the device that are no regular files where a reader expects
// one: a named pipe (open(2) would wait for a writer for ever), a device that
// never ends, a folder and a link whose target is gone. Every reader of the
// device and the data folder refuses them at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Core/Paths.h"
#include "Platform/Core/RegularFile.h"
#include "Platform/Core/TextCodec.h"
#include "Platform/Gfx/ImagingFactory.h"
#include "Platform/Media/MediaFileSource.h"
#include "Platform/Media/MediaRuntime.h"
#include "Platform/Media/PlayerControl.h"
#include "Platform/Phone/CallLogFile.h"
#include "Platform/Phone/VCardContactsStore.h"
#include "Platform/Registry/RegistryStore.h"
#include "Source/Host/ModulePaths.h"
#include "Source/Media/MxpMetaData.h"
#include "Source/Media/MxpParserUtils.h"
#include "Source/Media/MxpStreamFactory.h"
#include "Source/Strings/MxpStringTable.h"
#include "Source/Textures/UITextureStretchManager.h"
#include "VelaPanel/Car/LogfileHelper.h"
#include "VelaPanel/Music/PlaylistDataItem.h"
#include "VelaPanel/Music/VelaPlaylistParser.h"
#include "VelaSettings/Serializer.h"
#include "support/TestSupport.h"

namespace {

// Builds one special file at a time, hands it to a reader of the program and checks that the
// reader turns it down without waiting. A table pairs each reader with the place where it looks
// for its file and with a check that knows what refusal looks like there: an error code, an empty
// result or a default text. The fixture points the process-wide data and module folders at a
// temporary folder, so readers that take no path still find the file. A second test checks the
// shared open function itself: its descriptors, errno values and messages.
enum class Kind { kPipe, kDevice, kFolder, kDanglingLink };

// The text goes into failure messages and, in the second test, into the file's path.
const char* Name(Kind kind) {
  switch (kind) {
    case Kind::kPipe:
      return "named pipe";
    case Kind::kDevice:
      return "link to /dev/zero";
    case Kind::kFolder:
      return "folder";
    case Kind::kDanglingLink:
      return "dangling link";
  }
  // Reached only by a value outside the enum, as each enumerator returns above.
  return "";
}

// Puts a special file of `kind` at `path` (its folder is made first).
void MakeSpecial(const std::string& path, Kind kind) {
  // A folder that is already there is no error, which matters because several readers share one,
  // such as Music.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  switch (kind) {
    case Kind::kPipe:
      ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0) << path;
      break;
    case Kind::kDevice:
      // A link gives a character device without mknod, which needs privileges. Opening follows the
      // link, so a reader has to judge the target and not the link.
      ASSERT_EQ(::symlink("/dev/zero", path.c_str()), 0) << path;
      break;
    case Kind::kFolder:
      // create_directory answers false when the folder exists, so the path has to be free
      // beforehand.
      ASSERT_TRUE(std::filesystem::create_directory(path)) << path;
      break;
    case Kind::kDanglingLink:
      ASSERT_EQ(::symlink((path + ".gone").c_str(), path.c_str()), 0) << path;
      break;
  }
}

// One reader: where it expects its file (relative to the test's folder) and
// a read that answers whether the file was refused.
struct Reader {
  const char* name;
  std::string file;
  // True means refused. The argument is the full path; readers that work from an id or a name
  // ignore it.
  std::function<bool(const std::string& path)> refuses;
};

// Runs the read on a thread of its own. A read that still waits after a
// generous limit is released (a writer opens the pipe, which ends a waiting
// open) and counts as a failure.
bool RefusesInTime(const Reader& reader, const std::string& path, bool* answered) {
  // The lambda holds references to the caller's arguments. They stay valid because the thread is
  // joined before this function returns.
  std::packaged_task<bool()> task([&] { return reader.refuses(path); });
  std::future<bool> result = task.get_future();
  std::thread thread(std::move(task));
  *answered = result.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  if (!*answered) {
    // With O_NONBLOCK this open cannot wait itself: without a reader on the pipe it fails with
    // ENXIO. Closing the writer then gives the released reader an end of file.
    const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) ::close(writer);
  }
  thread.join();
  // An exception thrown by the reader was kept by the task and comes out here, on the test's
  // thread.
  return result.get();
}

// Saves both folders before replacing them and puts them back at the end, since they outlive the
// test. Output is captured meanwhile, so the readers' messages show up only for a failed test.
class SpecialFilesTest : public ::testing::Test {
 protected:
  SpecialFilesTest() {
    m_oldData = plat::Environment::DataFolder();
    m_oldModule = ModulePaths::GetInstance()->GetModuleFolder();
    plat::Environment::SetDataFolder(plat::Utf8ToWide(m_dir.Path() + "/"));
    ModulePaths::GetInstance()->SetModuleFolder(plat::Utf8ToWide(m_dir.Path() + "/"));
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
  }
  ~SpecialFilesTest() override {
    // Both captures end before the printf below, which would otherwise write into the capture.
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    if (HasFailure()) std::printf("%s\n%s", out.c_str(), err.c_str());
    // Drops a string table built while the module folder was the temporary one, so that later
    // tests do not get it.
    MxpStringTable::Release();
    ModulePaths::GetInstance()->SetModuleFolder(m_oldModule);
    plat::Environment::SetDataFolder(m_oldData);
  }

  testsupport::TempDir m_dir;

 private:
  std::wstring m_oldData;
  std::wstring m_oldModule;
};

std::wstring Wide(const std::string& path) { return plat::Utf8ToWide(path); }

std::vector<Reader> Readers(bool withMedia) {
  std::vector<Reader> readers;
  for (const char* suffix : {"mp3", "aac", "m4a", "mp4", "wma", "wav"}) {
    readers.push_back({"metadata parser", std::string("Music/track.") + suffix, [](const std::string& path) {
                         // Zeroed, because the record is freed below even when the parser failed
                         // before filling it.
                         MxpMetaData record{};
                         const HRESULT hr = MxpParserUtils::ParseMetaDataFromFileInternal(Wide(path).c_str(), &record);
                         MxpParserUtils::FreeMetaData(&record);
                         return FAILED(hr);
                       }});
  }
  readers.push_back({"file stream", "Resources/image.png", [](const std::string& path) {
                       IStream* stream = nullptr;
                       const HRESULT hr = MxpStreamFactory::CreateFileStream(Wide(path), 0, &stream);
                       if (stream != nullptr) stream->Release();
                       // Both are required: an error code, and no stream handed out along with it.
                       return FAILED(hr) && stream == nullptr;
                     }});
  readers.push_back({"image", "Resources/picture.png", [](const std::string& path) {
                       std::unique_ptr<plat::Image> image;
                       return FAILED(plat::ImagingFactory().CreateImageFromFile(Wide(path), &image)) && !image;
                     }});
  readers.push_back({"stretch templates", "Resources/StretchTemplates.txt", [](const std::string& path) {
                       UITextureStretchManager templates(nullptr);
                       templates.AddDataFromFile(Wide(path), L"");
                       // The result of loading is not looked at; having no template names is the
                       // sign of refusal.
                       return templates.GetTemplateNames().empty();
                     }});
  readers.push_back({"strings", "Strings.txt", [](const std::string&) {
                       // Built when first asked for, from the module folder.
                       MxpStringTable::Release();
                       // The table has to be released first, or one built for an earlier kind
                       // would answer without touching the file. The expected text cannot come
                       // from Strings.txt, which is unreadable here.
                       std::wstring text;
                       MxpStringTable::GetInstance()->GetString(text, 60056);
                       return text == L"Unknown artist";
                     }});
  for (const char* name : {"list.m3u", "list.pls", "list.asx", "list.wpl"}) {
    readers.push_back({"playlist", std::string("Music/") + name, [](const std::string& path) {
                         PlaylistDataItem item(L"list", Wide(path), PlaylistDataItem::kKindPlaylist);
                         std::vector<std::wstring> entries;
                         VelaPlaylistParser::ParsePlaylist(&item, entries, 100);
                         return entries.empty();
                       }});
  }
  // The id passed to the helper is the folder's name under logs. A refused name file still yields
  // a name, so success here is a text that is not empty.
  readers.push_back({"drive-log name", "logs/1700000000/name.txt", [](const std::string&) {
                       std::wstring name;
                       LogfileHelper::ReadName(1700000000, name);
                       return !name.empty();  // the default name, made from the time
                     }});
  readers.push_back({"drive-log addresses", "logs/1700000000/addresses.txt", [](const std::string&) {
                       std::wstring departure, destination;
                       return FAILED(LogfileHelper::ReadAddresses(1700000000, departure, destination));
                     }});
  readers.push_back({"drive-log track", "logs/1700000000/log.dat", [](const std::string&) {
                       std::vector<GPSWaypoint> points;
                       // Three separate questions about the same log.dat; each has to turn the
                       // file down.
                       return !LogfileHelper::HasLogData(1700000000) && !LogfileHelper::IsBeingRecorded(1700000000) &&
                              FAILED(LogfileHelper::GetRouteWaypoints(1700000000, points, 10));
                     }});
  readers.push_back({"cache file", "settings/pls_cache", [](const std::string&) {
                       SerializerBase cache(L"pls_cache");
                       return !cache.StartLoad();
                     }});
  readers.push_back({"call log", "device/Phone/CallLog.txt", [](const std::string& path) {
                       // A missing file is an empty call log.
                       plat::CallLogFile::Contents contents;
                       return !plat::CallLogFile::Load(path, 0, &contents) || contents.records.empty();
                     }});
  readers.push_back({"contacts", "device/Contacts/card.vcf", [](const std::string& path) {
                       // The store takes the folder, not the card. Logon must still succeed, with
                       // the bad card left out: one such file does not cost the user the whole
                       // store.
                       plat::VCardContactsStore store(std::filesystem::path(path).parent_path().string());
                       uint32_t error = 0;
                       const auto session = store.Logon(&error);
                       return session != nullptr && session->ItemCount() == 0;
                     }});
  readers.push_back({"registry file", "registry.txt", [](const std::string& path) {
                       plat::RegistryStore registry;
                       std::error_code error;
                       // Worked out before attaching, which may move the file. is_symlink looks at
                       // the link itself while exists follows it, so only a link without a target
                       // gives true.
                       const bool dangling =
                           std::filesystem::is_symlink(path, error) && !std::filesystem::exists(path, error);
                       const bool attached = registry.AttachFile(path);
                       registry.DetachFile();
                       // A link that leads nowhere (its disk not there) is kept as it
                       // is and the settings stay in memory. Anything else is not
                       // read: it is moved aside, and the first save puts a file there.
                       if (dangling) return !attached && std::filesystem::is_symlink(path, error);
                       // The path held a pipe, a device link or a folder before, so a regular file
                       // now proves that it was replaced.
                       return attached && plat::IsRegularFile(path);
                     }});
  if (withMedia) {
    readers.push_back({"media source", "Music/song.wav", [](const std::string& path) {
                         plat::MediaFileSource source;
                         return FAILED(source.Load(Wide(path))) && !source.IsLoaded();
                       }});
    readers.push_back({"player control", "Music/song.mp3", [](const std::string& path) {
                         HRESULT hr = E_FAIL;
                         std::unique_ptr<plat::PlayerControl> control = plat::PlayerControl::Create(&hr);
                         // Without a control nothing was tested, so this counts as a failure and
                         // not as a refusal.
                         if (!control) return false;
                         // A missing file is the media's error, reported as it plays.
                         const bool missing = !std::filesystem::exists(path);
                         // exists follows links, so only the dangling link is missing and expects
                         // S_OK; the pipe, the device and the folder expect E_ACCESSDENIED.
                         return control->SetUrl(Wide(path)) == (missing ? S_OK : E_ACCESSDENIED);
                       }});
  }
  return readers;
}

}  // namespace

// Runs 21 readers, or 23 with media, against four kinds: 84 or 92 reads, each on a freshly made
// file.
TEST_F(SpecialFilesTest, EveryReaderRefusesWhatIsNoRegularFileAtOnce) {
  // The element is asked for only once the runtime has started. Without either, the two media
  // readers are left out and the rest still run.
  const bool withMedia = plat::MediaRuntime::Initialize() && plat::MediaRuntime::IsElementAvailable("playbin");
  if (withMedia) plat::MediaRuntime::SetAudioSinkName("fakesink");
  for (const Kind kind : {Kind::kPipe, Kind::kDevice, Kind::kFolder, Kind::kDanglingLink}) {
    for (const Reader& reader : Readers(withMedia)) {
      SCOPED_TRACE(std::string(reader.name) + " " + reader.file + " as a " + Name(kind));
      const std::string path = m_dir.File(reader.file);
      std::error_code ignored;
      // mkfifo and symlink fail on a taken path. remove_all deletes a link itself and not its
      // target, so /dev/zero is untouched.
      std::filesystem::remove_all(path, ignored);
      MakeSpecial(path, kind);
      bool answered = false;
      EXPECT_TRUE(RefusesInTime(reader, path, &answered));
      EXPECT_TRUE(answered) << "the reader waited on the file";
      // Clears the path again, including a regular file the registry left, so that the next reader
      // in the same folder does not meet it.
      std::filesystem::remove_all(path, ignored);
    }
  }
  // The sink name is set by a static call and would otherwise last beyond this test.
  if (withMedia) plat::MediaRuntime::SetAudioSinkName(std::string());
}

TEST_F(SpecialFilesTest, OpenRegularFileOpensOnlyRegularFilesAndSaysWhy) {
  const std::string file = m_dir.File("file.txt");
  ASSERT_TRUE(plat::WriteFileAtomically(file, "abc", 3));
  const std::string link = m_dir.File("link.txt");
  // A link to a regular file has to open like the file: what counts is the target.
  ASSERT_EQ(::symlink(file.c_str(), link.c_str()), 0);
  for (const std::string& path : {file, link}) {
    const int fd = plat::OpenRegularFile(path, O_RDONLY);
    ASSERT_GE(fd, 0) << path;
    // Reads wait as usual: the descriptor is not left non-blocking.
    EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    // Close-on-exec keeps the descriptor from leaking into programs the process starts.
    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    ::close(fd);
    EXPECT_TRUE(plat::IsRegularFile(path));
  }
  const struct {
    Kind kind;
    // A folder gives EISDIR even for reading, where a plain open(2) would succeed.
    int error;
  } cases[] = {{Kind::kPipe, EINVAL}, {Kind::kDevice, EINVAL}, {Kind::kFolder, EISDIR}, {Kind::kDanglingLink, ENOENT}};
  for (const auto& c : cases) {
    // The device's name contains slashes, so its path becomes a folder "special-link to ", in it
    // "dev", and in that the link "zero". MakeSpecial creates those folders.
    const std::string path = m_dir.File(std::string("special-") + Name(c.kind));
    MakeSpecial(path, c.kind);
    // The access mode must not change the answer. A non-blocking write-only open of a pipe without
    // a reader gives ENXIO by itself, yet EINVAL is expected here too.
    for (const int flags : {O_RDONLY, O_WRONLY | O_APPEND, O_RDWR}) {
      // Cleared so that a value left by the previous pass cannot satisfy the check below.
      errno = 0;
      EXPECT_EQ(plat::OpenRegularFile(path, flags), -1) << Name(c.kind);
      EXPECT_EQ(errno, c.error) << Name(c.kind);
    }
    EXPECT_EQ(plat::OpenRegularFileForReading(path), nullptr);
    EXPECT_FALSE(plat::IsRegularFile(path));
  }
  // Reading the captured text also ends the capture that the fixture began.
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("special-named pipe\" is a named pipe, not opened"), std::string::npos) << err;
  EXPECT_NE(err.find("special-link to /dev/zero\" is a character device, not opened"), std::string::npos) << err;
  // Starts a new capture, because the fixture's destructor ends one and needs it to be running.
  testing::internal::CaptureStderr();
}
