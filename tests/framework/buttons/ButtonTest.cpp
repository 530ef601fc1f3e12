/*
 * Checks push, radio and toggle buttons, plus one shape button case, by feeding mouse and key
 * events and comparing three things: the order of logged events, the state, and the texture or
 * pixels shown. Events wait in the input manager until Frame delivers them, so the place of each
 * Frame call decides what shares a frame. Time comes from the fixture's fake clock, which makes
 * long presses and fades exact. Each test releases its buttons itself, because the fixture's
 * TearDown expects the texture cache to be back at its earlier size.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <thread>

#include "Platform/Window/Messages.h"
#include "Source/Components/MxpUIComponentButton.h"
#include "Source/Components/UIComponentShapeButton.h"
#include "Source/Engine/MxpUINodeSprite.h"
#include "Source/Engine/MxpUITexture.h"
#include "Source/Textures/TextureCache.h"
#include "Source/Textures/TextureLoader.h"
#include "framework/buttons/ButtonFixture.h"
#include "framework/input/RecordingListener.h"
#include "framework/textures/TextureTestSupport.h"
#include "support/TestSupport.h"

using Button = MxpUIComponentButton;

namespace {
constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kBlue{0, 0, 255};
constexpr Rgb kGreen{0, 255, 0};
constexpr Rgb kGrey{128, 128, 128};

// The button of MakeButton covers window pixels x 20..100, y 60..100.
constexpr int kInX = 60, kInY = 80;

class ButtonTest : public ButtonFixture {
 protected:
  // Up red, down blue.
  Button* PushButton() {
    // Neither mode nor trigger is set, so the button keeps its defaults: a push button that clicks
    // on release.
    Button* button = MakeButton({{Button::kSlotUp, kRed}, {Button::kSlotDown, kBlue}});
    button->SetListener(&log);
    return button;
  }
  // Tests compare this pointer with GetSlotTexture, so they can tell two slots apart even when
  // both textures have the same colour.
  MxpUITexture* Shown(Button* button) { return button->GetBackgroundSprite()->GetTexture(0); }

  ButtonLog log;
};
}  // namespace

TEST_F(ButtonTest, DraggingOffAndBackSwitchesTheLookAndClicksOnce) {
  Button* button = PushButton();
  MxpUITexture* up = button->GetSlotTexture(Button::kSlotUp);
  MxpUITexture* down = button->GetSlotTexture(Button::kSlotDown);
  EXPECT_EQ(Shown(button), up);

  input.OnLButtonDown(kInX, kInY);
  Frame();
  EXPECT_EQ(log.Take(), (Events{"down"}));
  EXPECT_EQ(button->GetState(), Button::kStateDown);
  EXPECT_EQ(Shown(button), down);

  // y 130 is 30 pixels below the button's edge at 100. Leaving brings back the up look but does
  // not end the hold, which is why coming back gives "enter" and the release still clicks.
  input.OnMouseMove(kInX, 130);  // out of the button
  Frame();
  EXPECT_EQ(log.Take(), (Events{"leave"}));
  EXPECT_EQ(button->GetState(), Button::kStateUp);
  EXPECT_EQ(Shown(button), up);

  input.OnMouseMove(kInX, 85);  // back on it
  Frame();
  EXPECT_EQ(log.Take(), (Events{"enter"}));
  EXPECT_EQ(Shown(button), down);

  input.OnLButtonUp(kInX, 85);
  Frame();
  EXPECT_EQ(log.Take(), (Events{"up", "click"}));
  EXPECT_EQ(Shown(button), up);
  EXPECT_FALSE(button->IsHeld());
  // Take empties events but not sources, so this loop checks the sender of every event since the
  // start of the test.
  for (MxpUIComponent* source : log.sources) EXPECT_EQ(source, button);
  button->Release();
}

TEST_F(ButtonTest, PushButtonGesturesReportInOrder) {
  Button* button = PushButton();
  // All cases run on one button, one after another. Each therefore has to end with the button up,
  // not held and showing its up texture, or the next case would start from a wrong state.
  struct Case {
    const char* name;
    uint32_t trigger;
    std::function<void()> gesture;
    Events expected;
  };
  const std::vector<Case> cases = {
      {"drag out and back, trigger on press", Button::kTriggerPress,
       [&] {
         // With the press trigger the click follows "down" in the same frame. Leaving, entering
         // and lifting add their own events but no second click.
         input.OnLButtonDown(kInX, kInY);
         Frame();
         input.OnMouseMove(kInX, 130);
         Frame();
         input.OnMouseMove(kInX, 85);
         Frame();
         input.OnLButtonUp(kInX, 85);
         Frame();
       },
       {"down", "click", "leave", "enter", "up"}},
      {"tap, trigger on press", Button::kTriggerPress, [&] { Tap(kInX, kInY); }, {"down", "click", "up"}},
      {"release outside without a drag", Button::kTriggerRelease,
       [&] {
         // y 98 is on the button and 112 is below its edge at 100. The move is too short to be a
         // drag, so there is no "leave", and the release off the button gives "up" without a
         // click.
         input.OnLButtonDown(kInX, 98);
         Frame();
         input.OnLButtonUp(kInX, 112);  // 14 pixels: no drag, but off the button
         Frame();
       },
       {"down", "up"}},
      {"double click", Button::kTriggerRelease,
       [&] {
         // The second press of a double click arrives as OnLButtonDblClk instead of a second
         // OnLButtonDown. Even with all four events in one frame, the button reports two complete
         // clicks.
         input.OnLButtonDown(kInX, kInY);
         input.OnLButtonUp(kInX, kInY);
         input.OnLButtonDblClk(kInX, kInY);
         input.OnLButtonUp(kInX, kInY);
         Frame();
       },
       {"down", "up", "click", "down", "up", "click"}},
      {"double tap on a button not held", Button::kTriggerRelease,
       [&] {
         // No press came before this, so the double click alone has to produce a whole down, up
         // and click, and leave nothing held.
         input.OnLButtonDblClk(kInX, kInY);
         Frame();
       },
       {"down", "up", "click"}},
      {"long press reported with trigger 2", Button::kTriggerLongPress,
       [&] {
         input.OnLButtonDown(kInX, kInY);
         // Ten frames of 100 ms hold the button for one second of fake time. "long" comes during
         // the hold, and the release still ends in a click.
         for (int i = 0; i < 10; ++i) Frame(100);
         input.OnLButtonUp(kInX, kInY);
         Frame();
       },
       {"down", "long", "up", "click"}},
      {"long hold with trigger 1", Button::kTriggerRelease,
       [&] {
         input.OnLButtonDown(kInX, kInY);
         // The same one second hold as in the case before, but with the release trigger no "long"
         // is reported.
         for (int i = 0; i < 10; ++i) Frame(100);
         input.OnLButtonUp(kInX, kInY);
         Frame();
       },
       {"down", "up", "click"}},
      {"tap beside the button", Button::kTriggerRelease, [&] { Tap(10, kInY); }, {}},
  };
  for (const Case& c : cases) {
    button->SetTrigger(c.trigger);
    c.gesture();
    EXPECT_EQ(log.Take(), c.expected) << c.name;
    EXPECT_EQ(button->GetState(), Button::kStateUp) << c.name;
    EXPECT_FALSE(button->IsHeld()) << c.name;
    EXPECT_EQ(Shown(button), button->GetSlotTexture(Button::kSlotUp)) << c.name;
    // A second of fake time passes between cases, so that one gesture is not timed together with
    // the next.
    Frame(1000);
  }
  // A page ends a press by sending a release at (-1, -1).
  input.OnLButtonDown(kInX, kInY);
  Frame();
  const MxpPoint nowhere{-1, -1};
  bool handled = false;
  // Called on the button directly, past the input manager. The point lies off the button, so the
  // hold ends with "up" and no click, and the event stays unhandled.
  button->OnPointerEvent(MxpUIInputManager::kPointerReleaseAfterDrag, &nowhere, 0, &handled);
  EXPECT_FALSE(handled);
  EXPECT_EQ(log.Take(), (Events{"down", "up"}));
  EXPECT_EQ(button->GetState(), Button::kStateUp);
  button->Release();
}

TEST_F(ButtonTest, RadioButtonsStaySelectedAndTogglesFlip) {
  Button* button = PushButton();
  button->SetMode(Button::kModeRadio);
  Tap(kInX, kInY);
  // A radio button reports "state 1" where a push button would report "click". With the release
  // trigger it comes after "up".
  EXPECT_EQ(log.Take(), (Events{"down", "up", "state 1"}));
  Tap(kInX, kInY);  // a radio button is never set back by a touch
  EXPECT_EQ(log.Take(), (Events{"down", "up"}));
  EXPECT_EQ(button->GetState(), Button::kStateDown);
  button->SetState(Button::kStateUp);  // its group does that, silently
  EXPECT_TRUE(log.Take().empty());
  EXPECT_EQ(Shown(button), button->GetSlotTexture(Button::kSlotUp));

  // The state was set back to up above, so the first tap turns the toggle on and the second turns
  // it off. With the press trigger the state event comes between "down" and "up".
  button->SetMode(Button::kModeToggle);
  button->SetTrigger(Button::kTriggerPress);
  Tap(kInX, kInY);
  EXPECT_EQ(log.Take(), (Events{"down", "state 1", "up"}));
  EXPECT_EQ(Shown(button), button->GetSlotTexture(Button::kSlotDown));
  Tap(kInX, kInY);
  EXPECT_EQ(log.Take(), (Events{"down", "state 0", "up"}));
  EXPECT_EQ(button->GetState(), Button::kStateUp);
  button->Release();
}

TEST_F(ButtonTest, DisabledButtonIgnoresInputAndShowsItsDisabledLook) {
  Button* button = MakeButton({{Button::kSlotUp, kRed}, {Button::kSlotDown, kBlue}, {Button::kSlotDisabled, kGrey}});
  button->SetListener(&log);
  button->SetAlpha(kHalf);
  // The button has the focus when it is disabled, so this also shows that the disabled look wins
  // over the focused one.
  button->Focus();
  button->DisableFocus();
  EXPECT_EQ(Shown(button), button->GetSlotTexture(Button::kSlotDisabled));
  // Being disabled multiplies the button's own alpha by kDisabledAlpha, for the background only.
  // The icon keeps the plain button alpha.
  EXPECT_EQ(button->GetBackgroundSprite()->GetAlpha(), MxpFixedMul(kHalf, Button::kDisabledAlpha));
  EXPECT_EQ(button->GetIconSprite()->GetAlpha(), kHalf);

  // Touch, double click and action key are all tried, and the button still has the focus it was
  // given, so the key is not ignored merely for lack of focus.
  Tap(kInX, kInY);
  input.OnLButtonDblClk(kInX, kInY);
  Frame();
  input.OnKeyDown(plat::VK_RETURN, false);
  input.OnKeyUp(plat::VK_RETURN);
  Frame();
  EXPECT_TRUE(log.Take().empty());
  EXPECT_EQ(button->GetState(), Button::kStateUp);

  // Without a disabled texture the up texture shows.
  button->SetSlotTexture(Button::kSlotDisabled, nullptr);
  EXPECT_EQ(Shown(button), nullptr);  // the dropped texture left the sprite
  // Clearing a slot takes its texture off the sprite but picks no other. UpdateAppearance makes
  // that choice, and falls back on the up texture.
  button->UpdateAppearance(false);
  EXPECT_EQ(Shown(button), button->GetSlotTexture(Button::kSlotUp));

  button->EnableFocus();
  EXPECT_EQ(button->GetBackgroundSprite()->GetAlpha(), kHalf);
  Tap(kInX, kInY);
  // One clean click here also shows that the input ignored earlier left no hold or pending press
  // behind.
  EXPECT_EQ(log.Take(), (Events{"down", "up", "click"}));
  button->Release();
}

TEST_F(ButtonTest, ActionKeyPressesOnlyAFocusedButton) {
  Button* button = MakeButton({{Button::kSlotUp, kRed},
                               {Button::kSlotDown, kBlue},
                               {Button::kSlotUpFocused, kGreen},
                               {Button::kSlotDownFocused, kGrey}});
  button->SetListener(&log);
  input.OnKeyDown(plat::VK_RETURN, false);
  input.OnKeyUp(plat::VK_RETURN);
  Frame();
  EXPECT_TRUE(log.Take().empty());

  button->Focus();
  EXPECT_EQ(Shown(button), button->GetSlotTexture(Button::kSlotUpFocused));
  input.OnKeyDown(plat::VK_RETURN, false);
  Frame();
  EXPECT_EQ(log.Take(), (Events{"down"}));
  // The focused look has a down texture of its own, so pressing by key goes from slot up focused
  // to slot down focused and back.
  EXPECT_EQ(Shown(button), button->GetSlotTexture(Button::kSlotDownFocused));
  input.OnKeyUp(plat::VK_RETURN);
  Frame();
  EXPECT_EQ(log.Take(), (Events{"up", "click"}));
  EXPECT_EQ(Shown(button), button->GetSlotTexture(Button::kSlotUpFocused));

  // A touch drops the focus look but not the focus.
  input.OnLButtonDown(kInX, kInY);
  Frame();
  EXPECT_EQ(Shown(button), button->GetSlotTexture(Button::kSlotDown));
  EXPECT_TRUE(button->HasFocus());
  EXPECT_FALSE(button->HasFocusedLook());
  input.OnLButtonUp(kInX, kInY);
  Frame();
  EXPECT_EQ(log.Take(), (Events{"down", "up", "click"}));
  // The focused look does not return when the finger lifts: the plain up texture shows although
  // the button still has the focus.
  EXPECT_EQ(Shown(button), button->GetSlotTexture(Button::kSlotUp));
  button->Release();
}

// The focus leaving while the action key holds the button ends the hold as
// a finger lifted off it does: "up" without a click, the up look; the key's
// release then changes nothing. A touch's hold stays the touch's.
TEST_F(ButtonTest, LosingTheFocusEndsAHoldOfTheActionKeyWithoutAClick) {
  Button* button = PushButton();
  button->Focus();
  input.OnKeyDown(plat::VK_RETURN, false);
  Frame();
  EXPECT_EQ(log.Take(), (Events{"down"}));
  button->Unfocus();
  // No Frame comes between Unfocus and this check, so "up" has to be reported from within Unfocus
  // itself.
  EXPECT_EQ(log.Take(), (Events{"up"}));
  EXPECT_FALSE(button->IsHeld());
  EXPECT_EQ(button->GetState(), Button::kStateUp);
  EXPECT_EQ(Shown(button), button->GetSlotTexture(Button::kSlotUp));
  // The hold is already over when the key comes up. If this release still counted, a late "up" or
  // "click" would appear in the log.
  input.OnKeyUp(plat::VK_RETURN);
  Frame();
  EXPECT_TRUE(log.Take().empty());

  button->Focus();
  input.OnLButtonDown(kInX, kInY);
  Frame();
  button->Unfocus();
  // This hold belongs to the touch, so losing the focus leaves it alone and the release below
  // still clicks.
  EXPECT_TRUE(button->IsHeld());
  input.OnLButtonUp(kInX, kInY);
  Frame();
  EXPECT_EQ(log.Take(), (Events{"down", "up", "click"}));
  button->Release();
}

TEST_F(ButtonTest, TexturesFollowStateFocusEnabledFlagAndOrientation) {
  std::vector<std::pair<int, Rgb>> all;
  // All textures are grey because the rows compare pointers, not colours. Each slot still has a
  // texture of its own.
  for (int slot = 0; slot < Button::kTextureCount; ++slot) all.push_back({slot, kGrey});
  Button* full = MakeButton(all);
  Button* portraitOnly = MakeButton({{0, kGrey}, {1, kGrey}, {2, kGrey}, {3, kGrey}, {4, kGrey}, {5, kGrey}, {6, kGrey}});
  Button* sparse = MakeButton({{0, kGrey}, {3, kGrey}});

  struct Row {
    Button* button;
    bool landscape, enabled;
    uint32_t state;
    bool focused;
    int background, icon;  // -1: no icon slot
  };
  // In the rows of full, landscape takes the portrait slot plus 7: up 0 becomes 7 and icon down 6
  // becomes 13. Disabled beats state and focus for the background, while the icon goes on
  // following the state. With no landscape textures, portraitOnly keeps its portrait slots.
  const Row rows[] = {
      {full, false, true, 0, false, 0, 5},        {full, false, true, 0, true, 2, 5},
      {full, false, true, 1, false, 1, 6},        {full, false, true, 1, true, 3, 6},
      {full, false, false, 0, true, 4, 5},        {full, false, false, 1, false, 4, 6},
      {full, true, true, 0, false, 7, 12},        {full, true, true, 0, true, 9, 12},
      {full, true, true, 1, false, 8, 13},        {full, true, true, 1, true, 10, 13},
      {full, true, false, 0, false, 11, 12},      {portraitOnly, true, true, 0, false, 0, 5},
      {portraitOnly, true, true, 1, true, 3, 6},  {portraitOnly, true, false, 1, false, 4, 6},
      {sparse, false, true, 1, true, 3, -1},      {sparse, false, false, 0, false, 0, -1},
      {sparse, false, true, 1, false, 0, -1},  // no down texture: the last one stays
  };
  bool landscape = false;
  // The rows must run in this order. The last one expects slot 0 because the row before it left
  // that texture on the sprite, and sparse has no plain down texture to replace it.
  for (const Row& row : rows) {
    if (row.landscape != landscape) {
      Rotate(row.landscape);
      landscape = row.landscape;
    }
    Button* b = row.button;
    row.enabled ? b->EnableFocus() : b->DisableFocus();
    row.focused ? b->Focus() : b->Unfocus();
    b->SetState(row.state);
    const std::string what = "slot " + std::to_string(row.background) + (row.landscape ? " landscape" : "");
    EXPECT_EQ(b->GetBackgroundSprite()->GetTexture(0), b->GetSlotTexture(row.background)) << what;
    if (row.icon >= 0) {
      EXPECT_EQ(b->GetIconSprite()->GetTexture(0), b->GetSlotTexture(row.icon)) << what;
    }
  }
  EXPECT_TRUE(engine->IsLandscape() == landscape);
  for (Button* b : {full, portraitOnly, sparse}) b->Release();
}

TEST_F(ButtonTest, SizeFallsBackOnTheBackgroundTextureAndFlipsMirrorIt) {
  Button* button = MakeButton({{Button::kSlotUp, kRed}});  // an 8 x 8 texture on an 80 x 40 button
  EXPECT_EQ(button->GetBackgroundSprite()->GetWidth(), MxpIntToFixed(80));
  // One zero side discards the other as well: the width becomes 8, not 50.
  button->SetSize(MxpIntToFixed(50), 0);  // one side missing: the texture's size
  EXPECT_EQ(button->GetWidth(), MxpIntToFixed(8));
  EXPECT_EQ(button->GetBackgroundSprite()->GetHeight(), MxpIntToFixed(8));
  button->SetSize(MxpIntToFixed(80), MxpIntToFixed(40));
  button->FitToTexture();
  EXPECT_EQ(button->GetHeight(), MxpIntToFixed(8));

  MxpUITexture* texture = button->GetSlotTexture(Button::kSlotUp);
  const auto plain = button->GetBackgroundSprite()->GetTexCoords();
  button->SetFlipHorizontal(true);
  const auto mirrored = button->GetBackgroundSprite()->GetTexCoords();
  // Coordinates are stored as u, v pairs, one pair per corner. Indices 0 and 2 are the left and
  // right u, while 1 and 5 are the top and bottom v.
  EXPECT_EQ(mirrored[0], plain[2]);  // left and right u swapped
  EXPECT_EQ(mirrored[2], plain[0]);
  button->SetFlipVertical(true);
  const auto both = button->GetBackgroundSprite()->GetTexCoords();
  EXPECT_EQ(both[1], plain[5]);  // top and bottom v swapped
  // Flipping changes just the texture coordinates, so the cached texture itself can be shared with
  // other sprites.
  EXPECT_EQ(button->GetBackgroundSprite()->GetTexture(0), texture);
  button->Release();
}

TEST_F(ButtonTest, IconIsCentredWhateverTheAlignmentAndMovesByThePressOffset) {
  Button::SetDefaultPressOffset(MxpIntToFixed(2), MxpIntToFixed(6));
  // View coordinates start at the middle of the 120 x 160 screen, pixel (60, 80). Left-top at
  // (-40, -20) gives pixel (20, 60), and right-bottom at (40, 20) gives (100, 100), so the three
  // placements cover the same pixels.
  struct Placement {
    uint32_t alignment;
    int x, y;  // view position that puts the button on pixels 20..100, 60..100
  } placements[] = {
      {MxpUINode::kAlignLeft | MxpUINode::kAlignTop, -40, -20},
      {MxpUINode::kAlignCenter, 0, 0},
      {MxpUINode::kAlignRight | MxpUINode::kAlignBottom, 40, 20},
  };
  for (const Placement& p : placements) {
    // Up and down are both red, so pressing the button changes nothing but the icon's place in the
    // samples below.
    Button* button = MakeButton({{Button::kSlotUp, kRed}, {Button::kSlotDown, kRed}}, p.x, p.y, 80, 40, p.alignment);
    MxpFixed ox = 0, oy = 0;
    button->GetPressOffset(&ox, &oy);
    EXPECT_EQ(ox, MxpIntToFixed(2));
    EXPECT_EQ(oy, MxpIntToFixed(6));
    button->SetSlotTexture(Button::kSlotIconUp, Cached(L"icon", kGreen, 16, 8));
    button->UpdateAppearance(false);
    // 16 x 8 in the middle: 52..68, 76..84.
    plat::CapturedFrame frame = Draw();
    EXPECT_TRUE(Near(frame, 60, 80, kGreen)) << p.alignment;
    EXPECT_TRUE(Near(frame, 48, 80, kRed)) << p.alignment;
    EXPECT_TRUE(Near(frame, 60, 72, kRed)) << p.alignment;

    // 10 pixels right in portrait; down adds the press offset: 64..80, 82..90.
    button->SetIconPositions(MxpIntToFixed(10), 0, MxpIntToFixed(-10), 0);
    button->SetState(Button::kStateDown);
    frame = Draw();
    EXPECT_TRUE(Near(frame, 72, 86, kGreen)) << p.alignment;
    // The two red samples check one direction each. (60, 86) would be green if the icon had moved
    // down but not right, and (72, 79) would be green if it had moved right but not down.
    EXPECT_TRUE(Near(frame, 60, 86, kRed)) << p.alignment;
    EXPECT_TRUE(Near(frame, 72, 79, kRed)) << p.alignment;
    button->Release();
  }
  // The default offset is static and would carry over into later tests, so it goes back to zero.
  Button::SetDefaultPressOffset(0, 0);
}

TEST_F(ButtonTest, SetIconTextureLoadsOnlyIconSlots) {
  testsupport::TempDir dir;
  texturetest::WriteBytes(dir.File("icon.png"),
                          texturetest::EncodeImage(12, 6, [](uint32_t, uint32_t) { return texturetest::Rgba{0, 255, 0, 255}; }, true));
  const std::wstring path = texturetest::DevicePath(dir.File("icon.png"));
  TextureLoader loader(engine, nullptr);
  Button* button = MakeButton({{Button::kSlotUp, kRed}, {Button::kSlotIconUp, kBlue}});
  button->SetTextureLoader(&loader);
  MxpUITexture* oldIcon = button->GetSlotTexture(Button::kSlotIconUp);
  // With a second reference the old icon stays in the cache after the button lets go of it, so its
  // count can still be read: 2 while the button has it, 1 afterwards.
  ASSERT_EQ(TextureCache::GetInstance()->IncreaseRefCountInCache(oldIcon), S_OK);  // the test's own
  {
    texturetest::LogCapture capture;
    // Slot 7 is the landscape up background, not an icon. The call must log an error and leave
    // slot, sprite and reference count as they were.
    button->SetIconTexture(7, path);
    EXPECT_TRUE(capture.Contains("[FB ERROR]") && capture.Contains("Texture index is wrong"));
  }
  EXPECT_EQ(button->GetSlotTexture(7), nullptr);
  EXPECT_EQ(button->GetSlotTexture(Button::kSlotIconUp), oldIcon);
  EXPECT_EQ(button->GetIconSprite()->GetTexture(0), oldIcon);
  EXPECT_EQ(Count(oldIcon), 2u);

  button->SetIconTexture(Button::kSlotIconUp, path);
  EXPECT_EQ(Count(oldIcon), 1u);
  MxpUITexture* icon = button->GetSlotTexture(Button::kSlotIconUp);
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(Count(icon), 1u);
  EXPECT_EQ(button->GetIconSprite()->GetTexture(0), icon);
  // The icon sprite takes its size from the newly loaded 12 x 6 image.
  EXPECT_EQ(button->GetIconSprite()->GetWidth(), MxpIntToFixed(12));
  EXPECT_TRUE(Near(Draw(), 60, 80, kGreen));

  {
    texturetest::LogCapture capture;
    button->SetIconTexture(Button::kSlotIconDown, L"\\no\\such\\icon.png");
    EXPECT_TRUE(capture.Contains("Failed to set texture for button"));
  }
  EXPECT_EQ(button->GetSlotTexture(Button::kSlotIconDown), nullptr);
  button->Release();
  // Gives back the test's own reference. Without this the entry would stay in the cache and the
  // count check in TearDown would fail.
  TextureCache::GetInstance()->DecreaseRefCountInCache(oldIcon);
}

TEST_F(ButtonTest, ReleaseOnAnotherThreadGivesTexturesBackOnTheRenderThread) {
  Button* button = MakeButton({{Button::kSlotUp, kRed}, {Button::kSlotDown, kBlue}, {Button::kSlotIconUp, kGreen}});
  button->SetListener(&log);
  std::vector<MxpUITexture*> textures;
  for (int slot : {Button::kSlotUp, Button::kSlotDown, Button::kSlotIconUp}) {
    textures.push_back(button->GetSlotTexture(slot));
    // The extra references keep the textures in the cache, so that their counts can be followed
    // before and after the button gives up its own.
    ASSERT_EQ(TextureCache::GetInstance()->IncreaseRefCountInCache(textures.back()), S_OK);
  }
  // The join makes sure Release has returned before anything is checked, so the counts below are
  // not read while the other thread is still at work.
  std::thread([button] { button->Release(); }).join();
  EXPECT_EQ(engine->GetRootNode()->GetChildCount(), 0);  // detached at once
  for (MxpUITexture* texture : textures) EXPECT_EQ(Count(texture), 2u);
  // The button leaves the scene at once, but its textures wait for the render thread. Each count
  // stays at 2 until this frame is drawn and then drops to 1.
  Draw();
  for (MxpUITexture* texture : textures) EXPECT_EQ(Count(texture), 1u);
  // Gone from the input manager as well.
  Tap(kInX, kInY);
  EXPECT_TRUE(log.Take().empty());
  for (MxpUITexture* texture : textures) TextureCache::GetInstance()->DecreaseRefCountInCache(texture);
}

TEST_F(ButtonTest, CrossFadeBlendsToTheNewLookAndHoldsOtherInputMeanwhile) {
  Button* button = PushButton();
  button->SetFadeDuration(100);
  EXPECT_TRUE(Near(Draw(), kInX, kInY, kRed));

  input.OnLButtonDown(kInX, kInY);
  Frame();
  EXPECT_TRUE(button->IsAnimating());
  // The fade lasts 100 ms and a frame takes 20 ms, so after two frames it is still on its way and
  // both red and blue show in the mixed pixel.
  Frame();
  MxpUINodeSprite* fade = button->GetBackgroundFadeSprite();
  EXPECT_TRUE(fade->HasFlag(MxpUINode::kFlagVisible));
  EXPECT_GT(fade->GetAlpha(), 0);
  EXPECT_LT(fade->GetAlpha(), kFull);
  const Rgb mixed = At(Draw(), kInX, kInY);
  EXPECT_GT(mixed.r, 40);
  EXPECT_GT(mixed.b, 40);

  input.OnMouseMove(kInX, 130);  // a drag off the button while fading: ignored
  Frame();
  EXPECT_EQ(log.Take(), (Events{"down"}));
  // Together with the three frames since the press this makes 160 ms, well past the end of the
  // fade.
  for (int i = 0; i < 5; ++i) Frame();
  EXPECT_FALSE(button->IsAnimating());
  EXPECT_FALSE(fade->HasFlag(MxpUINode::kFlagVisible));
  EXPECT_EQ(Shown(button), button->GetSlotTexture(Button::kSlotDown));
  EXPECT_TRUE(Near(Draw(), kInX, kInY, kBlue));
  // The drag that was ignored is not made up for after the fade: the button stays down although
  // the pointer last moved to y 130.
  EXPECT_EQ(button->GetState(), Button::kStateDown);

  // The release is at y 85, on the button, so it clicks even though the last move was off it.
  input.OnLButtonUp(kInX, 85);
  Frame();
  EXPECT_EQ(log.Take(), (Events{"up", "click"}));
  for (int i = 0; i < 6; ++i) Frame();
  EXPECT_TRUE(Near(Draw(), kInX, kInY, kRed));
  button->Release();
}

TEST_F(ButtonTest, ATapEndsItsHoldEvenWhileTheFadeRuns) {
  Button* button = PushButton();
  button->SetFadeDuration(100);
  Tap(kInX, kInY);  // press and release in one frame: the press starts a fade
  // A drag is ignored while a fade runs, but a release must not be, or the button would stay held
  // after a quick tap.
  EXPECT_EQ(log.Take(), (Events{"down", "up", "click"}));
  EXPECT_FALSE(button->IsHeld());
  EXPECT_EQ(button->GetState(), Button::kStateUp);
  for (int i = 0; i < 6; ++i) Frame();
  EXPECT_FALSE(button->IsAnimating());
  EXPECT_EQ(Shown(button), button->GetSlotTexture(Button::kSlotUp));

  // The same with the action key.
  button->Focus();
  input.OnKeyDown(plat::VK_RETURN, false);
  input.OnKeyUp(plat::VK_RETURN);
  Frame();
  EXPECT_EQ(log.Take(), (Events{"down", "up", "click"}));
  EXPECT_FALSE(button->IsHeld());
  for (int i = 0; i < 6; ++i) Frame();
  button->Release();
}

TEST_F(ButtonTest, FadeKeepsTheButtonsAlphaAndEndsWithItsRelease) {
  Button* button = PushButton();
  button->SetFadeDuration(100);
  button->SetAlpha(kHalf);
  input.OnLButtonDown(kInX, kInY);
  for (int i = 0; i < 8; ++i) Frame();
  EXPECT_FALSE(button->IsAnimating());
  EXPECT_EQ(Shown(button), button->GetSlotTexture(Button::kSlotDown));
  // The end of a fade has to restore the button's own alpha. Ending at full opacity would lose the
  // half set above.
  EXPECT_EQ(button->GetBackgroundSprite()->GetAlpha(), kHalf);
  EXPECT_EQ(button->GetIconSprite()->GetAlpha(), kHalf);

  // Released in the middle of a fade: the effect must not call back.
  input.OnLButtonUp(kInX, kInY);
  Frame();
  EXPECT_TRUE(button->IsAnimating());
  EXPECT_LE(button->GetBackgroundFadeSprite()->GetAlpha(), kHalf);
  button->Release();
  // These 160 ms would carry the fade past its end. The effect must have let go of the button by
  // now, since a callback would reach a released object.
  for (int i = 0; i < 8; ++i) Frame();
  EXPECT_EQ(log.Take(), (Events{"down", "up", "click"}));
}

// A button held by a touch whose end never reached it (hidden or inactive
// at the release, or the release taken by a listener above it) takes no
// click from the next touch, pressed beside it and released on it within
// the drag square: that hold ends at the new press, and a tap on the button
// then clicks as ever. For the push button and the shape button.
TEST_F(ButtonTest, AReleaseClicksOnlyAButtonThePressWasOn) {
  // Stands in for a listener that comes before the button. It takes pointer events just while
  // handles is true, so most of the test runs as if it were not there.
  RecordingListener above;
  const std::function<MxpUIComponent*()> kinds[] = {
      [&]() -> MxpUIComponent* { return PushButton(); },
      [&]() -> MxpUIComponent* {
        auto* shape = new UIComponentShapeButton(engine, &input);
        shape->SetAlignment(MxpUINode::kAlignLeft | MxpUINode::kAlignTop);
        static int serial = 0;
        const std::wstring n = std::to_wstring(++serial);
        shape->SetTextures(Cached(L"shape image " + n, kRed), Cached(L"shape mask " + n, Rgb{255, 255, 255}));
        // The same size and place as MakeButton's defaults, pixels 20..100 by 60..100, so one set
        // of touch positions fits both kinds.
        shape->SetSize(MxpIntToFixed(80), MxpIntToFixed(40));
        shape->SetPosition(MxpIntToFixed(-40), MxpIntToFixed(-20), 0);
        shape->Activate();
        shape->SetListener(&log);
        engine->GetRootNode()->AddChild(shape);
        return shape;
      },
  };
  // Before runs while the button is held and makes it miss the release. After undoes that, so the
  // next touch meets an ordinary button that still believes it is held.
  struct Loss {
    const char* name;
    std::function<void(MxpUIComponent*)> before;
    std::function<void(MxpUIComponent*)> after;
  };
  const Loss losses[] = {
      {"hidden", [](MxpUIComponent* b) { b->ClearFlags(MxpUINode::kFlagVisible, false); },
       [](MxpUIComponent* b) { b->SetFlags(MxpUINode::kFlagVisible, false); }},
      {"inactive", [](MxpUIComponent* b) { b->Deactivate(); }, [](MxpUIComponent* b) { b->Activate(); }},
      {"taken above", [&](MxpUIComponent*) { above.handles = true; }, [&](MxpUIComponent*) { above.handles = false; }},
  };
  for (size_t kind = 0; kind < std::size(kinds); ++kind) {
    for (const Loss& loss : losses) {
      SCOPED_TRACE(testing::Message() << "kind " << kind << ", " << loss.name);
      MxpUIComponent* button = kinds[kind]();
      // Added after the button was activated, and removed again at the end of each pass before the
      // next button is made.
      input.AddListener(&above, MxpUIInputManager::kMaskPointer);
      Press(kInX, kInY);
      EXPECT_EQ(log.Take(), (Events{"down"}));
      loss.before(button);
      Lift(kInX, kInY);
      loss.after(button);
      // What a loss itself reports may differ between the cases, so those events are thrown away
      // instead of being compared.
      log.Take();
      // 10 px above the button, then 20 px down onto it: a tap.
      Press(kInX, 50);
      Lift(kInX, 70);
      const Events events = log.Take();
      // Just the clicks are counted, because ending the old hold at the new press may add other
      // events such as "up".
      EXPECT_EQ(std::count(events.begin(), events.end(), "click"), 0) << testing::PrintToString(events);
      Tap(kInX, kInY);
      // The full sequence shows that the stale hold is gone: a button still held would not start
      // again with "down".
      EXPECT_EQ(log.Take(), (Events{"down", "up", "click"}));
      input.RemoveListener(&above);
      button->Release();
      Frame();
    }
  }
}
