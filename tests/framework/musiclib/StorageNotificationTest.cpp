#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/Storage/ChangeNotifier.h"
#include "Platform/Storage/FolderWatch.h"
#include "Platform/Storage/SimulatedStorageCard.h"
#include "Source/Runtime/MxpEventWindow.h"
#include "framework/musiclib/MusicLibTestSupport.h"

namespace {

namespace fs = std::filesystem;
using testsupport::WaitUntil;

// Change kinds seen by a folder watch, or posted to the event window.
class Seen {
 public:
  void Add(uint32_t changes) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_all |= changes;
    m_list.push_back(changes);
  }
  bool Has(uint32_t bits) {
    std::lock_guard<std::mutex> lock(m_lock);
    return (m_all & bits) == bits;
  }
  std::vector<uint32_t> List() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_list;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_all = 0;
    m_list.clear();
  }

 private:
  std::mutex m_lock;
  uint32_t m_all = 0;
  std::vector<uint32_t> m_list;
};

class WindowListener : public IMxpEventWindowListener {
 public:
  void OnEvent(uint32_t message, uint32_t parameter) override {
    if (message == plat::WM_FILECHANGEINFO) seen.Add(parameter);
  }
  Seen seen;
};

class StorageNotificationTest : public musiclibtest::MusicLibTest {};

// The event window registered for card events, as the content manager
// registers it, for the length of a test, with the changes it hears.
class CardListener {
 public:
  CardListener() {
    plat::ChangeNotifyRequest cards;
    cards.eventMask = plat::kFileChangeCardEvents;
    MxpEventWindow* events = MxpEventWindow::GetInstance();
    if (events != nullptr) m_id = plat::ChangeNotifier::Get().Register(events->GetWindow(), cards);
  }
  ~CardListener() { plat::ChangeNotifier::Get().Unregister(m_id); }
  bool Registered() const { return m_id != 0; }

  musiclibtest::ChangesHeard changes;

 private:
  plat::ChangeNotifier::RegistrationId m_id = 0;
};

TEST_F(StorageNotificationTest, FolderWatchReportsChangesBelowTheFolder) {
  Put("MUSIC/old.mp3");
  Seen seen;
  auto watch = plat::FolderWatch::Start(On(L"\\music"), true, [&seen](uint32_t changes) { seen.Add(changes); });
  ASSERT_NE(watch, nullptr);
  EXPECT_EQ(watch->WatchedFolders(), 1u);

  Put("MUSIC/new.mp3");
  ASSERT_TRUE(WaitUntil([&] { return seen.Has(plat::kFileChangeCreate | plat::kFileChangeUpdateItem); }));

  // A folder made later is watched too.
  seen.Clear();
  fs::create_directories(Native("MUSIC/Album"));
  ASSERT_TRUE(WaitUntil([&] { return seen.Has(plat::kFileChangeMakeFolder); }));
  ASSERT_TRUE(WaitUntil([&] { return watch->WatchedFolders() == 2u; }));
  seen.Clear();
  Put("MUSIC/Album/track.mp3");
  ASSERT_TRUE(WaitUntil([&] { return seen.Has(plat::kFileChangeCreate); }));

  seen.Clear();
  fs::remove(Native("MUSIC/old.mp3"));
  fs::rename(Native("MUSIC/new.mp3"), Native("MUSIC/renamed.mp3"));
  ASSERT_TRUE(WaitUntil([&] { return seen.Has(plat::kFileChangeDelete | plat::kFileChangeRenameItem); }));

  // Once stopped, nothing more is told.
  watch->Stop();
  seen.Clear();
  Put("MUSIC/after.mp3");
  watch.reset();
  EXPECT_TRUE(seen.List().empty());
}

TEST_F(StorageNotificationTest, MissingFolderIsWatchedAfterRescan) {
  Seen seen;
  auto watch = plat::FolderWatch::Start(On(L"\\Later"), true, [&seen](uint32_t changes) { seen.Add(changes); });
  ASSERT_NE(watch, nullptr);
  EXPECT_EQ(watch->WatchedFolders(), 0u);

  fs::create_directories(Native("Later"));
  watch->Rescan();
  EXPECT_EQ(watch->WatchedFolders(), 1u);

  Put("Later/f.mp3");
  ASSERT_TRUE(WaitUntil([&] { return seen.Has(plat::kFileChangeCreate); }));

  // The folder going away is told, and a new one of that name is found at
  // the next rescan.
  seen.Clear();
  fs::remove_all(Native("Later"));
  ASSERT_TRUE(WaitUntil([&] { return seen.Has(plat::kFileChangeRemoveFolder); }));
  ASSERT_TRUE(WaitUntil([&] { return watch->WatchedFolders() == 0u; }));
  fs::create_directories(Native("Later"));
  watch->Rescan();
  EXPECT_EQ(watch->WatchedFolders(), 1u);
  seen.Clear();
  Put("Later/g.mp3");
  ASSERT_TRUE(WaitUntil([&] { return seen.Has(plat::kFileChangeCreate); }));
}

