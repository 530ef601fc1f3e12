// The media manager's own rules: the source map from the registry, the
// choice of backend, replacing and releasing items, and its creation.
#include <gtest/gtest.h>

#include "Platform/Core/SystemThread.h"
#include "Source/Media/MxpAXPlayer.h"
#include "framework/playback/PlaybackSupport.h"

namespace playbacktest {
namespace {

using plat::RegistryRoot;
using plat::RegistryStore;

// A well-formed class id that differs from the file source's. Its first group, 0F40E1E5, shows in
// a lookup which registry entry was used.
constexpr const wchar_t* kOtherSource = L"{0F40E1E5-4F79-4988-B1A9-CC98794E6B55}";

// Writes one entry, for example the key's subkey ".wav" with the class id as its source filter
// value. The tests write their entries before the first Manager() call, which creates the manager.
void MapExtension(const std::wstring& key, const std::wstring& extension, const std::wstring& classId) {
  RegistryStore::Get().SetString(RegistryRoot::LocalMachine, key + L"\\" + extension,
                                 plat::MediaSourceRegistry::kSourceFilterValue, classId);
}

// A failed lookup marks the test as failed but still returns, with an all-zero id, so the
// comparisons after it run too.
GUID ClassIdOf(MxpMediaManager* manager, const std::wstring& extension) {
  GUID id{};
  EXPECT_TRUE(manager->GetSourceFilter(extension, &id)) << plat::WideToUtf8(extension);
  return id;
}

class MediaManagerTest : public PlaybackFixture {
 protected:
  void SetUp() override {
    PlaybackFixture::SetUp();
    // Has to follow the base SetUp, which registers the file source for the default extensions;
    // those entries would otherwise mix with the test's own.
    ClearMediaKeys();  // each test writes its own map
  }
};

TEST_F(MediaManagerTest, SourcesComeFromBothKeysTheClassesRootFirst) {
  const std::wstring classes = plat::MediaSourceRegistry::kClassesExtensionsKey;
  const std::wstring panel = plat::MediaSourceRegistry::kPanelExtensionsKey;
  const std::wstring file = plat::MediaSourceRegistry::kFileSourceClassId;
  MapExtension(classes, L".wav", file);
  MapExtension(panel, L".WAV", kOtherSource);  // the same extension: the first key wins
  MapExtension(panel, L".m4a", kOtherSource);
  MapExtension(panel, L".Mp4", file);
  MapExtension(panel, L".ogg", L"not a class id");
  MapExtension(panel, L".aac", L"{0F40E1E5-4F79-4988-B1A9-CC98794E6B5}");  // one digit short

  MxpMediaManager* manager = Manager();
  ASSERT_NE(manager, nullptr);
  // Six entries were written: .WAV falls together with .wav, and .ogg and .aac have malformed ids,
  // which leaves three. The alias makes four.
  EXPECT_EQ(manager->SourceFilterCount(), 4u);  // .wav, .m4a, .Mp4 and the alias .m4b
  const GUID wav = ClassIdOf(manager, L".wav");
  const GUID m4a = ClassIdOf(manager, L".m4a");
  EXPECT_EQ(wav.Data1, 0xE436EBB5u);
  EXPECT_EQ(wav.Data4[7], 0x70);
  EXPECT_EQ(m4a.Data1, 0x0F40E1E5u);
  // The id's fourth group, B1A9, fills Data4[0] and Data4[1], so the first byte is 0xB1. Together
  // with Data4[7] above, this checks that parsing goes beyond the first group.
  EXPECT_EQ(m4a.Data4[0], 0xB1);
  // No entry was written for .m4b; it answers with the source of .m4a.
  EXPECT_TRUE(ClassIdOf(manager, L".m4b") == m4a);
  EXPECT_TRUE(ClassIdOf(manager, L".mp4") == wav);  // extensions compare without case
  EXPECT_FALSE(manager->GetSourceFilter(L".ogg", nullptr));
  EXPECT_FALSE(manager->GetSourceFilter(L".aac", nullptr));
}

TEST_F(MediaManagerTest, TheExtensionChoosesTheBackendAndItsSource) {
  const std::wstring classes = plat::MediaSourceRegistry::kClassesExtensionsKey;
  MapExtension(classes, L".wav", plat::MediaSourceRegistry::kFileSourceClassId);
  MapExtension(classes, L".m4a", kOtherSource);
  // The graph reads the file while the item is made, so this one has to be a real WAVE. The others
  // can hold a single byte, because nothing here plays them.
  ASSERT_TRUE(WriteWave(m_dir.File("Tone.WAV"), 0.5));
  for (const char* name : {"a.mp3", "b.MP3", "c.mp3d", "d.wma", "e.m4a", "f.ogg"}) {
    ASSERT_TRUE(WriteBytes(m_dir.File(name), "x"));
  }
  MxpMediaManager* manager = Manager();
  ASSERT_NE(manager, nullptr);

  struct Case {
    const char* name;
    HRESULT result;
    // -1 marks a case that must give no item.
    int32_t type;
  };
  const Case cases[] = {
      {"a.mp3", S_OK, kMxpMediaItemPlayerControl},
      {"b.MP3", S_OK, kMxpMediaItemPlayerControl},
      {"c.mp3d", S_OK, kMxpMediaItemPlayerControl},
      {"d.wma", S_OK, kMxpMediaItemPlayerControl},
      {"Tone.WAV", S_OK, kMxpMediaItemDirectShow},
      {"e.m4a", E_FAIL, -1},          // a source this platform does not have
      {"f.ogg", E_NOINTERFACE, -1},   // no source registered
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingCallback callback;
    IMxpMediaItem* item = nullptr;
    EXPECT_EQ(manager->CreateItem(&callback, Wide(m_dir.File(c.name)), &item), c.result);
    if (c.type < 0) {
      // The pointer started as null and must still be null after the failure, and the manager must
      // have no current item either.
      EXPECT_EQ(item, nullptr);
      EXPECT_EQ(manager->GetCurrentItem(), nullptr);
      continue;
    }
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->GetType(), c.type);
    // Released inside the loop because the callback the item reports to ends with this pass.
    EXPECT_EQ(manager->ReleaseItem(&item), S_OK);
  }
}

TEST_F(MediaManagerTest, ANewItemReplacesTheCurrentOneAndTellsItsOwner) {
  plat::MediaSourceRegistry::RegisterFileSource(RegistryStore::Get(), {L".wav"});
  ASSERT_TRUE(WriteWave(m_dir.File("one.wav"), 1.0));
  ASSERT_TRUE(WriteWave(m_dir.File("two.wav"), 1.0));
  MxpMediaManager* manager = Manager();
  ASSERT_NE(manager, nullptr);
  RecordingCallback first;
  RecordingCallback second;
  IMxpMediaItem* one = nullptr;
  IMxpMediaItem* two = nullptr;
  ASSERT_EQ(manager->CreateItem(&first, Wide(m_dir.File("one.wav")), &one), S_OK);
  ASSERT_EQ(manager->CreateItem(&second, Wide(m_dir.File("two.wav")), &two), S_OK);
  EXPECT_EQ(manager->GetCurrentItem(), two);
  // No events were pumped, so the notification must have been delivered by the time CreateItem
  // returned.
  ASSERT_EQ(first.Notes().size(), 1u);
  EXPECT_EQ(first.Notes()[0].code, kMxpMediaNotifyReplaced);
  EXPECT_EQ(first.Notes()[0].parameter, 0u);
  EXPECT_TRUE(second.Notes().empty());

  // A path without an extension pauses and forgets the current item; it
  // stays its owner's to release.
  ASSERT_TRUE(SUCCEEDED(two->Play()));
  // A pointer that is not null, so the check below proves that CreateItem wrote null, even though
  // it returns S_OK without making an item.
  IMxpMediaItem* none = reinterpret_cast<IMxpMediaItem*>(0x1);
  EXPECT_EQ(manager->CreateItem(&second, Wide(m_dir.File("noextension")), &none), S_OK);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(manager->GetCurrentItem(), nullptr);
  // The pause takes effect in its own time, so the state is polled instead of read once.
  EXPECT_TRUE(WaitForState(two, kMxpMediaPaused));
  EXPECT_EQ(manager->ReleaseItem(&two), S_OK);

  // Releasing the current item forgets its callback: the next item tells
  // nobody it replaced anything.
  RecordingCallback third;
  IMxpMediaItem* three = nullptr;
  ASSERT_EQ(manager->CreateItem(&third, Wide(m_dir.File("one.wav")), &three), S_OK);
  EXPECT_EQ(second.Count(kMxpMediaNotifyReplaced), 1u);  // from the path without extension
  EXPECT_EQ(manager->ReleaseItem(&three), S_OK);
  // The release above emptied the current item, so this creation replaces nothing and third, which
  // owned the released item, hears nothing.
  ASSERT_EQ(manager->CreateItem(&third, Wide(m_dir.File("two.wav")), &three), S_OK);
  EXPECT_TRUE(third.Notes().empty());
  // This passes no address at all, which is an error, unlike the address of a pointer that is
  // already null, which gives S_FALSE.
  EXPECT_EQ(manager->ReleaseItem(nullptr), E_POINTER);
}

TEST_F(MediaManagerTest, SeveralMediaMessagesBeforeAFrameGiveOnePass) {
  plat::MediaSourceRegistry::RegisterFileSource(RegistryStore::Get(), {L".wav"});
  ASSERT_TRUE(WriteWave(m_dir.File("one.wav"), 1.0));
  MxpMediaManager* manager = Manager();
  ASSERT_NE(manager, nullptr);
  RecordingCallback callback;
  IMxpMediaItem* item = nullptr;
  ASSERT_EQ(manager->CreateItem(&callback, Wide(m_dir.File("one.wav")), &item), S_OK);
  ASSERT_TRUE(SUCCEEDED(item->Play()));
  // Playing to the end leaves exactly one notification, the end itself. The count checked after
  // the extra messages builds on it.
  ASSERT_TRUE(PumpUntil([&] { return callback.Count(kMxpMediaNotifyEnded) > 0; }));

  // Messages without graph events behind them deliver nothing.
  const plat::WindowHandle window = MxpEventWindow::GetInstance()->GetWindow();
  // Counts the messages that reach the event window. The count is atomic because the window calls
  // its listeners on its own thread while the test polls.
  struct Arrivals : IMxpEventWindowListener {
    std::atomic<int> count{0};
    void OnEvent(uint32_t, uint32_t) override { count.fetch_add(1); }
  } arrivals;
  ASSERT_EQ(MxpEventWindow::GetInstance()->SetMessageCallback(kMxpMediaEventMessage, &arrivals, 0), S_OK);
  plat::WindowManager::Get().PostMessage(window, kMxpMediaEventMessage, 0, 0);
  plat::WindowManager::Get().PostMessage(window, kMxpMediaEventMessage, 0, 0);
  // Both messages must have arrived before the frames run; otherwise the frames could pass before
  // there was anything to process.
  ASSERT_TRUE(testsupport::WaitUntil([&] { return arrivals.count.load() == 2; }));
  for (int frame = 0; frame < 3; ++frame) EXPECT_EQ(manager->ProcessEvents(), S_OK);
  // Still the end from above: neither the two messages nor the three frames added a notification.
  EXPECT_EQ(callback.Notes().size(), 1u);
  // The listener lives on this function's stack, so the window must drop it before the test
  // returns.
  EXPECT_EQ(MxpEventWindow::GetInstance()->RemoveMessageCallback(kMxpMediaEventMessage, &arrivals), S_OK);
  EXPECT_EQ(manager->ReleaseItem(&item), S_OK);
}

TEST_F(MediaManagerTest, AManagerThatCannotBeSetUpIsNotHandedOut) {
  // Thread counts are compared with this starting value, not with zero, since the counter is not
  // tied to one manager.
  const int threadsBefore = MxpAXPlayer::RunningThreads();
  EXPECT_EQ(MxpMediaManager::CreateInstance(nullptr), E_INVALIDARG);

  MxpMediaManager* manager = reinterpret_cast<MxpMediaManager*>(0x1);
  // The injected failure is used up by one call: the creation after it fails with a different
  // error, the thread's.
  MxpMediaManager::FailNextCreate(E_OUTOFMEMORY);
  EXPECT_EQ(MxpMediaManager::CreateInstance(&manager), E_OUTOFMEMORY);
  EXPECT_EQ(manager, nullptr);

  // The player's thread cannot start: no manager, no listener left behind.
  MxpEventWindow* events = MxpEventWindow::GetInstance();
  ASSERT_NE(events, nullptr);
  // The number given here is the system error the thread start reports, and it must come back from
  // CreateInstance converted to an HRESULT.
  plat::SystemThread::FailNextStart(11);
  manager = reinterpret_cast<MxpMediaManager*>(0x1);
  EXPECT_EQ(MxpMediaManager::CreateInstance(&manager), HResultFromSystemError(11));
  EXPECT_EQ(manager, nullptr);
  // A listener left registered would point at a manager that was not handed out, so the count must
  // be back at zero.
  EXPECT_EQ(events->GetCallbackCount(kMxpMediaEventMessage), 0u);
  EXPECT_EQ(MxpAXPlayer::RunningThreads(), threadsBefore);

  // The next request succeeds.
  ASSERT_NE(Manager(), nullptr);
  EXPECT_EQ(events->GetCallbackCount(kMxpMediaEventMessage), 1u);
  EXPECT_EQ(MxpAXPlayer::RunningThreads(), threadsBefore + 1);
}

TEST_F(MediaManagerTest, TheHostRegistersTheFileSourceOnlyWhereNoneIs) {
  RegistryStore& registry = RegistryStore::Get();
  // Takes .wav before the defaults are registered, so exactly one default extension already has a
  // source.
  MapExtension(plat::MediaSourceRegistry::kClassesExtensionsKey, L".wav", kOtherSource);
  const std::vector<std::wstring> defaults = plat::MediaSourceRegistry::DefaultExtensions();
  // The return value counts new entries: with five defaults and .wav taken it would be four. The
  // second call finds a source for each of them and adds none.
  EXPECT_EQ(plat::MediaSourceRegistry::RegisterFileSource(registry, defaults), static_cast<int>(defaults.size()) - 1);
  EXPECT_EQ(plat::MediaSourceRegistry::RegisterFileSource(registry, defaults), 0);
  MxpMediaManager* manager = Manager();
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(ClassIdOf(manager, L".wav").Data1, 0x0F40E1E5u);  // kept
  EXPECT_EQ(ClassIdOf(manager, L".m4a").Data1, 0xE436EBB5u);
  EXPECT_EQ(ClassIdOf(manager, L".m4b").Data1, 0xE436EBB5u);
  EXPECT_FALSE(manager->GetSourceFilter(L".mp3", nullptr));  // the control plays those
}

}  // namespace
}  // namespace playbacktest
