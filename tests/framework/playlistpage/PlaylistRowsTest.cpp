// The playlist page's rows and header rows, its browser and the count text.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Source/Components/MxpUIComponentButton.h"
#include "Source/Components/MxpUIComponentImage.h"
#include "Source/Components/UIComponentText.h"
#include "VelaPanel/Music/PlayFromFolderItem.h"
#include "VelaPanel/Music/PlaylistDataBrowser.h"
#include "VelaPanel/Music/PlaylistFolderControlItem.h"
#include "VelaPanel/Music/PlaylistItem.h"
#include "VelaPanel/Music/PlaylistItemListener.h"
#include "VelaPanel/Music/TrackCountText.h"
#include "VelaPanel/Music/ITracksChangeListener.h"
#include "VelaPanel/Settings/InfoListItem.h"
#include "framework/panellists/PanelListsFixture.h"

namespace {

using Item = RefPtr<PlaylistDataItem>;

// Takes the kind before the path, the other way round from the PlaylistDataItem constructor, so
// that tests which don't care about the path can leave it at its default.
Item Make(const std::wstring& name, int32_t kind, const std::wstring& path = L"\\x\\") {
  return Item(new PlaylistDataItem(name, path, kind));
}

// Records the calls of both listener interfaces in the order they come. An empty item reference is
// stored too, so the size of items counts the clicks that got through.
struct Heard : PlaylistItemListener, ITracksChangeListener {
  void OnItemClicked(RefPtr<PlaylistDataItem> item) override { items.push_back(item); }
  void OnTracksChanged(int32_t count) override { counts.push_back(count); }
  std::vector<Item> items;
  std::vector<int32_t> counts;
};

// Enter takes a folder and its contents and works out from the folder given which way the step
// goes. The walk runs root, a, b, c and back the same way, checking the folder shown and the way
// back as it goes.
TEST(PlaylistDataBrowserTest, DownAndUpWalkTheSameFolders) {
  RefPtr<PlaylistDataBrowser> browser(new PlaylistDataBrowser());
  EXPECT_EQ(browser->GetLevel(), PlaylistDataBrowser::kLevelCreated);
  browser->Reset({Make(L"mix", PlaylistDataItem::kKindPlaylist)});
  EXPECT_EQ(browser->GetLevel(), PlaylistDataBrowser::kLevelPlaylists);
  const Item root = browser->GetCurrent();
  EXPECT_EQ(root->GetKind(), PlaylistDataItem::kKindBrowseRoot);
  EXPECT_EQ(root->GetPath(), L"\\");
  EXPECT_EQ(browser->GetBack()->GetKind(), PlaylistDataItem::kKindBesideRoot);

  // The first Enter, of the root itself, moves to the folder level. The root has no folder above
  // it, so the way back is an item of kind up, not a folder.
  browser->Enter(root, {});
  EXPECT_EQ(browser->GetLevel(), PlaylistDataBrowser::kLevelFolders);
  EXPECT_EQ(browser->GetBack()->GetKind(), PlaylistDataItem::kKindUp);
  const Item a = Make(L"a", PlaylistDataItem::kKindFolder);
  const Item b = Make(L"b", PlaylistDataItem::kKindFolder);
  const Item c = Make(L"c", PlaylistDataItem::kKindFolder);
  browser->Enter(a, {b});
  // The way back from a folder below the root is the root, with its name.
  EXPECT_EQ(browser->GetBack(), root);
  EXPECT_EQ(browser->GetBack()->GetName(), L"Play from folder");
  browser->Enter(b, {c});
  EXPECT_EQ(browser->GetBack(), a);
  browser->Enter(c, {});
  EXPECT_EQ(browser->GetBack(), b);
  EXPECT_EQ(browser->GetBackStackSize(), 3u);

  // Listing the folder shown again leaves the way up as it was.
  browser->Enter(c, {Make(L"d", PlaylistDataItem::kKindFolder)});
  // Were the folder shown pushed on its own stack, GetBack would give c here and going up would
  // lead nowhere. The list is still replaced: it now has the one entry d.
  EXPECT_EQ(browser->GetCurrent(), c);
  EXPECT_EQ(browser->GetBack(), b);
  EXPECT_EQ(browser->GetList().size(), 1u);

  // Entering the folder that GetBack names is a step up, so its entry is taken off the stack: from
  // root, a, b to root, a, then root, then none.
  browser->Enter(b, {c});
  EXPECT_EQ(browser->GetCurrent(), b);
  EXPECT_EQ(browser->GetBack(), a);
  browser->Enter(a, {b});
  EXPECT_EQ(browser->GetCurrent(), a);
  EXPECT_EQ(browser->GetBack(), root);
  browser->Enter(root, {a});
  EXPECT_EQ(browser->GetCurrent(), root);
  EXPECT_EQ(browser->GetBack()->GetKind(), PlaylistDataItem::kKindUp);
  EXPECT_EQ(browser->GetBackStackSize(), 0u);
}

TEST(TrackCountTextTest, CountsAndPatterns) {
  // Zero and negative counts give an empty text, so a row whose tracks are not counted shows no
  // number. One has a singular text of its own.
  EXPECT_EQ(TrackCountText::Format(0), L"");
  EXPECT_EQ(TrackCountText::Format(-3), L"");
  EXPECT_EQ(TrackCountText::Format(1), L"1 track");
  EXPECT_EQ(TrackCountText::Format(12), L"12 tracks");
  // A translated text is never read as a format.
  EXPECT_EQ(TrackCountText::Substitute(L"%s: %d %n", 5), L"%s: 5 %n");
  // A pattern without %d gets the number after a space, so a translation that lost its placeholder
  // still shows the count.
  EXPECT_EQ(TrackCountText::Substitute(L"Titel", 5), L"Titel 5");
}

class PlaylistRowsTest : public PanelListsFixture {
 protected:
  void SetUp() override {
    PanelListsFixture::SetUp();
    LoadStretchTemplates();
  }
  PlaylistItem* Row(const Item& item) {
    auto* row = new PlaylistItem(Engine(), item);
    Root()->AddChild(row);
    return row;
  }
  static std::wstring CountOf(PlaylistItem* row) { return row->GetCountText()->GetText(); }
};

// A count travels from SetTrackCount on the item to the row that listens to it. Each reported
// number is read after a Collect pass, as the row may take it over only when it is next collected
// for drawing.
TEST_F(PlaylistRowsTest, ARowShowsItsOwnCountWhenTheJobReportsIt) {
  const Item folder = Make(L"Rock", PlaylistDataItem::kKindFolder);
  const Item other = Make(L"Jazz", PlaylistDataItem::kKindFolder);
  PlaylistItem* row = Row(folder);
  EXPECT_EQ(row->GetNameText()->GetText(), L"Rock");
  EXPECT_EQ(CountOf(row), L"");

  // Another item's count leaves the row alone.
  other->SetTrackCount(7, true);
  Collect(row);
  EXPECT_EQ(CountOf(row), L"");

  folder->SetTrackCount(1, false);
  Collect(row);
  EXPECT_EQ(CountOf(row), L"1 track");
  folder->SetTrackCount(5, true);
  Collect(row);
  EXPECT_EQ(CountOf(row), L"5 tracks");

  // Taken off the page: no longer listening.
  row->DetachFromItem();
  EXPECT_EQ(folder->GetListenerCount(), 0u);
  folder->SetTrackCount(9, true);
  Collect(row);
  EXPECT_EQ(CountOf(row), L"5 tracks");

  // A row made for a counted item shows the count at once; released, it
  // stops listening.
  PlaylistItem* counted = Row(folder);
  // The item kept the 9 that was set while nothing listened, and the row reads it as it is made:
  // no Collect comes first.
  EXPECT_EQ(CountOf(counted), L"9 tracks");
  counted->Release();
  EXPECT_EQ(folder->GetListenerCount(), 0u);
}

TEST_F(PlaylistRowsTest, IconsByKind) {
  // Of these kinds, a folder and the browse root get the folder icon; the way up and the item
  // beside the root do not, but they still need a texture.
  const struct {
    int32_t kind;
    bool folder;
  } cases[] = {{PlaylistDataItem::kKindPlaylist, false},
               {PlaylistDataItem::kKindFolder, true},
               {PlaylistDataItem::kKindUp, false},
               {PlaylistDataItem::kKindBrowseRoot, true},
               {PlaylistDataItem::kKindBesideRoot, false}};
  for (const auto& c : cases) {
    PlaylistItem* row = Row(Make(L"x", c.kind));
    EXPECT_EQ(row->IsFolderIcon(), c.folder) << c.kind;
    ASSERT_NE(row->GetIcon(), nullptr);
    EXPECT_NE(row->GetIcon()->GetTexture(), nullptr) << c.kind;
  }
}

// A row mostly outside the list's view shows none of its contents.
TEST_F(PlaylistRowsTest, ContentsFadeOutEarlyAtTheListEdge) {
  PlaylistItem* row = Row(Make(L"x", PlaylistDataItem::kKindFolder));
  const struct {
    // Row alpha and the alpha expected of its texts. The pairs fit a ramp from nothing at two
    // thirds to full at one: 5/6 gives 3 * 5/6 - 2 = 1/2, and 1/6 lies below the start, so 0.
    MxpFixed row, parts;
  } cases[] = {{kMxpFixedOne, kMxpFixedOne}, {kMxpFixedOne / 6, 0}, {kMxpFixedOne * 5 / 6, kMxpFixedOne / 2}, {0, 0}};
  for (const auto& c : cases) {
    row->SetAlpha(c.row);
    EXPECT_NEAR(row->GetNameText()->GetAlpha(), c.parts, 2) << c.row;
    EXPECT_NEAR(row->GetCountText()->GetAlpha(), c.parts, 2) << c.row;
  }
}

TEST_F(PlaylistRowsTest, ARowTellsItsItemWhenTheClickFeedbackEnds) {
  Heard heard;
  const Item playlist = Make(L"mix", PlaylistDataItem::kKindPlaylist);
  PlaylistItem* row = Row(playlist);
  row->SetListener(&heard);
  // OnPointerEvent both reads and sets this flag. It stays true after the first tap, and the
  // second tap below relies on that to be turned away.
  bool handled = false;
  const MxpPoint point{10, 10};
  row->OnPointerEvent(MxpUIInputManager::kPointerTapRelease, &point, 0, &handled);
  EXPECT_TRUE(handled);
  EXPECT_TRUE(heard.items.empty());
  RunEffects(320);
  ASSERT_EQ(heard.items.size(), 1u);
  EXPECT_EQ(heard.items[0], playlist);
  // A tap that was handled already starts nothing.
  row->OnPointerEvent(MxpUIInputManager::kPointerTapRelease, &point, 0, &handled);
  RunEffects(320);
  EXPECT_EQ(heard.items.size(), 1u);
}

TEST_F(PlaylistRowsTest, FolderHeaderTitles) {
  const struct {
    const wchar_t* name;
    const wchar_t* title;
  } cases[] = {{L"Rock", L"..\\Rock"}, {L"\\", L"..\\"}, {L"", L"\\"}};
  auto* header = new PlaylistFolderControlItem(Engine(), 0, 0);
  Root()->AddChild(header);
  for (const auto& c : cases) {
    EXPECT_EQ(PlaylistFolderControlItem::TitleFor(c.name), c.title);
    header->SetFolderItem(Make(c.name, PlaylistDataItem::kKindFolder));
    EXPECT_EQ(header->GetTitle()->GetText(), c.title);
  }
}

TEST_F(PlaylistRowsTest, FolderHeaderFollowsTheFolderCount) {
  Heard heard;
  auto* header = new PlaylistFolderControlItem(Engine(), MxpIntToFixed(2), MxpIntToFixed(2));
  Root()->AddChild(header);
  header->SetTracksListener(&heard);
  const Item first = Make(L"First", PlaylistDataItem::kKindFolder);
  const Item folder = Make(L"Rock", PlaylistDataItem::kKindFolder);
  header->SetFolderItem(first);
  // The second folder replaces the first, and the header must stop listening to the one it drops;
  // otherwise the count of 4 set on it below would show under the wrong title.
  header->SetFolderItem(folder);
  EXPECT_EQ(first->GetListenerCount(), 0u);
  EXPECT_EQ(header->GetCount()->GetText(), L"");
  EXPECT_FALSE(header->GetPlayIcon()->HasFlag(MxpUINode::kFlagVisible));
  const MxpFixed titleWithoutCount = header->GetTitle()->GetPosition().y;

  first->SetTrackCount(4, true);  // not the folder shown
  Collect(header);
  EXPECT_TRUE(heard.counts.empty());

  folder->SetTrackCount(1, true);
  Collect(header);
  EXPECT_EQ(header->GetCount()->GetText(), L"1 track");
  EXPECT_TRUE(header->GetPlayIcon()->HasFlag(MxpUINode::kFlagVisible));
  EXPECT_EQ(heard.counts, std::vector<int32_t>{1});
  // With a second line to show, the title moves up to make room for the count below it.
  EXPECT_LT(header->GetTitle()->GetPosition().y, titleWithoutCount);

  folder->SetTrackCount(12, true);
  Collect(header);
  EXPECT_EQ(header->GetCount()->GetText(), L"12 tracks");
  // Going back to no tracks clears the text and hides the play icon, but the listener still hears
  // the 0, so whoever follows the count learns that the folder has no tracks.
  folder->SetTrackCount(0, true);
  Collect(header);
  EXPECT_EQ(header->GetCount()->GetText(), L"");
  EXPECT_FALSE(header->GetPlayIcon()->HasFlag(MxpUINode::kFlagVisible));
  EXPECT_EQ(heard.counts, (std::vector<int32_t>{1, 12, 0}));

  // The play button held moves the texts by the press offset.
  const MxpUIPosition before = header->GetTitle()->GetPosition();
  header->OnButtonDown(header->GetPlayButton());
  EXPECT_EQ(header->GetTitle()->GetPosition().x, before.x + MxpIntToFixed(2));
  header->OnButtonUp(header->GetPlayButton());
  EXPECT_EQ(header->GetTitle()->GetPosition().x, before.x);

  header->Release();
  EXPECT_EQ(folder->GetListenerCount(), 0u);
}

namespace {

// The header's title reaches the play button's right end, and ends before
// the play icon while a track count shows: the library root's title shows
// whole. The play button ends where the right button of the playlists'
// header (which the folder header replaces at the page's top) ends, give
// or take a pixel.
void CheckFolderHeaderTitle(MxpUIEngine* engine, MxpUINode* root, const PlaylistFolderControlItem::Orientation& o,
                            const PlayFromFolderItem::Orientation& playlists) {
  EXPECT_NEAR(o.playX + o.playWidth, playlists.rightX + playlists.rightWidth, 1);
  auto* header = new PlaylistFolderControlItem(engine, 0, 0);
  root->AddChild(header);
  const Item folder = Make(L"Play from folder", PlaylistDataItem::kKindFolder);
  header->SetFolderItem(folder);
  const int32_t buttonEnd = o.playX + o.playWidth;
  int32_t right = o.titleX + MxpFixedToInt(header->GetTitle()->GetWidth());
  EXPECT_LE(right, buttonEnd);
  // The gap on the right may be at most twice the one on the left. With the title 6 pixels inside
  // the button's left edge, for example, it must end within the last 12.
  EXPECT_GE(right, buttonEnd - 2 * (o.titleX - o.playX));
  EXPECT_EQ(header->GetTitle()->GetText(), L"..\\Play from folder");
  EXPECT_FALSE(header->GetTitle()->IsTruncated());
  folder->SetTrackCount(3, true);
  // One list head for each draw layer, empty at the start. The helper stands outside the fixture,
  // so it collects the header itself to bring the count in.
  MxpUINode* heads[MxpUINode::kLayerCount] = {};
  header->CollectDrawList(heads);
  ASSERT_EQ(header->GetCount()->GetText(), L"3 tracks");
  right = o.titleX + MxpFixedToInt(header->GetTitle()->GetWidth());
  EXPECT_LE(right, o.iconX);
  // The two lines stand one below the other inside the button, each in a
  // box as tall as its font, clear of the button's top border.
  UIComponentText* title = header->GetTitle();
  UIComponentText* count = header->GetCount();
  const int32_t titleTop = MxpFixedToInt(title->GetPosition().y);
  const int32_t countTop = MxpFixedToInt(count->GetPosition().y);
  EXPECT_GE(MxpFixedToInt(title->GetHeight()), title->GetFontHeight());
  EXPECT_GE(MxpFixedToInt(count->GetHeight()), count->GetFontHeight());
  EXPECT_GT(titleTop, o.playY);
  EXPECT_GE(countTop, titleTop + title->GetFontHeight());
  EXPECT_LE(countTop + count->GetFontHeight(), o.playY + o.playHeight);
  root->RemoveChild(header, true);
}

}  // namespace

// The header is not told which layout to use, so the one passed to the check has to match the
// fixture's screen, here upright.
TEST_F(PlaylistRowsTest, FolderHeaderTitleTakesTheButtonsWidthBesideNoIcon) {
  CheckFolderHeaderTitle(Engine(), Root(), PlaylistFolderControlItem::WvgaLayout().portrait,
                         PlayFromFolderItem::WvgaLayout().portrait);
}

// A click passes its item on only if the header has a listener and is visible. The handlers are
// called directly, without a pointer event, so the headers themselves have to make both checks.
TEST_F(PlaylistRowsTest, HeaderButtonsPassTheirItemsOnlyWhenShownAndHeard) {
  Heard heard;
  auto* folderHeader = new PlaylistFolderControlItem(Engine(), 0, 0);
  auto* playHeader = new PlayFromFolderItem(Engine(), 0, 0);
  Root()->AddChild(folderHeader);
  Root()->AddChild(playHeader);
  const Item up = Make(L"", PlaylistDataItem::kKindUp);
  const Item folder = Make(L"Rock", PlaylistDataItem::kKindFolder);
  folderHeader->SetUpItem(up);
  folderHeader->SetFolderItem(folder);
  const Item root = Make(L"Play from folder", PlaylistDataItem::kKindBrowseRoot, L"\\");
  playHeader->SetSecondItem(root);

  // No listener yet.
  folderHeader->OnButtonClicked(folderHeader->GetPlayButton());
  playHeader->OnButtonClicked(playHeader->GetRightButton());
  EXPECT_TRUE(heard.items.empty());

  folderHeader->SetItemListener(&heard);
  playHeader->SetListener(&heard);
  folderHeader->SetVisible(false);
  playHeader->SetVisible(false);
  EXPECT_FALSE(folderHeader->GetPlayButton()->HasFlag(MxpUINode::kFlagVisible));
  folderHeader->OnButtonClicked(folderHeader->GetPlayButton());
  playHeader->OnButtonClicked(playHeader->GetRightButton());
  EXPECT_TRUE(heard.items.empty());

  folderHeader->SetVisible(true);
  playHeader->SetVisible(true);
  folderHeader->OnButtonClicked(folderHeader->GetUpButton());
  folderHeader->OnButtonClicked(folderHeader->GetPlayButton());
  playHeader->OnButtonClicked(playHeader->GetRightButton());
  // The left button's item was never set: an empty reference.
  playHeader->OnButtonClicked(playHeader->GetLeftButton());
  // Four clicks give four calls, in click order. The one for the unset left button arrives as an
  // empty reference, so a listener has to test the item before using it.
  ASSERT_EQ(heard.items.size(), 4u);
  EXPECT_EQ(heard.items[0], up);
  EXPECT_EQ(heard.items[1], folder);
  EXPECT_EQ(heard.items[2], root);
  EXPECT_FALSE(heard.items[3]);
}

}  // namespace