TEST_F(StorageNotificationTest, CardInsertedAndRemoved) {
  MxpEventWindow* events = MxpEventWindow::GetInstance();
  ASSERT_NE(events, nullptr);
  ASSERT_NE(events->GetWindow(), nullptr);
  WindowListener listener;
  ASSERT_EQ(events->SetMessageCallback(plat::WM_FILECHANGEINFO, &listener, 0), S_OK);
  struct ListenerOut {
    MxpEventWindow* events;
    WindowListener* listener;
    ~ListenerOut() { events->RemoveMessageCallback(plat::WM_FILECHANGEINFO, listener); }
  } listenerOut{events, &listener};

  plat::ChangeNotifier& notifier = plat::ChangeNotifier::Get();
  plat::ChangeNotifyRequest cards;
  cards.eventMask = plat::kFileChangeCardEvents;
  const auto cardId = notifier.Register(events->GetWindow(), cards);
  ASSERT_NE(cardId, 0u);
  // The card's folder is watched before the card is in.
  plat::ChangeNotifyRequest files;
  files.eventMask = plat::kFileChangeCreate;
  files.folder = On(L"\\Storage Card");
  const auto fileId = notifier.Register(events->GetWindow(), files);
  ASSERT_NE(fileId, 0u);

  const std::string contents = m_dir.Path() + "/sdcard";
  musictest::WriteBytes(contents + "/MUSIC/a.mp3", "x");
  plat::SimulatedStorageCard& card = plat::SimulatedStorageCard::Instance();
  EXPECT_EQ(card.CardFolder(), On(L"\\Storage Card"));

  ASSERT_TRUE(card.Insert(contents));
  struct CardOut {
    ~CardOut() {
      if (plat::SimulatedStorageCard::Instance().IsInserted()) plat::SimulatedStorageCard::Instance().Remove();
    }
  } cardOut;
  EXPECT_TRUE(card.IsInserted());
  EXPECT_TRUE(musictest::Exists(Native("Storage Card/MUSIC/a.mp3")));
  ASSERT_TRUE(WaitUntil([&] { return listener.seen.Has(plat::kFileChangeDriveAdded); }));
  EXPECT_FALSE(card.Insert(contents));  // one card at a time

  // A file written to the card is told as a file change.
  musictest::WriteBytes(contents + "/MUSIC/b.mp3", "x");
  ASSERT_TRUE(WaitUntil([&] { return listener.seen.Has(plat::kFileChangeCreate); }));

  ASSERT_TRUE(card.Remove());
  EXPECT_FALSE(card.IsInserted());
  EXPECT_FALSE(musictest::Exists(Native("Storage Card")));
  EXPECT_TRUE(musictest::Exists(contents + "/MUSIC/b.mp3"));  // the card's files stay
  ASSERT_TRUE(WaitUntil([&] { return listener.seen.Has(plat::kFileChangeDriveRemoved); }));
  EXPECT_FALSE(card.Remove());

  // Nothing but a card's link is replaced at the card's folder.
  fs::create_directories(Native("Storage Card"));
  EXPECT_FALSE(card.Insert(contents));
  EXPECT_FALSE(card.IsInserted());

  EXPECT_TRUE(notifier.Unregister(cardId));
  EXPECT_TRUE(notifier.Unregister(fileId));
  EXPECT_FALSE(notifier.Unregister(fileId));
}

