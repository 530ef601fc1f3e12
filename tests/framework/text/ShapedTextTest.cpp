// Text in every script: put in display order, shaped, drawn from a font that
// has its letters, and never cut inside a cluster.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Platform/Core/TextCodec.h"
#include "Platform/Text/ShapedText.h"
#include "Platform/Text/TextCanvas.h"
#include "Platform/Text/TextFont.h"

using namespace plat;

namespace {

std::shared_ptr<TextFont> Font(int32_t height = 30) {
  FontRequest request;
  request.face = L"Tahoma";
  request.height = height;
  return TextFont::Create(request);
}

std::string Narrow(const std::wstring& text) { return WideToUtf8(text); }

// The characters in the order they are shown, left to right (each by the
// left edge of its cluster, a cluster's characters in text order).
std::vector<size_t> DisplayOrder(const ShapedText& shaped) {
  std::vector<size_t> order;
  for (size_t i = 0; i < shaped.Length(); ++i) order.push_back(i);
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return shaped.Spans(a, a + 1).at(0).first < shaped.Spans(b, b + 1).at(0).first;
  });
  return order;
}

// Draws the characters one at a time, each at the place given, as a text
// with no shaping and no reordering would be drawn.
TextCanvas DrawnApart(const TextFont& font, const std::wstring& text, const std::vector<size_t>& order, int width) {
  TextCanvas canvas(width, font.Height());
  int32_t x = 0;
  for (size_t i : order) {
    font.Draw(&canvas, x, 0, std::wstring(1, text[i]), {255, 255, 255});
    x += font.CharWidth(text[i]);
  }
  return canvas;
}

TextCanvas Drawn(const TextFont& font, const std::wstring& text, int width) {
  TextCanvas canvas(width, font.Height());
  font.Draw(&canvas, 0, 0, text, {255, 255, 255});
  return canvas;
}

TEST(ShapedTextTest, RightToLeftAndMixedTextIsShownInDisplayOrder) {
  auto font = Font();
  ASSERT_NE(font, nullptr);
  const struct {
    std::wstring text;
    TextDirection direction;
    bool rightToLeft;
    std::vector<size_t> order;
  } cases[] = {
      // A drive log's name: its first letter at the right.
      {L"שלום עולם", TextDirection::Auto, true, {8, 7, 6, 5, 4, 3, 2, 1, 0}},
      // Numbers keep their order inside right-to-left text; Latin too.
      {L"שלום 123 abc", TextDirection::Auto, true, {9, 10, 11, 8, 5, 6, 7, 4, 3, 2, 1, 0}},
      // In a left-to-right paragraph the Hebrew words and the number after
      // them form one right-to-left run.
      {L"abc 123 שלום 45", TextDirection::Auto, false, {0, 1, 2, 3, 4, 5, 6, 7, 13, 14, 12, 11, 10, 9, 8}},
      {L"abc שלום", TextDirection::RightToLeft, true, {7, 6, 5, 4, 3, 0, 1, 2}},
      // Arabic with its own digits, and the joined lam-alef as one cluster.
      {L"علي ١٢", TextDirection::Auto, true, {4, 5, 3, 2, 1, 0}},
      {L"Ada Example", TextDirection::Auto, false, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.text));
    const ShapedText shaped = font->Shape(c.text, c.direction);
    EXPECT_EQ(shaped.RightToLeft(), c.rightToLeft);
    EXPECT_EQ(DisplayOrder(shaped), c.order);
    EXPECT_EQ(shaped.Width(), font->TextWidth(c.text));
  }
  // The caret before the first letter of a right-to-left text stands at its
  // right end, after the last at its left end.
  const ShapedText hebrew = font->Shape(L"שלום");
  EXPECT_EQ(hebrew.CaretX(0), hebrew.Width());
  EXPECT_EQ(hebrew.CaretX(4), 0);
  EXPECT_EQ(hebrew.PositionAt(hebrew.Width() - 1), 0u);
  EXPECT_EQ(hebrew.PositionAt(1), 4u);
  EXPECT_EQ(hebrew.PositionAt(-5), 4u);
}

