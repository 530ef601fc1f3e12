// The playlist page over a small device: the playlists, browsing the
// folders and back, playing a playlist or a folder, and what the page does
// when the content changes under it.

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "Source/Components/MxpUIComponentButton.h"
#include "Source/Components/MxpUIComponentImage.h"
#include "Source/UI/MxpUIInputManager.h"
#include "VelaPanel/Lists/PagedListControl.h"
#include "VelaPanel/Music/MusicState.h"
#include "VelaPanel/Music/PlayFromFolderItem.h"
#include "VelaPanel/Music/PlaylistFolderControlItem.h"
#include "framework/playlistpage/PlaylistPageFixture.h"

namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::wstring>;

class PlaylistPageTest : public playlisttest::PlaylistPageFixture {
 protected:
  // Storage Card/Music with Rock (two tracks, a playlist of them, Live with
  // one track) and Jazz (empty).
  void MakeCard() {
    Put("Storage Card/Music/Rock/a.mp3");
    Put("Storage Card/Music/Rock/b.mp3");
    Put("Storage Card/Music/Rock/rock.m3u", "a.mp3\r\nb.mp3\r\n");
    Put("Storage Card/Music/Rock/Live/c.mp3");
    fs::create_directories(Native("Storage Card/Music/Jazz"));
  }
  void PressPlayFromFolder() {
    PlayFromFolderItem* header = page->GetPlayFromFolderItem();
    header->OnButtonClicked(header->GetRightButton());
    Settle();
  }
  // The page entered and "Play from folder" opened, then the folders in
  // this order.
  void Browse(std::initializer_list<const wchar_t*> folders) {
    MakePage();
    Enter();
    PressPlayFromFolder();
    for (const wchar_t* folder : folders) Open(folder);
  }
  void PressUp() {
    PlaylistFolderControlItem* header = page->GetFolderControlItem();
    header->OnButtonClicked(header->GetUpButton());
    Settle();
  }
  void PressPlayFolder() {
    PlaylistFolderControlItem* header = page->GetFolderControlItem();
    header->OnButtonClicked(header->GetPlayButton());
    Settle();
  }
  std::wstring Title() { return page->GetFolderControlItem()->GetTitle()->GetText(); }
  int32_t Level() { return page->GetBrowser()->GetLevel(); }
  std::wstring CurrentPage() {
    std::wstring name;
    logic->getPageManager()->GetCurrentPageName(&name);
    return name;
  }
};

TEST_F(PlaylistPageTest, WithoutPlaylistsTheHeaderStandsAboveNoPlaylists) {
  MakePage();
  EXPECT_EQ(page->GetBrowser()->GetLevel(), PlaylistDataBrowser::kLevelCreated);
  Enter();
  EXPECT_EQ(Level(), PlaylistDataBrowser::kLevelPlaylists);
  EXPECT_TRUE(Rows().empty());
  EXPECT_EQ(InfoText(), L"No playlists");
  EXPECT_TRUE(page->GetPlayFromFolderItem()->HasFlag(MxpUINode::kFlagVisible));
  EXPECT_FALSE(page->GetFolderControlItem()->HasFlag(MxpUINode::kFlagVisible));
  EXPECT_EQ(page->GetPlayFromFolderItem()->GetText()->GetText(), L"Play from folder");
}

TEST_F(PlaylistPageTest, PlaylistsArriveFromTheCacheAndPlayOrAreRefused) {
  MakeCard();
  MakePage();
  Enter();
  EXPECT_EQ(RowNames(), Names{L"rock"});
  EXPECT_EQ(RowNamed(L"rock")->GetCountText()->GetText(), L"2 tracks");
  EXPECT_EQ(InfoText(), L"");
  EXPECT_FALSE(RowNamed(L"rock")->IsFolderIcon());

  // A playlist whose tracks have gone since it was listed is refused: the
  // page stays as it is.
  const int reports = ChangeReports();
  fs::rename(Native("Storage Card/Music/Rock"), Native("Storage Card/Music/Gone"));
  Open(L"rock");
  EXPECT_EQ(CurrentPage(), PlaylistPage::kPageId);
  EXPECT_TRUE(player->entries.empty());
  EXPECT_EQ(RowNames(), Names{L"rock"});

  // The watch's report of the move comes when the files are quiet, however
  // long the page took; the move back is a change of its own.
  WaitForChangeReport(reports);
  Settle();
  ChangeFiles([&] { fs::rename(Native("Storage Card/Music/Gone"), Native("Storage Card/Music/Rock")); });
  Open(L"rock");
  EXPECT_EQ(CurrentPage(), PlaylistPage::kPlayerPageId);
  ASSERT_EQ(player->entries.size(), 1u);
  EXPECT_EQ(player->entries[0], (PageParameters{{L"new-playlist", L""}}));
  EXPECT_EQ(content->GetMusicState()->GetTrackCount(), 2);
}

