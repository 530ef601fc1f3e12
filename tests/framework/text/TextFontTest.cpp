/*
 * Checks TextFont and TextCanvas directly, without an engine or a component. A font is made from a
 * FontRequest, measured, and drawn onto a canvas, whose pixels are then read back as coverage and
 * colour. Expected positions come from the font's own Ascent, CharWidth and TextWidth rather than
 * from fixed pixel numbers, so drawing is checked against measuring. Each test builds its own
 * fonts and canvases and shares no state with the others.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Text/TextCanvas.h"
#include "Platform/Text/TextFont.h"

using namespace plat;

namespace {

// Returns null when the height is out of range, so callers assert the pointer before using it.
// Underline and strike-out keep the request's defaults.
std::shared_ptr<TextFont> Font(int32_t height, int32_t weight = 400, bool italic = false, const std::wstring& face = L"Tahoma") {
  FontRequest request;
  request.face = face;
  request.height = height;
  request.weight = weight;
  request.italic = italic;
  return TextFont::Create(request);
}

// Rows and columns of a canvas that carry ink.
struct Ink {
  // -1 means no ink was found. Tests check the pixel count first, because the edges mean nothing
  // while it is 0.
  int top = -1;
  int bottom = -1;
  int left = -1;
  int right = -1;
  int pixels = 0;
};

// Rows are scanned from top to bottom, so the first hit fixes the top and the latest hit is the
// bottom. Left and right need comparisons because every row starts again at x = 0. With ink in
// rows 3 to 7, top stays 3 and bottom ends as 7. The default threshold leaves out edge pixels less
// than about half covered.
Ink FindInk(const TextCanvas& canvas, int threshold = 128) {
  Ink ink;
  for (int y = 0; y < canvas.Height(); ++y) {
    for (int x = 0; x < canvas.Width(); ++x) {
      if (canvas.CoverageAt(x, y) < threshold) continue;
      ++ink.pixels;
      if (ink.top < 0) ink.top = y;
      ink.bottom = y;
      if (ink.left < 0 || x < ink.left) ink.left = x;
      if (x > ink.right) ink.right = x;
    }
  }
  return ink;
}

TEST(TextFontTest, FaceNamesMapToDejaVuFamilies) {
  const std::pair<std::wstring, std::string> cases[] = {
      {L"", "DejaVu Sans"},           {L"Tahoma", "DejaVu Sans"},     {L"tahoma", "DejaVu Sans"},
      {L"Arial", "DejaVu Sans"},      {L"Courier New", "DejaVu Sans Mono"},
      {L"Times New Roman", "DejaVu Serif"}, {L"DejaVu Serif", "DejaVu Serif"},
  };
  for (const auto& [face, family] : cases) EXPECT_EQ(TextFont::FamilyFor(face), family) << std::string(face.begin(), face.end());
  auto regular = Font(30);
  auto bold = Font(30, 700);
  auto italic = Font(30, 400, true);
  ASSERT_NE(regular, nullptr);
  ASSERT_NE(bold, nullptr);
  ASSERT_NE(italic, nullptr);
  EXPECT_NE(regular->FilePath().find("DejaVuSans"), std::string::npos) << regular->FilePath();
  EXPECT_NE(bold->FilePath().find("Bold"), std::string::npos) << bold->FilePath();
  EXPECT_NE(italic->FilePath(), regular->FilePath());
}

TEST(TextFontTest, HeightsOutOfRangeMakeNoFont) {
  EXPECT_EQ(Font(0), nullptr);
  EXPECT_EQ(Font(-12), nullptr);
  // The maximum itself is still valid; the first height refused is one above it.
  EXPECT_EQ(Font(TextFont::kMaxHeight + 1), nullptr);
  EXPECT_NE(Font(TextFont::kMaxHeight), nullptr);
}

TEST(TextFontTest, WidthsFollowCharactersSizeAndWeight) {
  auto small = Font(20);
  auto large = Font(40);
  auto bold = Font(20, 700);
  ASSERT_TRUE(small && large && bold);
  EXPECT_GT(small->CharWidth(L'W'), small->CharWidth(L'i'));
  EXPECT_GT(large->TextWidth(L"Hello"), small->TextWidth(L"Hello"));
  EXPECT_GT(bold->TextWidth(L"Hello world"), small->TextWidth(L"Hello world"));
  EXPECT_EQ(small->TextWidth(L""), 0);
  // No kerning: a text is as wide as its characters.
  EXPECT_EQ(small->TextWidth(L"AVA"), 2 * small->CharWidth(L'A') + small->CharWidth(L'V'));
  EXPECT_GT(small->Ascent(), small->Height() / 2);
  EXPECT_LT(small->Ascent(), small->Height());
}

TEST(TextFontTest, MeasureGivesRunningExtentsAndTheCountThatFits) {
  auto font = Font(24);
  ASSERT_NE(font, nullptr);
  const std::wstring text = L"abc def";
  std::vector<int32_t> extents;
  // A limit of -1 means no limit, so every character is counted. Each extent is the width up to
  // and including its character: extents[2] is the width of "abc".
  EXPECT_EQ(font->Measure(text, -1, &extents), text.size());
  ASSERT_EQ(extents.size(), text.size());
  for (size_t i = 1; i < extents.size(); ++i) EXPECT_GT(extents[i], extents[i - 1]);
  EXPECT_EQ(extents.back(), font->TextWidth(text));
  // Exactly the extent of three characters fits three; one pixel less, two.
  EXPECT_EQ(font->Measure(text, extents[2], nullptr), 3u);
  EXPECT_EQ(font->Measure(text, extents[2] - 1, nullptr), 2u);
  EXPECT_EQ(font->Measure(text, 0, nullptr), 0u);
}

TEST(TextFontTest, DrawnGlyphsSitOnTheBaselineInTheirColour) {
  auto font = Font(40);
  ASSERT_NE(font, nullptr);
  TextCanvas canvas(200, 60);
  // The position is the top-left corner of the line, not the baseline, which lies Ascent() rows
  // below y = 10.
  font->Draw(&canvas, 5, 10, L"xxx", {255, 0, 0});
  const Ink ink = FindInk(canvas);
  ASSERT_GT(ink.pixels, 50);
  // "x" stands on the baseline and reaches about half the ascent up.
  const int baseline = 10 + font->Ascent();
  // The baseline row is the first one below the letters, so the last ink is expected one row above
  // it, give or take a row for rounding.
  EXPECT_NEAR(ink.bottom, baseline - 1, 1);
  EXPECT_GT(ink.top, 10 + font->Ascent() / 4);
  EXPECT_GE(ink.left, 5);
  EXPECT_LE(ink.right, 5 + font->TextWidth(L"xxx"));
  // Antialiased edges, and the colour where the ink is.
  int partial = 0;
  for (int y = 0; y < canvas.Height(); ++y) {
    for (int x = 0; x < canvas.Width(); ++x) {
      const uint8_t c = canvas.CoverageAt(x, y);
      if (c > 0 && c < 255) ++partial;
      if (c == 255) {
        const TextColour colour = canvas.ColourAt(x, y);
        EXPECT_EQ(colour.r, 255);
        EXPECT_EQ(colour.g, 0);
        EXPECT_EQ(colour.b, 0);
      }
    }
  }
  EXPECT_GT(partial, 10);
  // Nothing above or left of the text.
  EXPECT_EQ(canvas.CoverageAt(2, 5), 0);
}

TEST(TextFontTest, UnderlineAndStrikeOutAreDrawnAcrossTheText) {
  FontRequest request;
  request.height = 30;
  request.underline = true;
  auto underlined = TextFont::Create(request);
  // The request is reused, so underline must be cleared or the second font would draw both lines.
  request.underline = false;
  request.strikeOut = true;
  auto struck = TextFont::Create(request);
  ASSERT_TRUE(underlined && struck);
  TextCanvas a(200, 40);
  underlined->Draw(&a, 0, 0, L"a a", {255, 255, 255});
  const int width = underlined->TextWidth(L"a a");
  // Below the baseline, under the space between the letters.
  const int space = underlined->CharWidth(L'a') + underlined->CharWidth(L' ') / 2;
  bool below = false;
  for (int y = underlined->Ascent(); y < 30; ++y) below = below || a.CoverageAt(space, y) == 255;
  EXPECT_TRUE(below);
  EXPECT_EQ(a.CoverageAt(width + 2, underlined->Ascent() + 2), 0);
  TextCanvas b(200, 40);
  struck->Draw(&b, 0, 0, L"a a", {255, 255, 255});
  bool across = false;
  for (int y = 0; y < struck->Ascent(); ++y) across = across || b.CoverageAt(space, y) == 255;
  EXPECT_TRUE(across);
}

TEST(TextFontTest, CharactersNoFontHasBecomeBoxes) {
  auto font = Font(30);
  ASSERT_NE(font, nullptr);
  // This needs a wchar_t of 32 bits; with 16 bits the cast would leave 0xFFFD, a different
  // character.
  const wchar_t missing = static_cast<wchar_t>(0x10FFFD);  // a private-use code point
  const wchar_t invalid = static_cast<wchar_t>(0xD800);    // a lone surrogate
  EXPECT_GT(font->CharWidth(missing), 0);
  EXPECT_EQ(font->CharWidth(missing), font->CharWidth(invalid));
  TextCanvas canvas(100, 40);
  font->Draw(&canvas, 0, 0, std::wstring(1, missing), {255, 255, 255});
  const Ink ink = FindInk(canvas);
  ASSERT_GT(ink.pixels, 0);
  // An empty box: its outline is inked, its middle is not.
  EXPECT_EQ(canvas.CoverageAt((ink.left + ink.right) / 2, (ink.top + ink.bottom) / 2), 0);
  EXPECT_EQ(canvas.CoverageAt(ink.left, (ink.top + ink.bottom) / 2), 255);
  // Drawn at y = 0, the box stands on the baseline like a letter, its lowest row just above it.
  EXPECT_EQ(ink.bottom, font->Ascent() - 1);
}

TEST(TextFontTest, CanvasBlendsCoverageOverWhatIsThere) {
  TextCanvas canvas(4, 1, {0, 0, 255});
  canvas.Blend(0, 0, 255, {255, 0, 0});
  // Green at 128 of 255 over opaque red leaves about 255 * 127 / 255 = 127 red and 128 green,
  // while the coverage stays full.
  canvas.Blend(0, 0, 128, {0, 255, 0});
  EXPECT_EQ(canvas.CoverageAt(0, 0), 255);
  const TextColour mixed = canvas.ColourAt(0, 0);
  EXPECT_NEAR(mixed.r, 127, 2);
  EXPECT_NEAR(mixed.g, 128, 2);
  // On a pixel without ink the colour is taken unmixed and only the coverage is partial, so the
  // blue background does not dilute the green.
  canvas.Blend(1, 0, 128, {0, 255, 0});
  EXPECT_EQ(canvas.CoverageAt(1, 0), 128);
  EXPECT_EQ(canvas.ColourAt(1, 0).g, 255);
  // Both positions lie just outside the 4 x 1 canvas and must be ignored. The rectangle is clipped
  // to columns 0 to 3, and reading column 4 gives 0.
  canvas.Blend(-1, 0, 255, {});
  canvas.Blend(4, 0, 255, {});
  canvas.FillRect(-5, -5, 100, 100, {1, 2, 3});
  EXPECT_EQ(canvas.CoverageAt(3, 0), 255);
  EXPECT_EQ(canvas.CoverageAt(4, 0), 0);
}

}  // namespace