// Hebrew letters do not change shape: the word drawn must be its letters
// drawn one by one from the right.
TEST(ShapedTextTest, HebrewIsDrawnFromRightToLeft) {
  auto font = Font();
  ASSERT_NE(font, nullptr);
  const std::wstring word = L"שלום";
  const int width = font->TextWidth(word) + 4;
  const TextCanvas drawn = Drawn(*font, word, width);
  EXPECT_EQ(drawn.Coverage(), DrawnApart(*font, word, {3, 2, 1, 0}, width).Coverage());
  EXPECT_NE(drawn.Coverage(), DrawnApart(*font, word, {0, 1, 2, 3}, width).Coverage());
}

// Arabic letters join: a word is not its isolated letters side by side, in
// either order, and the joined forms are other glyphs of the font.
TEST(ShapedTextTest, ArabicLettersAreJoined) {
  auto font = Font();
  ASSERT_NE(font, nullptr);
  const std::wstring beh = L"ببب";
  const int width = font->TextWidth(beh) + 3 * font->CharWidth(L'ب');
  const TextCanvas drawn = Drawn(*font, beh, width);
  EXPECT_NE(drawn.Coverage(), DrawnApart(*font, beh, {2, 1, 0}, width).Coverage());
  const std::vector<ShapedText::Glyph> isolated = font->Shape(L"ب").Glyphs();
  const std::vector<ShapedText::Glyph> joined = font->Shape(beh).Glyphs();
  ASSERT_EQ(isolated.size(), 1u);
  ASSERT_EQ(joined.size(), 3u);
  // Left to right: final, medial and initial forms.
  for (const ShapedText::Glyph& glyph : joined) EXPECT_NE(glyph.index, isolated[0].index);
  EXPECT_NE(joined[0].index, joined[1].index);
  EXPECT_NE(joined[1].index, joined[2].index);
  // Lam and alef make one ligature, one cluster: no cut between them.
  const ShapedText salaam = font->Shape(L"سلام");
  EXPECT_FALSE(salaam.IsBoundary(2));
  EXPECT_TRUE(salaam.IsBoundary(1));
  EXPECT_TRUE(salaam.IsBoundary(3));
}

// Names in scripts the main face lacks are drawn from a face that has them
// (a fallback per run), shaped: no box and no missing-glyph glyph; a letter
// no font has stays a box.
TEST(ShapedTextTest, OtherScriptsAreDrawnFromFallbackFonts) {
  auto font = Font();
  ASSERT_NE(font, nullptr);
  const FT_FaceRec_* latin = font->Shape(L"A").Glyphs().at(0).face;
  ASSERT_NE(latin, nullptr);
  const struct {
    std::wstring name;
    bool fallback;  // the main face has none of its letters
  } names[] = {
      {L"张伟", true},           {L"山田 太郎", true},   {L"김민준", true},        {L"अनुराग शर्मा", true},
      {L"สมชาย ใจดี", true},     {L"שלום עולם", false}, {L"محمد علي", false}, {L"Åsa Zoë", false},
  };
  for (const auto& n : names) {
    SCOPED_TRACE(Narrow(n.name));
    const ShapedText shaped = font->Shape(n.name);
    ASSERT_FALSE(shaped.Glyphs().empty());
    for (const ShapedText::Glyph& glyph : shaped.Glyphs()) {
      EXPECT_NE(glyph.face, nullptr);
      EXPECT_NE(glyph.index, 0u);
      EXPECT_GE(glyph.advance, 0);
    }
    EXPECT_EQ(shaped.Glyphs().front().face != latin, n.fallback);
    // Drawn: ink, and most of it inside the line.
    const TextCanvas drawn = Drawn(*font, n.name, shaped.Width() + 4);
    int ink = 0;
    for (uint8_t c : drawn.Coverage()) ink += c > 128 ? 1 : 0;
    EXPECT_GT(ink, 40);
  }
  // The Indic vowel sign i stands before its consonant; the Thai vowel
  // above sits on its letter, taking no room of its own.
  const ShapedText ki = font->Shape(L"कि");
  ASSERT_EQ(ki.Glyphs().size(), 2u);
  EXPECT_FALSE(ki.IsBoundary(1));
  const uint32_t ka = font->Shape(L"क").Glyphs().at(0).index;
  EXPECT_NE(ki.Glyphs()[0].index, ka);
  EXPECT_EQ(ki.Glyphs()[1].index, ka);
  const ShapedText thai = font->Shape(L"ดี");
  EXPECT_EQ(thai.Width(), font->Shape(L"ด").Width());
  EXPECT_FALSE(thai.IsBoundary(1));

  const std::wstring mixed = std::wstring(L"张") + static_cast<wchar_t>(0x10FFFD) + L"伟";
  const ShapedText boxed = font->Shape(mixed);
  ASSERT_EQ(boxed.Glyphs().size(), 3u);
  EXPECT_NE(boxed.Glyphs()[0].face, nullptr);
  EXPECT_EQ(boxed.Glyphs()[1].face, nullptr);
  EXPECT_EQ(boxed.Glyphs()[1].advance, font->CharWidth(static_cast<wchar_t>(0x10FFFD)));
  EXPECT_NE(boxed.Glyphs()[2].face, nullptr);
}