TEST_F(PlaylistPageTest, BrowsingDownAndUpReturnsThroughTheSameFolders) {
  MakeCard();
  Browse({});
  EXPECT_EQ(Level(), PlaylistDataBrowser::kLevelFolders);
  EXPECT_TRUE(page->GetFolderControlItem()->HasFlag(MxpUINode::kFlagVisible));
  EXPECT_FALSE(page->GetPlayFromFolderItem()->HasFlag(MxpUINode::kFlagVisible));
  EXPECT_EQ(Title(), L"..\\Play from folder");
  EXPECT_EQ(RowNames(), Names{L"Storage Card"});
  EXPECT_TRUE(RowNamed(L"Storage Card")->IsFolderIcon());
  // From here the up button leads back to the playlists.
  EXPECT_EQ(page->GetBrowser()->GetBack()->GetKind(), PlaylistDataItem::kKindUp);

  Open(L"Storage Card");
  EXPECT_EQ(Title(), L"..\\Storage Card");
  // Up at once: the browse root under its name.
  PressUp();
  EXPECT_EQ(Title(), L"..\\Play from folder");
  EXPECT_EQ(page->GetBrowser()->GetBack()->GetKind(), PlaylistDataItem::kKindUp);
  Open(L"Storage Card");
  EXPECT_EQ(RowNames(), Names{L"Music"});
  Open(L"Music");
  EXPECT_EQ(RowNames(), (Names{L"Jazz", L"Rock"}));
  // The counts come from the count job.
  EXPECT_EQ(RowNamed(L"Rock")->GetCountText()->GetText(), L"2 tracks");
  EXPECT_EQ(RowNamed(L"Jazz")->GetCountText()->GetText(), L"");

  Open(L"Rock");
  EXPECT_EQ(Title(), L"..\\Rock");
  EXPECT_EQ(RowNames(), Names{L"Live"});
  EXPECT_EQ(RowNamed(L"Live")->GetCountText()->GetText(), L"1 track");
  EXPECT_EQ(page->GetFolderControlItem()->GetCount()->GetText(), L"2 tracks");
  EXPECT_TRUE(page->GetFolderControlItem()->GetPlayIcon()->HasFlag(MxpUINode::kFlagVisible));
  EXPECT_EQ(InfoText(), L"");

  // Tracks but no sub-folders: the hint to press play.
  Open(L"Live");
  EXPECT_TRUE(Rows().empty());
  EXPECT_EQ(InfoText(), L"Press play button to play all files in this folder");

  PressUp();
  EXPECT_EQ(Title(), L"..\\Rock");
  EXPECT_EQ(RowNames(), Names{L"Live"});
  PressUp();
  EXPECT_EQ(Title(), L"..\\Music");
  PressUp();
  EXPECT_EQ(Title(), L"..\\Storage Card");
  // The second up from the first folder below the root: the browse root,
  // under its own name.
  PressUp();
  EXPECT_EQ(page->GetBrowser()->GetCurrent()->GetKind(), PlaylistDataItem::kKindBrowseRoot);
  EXPECT_EQ(Title(), L"..\\Play from folder");
  EXPECT_EQ(RowNames(), Names{L"Storage Card"});

  // Up at the browse root goes back to the playlists, sliding backwards.
  PlaylistFolderControlItem* header = page->GetFolderControlItem();
  header->OnButtonClicked(header->GetUpButton());
  EXPECT_TRUE(page->IsSliding());
  EXPECT_LT(page->GetCurrentList()->GetPosition().x, 0);
  Settle();
  EXPECT_FALSE(page->IsSliding());
  EXPECT_EQ(page->GetCurrentList()->GetPosition().x, 0);
  EXPECT_FALSE(page->GetOtherList()->HasFlag(MxpUINode::kFlagVisible));
  EXPECT_EQ(page->GetOtherList()->GetChildCount(), 0);
  EXPECT_EQ(Level(), PlaylistDataBrowser::kLevelPlaylists);
  EXPECT_EQ(RowNames(), Names{L"rock"});
}