namespace {

class LandscapeRowsTest : public PanelListsFixture {
 protected:
  int ScreenWidth() const override { return 800; }
  int ScreenHeight() const override { return 480; }
};

// The page's message row, laid out in landscape, keeps all of its lines
// when the screen turns to portrait.
TEST_F(LandscapeRowsTest, AMessageRowWrapsAgainWhenTheScreenTurns) {
  auto* info = new InfoListItem(Engine(), MxpIntToFixed(480), MxpIntToFixed(467), MxpIntToFixed(662),
                                MxpIntToFixed(271));
  Root()->AddChild(info);
  info->SetText(L"Press play button to play all files in this folder");
  EXPECT_FALSE(info->GetLabel()->IsTruncated());
  // False is portrait. The box gets narrower, from 662 to 480, so line breaks made for landscape
  // no longer fit and the text has to be broken again.
  info->OnOrientationChanged(false);
  EXPECT_FALSE(info->GetLabel()->IsTruncated());
  info->OnOrientationChanged(true);
  EXPECT_FALSE(info->GetLabel()->IsTruncated());
}

}  // namespace

TEST_F(LandscapeRowsTest, FolderHeaderTitleTakesTheButtonsWidthBesideNoIcon) {
  CheckFolderHeaderTitle(Engine(), Root(), PlaylistFolderControlItem::WvgaLayout().landscape,
                         PlayFromFolderItem::WvgaLayout().landscape);
}

namespace {

class QvgaRowsTest : public PanelListsFixture {
 protected:
  int ScreenWidth() const override { return 320; }
  int ScreenHeight() const override { return 240; }
};

}  // namespace

// Sideways and turned upright.
TEST_F(QvgaRowsTest, FolderHeaderTitleTakesTheButtonsWidthBesideNoIcon) {
  CheckFolderHeaderTitle(Engine(), Root(), PlaylistFolderControlItem::QvgaLayout().landscape,
                         PlayFromFolderItem::QvgaLayout().landscape);
  // The screen has to turn before the next header is made, since the check that follows compares
  // with the portrait numbers.
  Rotate(false);
  CheckFolderHeaderTitle(Engine(), Root(), PlaylistFolderControlItem::QvgaLayout().portrait,
                         PlayFromFolderItem::QvgaLayout().portrait);
}