// A text drawn into an image just as wide as it keeps the marks at its end
// (a Thai vowel above, the Devanagari reph): they have no advance and reach
// back over their letter from the text's right end.
TEST(ShapedTextTest, MarksAtTheEndAreDrawnInAnImageCutToTheText) {
  auto font = Font(24);
  ASSERT_NE(font, nullptr);
  for (const std::wstring text : {L"ใจดี", L"शर्मा", L"Zoe\u0308"}) {
    SCOPED_TRACE(Narrow(text));
    const int width = font->TextWidth(text);
    const TextCanvas cut = Drawn(*font, text, width);
    const TextCanvas wide = Drawn(*font, text, width + 20);
    for (int y = 0; y < font->Height(); ++y) {
      for (int x = 0; x < width; ++x) ASSERT_EQ(cut.CoverageAt(x, y), wide.CoverageAt(x, y)) << x << "," << y;
    }
  }
}

// Latin text measures and draws as it did before shaping: as the sum and
// the composition of its characters (no kerning, no ligatures).
TEST(ShapedTextTest, LatinMeasuresAndDrawsCharacterByCharacter) {
  for (int height : {14, 24, 31}) {
    auto font = Font(height);
    ASSERT_NE(font, nullptr);
    for (const std::wstring text : {L"AVA To Wa fi ffl 1234567890", L"Cleo Sample, Dirk-Demo (Zoë) Åsa Ærø",
                                    L"Ψυχή Привет"}) {
      SCOPED_TRACE(Narrow(text) + " " + std::to_string(height));
      int32_t sum = 0;
      std::vector<size_t> order;
      for (size_t i = 0; i < text.size(); ++i) {
        sum += font->CharWidth(text[i]);
        order.push_back(i);
      }
      EXPECT_EQ(font->TextWidth(text), sum);
      std::vector<int32_t> extents;
      EXPECT_EQ(font->Measure(text, -1, &extents), text.size());
      EXPECT_EQ(extents.back(), sum);
      EXPECT_EQ(Drawn(*font, text, sum + 4).Coverage(), DrawnApart(*font, text, order, sum + 4).Coverage());
    }
  }
}

// What fits ends on a cluster: a letter keeps its marks, a conjunct its
// halves.
TEST(ShapedTextTest, FittingNeverCutsACluster) {
  auto font = Font(24);
  ASSERT_NE(font, nullptr);
  for (const std::wstring text : {L"अनुराग शर्मा", L"Zoe\u0308 Zoe\u0308", L"สมชาย ใจดี", L"سلام عليكم"}) {
    SCOPED_TRACE(Narrow(text));
    const ShapedText shaped = font->Shape(text);
    for (int32_t room = 0; room <= shaped.Width(); ++room) {
      std::vector<int32_t> extents;
      const size_t fit = font->Measure(text, room, &extents);
      EXPECT_TRUE(shaped.IsBoundary(fit)) << room;
      EXPECT_EQ(fit, shaped.Fit(room));
      EXPECT_LE(shaped.PrefixWidth(fit), room);
      if (fit > 0) {
        EXPECT_EQ(extents[fit - 1], shaped.PrefixWidth(fit));
      }
    }
  }
}

}  // namespace