TEST_F(PlaylistPageTest, AFolderWithoutTracksOrSubFoldersShowsNothing) {
  MakeCard();
  Browse({L"Storage Card", L"Music", L"Jazz"});
  EXPECT_TRUE(Rows().empty());
  EXPECT_EQ(InfoText(), L"");
  EXPECT_EQ(page->GetFolderControlItem()->GetCount()->GetText(), L"");
  EXPECT_FALSE(page->GetFolderControlItem()->GetPlayIcon()->HasFlag(MxpUINode::kFlagVisible));
  // Playing it is refused.
  PressPlayFolder();
  EXPECT_EQ(CurrentPage(), PlaylistPage::kPageId);
}

TEST_F(PlaylistPageTest, PlayingAFolderSelectsThePlayerWithANewPlaylist) {
  MakeCard();
  Browse({L"Storage Card", L"Music", L"Rock"});
  PressPlayFolder();
  EXPECT_EQ(CurrentPage(), PlaylistPage::kPlayerPageId);
  ASSERT_EQ(player->entries.size(), 1u);
  EXPECT_EQ(player->entries[0].count(L"new-playlist"), 1u);
  EXPECT_EQ(content->GetMusicState()->GetTrackCount(), 2);
}

// The folder's tracks are looked for by the background worker, not on the
// render thread: the page goes on drawing until the music state has taken
// the folder, then selects the player. A choice the page has left selects
// nothing.
TEST_F(PlaylistPageTest, ThePlayerIsSelectedOnceTheMusicStateHasTakenTheFolder) {
  MakeCard();
  Browse({L"Storage Card", L"Music", L"Rock"});
  PlaylistFolderControlItem* header = page->GetFolderControlItem();
  header->OnButtonClicked(header->GetPlayButton());
  Frame();
  EXPECT_EQ(CurrentPage(), PlaylistPage::kPageId);
  ASSERT_TRUE(page->GetChoice());
  EXPECT_EQ(content->GetMusicState()->GetTrackCount(), 0);
  Settle();
  EXPECT_EQ(CurrentPage(), PlaylistPage::kPlayerPageId);
  EXPECT_FALSE(page->GetChoice());
  ASSERT_EQ(player->entries.size(), 1u);
  EXPECT_EQ(player->entries[0].count(L"new-playlist"), 1u);

  Enter();
  RowNamed(L"rock")->OnClick();
  Frame();
  ASSERT_TRUE(page->GetChoice());
  ASSERT_TRUE(logic->getPageManager()->SelectPage(PlaylistPage::kPlayerPageId, PageParameters()));
  Settle();
  EXPECT_FALSE(page->GetChoice());
  ASSERT_EQ(player->entries.size(), 2u);
  EXPECT_EQ(player->entries[1].count(L"new-playlist"), 0u);
  // The music state took the playlist all the same.
  EXPECT_EQ(content->GetMusicState()->GetPlaylist()->GetName(), L"rock");
}

TEST_F(PlaylistPageTest, TheBackButtonReturnsToThePlayerWithoutANewPlaylist) {
  MakePage();
  Enter();
  PlayFromFolderItem* header = page->GetPlayFromFolderItem();
  header->OnButtonClicked(header->GetLeftButton());
  EXPECT_EQ(CurrentPage(), PlaylistPage::kPlayerPageId);
  ASSERT_EQ(player->entries.size(), 1u);
  EXPECT_TRUE(player->entries[0].empty());
}

// A scan that finishes for a folder the user has already left must not
// fill the folder now shown (whose own scan, of an empty folder, announces
// nothing).
TEST_F(PlaylistPageTest, AScanOfAFolderLeftBehindIsIgnored) {
  MakeCard();
  fs::create_directories(Native("Storage Card/Empty"));
  Browse({L"Storage Card"});
  EXPECT_EQ(RowNames(), (Names{L"Empty", L"Music"}));

  // Two quick clicks: Music's scan is waiting for the page when Empty is
  // opened.
  PlaylistItem* music = RowNamed(L"Music");
  PlaylistItem* empty = RowNamed(L"Empty");
  music->OnClick();
  m_mgr->RunUntilIdle();
  empty->OnClick();
  Settle();
  EXPECT_EQ(Title(), L"..\\Empty");
  EXPECT_TRUE(RowNames().empty());
}

