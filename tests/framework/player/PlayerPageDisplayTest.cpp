// The player page's look: the cross-fade between the artist pair and the
// playlist pair, the night display and its taps, the places of the widgets
// in both orientations, and the 320 x 240 set.

#include <gtest/gtest.h>

#include <string>

#include "Platform/Window/ScreenMetrics.h"
#include "Source/Components/MxpUIComponentImage.h"
#include "Source/Engine/MxpUINodeSprite.h"
#include "Source/Textures/UITextureStretchManager.h"
#include "VelaPanel/Music/VolumeSlider.h"
#include "framework/player/PlayerPageFixture.h"

namespace {

constexpr MxpFixed F(int v) { return MxpIntToFixed(v); }

class PlayerDisplayTest : public playertest::PlayerPageFixture {
 protected:
  MxpFixed ArtistAlpha() { return page->GetArtistLabel()->GetAlpha(); }
  MxpFixed PlaylistAlpha() { return page->GetPlaylistLabel()->GetAlpha(); }
  // An image shows its alpha through its sprite.
  static MxpFixed IconAlpha(MxpUIComponentImage* icon) { return icon->GetSprite()->GetAlpha(); }
  void Rotate(bool landscape) {
    const int longSide = std::max(ScreenWidth(), ScreenHeight());
    const int shortSide = std::min(ScreenWidth(), ScreenHeight());
    plat::ScreenMetrics::Set(
        {landscape ? longSide : shortSide, landscape ? shortSide : longSide, 0, 0, landscape ? 90 : 0, false});
    engine->UpdateOrientation(false);
    engine->RenewWindowPlacement();
    Frame();
  }
  static void ExpectAt(MxpUINode* node, const PlayerPage::Point& at, const char* what) {
    ASSERT_NE(node, nullptr) << what;
    EXPECT_EQ(node->GetPosition().x, F(at.x)) << what;
    EXPECT_EQ(node->GetPosition().y, F(at.y)) << what;
  }
  static void ExpectBox(MxpUINode* node, const PlayerPage::Box& box, PlayerPage::Point shift, const char* what) {
    ExpectAt(node, {box.x + shift.x, box.y + shift.y}, what);
    EXPECT_EQ(node->GetWidth(), F(box.width)) << what;
    EXPECT_EQ(node->GetHeight(), F(box.height)) << what;
  }
  // Every widget where the placement puts it (the transport row shifted).
  void ExpectPlaced(const PlayerPage::Placement& p, PlayerPage::Point shift) {
    ExpectAt(page->GetArtistIcon(), p.artistIcon, "artist icon");
    ExpectAt(page->GetPlaylistIcon(), p.artistIcon, "playlist icon");
    ExpectAt(page->GetTrackIcon(), p.trackIcon, "track icon");
    ExpectAt(page->GetNightArtistIcon(), p.nightArtistIcon, "night artist icon");
    ExpectAt(page->GetNightTrackIcon(), p.nightTrackIcon, "night track icon");
    ExpectAt(page->GetArtistLabel(), p.artistLabel, "artist");
    ExpectAt(page->GetPlaylistLabel(), p.artistLabel, "playlist");
    ExpectAt(page->GetTitleLabel(), p.titleLabel, "title");
    ExpectAt(page->GetTrackNumberLabel(), p.titleLabel, "track number");
    ExpectAt(page->GetNightArtistLabel(), p.nightArtistLabel, "night artist");
    ExpectAt(page->GetNightTitleLabel(), p.nightTitleLabel, "night title");
    ExpectAt(page->GetElapsedLabel(), p.elapsedLabel, "elapsed");
    ExpectAt(page->GetTotalLabel(), p.totalLabel, "total");
    ExpectBox(page->GetTimeSlider(), p.timeSlider, {0, 0}, "time slider");
    ExpectAt(page->GetVolumeSlider(), p.volumeSlider, "volume");
    ExpectAt(page->GetShuffleButton(), p.shuffleButton, "shuffle");
    ExpectAt(page->GetPlaylistButton(), p.playlistButton, "playlist button");
    ExpectAt(page->GetShuffleLampOn(), p.shuffleLamps, "lamp");
    ExpectBox(page->GetRewindButton(), p.rewindButton, shift, "rewind");
    ExpectBox(page->GetPlayButton(), p.playButton, shift, "play");
    ExpectBox(page->GetPauseButton(), p.playButton, shift, "pause");
    ExpectBox(page->GetForwardButton(), p.forwardButton, shift, "forward");
  }
  void Night(bool on) {
    page->OnNightModeChanged(on);
    Run(300);
    ASSERT_EQ(page->IsNightMode(), on);
  }
};

TEST_F(PlayerDisplayTest, ThePairsCrossFadeEveryFiveSeconds) {
  MakePage();
  Enter();
  Run(600);
  // Built with the playlist pair shown.
  EXPECT_EQ(page->GetDisplayMode(), PlayerPage::kModePlaylist);
  EXPECT_EQ(ArtistAlpha(), 0);
  EXPECT_EQ(IconAlpha(page->GetArtistIcon()), 0);
  EXPECT_EQ(PlaylistAlpha(), kMxpFixedOne);
  EXPECT_EQ(page->GetTrackNumberLabel()->GetAlpha(), kMxpFixedOne);
  EXPECT_EQ(IconAlpha(page->GetTrackIcon()), kMxpFixedOne);  // in both pairs
  Run(4000);  // 4.9 s after entering
  EXPECT_FALSE(page->IsDisplayModeFading());
  EXPECT_EQ(page->GetDisplayMode(), PlayerPage::kModePlaylist);
  Run(200);
  EXPECT_EQ(page->GetDisplayMode(), PlayerPage::kModeArtist);
  EXPECT_TRUE(page->IsDisplayModeFading());
  EXPECT_GT(ArtistAlpha(), 0);
  EXPECT_LT(ArtistAlpha(), kMxpFixedOne);
  EXPECT_EQ(ArtistAlpha() + PlaylistAlpha(), kMxpFixedOne);
  Run(500);
  EXPECT_EQ(ArtistAlpha(), kMxpFixedOne);
  EXPECT_EQ(page->GetTitleLabel()->GetAlpha(), kMxpFixedOne);
  EXPECT_EQ(PlaylistAlpha(), 0);
  EXPECT_EQ(IconAlpha(page->GetPlaylistIcon()), 0);
  Run(5000);
  EXPECT_EQ(page->GetDisplayMode(), PlayerPage::kModePlaylist);

  // A slide of the page leaves the hidden pair hidden.
  Run(600);
  ASSERT_TRUE(pages->SelectPageByName(L"navigation"));
  Run(300);
  Enter();
  EXPECT_EQ(ArtistAlpha(), 0);
  EXPECT_EQ(PlaylistAlpha(), kMxpFixedOne);
}

// Frames 600 ms apart: the effects step a tick a frame (the lost time is
// skipped), so a fade lasts 25 frames, longer than the 5 s between changes.
// Each fade still ends with one pair whole, which then rests for the rest of
// its period before the next change.
TEST_F(PlayerDisplayTest, OnSlowFramesEachCrossFadeEndsAndItsPairRests) {
  MakePage();
  Enter();
  Run(5100);
  ASSERT_TRUE(page->IsDisplayModeFading());
  int changes = 0;
  int restingFrames = 0;
  int32_t mode = page->GetDisplayMode();
  for (int frame = 0; frame < 150; ++frame) {
    clock.Advance(600);
    Frame();
    if (page->GetDisplayMode() != mode) {
      // A change begins only once the one before has ended and rested.
      EXPECT_GE(restingFrames, 6) << frame;
      mode = page->GetDisplayMode();
      ++changes;
      restingFrames = 0;
    }
    if (page->IsDisplayModeFading()) continue;
    ++restingFrames;
    const bool artist = mode == PlayerPage::kModeArtist;
    EXPECT_EQ(ArtistAlpha(), artist ? kMxpFixedOne : 0) << frame;
    EXPECT_EQ(PlaylistAlpha(), artist ? 0 : kMxpFixedOne) << frame;
  }
  EXPECT_GE(changes, 2);
}

TEST_F(PlayerDisplayTest, TheNightDisplayKeepsTheTransportAndTheNightTexts) {
  MakePage();
  Enter();
  Night(true);
  for (MxpUINode* node : std::initializer_list<MxpUINode*>{
           page->GetShuffleButton(), page->GetPlaylistButton(), page->GetElapsedLabel(), page->GetTotalLabel(),
           page->GetTimeSlider(), page->GetVolumeSlider(), page->GetShuffleLampOn(), page->GetShuffleLampOff(),
           page->GetArtistIcon(), page->GetTrackIcon(), page->GetPlaylistIcon(), page->GetArtistLabel(),
           page->GetTitleLabel(), page->GetPlaylistLabel(), page->GetTrackNumberLabel()}) {
    EXPECT_FALSE(Shown(node));
  }
  for (MxpUINode* node : std::initializer_list<MxpUINode*>{
           page->GetNightArtistIcon(), page->GetNightTrackIcon(), page->GetNightArtistLabel(),
           page->GetNightTitleLabel(), page->GetRewindButton(), page->GetPlayButton(), page->GetForwardButton()}) {
    EXPECT_TRUE(Shown(node));
  }
  EXPECT_EQ(page->GetShownBackground(), OverlayPage::kPortraitNight);
  // No cross-fade at night.
  const int32_t mode = page->GetDisplayMode();
  Run(6000);
  EXPECT_EQ(page->GetDisplayMode(), mode);
  EXPECT_FALSE(page->IsDisplayModeFading());

  Night(false);
  EXPECT_TRUE(Shown(page->GetVolumeSlider()));
  EXPECT_TRUE(Shown(page->GetShuffleLampOff()));
  EXPECT_TRUE(Shown(page->GetArtistLabel()));
  EXPECT_FALSE(Shown(page->GetNightTitleLabel()));
}

// At night a press on a free area asks for day mode and is taken; a press
// on the transport buttons is theirs.
TEST_F(PlayerDisplayTest, ATapOnTheNightDisplayBringsTheDayBack) {
  MakePlaylist({30.0});
  MakePage();
  Enter();
  Night(true);
  Tap(page->GetPlayButton());
  ASSERT_TRUE(FramesUntil([&] { return Playing(); }));
  Run(300);
  EXPECT_TRUE(page->IsNightMode());

  MxpPoint free = Inside(page, 5);
  free.y += 250;  // beside the display, above the transport row
  bool handled = false;
  page->OnPointerEvent(MxpUIInputManager::kPointerPress, &free, 0, &handled);
  EXPECT_TRUE(handled);
  Run(300);
  EXPECT_FALSE(page->IsNightMode());
  EXPECT_FALSE(nightMode->IsNight());
  // By day the page takes no taps itself.
  handled = false;
  page->OnPointerEvent(MxpUIInputManager::kPointerPress, &free, 0, &handled);
  EXPECT_FALSE(handled);
}

TEST_F(PlayerDisplayTest, RotationPlacesEveryWidgetAndKeepsTheMode) {
  MakePage();
  Enter();
  const PlayerPage::Layout& layout = page->GetLayout();
  EXPECT_EQ(&layout, &PlayerPage::kWvgaLayout);
  ExpectPlaced(layout.portrait, {0, 0});
  for (int i = 0; i < OverlayPage::kBackgroundCount; ++i) {
    EXPECT_EQ(page->GetDisplayBackground(i)->GetPosition().x, F(layout.backgrounds[i].x)) << i;
  }
  const int32_t mode = page->GetDisplayMode();
  Rotate(true);
  ExpectPlaced(layout.landscape, {0, 0});
  EXPECT_EQ(page->GetPosition().x, F(-262));
  EXPECT_EQ(page->GetPosition().y, F(-189));
  EXPECT_EQ(page->GetWidth(), F(662));
  EXPECT_EQ(page->GetDisplayMode(), mode);
  // At night the transport row moves up beside the night texts.
  Night(true);
  ExpectPlaced(layout.landscape, layout.nightShift);
  Night(false);
  ExpectPlaced(layout.landscape, {0, 0});
  Rotate(false);
  ExpectPlaced(layout.portrait, {0, 0});
  EXPECT_EQ(page->GetPosition().x, F(-240));
  EXPECT_EQ(page->GetPosition().y, F(-349));
}

// The 320 x 240 screen: the QVGA set, its places and its images.
class PlayerQvgaTest : public PlayerDisplayTest {
 protected:
  int ScreenWidth() const override { return 320; }
  int ScreenHeight() const override { return 240; }
};

TEST_F(PlayerQvgaTest, BuildsWithTheSmallSet) {
  MakePage();
  Enter();
  EXPECT_EQ(&page->GetLayout(), &PlayerPage::kQvgaLayout);
  ExpectPlaced(PlayerPage::kQvgaLayout.landscape, {0, 0});
  EXPECT_EQ(Output().find("Failed to initialize"), std::string::npos);
  EXPECT_EQ(Output().find("Failed to create"), std::string::npos);
  for (MxpUIComponentImage* image : {page->GetArtistIcon(), page->GetNightTrackIcon(), page->GetShuffleLampOn()}) {
    EXPECT_EQ(image->GetWidth(), F(image == page->GetShuffleLampOn() ? 16 : 20));
  }
  Rotate(false);
  ExpectPlaced(PlayerPage::kQvgaLayout.portrait, {0, 0});
}

}  // namespace
