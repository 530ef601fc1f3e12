/*
 * Checks the music library's folder lookups, playlist search, track gathering, folder listings and
 * listing cache against real files. Each test lays out a small tree under the temporary device
 * root with Put, calls the library with device paths built by On, and compares the paths that come
 * back. Native names the same files in Linux form when a test must link, rename or stat them. The
 * device root, the card value and the user folders are process-wide state, so a test that changes
 * them relies on a destructor to put them back.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Platform/Core/SpecialFolders.h"
#include "VelaPanel/Music/ContentUtils.h"
#include "VelaPanel/Music/FileFind.h"
#include "VelaPanel/Music/FolderListingCache.h"
#include "VelaPanel/Music/PlaylistDataItem.h"
#include "framework/music/MusicTestSupport.h"

namespace {

using Paths = std::vector<std::wstring>;

// Adds short ways to build the items GetTrackFiles takes. The base class has already set the
// device root and a card named "Storage Card" before a test body runs.
class ContentUtilsTest : public musictest::MusicTest {
 protected:
  // Only builds the item and touches no file, so it can also name a folder that does not exist.
  // Each call gives a new item, so nothing an item remembers passes from one check to the next.
  RefPtr<PlaylistDataItem> Folder(const std::wstring& devicePath) {
    return RefPtr<PlaylistDataItem>(new PlaylistDataItem(L"f", On(devicePath), PlaylistDataItem::kKindFolder));
  }
  RefPtr<PlaylistDataItem> Playlist(const std::wstring& devicePath) {
    return RefPtr<PlaylistDataItem>(new PlaylistDataItem(L"p", On(devicePath), PlaylistDataItem::kKindPlaylist));
  }
  // Works on its own copy and compares character codes, so capitals come before small letters:
  // "\L1\b.PLS" sorts ahead of "\a.m3u". The expected lists below are written in that order.
  Paths Sorted(Paths paths) {
    std::sort(paths.begin(), paths.end());
    return paths;
  }
};

TEST_F(ContentUtilsTest, DeviceFolders) {
  struct Case {
    const wchar_t* value;  // null: no value
    std::wstring expected;
  };
  // A relative value gains a leading backslash, forward slashes turn round and a trailing
  // separator goes: "Card/Music\" becomes "\Card\Music" below the root. An empty value and no
  // value both give an empty folder, not the device root itself.
  const Case cases[] = {
      {L"Storage Card", On(L"\\Storage Card")},
      {L"\\SD Card", On(L"\\SD Card")},
      {L"Card/Music\\", On(L"\\Card\\Music")},
      {L"", L""},
      {nullptr, L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value != nullptr ? plat::WideToUtf8(c.value) : "none");
    // Nests inside the fixture's own card value: at the end of each round its destructor puts
    // "Storage Card" back, so no case sees the value of the one before.
    musictest::ScopedCardValue value(c.value);
    EXPECT_EQ(ContentUtils::GetStorageCardFolder(), c.expected);
  }
  // The log covers all five cases, so a count of one means that only the null case reports a
  // failed read; a value that is present but empty reports nothing.
  EXPECT_EQ(CountLogged("RegistryGetString failed while reading System\\StorageManager\\Profiles\\SDMemory\\"), 1u);

  EXPECT_EQ(ContentUtils::GetMusicSubfolder(), On(L"\\MUSIC"));
  EXPECT_EQ(ContentUtils::GetPlaylistsSubfolder(), On(L"\\PLAYLISTS"));
  // My Music is made when it is missing.
  EXPECT_EQ(ContentUtils::GetMyMusicFolder(), On(L"\\My Documents\\My Music"));
  // The fixture creates just the device root, so this folder can exist only because the call above
  // made it.
  EXPECT_TRUE(std::filesystem::is_directory(Native("My Documents/My Music")));
  // A device root given with a trailing separator is the same root.
  plat::Environment::SetDeviceRoot(musictest::Device(RootPath() + "/"));
  // On builds from the root without the trailing separator, so a doubled backslash before MUSIC
  // would show up here as a difference.
  EXPECT_EQ(ContentUtils::GetMusicSubfolder(), On(L"\\MUSIC"));
}

// On the user's real home the desktop's music folder is My Music; on any
// other device root (the demo device, these tests) the device's own.
TEST_F(ContentUtilsTest, MyMusicOnTheUsersHomeIsTheDesktopsMusicFolder) {
  // Clears the user folders set below in its destructor, so they do not leak into later tests even
  // when this one ends early.
  struct Restore {
    ~Restore() { plat::SpecialFolders::ResetUserFoldersForTesting(); }
  } restore;
  const std::string home = RootPath();
  const std::string other = DataPath();
  // The first two cases name the folder directly or fall back to "Music" in the home. In the
  // third, home + "/" must be seen as the home itself despite its trailing separator, or the whole
  // home would become My Music.
  const struct {
    const char* what;
    std::string music;  // XDG_MUSIC_DIR; empty when not set
    std::string expected;
  } cases[] = {
      {"XDG_MUSIC_DIR set", home + "/M\xC3\xBAsica", home + "/M\xC3\xBAsica"},
      {"XDG_MUSIC_DIR not set", "", home + "/Music"},
      {"XDG_MUSIC_DIR set to the home itself (switched off)", home + "/", home + "/Music"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    plat::SpecialFolders::SetUserFoldersForTesting(home, c.music);
    EXPECT_TRUE(plat::SpecialFolders::DeviceIsUserHome());
    EXPECT_EQ(ContentUtils::GetMyMusicFolder(), musictest::Device(c.expected));
    EXPECT_TRUE(std::filesystem::is_directory(c.expected));  // made when missing
  }
  // Another home: the device keeps its own My Music.
  plat::SpecialFolders::SetUserFoldersForTesting(other, other + "/Music");
  // The home is now the data folder while the device root has stayed where it was, so the two no
  // longer match.
  EXPECT_FALSE(plat::SpecialFolders::DeviceIsUserHome());
  EXPECT_EQ(ContentUtils::GetMyMusicFolder(), On(L"\\My Documents\\My Music"));
}

TEST_F(ContentUtilsTest, PlaylistSearchGoesAsDeepAsAsked) {
  // One playlist or more on each level, with a text file and a song beside the first that must not
  // be reported. "b.PLS" also needs its suffix matched in any letter case.
  Put("Storage Card/a.m3u");
  Put("Storage Card/notes.txt");
  Put("Storage Card/song.mp3");
  Put("Storage Card/L1/b.PLS");
  Put("Storage Card/L1/L2/c.asx");
  Put("Storage Card/L1/L2/L3/d.wpl");
  Put("Storage Card/L1/L2/L3/e.m3u8");
  const std::wstring card = On(L"\\Storage Card");
  Paths found;
  // Depth counts the levels below the start folder: 1 covers the card and L1, so c.asx in L1\L2
  // stays out.
  ContentUtils::FindPlaylistFiles(card, 1, &found);
  EXPECT_EQ(Sorted(found), (Paths{card + L"\\L1\\b.PLS", card + L"\\a.m3u"}));

  found.clear();
  ContentUtils::FindPlaylistFiles(card, ContentUtils::kSearchDepth, &found);
  EXPECT_EQ(Sorted(found), (Paths{card + L"\\L1\\L2\\L3\\d.wpl", card + L"\\L1\\L2\\L3\\e.m3u8",
                                  card + L"\\L1\\L2\\c.asx", card + L"\\L1\\b.PLS", card + L"\\a.m3u"}));

  // The folder named in another letter case is the same folder.
  found.clear();
  // Depth 0 looks in the start folder alone, which leaves just a.m3u.
  ContentUtils::FindPlaylistFiles(On(L"\\STORAGE CARD"), 0, &found);
  EXPECT_EQ(found.size(), 1u);

  // A link back up the tree is followed once, never round and round.
  std::filesystem::create_directory_symlink(Native("Storage Card"), Native("Storage Card/L1/L2/up"));
  found.clear();
  ContentUtils::FindPlaylistFiles(card, ContentUtils::kSearchDepth, &found);
  // The link sits in L2, on the same level as L3, which the search reaches. Entering the card
  // again through it would report a.m3u a second time and give at least six.
  EXPECT_EQ(found.size(), 5u);

  found.clear();
  // A folder that does not exist adds nothing, and a null result list is accepted without a crash.
  ContentUtils::FindPlaylistFiles(On(L"\\missing"), 3, &found);
  ContentUtils::FindPlaylistFiles(card, 3, nullptr);
  EXPECT_TRUE(found.empty());
}

TEST_F(ContentUtilsTest, FolderTracksAreItsVisibleAudioFiles) {
  // Five of these ten are tracks. The dot file, the .wav, the .txt, the name without a suffix and
  // the file in the subfolder are left out, while .m4b counts as audio.
  for (const char* name : {"MUSIC/b.mp3", "MUSIC/a.MP3", "MUSIC/.hidden.mp3", "MUSIC/c.wav", "MUSIC/d.m4a",
                           "MUSIC/e.txt", "MUSIC/f.wma", "MUSIC/sub/g.mp3", "MUSIC/book.m4b", "MUSIC/README"}) {
    Put(name);
  }
  // A folder with an audio suffix: the name alone would pass, so the entry's kind has to be
  // checked as well.
  std::filesystem::create_directory(Native("MUSIC/folder.mp3"));
  const std::wstring music = On(L"\\MUSIC\\");
  Paths tracks;
  EXPECT_EQ(ContentUtils::GetTrackFiles(Folder(L"\\MUSIC\\"), tracks, 0), S_OK);
  // Compared without Sorted, because the order by name is part of the result. The limit 0 in the
  // call means no limit.
  EXPECT_EQ(tracks, (Paths{music + L"a.MP3", music + L"b.mp3", music + L"book.m4b", music + L"d.m4a",
                           music + L"f.wma"}));

  Paths one{L"already there"};
  EXPECT_EQ(ContentUtils::GetTrackFiles(Folder(L"\\MUSIC\\"), one, 1), S_OK);
  // Tracks are added behind what the list already holds, and the limit counts just the new ones:
  // with one entry present and a limit of 1, a.MP3 is still added.
  EXPECT_EQ(one, (Paths{L"already there", music + L"a.MP3"}));

  // A folder path without its trailing backslash, in another letter case.
  tracks.clear();
  EXPECT_EQ(ContentUtils::GetTrackFiles(Folder(L"\\music"), tracks, 2), S_OK);
  EXPECT_EQ(tracks.size(), 2u);

  // A file without a suffix is simply no audio file.
  EXPECT_FALSE(Logged("pSuffix is NULL"));

  // This folder exists but holds no track, only a .wav and a subfolder. It fails with the same
  // code as a missing folder or a null item, and none of the three calls adds to the list.
  std::filesystem::create_directories(Native("EMPTY/sub"));
  Put("EMPTY/only.wav");
  tracks.clear();
  EXPECT_EQ(ContentUtils::GetTrackFiles(Folder(L"\\EMPTY\\"), tracks, 0), E_INVALIDARG);
  EXPECT_EQ(ContentUtils::GetTrackFiles(Folder(L"\\NOWHERE\\"), tracks, 0), E_INVALIDARG);
  EXPECT_EQ(ContentUtils::GetTrackFiles(RefPtr<PlaylistDataItem>(), tracks, 0), E_INVALIDARG);
  EXPECT_TRUE(tracks.empty());
}

TEST_F(ContentUtilsTest, PlaylistTracksAreFoundWhereTheyAreNow) {
  Put("Storage Card/PLAYLISTS/here.mp3");
  Put("Storage Card/MUSIC/moved.mp3");
  Put("MUSIC/root-music.mp3");
  Put("My Documents/My Music/mine.mp3");
  Put("Storage Card/MUSIC/Upper.mp3");
  Put("Storage Card/PLAYLISTS/notes.txt");
  // Ten lines give six tracks. Where the written path leads nowhere, the file name is looked for
  // in the playlist's folder and the music folders, so "\Old Card\Music\moved.mp3" is found in the
  // card's MUSIC. The comment, the missing file, the text file and the web address drop out.
  Put("Storage Card/PLAYLISTS/trip.m3u",
      "#EXTM3U\n"
      "here.mp3\n"
      "\\Old Card\\Music\\moved.mp3\n"
      "C:\\Music\\root-music.mp3\n"
      "..\\elsewhere\\mine.mp3\n"
      "..\\music\\UPPER.MP3\n"
      "gone.mp3\n"
      "notes.txt\n"
      "http://radio.example/x.mp3\n"
      "here.mp3\n");
  const RefPtr<PlaylistDataItem> trip = Playlist(L"\\Storage Card\\PLAYLISTS\\trip.m3u");
  Paths tracks;
  EXPECT_EQ(ContentUtils::GetTrackFiles(trip, tracks, 0), S_OK);
  // Playlist order and the repeated here.mp3 are kept. "..\music\UPPER.MP3" keeps the letters of
  // the playlist although the file on disk is MUSIC/Upper.mp3.
  EXPECT_EQ(tracks, (Paths{On(L"\\Storage Card\\PLAYLISTS\\here.mp3"), On(L"\\Storage Card\\MUSIC\\moved.mp3"),
                           On(L"\\MUSIC\\root-music.mp3"), On(L"\\My Documents\\My Music\\mine.mp3"),
                           On(L"\\Storage Card\\music\\UPPER.MP3"), On(L"\\Storage Card\\PLAYLISTS\\here.mp3")}));

  tracks.clear();
  EXPECT_EQ(ContentUtils::GetTrackFiles(trip, tracks, 2), S_OK);
  EXPECT_EQ(tracks.size(), 2u);
}

TEST_F(ContentUtilsTest, LocatingPrefersThePlaylistFolder) {
  Put("Storage Card/MUSIC/a.mp3");
  const std::wstring playlist = On(L"\\Storage Card\\PLAYLISTS\\list.m3u");
  // The path goes in as the playlist wrote it and is replaced by the place where the file was
  // found.
  std::wstring path = L"\\Old Card\\Music\\a.mp3";
  EXPECT_TRUE(ContentUtils::LocateTrackFile(path, playlist));
  EXPECT_EQ(path, On(L"\\Storage Card\\MUSIC\\a.mp3"));

  // Now both folders hold an a.mp3. The one beside the playlist wins, even though the old path
  // also ended in a Music folder.
  Put("Storage Card/PLAYLISTS/a.mp3");
  path = L"\\Old Card\\Music\\a.mp3";
  EXPECT_TRUE(ContentUtils::LocateTrackFile(path, playlist));
  EXPECT_EQ(path, On(L"\\Storage Card\\PLAYLISTS\\a.mp3"));

  // A name found nowhere, a path without a file name and an empty path: each returns false and
  // must leave the caller's path as it was.
  for (const wchar_t* missing : {L"\\Old Card\\b.mp3", L"\\Old Card\\", L""}) {
    path = missing;
    EXPECT_FALSE(ContentUtils::LocateTrackFile(path, playlist));
    EXPECT_EQ(path, missing);
  }
}

TEST_F(ContentUtilsTest, FolderListingsAreOrderedAndMarkHiddenEntries) {
  Put("L/b.mp3");
  Put("L/.a.mp3");
  Put("L/c/x");
  FileFind find;
  ASSERT_TRUE(find.Open(On(L"\\l\\")));
  std::vector<std::pair<std::wstring, uint32_t>> entries;
  FileFindEntry entry;
  while (find.Next(&entry)) entries.push_back({entry.name, entry.attributes});
  // Folders are sorted in among the files by name, not put first. A leading dot adds the hidden
  // flag to the normal one, and there are no entries for "." and "..".
  EXPECT_EQ(entries, (std::vector<std::pair<std::wstring, uint32_t>>{
                         {L".a.mp3", FileFind::kAttributeNormal | FileFind::kAttributeHidden},
                         {L"b.mp3", FileFind::kAttributeNormal},
                         {L"c", FileFind::kAttributeDirectory}}));
  // Opening again drops the previous listing, and the second argument limits the new one to
  // folders, so c is the first and last entry.
  ASSERT_TRUE(find.Open(On(L"\\L"), true));
  ASSERT_TRUE(find.Next(&entry));
  EXPECT_EQ(entry.name, L"c");
  EXPECT_FALSE(find.Next(&entry));
  EXPECT_FALSE(find.Open(On(L"\\L\\b.mp3")));
  EXPECT_TRUE(FileExistsW(On(L"\\l\\B.MP3")));
  EXPECT_FALSE(FileExistsW(L""));
}

// Links are listed as what they lead to, with its identity; a link whose
// target is gone is not listed.
TEST_F(ContentUtilsTest, FolderListingsFollowLinks) {
  Put("L/t.mp3");
  Put("L/d/x");
  namespace fs = std::filesystem;
  // One link to a file, one to a folder and one whose target never existed.
  fs::create_symlink(Native("L/t.mp3"), Native("L/file-link"));
  fs::create_directory_symlink(Native("L/d"), Native("L/folder-link"));
  fs::create_symlink(Native("L/gone"), Native("L/loose-link"));
  FileFindEntry folder;
  FileFindEntry file;
  ASSERT_TRUE(FileFind::GetAttributes(On(L"\\L\\d"), &folder));
  ASSERT_TRUE(FileFind::GetAttributes(On(L"\\L\\t.mp3"), &file));
  FileFind find;
  ASSERT_TRUE(find.Open(On(L"\\L")));
  std::vector<std::pair<std::wstring, uint32_t>> entries;
  FileFindEntry entry;
  while (find.Next(&entry)) {
    entries.push_back({entry.name, entry.attributes});
    // The kind reported for the entry picks the target: d and folder-link must carry the identity
    // of d, t.mp3 and file-link that of t.mp3. The playlist search can use such an identity to
    // recognise a folder it reaches by a second way.
    const FileFindEntry& target = entry.IsDirectory() ? folder : file;
    EXPECT_EQ(entry.device, target.device) << entry.name;
    EXPECT_EQ(entry.inode, target.inode) << entry.name;
  }
  EXPECT_EQ(entries, (std::vector<std::pair<std::wstring, uint32_t>>{{L"d", FileFind::kAttributeDirectory},
                                                                     {L"file-link", FileFind::kAttributeNormal},
                                                                     {L"folder-link", FileFind::kAttributeDirectory},
                                                                     {L"t.mp3", FileFind::kAttributeNormal}}));
}

// A kept listing stands in for reading the folder only while the folder is
// as it was; one read right after the folder changed is not kept at all.
TEST_F(ContentUtilsTest, KeptFolderListingsServeOnlyAnUnchangedFolder) {
  namespace fs = std::filesystem;
  using Names = std::vector<std::wstring>;
  // Lists the folder anew on each call, through the given cache, or straight from the disk when it
  // is null. A folder that cannot be opened gives an empty list.
  const auto list = [this](FolderListingCache* kept) {
    FileFind find;
    Names names;
    FileFindEntry entry;
    if (find.Open(On(L"\\L\\"), false, kept)) {
      while (find.Next(&entry)) names.push_back(entry.name);
    }
    return names;
  };
  // Asks the cache with the folder's state as it is now, so it is true only while a kept listing
  // still matches. The key is the Linux path with its trailing slash.
  const auto isKept = [this](FolderListingCache& cache) {
    struct stat now{};
    return ::stat(Native("L").c_str(), &now) == 0 && cache.Find(Native("L/"), now) != nullptr;
  };
  // Old enough for a listing to be kept. A folder changed moments ago could change again without
  // its time moving, which is why the listing in `fresh` below must not be kept.
  const fs::file_time_type longAgo = fs::file_time_type::clock::now() - std::chrono::hours(1);

  Put("L/1.mp3");
  Put("L/sub/x");
  FolderListingCache fresh;
  EXPECT_EQ(list(&fresh), (Names{L"1.mp3", L"sub"}));
  EXPECT_FALSE(isKept(fresh));

  struct Case {
    const char* change;
    std::function<void()> apply;
  };
  // Each change defeats a simpler check. Setting the time back hides the removal from a test of
  // the modification time alone. The replacement has the same time but another inode, and since
  // the old folder lives on as L-old, its inode number cannot be reused.
  const Case cases[] = {
      {"a file added", [&] { Put("L/2.mp3"); }},
      {"a file removed, the folder's time set back",
       [&] {
         fs::remove(Native("L/1.mp3"));
         fs::last_write_time(Native("L"), longAgo);
       }},
      {"the folder replaced by another of the same time",
       [&] {
         fs::rename(Native("L"), Native("L-old"));
         Put("L/other.mp3");
         fs::last_write_time(Native("L"), longAgo);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    fs::remove_all(Native("L"));
    fs::remove_all(Native("L-old"));
    Put("L/1.mp3");
    Put("L/sub/x");
    // Must come after the files are written, since each new entry moves the folder's time to now.
    fs::last_write_time(Native("L"), longAgo);
    FolderListingCache cache;
    const Names before = list(&cache);
    // Without a kept listing the checks below would pass by plain reading and say nothing about
    // the cache.
    ASSERT_TRUE(isKept(cache));
    EXPECT_EQ(list(&cache), before);
    c.apply();
    // Read without the cache, this is the true content to compare with. The assertion after it
    // makes sure the change can be seen at all.
    const Names now = list(nullptr);
    ASSERT_NE(now, before);
    EXPECT_EQ(list(&cache), now);
  }
}

}  // namespace