TEST_F(PlaylistPageTest, RemovingTheStorageCardWhileBrowsingShowsTheBrowseRoot) {
  MakeCard();
  Browse({L"Storage Card", L"Music", L"Rock"});
  ChangeFiles([&] { fs::remove_all(Native("Storage Card")); });
  EXPECT_EQ(Level(), PlaylistDataBrowser::kLevelFolders);
  EXPECT_EQ(page->GetBrowser()->GetCurrent()->GetKind(), PlaylistDataItem::kKindBrowseRoot);
  EXPECT_EQ(Title(), L"..\\Play from folder");
  EXPECT_EQ(RowNames(), Names{L"Storage Card"});
}

TEST_F(PlaylistPageTest, AChangeOnTheCardListsTheFolderAgainWhereItStands) {
  MakeCard();
  Browse({L"Storage Card", L"Music"});
  ChangeFiles([&] { fs::create_directories(Native("Storage Card/Music/Blues")); });
  EXPECT_EQ(Title(), L"..\\Music");
  EXPECT_EQ(RowNames(), (Names{L"Blues", L"Jazz", L"Rock"}));
  // The way up is as before the refresh.
  PressUp();
  EXPECT_EQ(Title(), L"..\\Storage Card");
}

TEST_F(PlaylistPageTest, EventsAfterLeavingChangeNothingAndTheJobsAreCancelled) {
  MakeCard();
  Browse({L"Storage Card"});
  RowNamed(L"Music")->OnClick();  // a scan is queued
  logic->getPageManager()->SelectPage(PlaylistPage::kPlayerPageId, PageParameters());
  EXPECT_EQ(m_mgr->RunUntilIdle(), 0u);
  ChangeFiles([&] { fs::create_directories(Native("Storage Card/Music/Blues")); });
  EXPECT_TRUE(RowNames().empty());

  // Entering again starts at the playlists.
  Enter();
  EXPECT_EQ(Level(), PlaylistDataBrowser::kLevelPlaylists);
  EXPECT_EQ(RowNames(), Names{L"rock"});
}

// The whole road of a finger: the list passes the tap to the row, whose
// click feedback ends in the page opening the folder.
TEST_F(PlaylistPageTest, ATapOnAFolderRowOpensIt) {
  MakeCard();
  Browse({});
  Frame();
  // The first row's middle on the screen: the page's top-left is at the
  // screen's centre plus its position.
  const MxpUIPosition at = page->GetPosition();
  const int32_t x = 240 + MxpFixedToInt(at.x) + 150;
  const int32_t y = 400 + MxpFixedToInt(at.y) + 117 + 56;
  input().OnLButtonDown(x, y);
  input().OnLButtonUp(x, y);
  Frame();
  RunEffects(400);
  Settle();
  EXPECT_EQ(Title(), L"..\\Storage Card");
  EXPECT_EQ(RowNames(), Names{L"Music"});
}

TEST_F(PlaylistPageTest, TransitionsByPage) {
  MakePage();
  EXPECT_EQ(page->GetTransition(L"player", PlaylistPage::kPageId), Page::kSlideInFromRight);
  EXPECT_EQ(page->GetTransition(L"settings", PlaylistPage::kPageId), Page::kFadeIn);
  EXPECT_EQ(page->GetTransition(PlaylistPage::kPageId, L"player"), Page::kSlideOutRight);
  EXPECT_EQ(page->GetTransition(PlaylistPage::kPageId, L"navigation"), Page::kSlideOutRight);
  EXPECT_EQ(page->GetTransition(PlaylistPage::kPageId, L"settings"), Page::kFadeOut);
  EXPECT_EQ(page->GetTransition(PlaylistPage::kPageId, L"phonebook"), Page::kSlideOutLeft);
  page->GetTransition(L"navigation", PlaylistPage::kPageId);
  EXPECT_NE(Output().find("Entered playlist page from navigation"), std::string::npos);
}

}  // namespace
