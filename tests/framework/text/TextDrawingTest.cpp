#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Platform/Core/FakeClock.h"
#include "framework/text/TextFixture.h"

using namespace plat;

namespace {

class TextDrawingTest : public TextFixture {
 protected:
  struct Box {
    int left, top, right, bottom;  // window pixels, right and bottom exclusive
  };
  // The window rectangle of a piece (its characters, without the ellipsis).
  static Box PieceBox(const TextPiece& piece, int lineHeight) {
    return {kLeft + piece.x, kTop + piece.y, kLeft + piece.x + piece.width - piece.ellipsisWidth,
            kTop + piece.y + lineHeight};
  }
  // The brightest pixel of a rectangle, and how many pixels are lit.
  static Rgb Brightest(const CapturedFrame& frame, Box box, int* lit = nullptr) {
    Rgb best;
    int count = 0;
    for (int y = box.top; y < box.bottom; ++y) {
      for (int x = box.left; x < box.right; ++x) {
        const Rgb c = At(frame, x, y);
        if (c.r + c.g + c.b > 96) ++count;
        if (c.r + c.g + c.b > best.r + best.g + best.b) best = c;
      }
    }
    if (lit != nullptr) *lit = count;
    return best;
  }
  static int LitPixels(const CapturedFrame& frame, Box box) {
    int lit = 0;
    Brightest(frame, box, &lit);
    return lit;
  }
  // The lowest window row with a lit pixel in the box; -1 when none.
  static int LowestInk(const CapturedFrame& frame, Box box) {
    for (int y = box.bottom - 1; y >= box.top; --y) {
      for (int x = box.left; x < box.right; ++x) {
        const Rgb c = At(frame, x, y);
        if (std::max({c.r, c.g, c.b}) > 128) return y;
      }
    }
    return -1;
  }
};

TEST_F(TextDrawingTest, TextIsDrawnInItsColourOnItsBaselineAndNowhereElse) {
  UIComponentText* text = Make(200, 40, 30);
  text->SetColorRGB(0xFF0000);
  text->SetText(L"Hello", false);
  EXPECT_FALSE(Shown(text));
  EXPECT_EQ(RunJobs(), 1u);
  ASSERT_TRUE(Shown(text));
  const CapturedFrame frame = Draw();
  const std::vector<TextPiece> pieces = text->GetPieces();
  ASSERT_EQ(pieces.size(), 1u);
  const Box box = PieceBox(pieces[0], 30);
  int lit = 0;
  const Rgb ink = Brightest(frame, box, &lit);
  EXPECT_GT(lit, 60);
  EXPECT_NEAR(ink.r, 255, 12);
  EXPECT_LE(ink.g, 12);
  EXPECT_LE(ink.b, 12);
  // Antialiased: some pixels are between the text colour and the ground.
  int partial = 0;
  for (int y = box.top; y < box.bottom; ++y) {
    for (int x = box.left; x < box.right; ++x) {
      const int r = At(frame, x, y).r;
      if (r > 40 && r < 200) ++partial;
    }
  }
  EXPECT_GT(partial, 10);
  // "Hello" has no descenders: its ink ends on the baseline.
  EXPECT_NEAR(LowestInk(frame, box), kTop + Font(30)->Ascent() - 1, 1);
  // Right of the text, below the line and left of the component: background.
  EXPECT_EQ(LitPixels(frame, {box.right + 2, kTop, kLeft + 200, kTop + 40}), 0);
  EXPECT_EQ(LitPixels(frame, {kLeft, kTop + 31, kLeft + 200, kTop + 40}), 0);
  EXPECT_TRUE(Near(frame, kLeft - 3, kTop + 10, {0, 0, 0}));
}

TEST_F(TextDrawingTest, MarkupRunsAreDrawnInTheirOwnColours) {
  UIComponentText* text = Make(300, 40, 30);
  text->SetMarkupEnabled(true);
  text->SetColorRGB(0xFFFFFF);
  text->SetText(L"<font color=\"#00FF00\">green</font> <font color=\"#0000FF\">blue</font> plain", false);
  RunJobs();
  const CapturedFrame frame = Draw();
  const std::vector<TextPiece> pieces = text->GetPieces();
  ASSERT_EQ(pieces.size(), 4u);
  const Rgb green = Brightest(frame, PieceBox(pieces[0], 30));
  const Rgb blue = Brightest(frame, PieceBox(pieces[2], 30));
  const Rgb white = Brightest(frame, PieceBox(pieces[3], 30));
  EXPECT_TRUE(green.g > 200 && green.r < 30 && green.b < 30) << green.r << "," << green.g << "," << green.b;
  EXPECT_TRUE(blue.b > 200 && blue.r < 30 && blue.g < 30) << blue.r << "," << blue.g << "," << blue.b;
  EXPECT_TRUE(white.r > 230 && white.g > 230 && white.b > 230);
}

TEST_F(TextDrawingTest, ShadowLiesUnderTheTextAtItsOffset) {
  UIComponentText* text = Make(200, 40, 30);
  text->SetColorRGB(0xFFFFFF);
  text->SetShadowColor(0xFF0000);  // blue, as 0x00BBGGRR
  text->SetShadowOffset(MxpIntToFixed(3), MxpIntToFixed(3));
  text->SetText(L"I", false);
  RunJobs();
  const CapturedFrame frame = Draw();
  const TextPiece piece = text->GetPieces().at(0);
  // The stem of the "I": white; 3 pixels right of its right edge, blue.
  const Box box = PieceBox(piece, 30);
  int stemRight = -1;
  const int row = kTop + 15;
  for (int x = box.left; x < box.right + 3; ++x) {
    if (At(frame, x, row).g > 200) stemRight = x;
  }
  ASSERT_GT(stemRight, 0);
  const Rgb shadow = At(frame, stemRight + 2, row + 3);
  EXPECT_GT(shadow.b, 180);
  EXPECT_LT(shadow.g, 60);
  // The image grew by the offset: the shadow of the foot is inside it.
  EXPECT_GT(Brightest(frame, {box.left, box.bottom - 10, box.right + 4, box.bottom + 3}).b, 180);
}

TEST_F(TextDrawingTest, EllipsisIsDrawnAtTheEndOfACutLine) {
  UIComponentText* text = Make(120, 40, 24);
  text->SetEllipsisMode(UIComponentText::kEllipsisLastLine);
  text->SetText(L"WWWWWWWWWWWWWWWW", false);
  RunJobs();
  const CapturedFrame frame = Draw();
  const TextPiece piece = text->GetPieces().at(0);
  ASSERT_GT(piece.ellipsisWidth, 0);
  const int dotsLeft = kLeft + piece.x + piece.width - piece.ellipsisWidth;
  const int baseline = kTop + Font(24)->Ascent();
  // Three dots on the baseline, nothing above them.
  EXPECT_GT(LitPixels(frame, {dotsLeft, baseline - 5, dotsLeft + piece.ellipsisWidth, baseline}), 3);
  EXPECT_EQ(LitPixels(frame, {dotsLeft, kTop, dotsLeft + piece.ellipsisWidth, baseline - 6}), 0);
}

TEST_F(TextDrawingTest, ReplacingQueuedTextDrawsOnlyTheLatest) {
  UIComponentText* text = Make(300, 40, 24);
  text->SetText(L"first text, rather long", false);
  text->SetText(L"second", false);
  // One queued drawing renders whatever the layout is when it runs.
  EXPECT_EQ(manager->JobCount(), 1u);
  EXPECT_EQ(RunJobs(), 1u);
  ASSERT_NE(TextureOf(text), nullptr);
  // Left-aligned: the image is as wide as the text.
  EXPECT_EQ(TextureOf(text)->GetWidth(), static_cast<uint32_t>(Font(24)->TextWidth(L"second")));
  EXPECT_EQ(TextureOf(text)->GetHeight(), 24u);
  // The same text again changes nothing.
  MxpUITexture* shown = TextureOf(text);
  text->SetText(L"second", false);
  EXPECT_EQ(TextureOf(text), shown);
  EXPECT_TRUE(Shown(text));
  EXPECT_EQ(manager->JobCount(), 0u);
}

TEST_F(TextDrawingTest, AChangingTextKeepsItsOldPictureUntilTheNewOneIsDrawn) {
  UIComponentText* text = Make(200, 40, 24);
  text->SetText(L"12:59", false);
  ASSERT_EQ(RunJobs(), 1u);
  MxpUITexture* before = TextureOf(text);
  ASSERT_NE(before, nullptr);
  // While the worker has not drawn the new text, the old one stays on
  // screen and no frame is asked for: a clock never blinks blank.
  MxpUINode::TakeSceneChanged();
  text->SetText(L"1:00:00", false);
  EXPECT_EQ(TextureOf(text), before);
  EXPECT_TRUE(Shown(text));
  EXPECT_FALSE(MxpUINode::TakeSceneChanged());
  ASSERT_EQ(RunJobs(), 1u);
  ASSERT_NE(TextureOf(text), nullptr);
  EXPECT_EQ(TextureOf(text)->GetWidth(), static_cast<uint32_t>(Font(24)->TextWidth(L"1:00:00")));
  EXPECT_TRUE(Shown(text));
  EXPECT_TRUE(MxpUINode::TakeSceneChanged());
  // A text that leaves nothing to draw hides the component at once.
  text->SetText(L"", false);
  EXPECT_FALSE(Shown(text));
  EXPECT_EQ(TextureOf(text), nullptr);
}

TEST_F(TextDrawingTest, TextDrawnAtOnceNeedsNoJob) {
  UIComponentText* text = Make(200, 40, 24);
  text->SetRenderInBackground(false);
  MxpUINode::TakeSceneChanged();
  text->SetText(L"now", false);
  EXPECT_EQ(manager->JobCount(), 0u);
  EXPECT_TRUE(Shown(text));
  EXPECT_TRUE(MxpUINode::TakeSceneChanged());
  const CapturedFrame frame = Draw();
  EXPECT_GT(LitPixels(frame, PieceBox(text->GetPieces().at(0), 24)), 20);
}

TEST_F(TextDrawingTest, CentredImagesCoverTheComponentAndLongTextsStayBounded) {
  UIComponentText* centred = Make(200, 60, 24);
  centred->SetAlignment(MxpUINode::kAlignCenter);
  centred->SetText(L"mid", false);
  RunJobs();
  ASSERT_NE(TextureOf(centred), nullptr);
  EXPECT_EQ(TextureOf(centred)->GetWidth(), 200u);
  EXPECT_EQ(TextureOf(centred)->GetHeight(), 60u);

  std::wstring longText;
  for (int i = 0; i < 3000; ++i) longText += L"word ";
  UIComponentText* wrapped = Make(300, 5000, 24);
  wrapped->SetLineMode(UIComponentText::kLineWrapped, 0);
  wrapped->SetText(longText, false);
  UIComponentText* single = Make(5000, 40, 24);
  single->SetEllipsisMode(UIComponentText::kEllipsisLastLine);
  single->SetText(longText, false);
  UIComponentText* ticker = Make(300, 100, 24);
  ticker->SetLineMode(UIComponentText::kLineTicker, 0);
  ticker->SetText(longText, false);
  RunJobs();
  for (UIComponentText* text : {wrapped, single, ticker}) {
    ASSERT_NE(TextureOf(text), nullptr);
    EXPECT_LE(TextureOf(text)->GetWidth(), static_cast<uint32_t>(UIComponentText::kMaxImageSide));
    EXPECT_LE(TextureOf(text)->GetHeight(), static_cast<uint32_t>(UIComponentText::kMaxImageSide));
    EXPECT_TRUE(text->IsTruncated());
  }
  EXPECT_TRUE(ticker->IsTickerScrolling());
  EXPECT_GT(single->GetPieces().back().ellipsisWidth, 0);
  Draw();
}

TEST_F(TextDrawingTest, TickerShowsTheTopThenScrollsToTheEndAndBack) {
  FakeClock clock;
  ScopedClock scoped(&clock);
  UIComponentText* text = Make(200, 48, 24);
  text->SetLineMode(UIComponentText::kLineTicker, 0);
  text->SetText(L"one\ntwo\nthree\nfour\nfive\nsix", false);
  ASSERT_TRUE(text->IsTickerScrolling());
  RunJobs();
  MxpUINodeSprite* sprite = text->GetSprite();
  ASSERT_NE(TextureOf(text), nullptr);
  EXPECT_EQ(TextureOf(text)->GetHeight(), 144u);
  EXPECT_EQ(sprite->GetHeight(), MxpIntToFixed(48));
  const int64_t extent = TextureOf(text)->GetVExtent();
  const int64_t window = 48 * extent / 144;
  Draw();
  EXPECT_EQ(sprite->GetTexCoords()[1], 0);
  EXPECT_EQ(sprite->GetTexCoords()[5], window);
  clock.Advance(1500);
  Draw();
  EXPECT_EQ(sprite->GetTexCoords()[1], 0);
  // More than two seconds on the top, then 0.35 windows a second.
  clock.Advance(600);
  Draw();
  EXPECT_EQ(sprite->GetTexCoords()[1], window * 500 * 35 / 100000);
  int frames = 0;
  while (sprite->GetTexCoords()[5] + window * 100 * 35 / 100000 <= extent && frames < 1000) {
    clock.Advance(100);
    Draw();
    ++frames;
  }
  EXPECT_NEAR(sprite->GetTexCoords()[5], extent, window * 100 * 35 / 100000);
  // The end stays for more than two seconds, then the top comes back.
  clock.Advance(100);
  Draw();
  clock.Advance(1900);
  Draw();
  EXPECT_GT(sprite->GetTexCoords()[1], 0);
  clock.Advance(2100);
  Draw();
  EXPECT_EQ(sprite->GetTexCoords()[1], 0);
  EXPECT_EQ(sprite->GetTexCoords()[5], window);
}

}  // namespace
