/*
 * Drives MusicState with real folders and playlist files on a temporary device, and checks what it
 * plays, announces and saves. A test writes its files, makes a state and chooses a playlist; the
 * build is a job on the fixture's manager, so its outcome shows once RunJobs has run it on the
 * test thread. All states of a test share that manager, the announcer, the settings key and the
 * data folder. Making another state therefore stands for a restart: it reads what the previous one
 * saved, offers the saved track at once and queues the build of the full list.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "VelaPanel/Music/MusicSettings.h"
#include "VelaPanel/Music/MusicState.h"
#include "framework/metadata/MediaBuilders.h"
#include "framework/musiclib/MusicLibTestSupport.h"

namespace {

namespace fs = std::filesystem;
using Paths = std::vector<std::wstring>;

// The states announce the outcome of a chosen playlist to `heard`.
class MusicStateTest : public musiclibtest::MusicLibTest {
 protected:
  // Members are constructed before this body runs, so both the announcer and the recorder exist by
  // now.
  MusicStateTest() { announcer.AddListener(&heard); }
  // The recorder is declared after the announcer and so is destroyed first; removing it here keeps
  // the announcer from holding a pointer to a dead listener.
  ~MusicStateTest() override { announcer.RemoveListener(&heard); }

  // The fixed name is what GetPlaylistName returns later, also after a restart; the path alone
  // tells two folders apart.
  RefPtr<PlaylistDataItem> Folder(const std::wstring& devicePath) {
    return RefPtr<PlaylistDataItem>(new PlaylistDataItem(L"folder", On(devicePath), PlaylistDataItem::kKindFolder));
  }
  RefPtr<PlaylistDataItem> Playlist(const std::wstring& devicePath) {
    return RefPtr<PlaylistDataItem>(new PlaylistDataItem(L"list", On(devicePath), PlaylistDataItem::kKindPlaylist));
  }
  std::unique_ptr<MusicState> MakeState() { return std::make_unique<MusicState>(m_mgr.Get(), &announcer); }
  // Chooses the playlist and lets the background worker build its list.
  HRESULT Choose(MusicState& state, const RefPtr<PlaylistDataItem>& item) {
    // This result covers only what SetPlaylist refuses at once. A list that turns out empty during
    // the build still returns S_OK here and shows up as an event.
    const HRESULT hr = state.SetPlaylist(item);
    RunJobs();
    return hr;
  }
  // `count` empty audio files f00.mp3 ... in the folder.
  void PutTracks(const std::string& folder, int count) {
    // The leading zero makes name order equal number order: without it f10 would sort before f2.
    // With two digits this holds up to 100 files.
    for (int i = 0; i < count; ++i) Put(folder + "/f" + (i < 10 ? "0" : "") + std::to_string(i) + ".mp3");
  }
  // A missing track becomes text that matches no path, so a comparison fails with a readable
  // message instead of reading through a null pointer.
  std::wstring PathOf(const RefPtr<AudioDataItem>& track) { return track ? track->GetPath() : L"<none>"; }
  std::wstring StateFile() const { return plat::Utf8ToWide(DataPath() + "/settings/state_cache"); }

  IContentEventDispatcher announcer;
  musiclibtest::EventRecorder heard;
};

TEST_F(MusicStateTest, PlaysAFolderInOrderAndWrapsAround) {
  // An ID3 tag with title and artist frames, followed by four MP3 frames. Only a.mp3 gets these
  // bytes, so the other tracks show what is used when there is no tag.
  const metatest::Bytes tagged = metatest::Concat(
      {metatest::Id3Tag(3, metatest::Concat({metatest::Id3Frame(3, "TIT2", metatest::Id3Text(0, "Song Title")),
                                             metatest::Id3Frame(3, "TPE1", metatest::Id3Text(0, "The Artist"))})),
       metatest::Mp3Frames(4)});
  Put("MUSIC/Album/a.mp3", std::string(tagged.begin(), tagged.end()));
  // Written before b.wma, so that the order expected below comes from the names and not from the
  // order of creation.
  Put("MUSIC/Album/c.mp3");
  Put("MUSIC/Album/b.wma");
  // This file, the picture and the track in the subfolder must all stay out of the list, which
  // ends up with three entries.
  Put("MUSIC/Album/.hidden.mp3");
  Put("MUSIC/Album/cover.jpg");
  Put("MUSIC/Album/sub/x.mp3");

  auto state = MakeState();
  // Track numbers count from 1, so 0 means that there is no current track.
  EXPECT_EQ(state->GetCurrentTrackNumber(), 0);
  EXPECT_FALSE(state->GetCurrentTrack());

  const RefPtr<PlaylistDataItem> album = Folder(L"\\MUSIC\\Album\\");
  ASSERT_EQ(state->SetPlaylist(album), S_OK);
  // The list is built in the background, not by the caller.
  EXPECT_TRUE(state->IsJobQueued());
  EXPECT_FALSE(state->GetCurrentTrack());
  EXPECT_TRUE(heard.Events().empty());
  RunJobs();
  // Exactly one event for the whole build, and none before the job ran.
  EXPECT_EQ(heard.Events(), std::vector<int32_t>{kContentEventPlaylistSet});
  const std::wstring folder = On(L"\\MUSIC\\Album\\");
  EXPECT_EQ(state->GetTrackPaths(), (Paths{folder + L"a.mp3", folder + L"b.wma", folder + L"c.mp3"}));
  EXPECT_EQ(state->GetPlaylistName(), L"folder");
  EXPECT_EQ(state->GetTrackCount(), 3);
  EXPECT_TRUE(album->IsTrackCountFinal());
  // A finished build leaves no job behind in the manager.
  EXPECT_EQ(m_mgr->JobCount(), 0u);

  // The first track is current, with its tag read.
  RefPtr<AudioDataItem> track = state->GetCurrentTrack();
  ASSERT_TRUE(track);
  EXPECT_EQ(track->GetTitle(), L"Song Title");
  EXPECT_EQ(track->GetArtist(), L"The Artist");
  EXPECT_EQ(state->GetCurrentTrackNumber(), 1);

  EXPECT_EQ(PathOf(state->NextTrack()), folder + L"b.wma");
  EXPECT_EQ(PathOf(state->NextTrack()), folder + L"c.mp3");
  EXPECT_EQ(state->GetCurrentTrackNumber(), 3);
  // Wraps from the third track to the first; the step back on the next line wraps the other way,
  // from a.mp3 to c.mp3.
  EXPECT_EQ(PathOf(state->NextTrack()), folder + L"a.mp3");
  EXPECT_EQ(PathOf(state->PreviousTrack()), folder + L"c.mp3");
  // Without a tag the title is the file name.
  EXPECT_EQ(state->GetCurrentTrack()->GetTitle(), L"c");
  EXPECT_EQ(state->GetCurrentTrack()->GetArtist(), L"Unknown artist");

  // Kept as it happens: the playlist in the state file, the track in the
  // settings.
  EXPECT_TRUE(musictest::Exists(DataPath() + "/settings/state_cache"));
  EXPECT_EQ(MusicSettings::GetCurrentTrack(), L"\\MUSIC\\Album\\c.mp3");  // on the device, not the host
  // The saved number counts from 0 while the state's own counts from 1: c.mp3 is 2 here and 3
  // there.
  EXPECT_EQ(MusicSettings::GetCurrentTrackNumber(), 2);
}

TEST_F(MusicStateTest, PlaylistFileEntriesAreFoundWhereTheyAre) {
  Put("MUSIC/a.mp3");
  Put("PLAYLISTS/b.mp3");
  // Four entries, two of which play. The first names a card folder that does not exist here and is
  // found under MUSIC on the device; b.mp3 is found beside the playlist file. The missing file is
  // dropped, and so is readme.txt, which exists but is not audio.
  Put("PLAYLISTS/mix.m3u", "#EXTM3U\n\\Old Card\\Music\\a.mp3\nb.mp3\nmissing.mp3\nreadme.txt\n");
  Put("PLAYLISTS/readme.txt");
  auto state = MakeState();
  ASSERT_EQ(Choose(*state, Playlist(L"\\PLAYLISTS\\mix.m3u")), S_OK);
  EXPECT_EQ(state->GetTrackPaths(), (Paths{On(L"\\MUSIC\\a.mp3"), On(L"\\PLAYLISTS\\b.mp3")}));
  EXPECT_EQ(state->GetTrackCount(), 2);
}

// A choice can be refused at once, with an error and no event, or by the build, with S_OK and a
// refusal event. Either way the playing list, its track and the saved state must stay as they
// were.
TEST_F(MusicStateTest, RefusedPlaylistChangesNothingAndIsNotRestored) {
  Put("MUSIC/Good/a.mp3");
  Put("MUSIC/Good/b.mp3");
  Put("MUSIC/Silent/notes.txt");
  Put("PLAYLISTS/dead.m3u", "gone.mp3\n");
  const std::wstring good = On(L"\\MUSIC\\Good\\");
  {
    auto state = MakeState();
    ASSERT_EQ(Choose(*state, Folder(L"\\MUSIC\\Good\\")), S_OK);
    struct Case {
      const char* what;
      RefPtr<PlaylistDataItem> item;
      HRESULT result;  // refused at once, or by the build
    };
    const Case cases[] = {
        {"no item", RefPtr<PlaylistDataItem>(), E_INVALIDARG},
        {"a folder that is not there", Folder(L"\\MUSIC\\Gone\\"), E_INVALIDARG},
        {"a folder without audio files", Folder(L"\\MUSIC\\Silent\\"), S_OK},
        {"a playlist without playable entries", Playlist(L"\\PLAYLISTS\\dead.m3u"), S_OK},
        {"a playlist file that is not there", Playlist(L"\\PLAYLISTS\\none.m3u"), E_INVALIDARG},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      heard.Clear();
      EXPECT_EQ(Choose(*state, c.item), c.result);
      EXPECT_EQ(heard.Events(), c.result == S_OK ? std::vector<int32_t>{kContentEventPlaylistRefused}
                                                 : std::vector<int32_t>{});
      // What played goes on.
      EXPECT_EQ(state->GetPlaylist()->GetPath(), good);
      EXPECT_EQ(PathOf(state->GetCurrentTrack()), good + L"a.mp3");
      // One step forward and one back prove that the old list still works, and leave a.mp3 current
      // for the next case and for the restart below.
      EXPECT_EQ(PathOf(state->NextTrack()), good + L"b.mp3");
      EXPECT_EQ(PathOf(state->PreviousTrack()), good + L"a.mp3");
      EXPECT_FALSE(state->IsJobQueued());
    }
  }
  // The last playlist that played comes back, with its track; a refused
  // choice while its list is still being built lets that build go on.
  auto restarted = MakeState();
  // Checked before any job runs: the track comes from the saved state, not from a built list.
  EXPECT_EQ(PathOf(restarted->GetCurrentTrack()), good + L"a.mp3");
  EXPECT_EQ(restarted->GetPlaylist()->GetPath(), good);
  ASSERT_TRUE(restarted->IsBusy());
  heard.Clear();
  // Running the jobs here handles both the refused choice and the restored playlist's own build.
  EXPECT_EQ(Choose(*restarted, Folder(L"\\MUSIC\\Silent\\")), S_OK);
  // The restored list is completed without a kContentEventPlaylistSet; the refusal is all that
  // listeners hear.
  EXPECT_EQ(heard.Events(), std::vector<int32_t>{kContentEventPlaylistRefused});
  EXPECT_FALSE(restarted->IsBusy());
  EXPECT_EQ(restarted->GetTrackPaths(), (Paths{good + L"a.mp3", good + L"b.mp3"}));
  EXPECT_EQ(PathOf(restarted->NextTrack()), good + L"b.mp3");
}

TEST_F(MusicStateTest, TheCurrentListPlaysOnUntilALaterChoiceIsBuilt) {
  PutTracks("MUSIC/Two", 2);
  PutTracks("MUSIC/Ten", 10);
  Put("MUSIC/Album/x.mp3");
  auto state = MakeState();
  ASSERT_EQ(Choose(*state, Folder(L"\\MUSIC\\Two\\")), S_OK);
  // Kept as an object, so that the comparison below detects a track that was replaced by another
  // one with the same path.
  const RefPtr<AudioDataItem> playing = state->GetCurrentTrack();
  heard.Clear();

  // Two choices before the worker gets to them: the later one wins.
  ASSERT_EQ(state->SetPlaylist(Folder(L"\\MUSIC\\Album\\")), S_OK);
  const RefPtr<PlaylistDataItem> ten = Folder(L"\\MUSIC\\Ten\\");
  ASSERT_EQ(state->SetPlaylist(ten), S_OK);
  EXPECT_EQ(state->GetCurrentTrack(), playing);
  // Moving on still works in the old list while the choices wait.
  EXPECT_EQ(PathOf(state->NextTrack()), On(L"\\MUSIC\\Two\\f01.mp3"));
  EXPECT_EQ(state->GetTrackCount(), 2);

  RunJobs();
  // One event for two choices: the album's list is dropped without being announced.
  EXPECT_EQ(heard.Events(), std::vector<int32_t>{kContentEventPlaylistSet});
  EXPECT_EQ(state->GetPlaylist(), ten);
  EXPECT_EQ(state->GetTrackPaths().size(), 10u);
  EXPECT_EQ(PathOf(state->GetCurrentTrack()), On(L"\\MUSIC\\Ten\\f00.mp3"));
  EXPECT_EQ(state->GetCurrentTrackNumber(), 1);
  // Replaces f01.mp3 of the old list, which was current until the new list took over.
  EXPECT_EQ(MusicSettings::GetCurrentTrack(), L"\\MUSIC\\Ten\\f00.mp3");
}

TEST_F(MusicStateTest, ShuffleKeepsTheCurrentTrack) {
  PutTracks("MUSIC/Ten", 10);
  auto state = MakeState();
  ASSERT_EQ(Choose(*state, Folder(L"\\MUSIC\\Ten\\")), S_OK);
  // Three steps from f00 reach f03: index 3 in the list, track number 4.
  state->NextTrack();
  state->NextTrack();
  state->NextTrack();
  const RefPtr<AudioDataItem> current = state->GetCurrentTrack();
  ASSERT_EQ(state->GetCurrentTrackNumber(), 4);

  state->SetShuffle(true);
  // The order holds indexes into the unshuffled list, and the position is an index into the order.
  // The sorted copy must be 0 to 9, so no track is lost or played twice.
  std::vector<int32_t> order = state->GetOrder();
  std::vector<int32_t> sorted = order;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_NE(order, sorted);
  EXPECT_EQ(state->GetCurrentTrack(), current);
  EXPECT_EQ(order[static_cast<size_t>(state->GetPosition())], 3);
  const int32_t position = state->GetPosition();
  // The current track may stand last in the order, in which case the next one is at the front:
  // position 9 gives (9 + 1) % 10 = 0.
  const int32_t after = order[static_cast<size_t>((position + 1) % 10)];
  const RefPtr<AudioDataItem> next = state->NextTrack();
  EXPECT_EQ(next, state->GetCurrentTrack());
  // The number follows the track's place in the list, not in the shuffled order: list index 7
  // gives track number 8.
  EXPECT_EQ(state->GetCurrentTrackNumber(), after + 1);

  state->SetShuffle(false);
  EXPECT_EQ(state->GetOrder(), sorted);
  // Without shuffle the order is 0, 1, 2 and so on, so the position must become the track's list
  // index for the same track to stay current.
  EXPECT_EQ(state->GetPosition(), after);
  EXPECT_EQ(state->GetCurrentTrackNumber(), after + 1);
}

TEST_F(MusicStateTest, RestartMidPlaylistRestoresTheTrackAtOnce) {
  PutTracks("MUSIC/Five", 5);
  auto before = MakeState();
  ASSERT_EQ(Choose(*before, Folder(L"\\MUSIC\\Five\\")), S_OK);
  before->NextTrack();
  before->NextTrack();
  const std::wstring third = On(L"\\MUSIC\\Five\\f02.mp3");
  ASSERT_EQ(PathOf(before->GetCurrentTrack()), third);

  // The power goes: a second state reads what is on disk while the first
  // never shut down.
  auto after = MakeState();
  const RefPtr<AudioDataItem> restored = after->GetCurrentTrack();
  EXPECT_EQ(PathOf(restored), third);
  // The number is already right although the list is not built yet.
  EXPECT_EQ(after->GetCurrentTrackNumber(), 3);
  EXPECT_EQ(after->GetPlaylistName(), L"folder");
  EXPECT_TRUE(after->IsBusy());
  // Next and previous wait for the full list.
  EXPECT_EQ(after->NextTrack(), restored);
  EXPECT_EQ(after->PreviousTrack(), restored);
  EXPECT_TRUE(after->IsJobQueued());

  RunJobs();
  EXPECT_FALSE(after->IsBusy());
  EXPECT_EQ(after->GetTrackPaths().size(), 5u);
  EXPECT_EQ(after->GetCurrentTrack(), restored);  // the same track object plays on
  // The build finds the restored track again at index 2 and continues from there, as the step to
  // f03 shows.
  EXPECT_EQ(after->GetPosition(), 2);
  EXPECT_EQ(PathOf(after->NextTrack()), On(L"\\MUSIC\\Five\\f03.mp3"));
}

// The playlist and the track are kept as device paths: a data folder that
// is copied with its device plays from the copy. What an earlier start saved
// with the host's folders in front still reads.
TEST_F(MusicStateTest, ACopiedDeviceAndDataFolderPlayFromTheCopy) {
  PutTracks("MUSIC/Five", 5);
  {
    auto state = MakeState();
    ASSERT_EQ(Choose(*state, Folder(L"\\MUSIC\\Five\\")), S_OK);
    state->NextTrack();
    state->NextTrack();
  }
  EXPECT_EQ(MusicSettings::GetCurrentTrack(), L"\\MUSIC\\Five\\f02.mp3");

  // The original folders stay in place, so a path that still pointed at them would find its file;
  // the comparisons with the copied path tell the two apart.
  const std::string copy = m_dir.Path() + "/copy";
  fs::create_directories(copy);
  fs::copy(RootPath(), copy + "/device", fs::copy_options::recursive);
  fs::copy(DataPath(), copy + "/data", fs::copy_options::recursive);
  plat::Environment::SetDeviceRoot(musictest::Device(copy + "/device"));
  plat::Environment::SetDataFolder(musictest::Device(copy + "/data"));
  const std::wstring copied = musictest::Device(copy + "/device") + L"\\MUSIC\\Five\\";
  {
    auto state = MakeState();
    EXPECT_EQ(PathOf(state->GetCurrentTrack()), copied + L"f02.mp3");
    EXPECT_EQ(state->GetPlaylist()->GetPath(), copied);
    RunJobs();
    EXPECT_EQ(state->GetTrackPaths().size(), 5u);
    EXPECT_EQ(state->GetTrackPaths()[0], copied + L"f00.mp3");
    EXPECT_EQ(PathOf(state->NextTrack()), copied + L"f03.mp3");
  }

  // Saved with the host's folders in front (by an earlier start).
  MusicSettings::SetCurrentTrack(copied + L"f01.mp3");
  auto state = MakeState();
  EXPECT_EQ(PathOf(state->GetCurrentTrack()), copied + L"f01.mp3");
  RunJobs();
  // The track saved before the overwrite was f03, so position 1 must come from the path just
  // written.
  EXPECT_EQ(state->GetPosition(), 1);
}

// The shuffled order depends on the start's seed, but a restored playlist keeps the order it was
// saved with.
TEST_F(MusicStateTest, EachStartShufflesDifferentlyAndARestartKeepsTheOrder) {
  PutTracks("MUSIC/Twelve", 12);
  // Two starts on two days: their orders differ.
  std::vector<std::vector<int32_t>> orders;
  for (const uint32_t seed : {0x1234u, 0xBEEFu}) {
    MusicState::SetStartSeedForTests(seed);
    auto state = MakeState();
    // Set before the choice, so that the list is shuffled as soon as it is built.
    state->SetShuffle(true);
    ASSERT_EQ(Choose(*state, Folder(L"\\MUSIC\\Twelve\\")), S_OK);
    orders.push_back(state->GetOrder());
  }
  EXPECT_NE(orders[0], orders[1]);
  // Without a seed given, the clock gives one.
  MusicState::SetStartSeedForTests(0);
  // A seed of 0 means that none was given, so the one taken from the clock must not be 0.
  EXPECT_NE(MusicState::StartSeed(), 0u);

  // The order of one start survives a restart whose own seed differs.
  MusicState::SetStartSeedForTests(0x5EED);
  std::vector<int32_t> order;
  std::wstring second;
  {
    auto state = MakeState();
    state->SetShuffle(true);
    ASSERT_EQ(Choose(*state, Folder(L"\\MUSIC\\Twelve\\")), S_OK);
    order = state->GetOrder();
    state->NextTrack();
    second = PathOf(state->GetCurrentTrack());
    // Playing began at position 0 of the order, so one step leads to the track whose list index is
    // order[1].
    EXPECT_EQ(state->GetTrackPaths()[static_cast<size_t>(order[1])], second);
  }
  MusicState::SetStartSeedForTests(0xD1FF);
  auto state = MakeState();
  // Switching shuffle on while the restored list is still being built must not draw a new order;
  // with this start's different seed that would show below.
  state->SetShuffle(true);  // as the player does when it is first shown
  EXPECT_TRUE(state->IsBusy());
  RunJobs();
  EXPECT_EQ(state->GetOrder(), order);
  EXPECT_EQ(PathOf(state->GetCurrentTrack()), second);
  EXPECT_EQ(state->GetPosition(), 1);
  // The seed is static and outlives the test, so it is reset for those that follow.
  MusicState::SetStartSeedForTests(0);
}

TEST_F(MusicStateTest, LongFolderStartsWithWhatWasFoundThenGetsTheRest) {
  PutTracks("MUSIC/Many", 30);
  // Each reading moves the ticks by 100 ms, so time limits run out after a few readings and the
  // build is spread over many steps.
  musiclibtest::SteppingClock clock(100);
  // Declared after the clock and before the state, so the state is destroyed first and the clock
  // last.
  plat::ScopedClock scoped(&clock);
  auto state = MakeState();
  ASSERT_EQ(state->SetPlaylist(Folder(L"\\MUSIC\\Many\\")), S_OK);
  EXPECT_TRUE(state->GetTrackPaths().empty());
  // Step by step until the first second's part of the list is published.
  while (state->GetTrackPaths().empty() && m_mgr->RunUntilIdle(nullptr, 1) == 1) {
  }
  // The stepping loop also ends when the manager has nothing left to run; the event shows that it
  // ended because a list was published.
  EXPECT_EQ(heard.Events(), std::vector<int32_t>{kContentEventPlaylistSet});
  const size_t early = state->GetTrackPaths().size();
  EXPECT_GT(early, 0u);
  EXPECT_LT(early, 30u);
  EXPECT_TRUE(state->IsJobQueued());
  const RefPtr<AudioDataItem> first = state->GetCurrentTrack();
  EXPECT_EQ(PathOf(first), On(L"\\MUSIC\\Many\\f00.mp3"));
  // The count is still that of a partial list.
  EXPECT_FALSE(state->GetPlaylist()->IsTrackCountFinal());

  // The ticks stand still from here on, so the rest of the list is built without time running out.
  clock.SetStep(0);
  RunJobs();
  const Paths paths = state->GetTrackPaths();
  ASSERT_EQ(paths.size(), 30u);
  EXPECT_EQ(paths[29], On(L"\\MUSIC\\Many\\f29.mp3"));
  EXPECT_EQ(state->GetCurrentTrack(), first);
  EXPECT_EQ(state->GetCurrentTrackNumber(), 1);
  EXPECT_EQ(state->GetTrackCount(), 30);
  EXPECT_TRUE(state->GetPlaylist()->IsTrackCountFinal());
  // Completing the list is not announced a second time.
  EXPECT_EQ(heard.Count(kContentEventPlaylistSet), 1u);
}

TEST_F(MusicStateTest, DamagedStateFileRestoresNothing) {
  Put("MUSIC/a.mp3");
  // The saved track is valid in every case, so the outcome depends on the state file alone.
  MusicSettings::SetCurrentTrack(On(L"\\MUSIC\\a.mp3"));
  // Writes the low byte first: 0x102 becomes 02 01 00 00.
  auto le32 = [](uint32_t v) {
    std::string bytes;
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(v >> (8 * i)));
    return bytes;
  };
  const std::string path = plat::WideToUtf8(On(L"\\MUSIC\\"));
  // The name and the path each follow their own length in bytes; here the name is the single
  // letter m.
  const std::string record = le32(1) + "m" + le32(static_cast<uint32_t>(path.size())) + path + le32(1) + le32(1);
  struct Case {
    const char* what;
    std::string bytes;
    bool restored;
  };
  // The second number is the record count, and just one record is accepted, even if two are well
  // formed. The cut record keeps 4 + 1 + 4 = 9 bytes, so it ends right after the path's length.
  // The random bytes need their explicit length because they contain a zero, where a plain string
  // would stop.
  const Case cases[] = {
      {"one record", le32(0) + le32(1) + record, true},
      {"two records", le32(0) + le32(2) + record + record, false},
      {"no record", le32(0) + le32(0), false},
      {"a cut record", le32(0) + le32(1) + record.substr(0, 9), false},
      {"a name longer than the file", le32(0) + le32(1) + le32(0x7FFFFFF0u) + "m", false},
      {"random bytes", std::string("\x8b\x13\xff\x00\x42", 5), false},
      {"an empty file", std::string(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    musictest::WriteBytes(DataPath() + "/settings/state_cache", c.bytes);
    auto state = MakeState();
    EXPECT_EQ(static_cast<bool>(state->GetCurrentTrack()), c.restored);
    EXPECT_EQ(state->GetPlaylistName(), c.restored ? L"m" : L"");
    // Runs the restored case's build while its state still exists.
    RunJobs();
  }
}

TEST_F(MusicStateTest, SavedTrackThatIsGoneDropsThePlaylist) {
  PutTracks("MUSIC/Two", 2);
  {
    auto state = MakeState();
    ASSERT_EQ(Choose(*state, Folder(L"\\MUSIC\\Two\\")), S_OK);
    state->NextTrack();
  }
  fs::remove(Native("MUSIC/Two/f01.mp3"));
  auto state = MakeState();
  // The other track, f00.mp3, is still in the folder, but the state does not fall back to it:
  // track, name and build job are all dropped.
  EXPECT_FALSE(state->GetCurrentTrack());
  EXPECT_EQ(state->GetPlaylistName(), L"");
  EXPECT_FALSE(state->IsJobQueued());
}

TEST_F(MusicStateTest, CardPlaylistIsRebuiltWhenTheCardChanges) {
  Put("Storage Card/Music/b.mp3");
  Put("Storage Card/Music/c.mp3");
  Put("MUSIC/x.mp3");
  auto state = MakeState();
  ASSERT_EQ(Choose(*state, Folder(L"\\MUSIC\\")), S_OK);
  // Not on the card: nothing to rebuild.
  state->OnContentEvent(kContentEventContentChanged, nullptr);
  EXPECT_FALSE(state->IsJobQueued());

  ASSERT_EQ(Choose(*state, Folder(L"\\Storage Card\\Music\\")), S_OK);
  const RefPtr<AudioDataItem> c = state->NextTrack();
  ASSERT_EQ(PathOf(c), On(L"\\Storage Card\\Music\\c.mp3"));
  // Sorts before the two existing files, so the rebuild moves c.mp3 from second to third place.
  Put("Storage Card/Music/a.mp3");
  state->OnContentEvent(kContentEventScanFinished, nullptr);  // other events change nothing
  EXPECT_FALSE(state->IsJobQueued());
  state->OnContentEvent(kContentEventContentChanged, nullptr);
  EXPECT_TRUE(state->IsJobQueued());
  RunJobs();
  EXPECT_EQ(state->GetTrackPaths().size(), 3u);
  // The same object stays current through the rebuild; its number becomes 3, and the saved number,
  // counted from 0, becomes 2.
  EXPECT_EQ(state->GetCurrentTrack(), c);
  EXPECT_EQ(state->GetCurrentTrackNumber(), 3);
  EXPECT_EQ(MusicSettings::GetCurrentTrackNumber(), 2);
}

}  // namespace