// Whatever stands at the card's folder is the card: it coming, going or
// being another one is told as the system tells a card's insertion and
// removal, to a window that listens for card events, with no one else to
// say so (a card mounted or unmounted there gives the panel nothing more).
TEST_F(StorageNotificationTest, TheCardsFolderComingAndGoingIsTheCardComingAndGoing) {
  CardListener listener;
  ASSERT_TRUE(listener.Registered());
  musiclibtest::ChangesHeard& changes = listener.changes;

  plat::SimulatedStorageCard& card = plat::SimulatedStorageCard::Instance();
  musictest::WriteBytes(m_dir.Path() + "/other/MUSIC/b.mp3", "x");
  std::string error;
  const struct {
    const char* what;
    std::function<void()> act;
    uint32_t heard;
  } steps[] = {
      {"a folder made there", [&] { fs::create_directories(Native("Storage Card")); }, plat::kFileChangeDriveAdded},
      {"another card in its place",
       [&] {
         fs::rename(Native("Storage Card"), m_dir.Path() + "/first");
         fs::rename(m_dir.Path() + "/other", Native("Storage Card"));
       },
       plat::kFileChangeCardEvents},
      {"taken out", [&] { EXPECT_TRUE(card.Control("out", &error)) << error; }, plat::kFileChangeDriveRemoved},
      {"put back", [&] { EXPECT_TRUE(card.Control("in", &error)) << error; }, plat::kFileChangeDriveAdded},
      {"deleted", [&] { fs::remove_all(Native("Storage Card")); }, plat::kFileChangeDriveRemoved},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    changes.Clear();
    step.act();
    EXPECT_TRUE(changes.WaitFor(step.heard));
  }
  EXPECT_FALSE(card.IsTakenOut());
}

// A card mounted on the card's folder, and unmounted from it, changes
// nothing in the folder above: the mount table tells it. Run in a mount
// namespace of the test's own, where it may mount.
TEST_F(StorageNotificationTest, ACardMountedOrUnmountedThereIsAnotherCard) {
  if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    GTEST_SKIP() << "no mount namespace of the test's own (it takes CAP_SYS_ADMIN)";
  }
  Put("Storage Card/MUSIC/a.mp3");
  CardListener listener;
  ASSERT_TRUE(listener.Registered());
  musiclibtest::ChangesHeard& changes = listener.changes;

  const std::string card = Native("Storage Card");
  ASSERT_EQ(::mount("tmpfs", card.c_str(), "tmpfs", 0, nullptr), 0) << errno;
  EXPECT_TRUE(changes.WaitFor(plat::kFileChangeCardEvents));
  EXPECT_FALSE(musictest::Exists(card + "/MUSIC/a.mp3"));
  changes.Clear();
  ASSERT_EQ(::umount(card.c_str()), 0) << errno;
  EXPECT_TRUE(changes.WaitFor(plat::kFileChangeCardEvents));
  EXPECT_TRUE(musictest::Exists(card + "/MUSIC/a.mp3"));
}

// The host's card actions: a card taken out is kept beside its folder,
// untouched, until it is put back; what cannot be done is refused, saying
// why, and changes nothing.
TEST_F(StorageNotificationTest, CardOutAndInMoveTheCardsFolderAwayAndBack) {
  plat::SimulatedStorageCard& card = plat::SimulatedStorageCard::Instance();
  Put("Storage Card/MUSIC/a.mp3");
  std::string error;
  ASSERT_TRUE(card.Control("out", &error)) << error;
  EXPECT_FALSE(musictest::Exists(Native("Storage Card")));
  EXPECT_TRUE(card.IsTakenOut());
  EXPECT_TRUE(musictest::Exists(Native(".Storage Card.out/MUSIC/a.mp3")));

  const struct {
    const char* line;
    std::function<void()> arrange;
    std::string refusal;
  } refused[] = {
      {"out", [] {}, "no card is in"},
      {"in", [&] { fs::create_directories(Native("Storage Card")); }, "a card is in at " + Native("Storage Card")},
      {"out", [] {}, "a card taken out earlier is kept at " + Native(".Storage Card.out")},
      {"in", [&] { fs::remove_all(Native(".Storage Card.out")); }, "no card was taken out"},
      {"sideways", [] {}, "unknown card action"},
      {"out now", [] {}, "too many words"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.line);
    r.arrange();
    error.clear();
    EXPECT_FALSE(card.Control(r.line, &error));
    EXPECT_EQ(error, r.refusal);
  }
  fs::remove_all(Native("Storage Card"));
  Put(".Storage Card.out/MUSIC/a.mp3");
  ASSERT_TRUE(card.Control("in", &error)) << error;
  EXPECT_TRUE(musictest::Exists(Native("Storage Card/MUSIC/a.mp3")));
  EXPECT_FALSE(card.IsTakenOut());
}

TEST_F(StorageNotificationTest, RegistrationNeedsWindowAndMask) {
  plat::ChangeNotifyRequest request;
  request.eventMask = plat::kFileChangeCardEvents;
  EXPECT_EQ(plat::ChangeNotifier::Get().Register(nullptr, request), 0u);
  MxpEventWindow* events = MxpEventWindow::GetInstance();
  ASSERT_NE(events, nullptr);
  request.eventMask = 0;
  EXPECT_EQ(plat::ChangeNotifier::Get().Register(events->GetWindow(), request), 0u);
}

}  // namespace
