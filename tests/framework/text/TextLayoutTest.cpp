#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/text/TextFixture.h"

namespace {

using TextLayoutTest = TextFixture;

std::vector<int32_t> LineTops(const std::vector<TextPiece>& pieces) {
  std::vector<int32_t> tops;
  for (const TextPiece& piece : pieces) {
    if (tops.empty() || tops.back() != piece.y) tops.push_back(piece.y);
  }
  return tops;
}

TEST_F(TextLayoutTest, EachLineBreakGivesExactlyOneNewLine) {
  UIComponentText* text = Make(300, 200);
  text->SetLineMode(UIComponentText::kLineWrapped, 0);
  for (bool markup : {false, true}) {
    text->SetMarkupEnabled(markup);
    for (const wchar_t* source : {L"one\rtwo", L"one\ntwo", L"one\r\ntwo", L"one\n\rtwo"}) {
      text->SetText(source, false);
      const std::vector<TextPiece> pieces = text->GetPieces();
      const std::wstring s(source);
      SCOPED_TRACE(std::string(s.begin(), s.end()) + (markup ? " markup" : " plain"));
      // "\n\r" is two breaks: an empty line between.
      const int32_t expected = s.find(L"\n\r") != std::wstring::npos ? 48 : 24;
      ASSERT_EQ(pieces.size(), 2u);
      EXPECT_EQ(PieceText(text, pieces[0]), L"one");
      EXPECT_EQ(PieceText(text, pieces[1]), L"two");
      EXPECT_EQ(pieces[0].y, 0);
      EXPECT_EQ(pieces[1].y, expected);
      EXPECT_EQ(pieces[1].x, 0);
      EXPECT_FALSE(text->IsTruncated());
    }
  }
  text->SetMarkupEnabled(true);
  text->SetText(L"one<br>two", false);
  EXPECT_EQ(LineTops(text->GetPieces()), (std::vector<int32_t>{0, 24}));
}

TEST_F(TextLayoutTest, MarkupSetsStylesAndIsPlainTextWhenOff) {
  UIComponentText* text = Make(1000, 40);
  text->SetColorRGB(0x102030);
  text->SetText(L"a <b>bold</b> c <i>it</i><del>x</del> <font color=\"#FF0000\">red</font> d", false);
  std::vector<TextPiece> pieces = text->GetPieces();
  // Off: the tags are characters of one run.
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_EQ(pieces[0].count, text->GetText().size());
  EXPECT_FALSE(text->IsTruncated());

  text->SetMarkupEnabled(true);
  pieces = text->GetPieces();
  ASSERT_EQ(pieces.size(), 8u);
  const wchar_t* runs[] = {L"a ", L"bold", L" c ", L"it", L"x", L" ", L"red", L" d"};
  for (size_t i = 0; i < pieces.size(); ++i) {
    EXPECT_EQ(PieceText(text, pieces[i]), runs[i]) << i;
    if (i > 0) {
      EXPECT_EQ(pieces[i].x, pieces[i - 1].x + pieces[i - 1].width) << i;
    }
  }
  const uint32_t base = 0x302010;  // 0x00BBGGRR
  EXPECT_EQ(text->GetTextColor(), base);
  EXPECT_EQ(pieces[0].style.font.weight, 400);
  EXPECT_EQ(pieces[1].style.font.weight, 700);
  EXPECT_EQ(pieces[2].style.font.weight, 400);
  EXPECT_TRUE(pieces[3].style.font.italic);
  EXPECT_TRUE(pieces[4].style.font.strikeOut);
  EXPECT_FALSE(pieces[5].style.font.strikeOut);
  EXPECT_EQ(pieces[6].style.color, 0x0000FFu);
  EXPECT_EQ(pieces[7].style.color, base);
  // The bold word is wider than the same word in the base weight.
  EXPECT_GT(pieces[1].width, Font(24)->TextWidth(L"bold"));
  EXPECT_FALSE(text->IsTruncated());
  // A text that ends in a tag is shown whole, and fitting keeps its font.
  text->SetText(L"<font color=\"#FF0000\"><b>all</b></font>", false);
  EXPECT_EQ(text->GetPieces().size(), 1u);
  EXPECT_FALSE(text->IsTruncated());
  text->FitFontToBox(false);
  EXPECT_EQ(text->GetFontHeight(), 24);
}

TEST_F(TextLayoutTest, AnUnknownOrUnclosedTagEndsTheShownText) {
  UIComponentText* text = Make(300, 40);
  text->SetMarkupEnabled(true);
  for (const wchar_t* source : {L"shown<u>hidden", L"shown<b", L"shown<br", L"shown<font color"}) {
    text->SetText(source, false);
    const std::vector<TextPiece> pieces = text->GetPieces();
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(PieceText(text, pieces[0]), L"shown");
    EXPECT_TRUE(text->IsTruncated());
  }
}

TEST_F(TextLayoutTest, WrappingBreaksAtSpacesAndInsideWordsTooLongForALine) {
  auto font = Font(24);
  const int wordWidth = font->TextWidth(L"hello");
  UIComponentText* text = Make(wordWidth + font->CharWidth(L' ') + 2, 200);
  text->SetLineMode(UIComponentText::kLineWrapped, 0);
  text->SetText(L"hello world again", false);
  std::vector<TextPiece> pieces = text->GetPieces();
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(PieceText(text, pieces[0]), L"hello");
  EXPECT_EQ(PieceText(text, pieces[1]), L"world");
  EXPECT_EQ(PieceText(text, pieces[2]), L"again");
  EXPECT_EQ(LineTops(pieces), (std::vector<int32_t>{0, 24, 48}));

  // Too long for any line: cut inside the word on the first line...
  text->SetText(L"abcdefghijklmnopqrstuvwxyz", false);
  pieces = text->GetPieces();
  ASSERT_GE(pieces.size(), 2u);
  EXPECT_EQ(pieces[0].y, 0);
  EXPECT_LT(pieces[0].count, 26u);
  EXPECT_LE(pieces[0].width, wordWidth + font->CharWidth(L' ') + 2);
  // ...and moved to the next line when text stands before it, in the same
  // run or in a run of its own.
  for (const wchar_t* source : {L"ab abcdefghijklmnopqrstuvwxyz", L"ab <b></b>abcdefghijklmnopqrstuvwxyz"}) {
    text->SetMarkupEnabled(true);
    text->SetText(source, false);
    pieces = text->GetPieces();
    ASSERT_GE(pieces.size(), 2u);
    EXPECT_EQ(PieceText(text, pieces[0]).substr(0, 2), L"ab");
    EXPECT_EQ(pieces[1].y, 24);
    EXPECT_EQ(PieceText(text, pieces[1])[0], L'a');
    EXPECT_EQ(pieces[1].x, 0);
  }
}

// A space at the start of a line is no place to break: the long word after
// it is broken inside, and the whole text is shown.
TEST_F(TextLayoutTest, ASpaceThatStartsALineIsNoBreak) {
  UIComponentText* text = Make(50, 200);
  text->SetLineMode(UIComponentText::kLineWrapped, 0);
  const struct {
    const wchar_t* source;
    size_t firstLine;  // pieces before the line that starts with the space
  } cases[] = {{L" abcdefghijklmnop", 0},
               {L"x\n abcdefghijklmnop", 1},
               {L"  abcdefghijklmnop", 0},
               {L"x\n   abcdefghijklmnop", 1}};
  for (const auto& c : cases) {
    const std::wstring source(c.source);
    SCOPED_TRACE(std::string(source.begin(), source.end()));
    text->SetText(c.source, false);
    const std::vector<TextPiece> pieces = text->GetPieces();
    ASSERT_GE(pieces.size(), c.firstLine + 2);
    const TextPiece& spaced = pieces[c.firstLine];
    EXPECT_EQ(spaced.x, 0);
    EXPECT_EQ(spaced.y, static_cast<int32_t>(c.firstLine) * 24);
    // The blanks and the first letters of the word share the line.
    EXPECT_EQ(PieceText(text, spaced)[0], L' ');
    EXPECT_NE(PieceText(text, spaced).find(L'a'), std::wstring::npos);
    EXPECT_LE(spaced.width, 50);
    EXPECT_EQ(pieces.back().start + pieces.back().count, std::wstring(c.source).size());
    EXPECT_FALSE(text->IsTruncated());
  }
}

// What the pieces show: their texts without the blanks that end a line,
// each new line of 24 pixels starting with "|", and "..." where a piece has
// one.
std::wstring ShownText(UIComponentText* text) {
  std::wstring shown;
  auto endLine = [&] { shown.erase(shown.find_last_not_of(L' ') + 1); };
  const std::vector<TextPiece> pieces = text->GetPieces();
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0 && pieces[i].y != pieces[i - 1].y) {
      endLine();
      shown.append(static_cast<size_t>((pieces[i].y - pieces[i - 1].y) / 24), L'|');
    }
    shown += text->GetText().substr(pieces[i].start, pieces[i].count);
    if (pieces[i].ellipsisWidth > 0) shown += L"...";
  }
  endLine();
  return shown;
}

// A text is cut only when something visible does not fit: blanks that end
// a line, line breaks and tags after the shown text are no overflow.
TEST_F(TextLayoutTest, TextThatFitsIsShownWhole) {
  const struct {
    const wchar_t* text;
    bool markup;
    uint32_t ellipsis;
    uint32_t lineMode;
    const wchar_t* fits;  // the box is this text's width + 1 pixel
    const wchar_t* shown;  // null: only checked not to end in a blank
    bool truncated;
  } cases[] = {
      {L"Anna Smith ", false, 1, 0, L"Anna Smith", L"Anna Smith", false},
      {L"Anna Smith   ", false, 2, 0, L"Anna Smith", L"Anna Smith", false},
      {L"Anna Smith ", false, 0, 0, L"Anna Smith", L"Anna Smith", false},
      {L"Anna Smith \nBo", false, 0, 2, L"Anna Smith", L"Anna Smith|Bo", false},
      {L"Anna Smith<b> </b>", true, 1, 0, L"Anna Smith", L"Anna Smith", false},
      {L"hello <b></b>", true, 1, 0, L"hello", L"hello", false},
      {L"hello </font>", true, 0, 0, L"hello", L"hello", false},
      {L"hello\n</font> <b></b>\r\n", true, 0, 0, L"hello world", L"hello", false},
      // Cut texts stay cut.
      {L"hello\nworld", false, 0, 0, L"hello world", L"hello", true},
      {L"hello <u>", true, 0, 0, L"hello world", L"hello", true},
      {L"Anna Smith Jones", false, 1, 0, L"Anna Smith", nullptr, true},
      // "..." comes after a letter, not after the blank before the cut word.
      {L"Anna Smithsonian", false, 1, 0, L"Anna ...", L"Anna...", true},
  };
  auto font = Font(24);
  for (const auto& c : cases) {
    const std::wstring source(c.text);
    SCOPED_TRACE(std::string(source.begin(), source.end()));
    const int width = font->TextWidth(c.fits) + 1;
    UIComponentText* text = Make(width, 24 * 3);
    text->SetMarkupEnabled(c.markup);
    text->SetEllipsisMode(c.ellipsis);
    text->SetLineMode(c.lineMode, 0);
    text->SetText(c.text, false);
    const std::wstring shown = ShownText(text);
    if (c.shown != nullptr) {
      EXPECT_EQ(shown, c.shown);
    } else {
      ASSERT_GT(shown.size(), 3u);
      EXPECT_EQ(shown.substr(shown.size() - 3), L"...");
      EXPECT_NE(shown[shown.size() - 4], L' ');
    }
    EXPECT_EQ(text->IsTruncated(), c.truncated);
    if (!c.truncated) {
      text->FitFontToBox(false);
      EXPECT_EQ(text->GetFontHeight(), 24);
    }
    engine->GetRootNode()->RemoveChild(text, true);
  }
}

// "..." never stands past the component's edge: when no room is left
// after the text, it takes the place of the line's last characters, and
// centred or right-aligned lines stay inside the box.
TEST_F(TextLayoutTest, TheEllipsisAlwaysFitsInsideTheBox) {
  auto bold = Font(24, true);
  const int width = bold->TextWidth(L"ab") + 1;
  for (const wchar_t* source : {L"<b>ab</b>cdefgh", L"<b>ab</b> cd", L"<b>a</b><b>b</b>cdefgh"}) {
    for (uint32_t ellipsis : {UIComponentText::kEllipsisLastLine, UIComponentText::kEllipsisWordBreak}) {
      for (uint32_t align : {UIComponentText::kAlignTextLeft, UIComponentText::kAlignTextCenter,
                             UIComponentText::kAlignTextRight}) {
        const std::wstring s(source);
        SCOPED_TRACE(testing::Message() << std::string(s.begin(), s.end()) << " ellipsis " << ellipsis << " align "
                                        << align);
        UIComponentText* text = Make(width, 24);
        text->SetMarkupEnabled(true);
        text->SetEllipsisMode(ellipsis);
        text->SetTextAlignment(align);
        text->SetText(source, false);
        const std::vector<TextPiece> pieces = text->GetPieces();
        ASSERT_FALSE(pieces.empty());
        for (const TextPiece& piece : pieces) {
          EXPECT_GE(piece.x, 0);
          EXPECT_LE(piece.x + piece.width, width);
        }
        EXPECT_GT(pieces.back().ellipsisWidth, 0);
        EXPECT_EQ(pieces.back().ellipsisWidth, bold->TextWidth(L"..."));
        EXPECT_EQ(pieces.front().x == 0, align == UIComponentText::kAlignTextLeft);
        EXPECT_TRUE(text->IsTruncated());
        engine->GetRootNode()->RemoveChild(text, true);
      }
    }
  }
}

TEST_F(TextLayoutTest, AWordThatFitsExactlyAfterOtherTextStaysOnItsLine) {
  auto regular = Font(24);
  auto bold = Font(24, true);
  const int width = bold->TextWidth(L"ab") + regular->TextWidth(L" hello");
  UIComponentText* text = Make(width, 200);
  text->SetLineMode(UIComponentText::kLineWrapped, 0);
  text->SetMarkupEnabled(true);
  text->SetText(L"<b>ab</b> hello world", false);
  const std::vector<TextPiece> pieces = text->GetPieces();
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(PieceText(text, pieces[1]), L" hello");
  EXPECT_EQ(pieces[1].y, 0);
  EXPECT_EQ(PieceText(text, pieces[2]), L"world");
  EXPECT_EQ(pieces[2].y, 24);
}

TEST_F(TextLayoutTest, EllipsisEndsTheLastLineInTheRunsStyle) {
  auto bold = Font(24, true);
  UIComponentText* text = Make(150, 40);
  text->SetMarkupEnabled(true);
  text->SetEllipsisMode(UIComponentText::kEllipsisLastLine);
  text->SetText(L"<b>a long bold text that does not fit</b>", false);
  const std::vector<TextPiece> pieces = text->GetPieces();
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_EQ(pieces[0].ellipsisWidth, bold->TextWidth(L"..."));
  EXPECT_EQ(pieces[0].style.font.weight, 700);
  EXPECT_EQ(pieces[0].width, bold->TextWidth(PieceText(text, pieces[0])) + pieces[0].ellipsisWidth);
  EXPECT_LE(pieces[0].width, 150);
  EXPECT_TRUE(text->IsTruncated());

  // Mode 2 breaks the last line at a space.
  text->SetEllipsisMode(UIComponentText::kEllipsisWordBreak);
  const std::vector<TextPiece> words = text->GetPieces();
  ASSERT_EQ(words.size(), 1u);
  EXPECT_EQ(text->GetText()[words[0].start + words[0].count], L' ');
  EXPECT_GT(words[0].ellipsisWidth, 0);

  // A word with no space that does not fit after other text on the last
  // line: "..." stands after the text before it.
  text->SetText(L"<b>ab</b>averyveryverylongwordthatcannotfit", false);
  const std::vector<TextPiece> lone = text->GetPieces();
  ASSERT_EQ(lone.size(), 2u);
  EXPECT_EQ(lone[1].x, bold->TextWidth(L"ab"));
  EXPECT_EQ(lone[1].count, 0u);
  EXPECT_EQ(lone[1].width, lone[1].ellipsisWidth);
  EXPECT_TRUE(text->IsTruncated());

  // Cut without ellipsis.
  text->SetEllipsisMode(UIComponentText::kEllipsisCut);
  EXPECT_EQ(text->GetPieces().at(0).ellipsisWidth, 0);
}

TEST_F(TextLayoutTest, LineLimitsFollowTheModeTheHeightAndTheImageCap) {
  UIComponentText* text = Make(60, 100);
  std::wstring words;
  for (int i = 0; i < 40; ++i) words += L"word ";
  text->SetText(words, false);
  // Single line.
  EXPECT_EQ(LineTops(text->GetPieces()).size(), 1u);
  // Wrapped: the lines that fit the height (100 / 24, rounded up), or the
  // maximum when smaller.
  text->SetLineMode(2, 0);
  EXPECT_EQ(LineTops(text->GetPieces()).size(), 5u);
  text->SetLineMode(2, 3);
  EXPECT_EQ(LineTops(text->GetPieces()).size(), 3u);
  EXPECT_TRUE(text->IsTruncated());
  // Lines that would reach below 1024 pixels are dropped: 100-pixel lines
  // in a 2000-pixel component give 10 lines.
  text->SetSize(MxpIntToFixed(300), MxpIntToFixed(2000));
  text->SetFont(MxpIntToFixed(100), L"", false, false, false, false);
  text->SetLineMode(2, 0);
  std::vector<int32_t> tops = LineTops(text->GetPieces());
  ASSERT_EQ(tops.size(), 10u);
  EXPECT_EQ(tops.back(), 900);
  // Without any limit (ticker mode) the same cap holds.
  text->SetLineMode(UIComponentText::kLineTicker, 0);
  tops = LineTops(text->GetPieces());
  EXPECT_EQ(tops.size(), 10u);
  EXPECT_TRUE(text->IsTruncated());
}

TEST_F(TextLayoutTest, FitGivesTheComponentTheTextsSize) {
  UIComponentText* text = Make(0, 0);
  text->SetText(L"measure me", true);
  EXPECT_EQ(text->GetWidth(), MxpIntToFixed(Font(24)->TextWidth(L"measure me")));
  EXPECT_EQ(text->GetHeight(), MxpIntToFixed(24));
  EXPECT_EQ(text->GetTextWidth(), text->GetWidth());
  // Wrapped with fit: the width stays, the height becomes the lines'.
  UIComponentText* wrapped = Make(80, 0);
  wrapped->SetLineMode(UIComponentText::kLineWrapped, 0);
  wrapped->SetText(L"one two three four", true);
  EXPECT_EQ(wrapped->GetWidth(), MxpIntToFixed(80));
  EXPECT_EQ(wrapped->GetHeight(), MxpIntToFixed(24 * static_cast<int>(LineTops(wrapped->GetPieces()).size())));
  EXPECT_GT(wrapped->GetHeight(), MxpIntToFixed(24));
}

TEST_F(TextLayoutTest, AlignmentMovesLinesButNotTheMeasuredWidth) {
  const int wordWidth = Font(24)->TextWidth(L"word");
  UIComponentText* text = Make(200, 40);
  text->SetText(L"word", false);
  EXPECT_EQ(text->GetTextWidth(), MxpIntToFixed(wordWidth));
  text->SetTextAlignment(UIComponentText::kAlignTextCenter);
  EXPECT_EQ(text->GetPieces().at(0).x, (200 - wordWidth) / 2);
  EXPECT_EQ(text->GetTextWidth(), MxpIntToFixed(wordWidth));
  text->SetTextAlignment(UIComponentText::kAlignTextRight);
  EXPECT_EQ(text->GetPieces().at(0).x, 200 - wordWidth);
  EXPECT_EQ(text->GetTextWidth(), MxpIntToFixed(wordWidth));
}

TEST_F(TextLayoutTest, FitFontToBoxFindsTheLargestHeightThatFits) {
  const std::wstring sample = L"a fairly long label";
  const int width = Font(30)->TextWidth(sample);
  // Shrinks until it fits.
  UIComponentText* text = Make(width / 2, 40, 30);
  text->SetText(sample, false);
  ASSERT_TRUE(text->IsTruncated());
  text->FitFontToBox(false);
  const int32_t fitted = text->GetFontHeight();
  EXPECT_LT(fitted, 30);
  EXPECT_GT(fitted, 5);
  EXPECT_FALSE(text->IsTruncated());
  EXPECT_LE(Font(fitted)->TextWidth(sample), width / 2);
  EXPECT_GT(Font(fitted + 1)->TextWidth(sample), width / 2);
  // When it cannot grow, the layout is the one of the kept height: the
  // last trial (one pixel taller) did not fit.
  ASSERT_GT(Font(31)->TextWidth(sample), width);
  UIComponentText* exact = Make(width, 31, 30);
  exact->SetText(sample, false);
  ASSERT_FALSE(exact->IsTruncated());
  exact->FitFontToBox(true);
  EXPECT_EQ(exact->GetFontHeight(), 30);
  EXPECT_FALSE(exact->IsTruncated());
  ASSERT_EQ(exact->GetPieces().size(), 1u);
  EXPECT_EQ(exact->GetPieces()[0].count, sample.size());
  EXPECT_EQ(exact->GetTextWidth(), MxpIntToFixed(width));
  // Grows up to the height of the box while it fits.
  UIComponentText* roomy = Make(1000, 50, 10);
  roomy->SetText(L"ok", false);
  roomy->FitFontToBox(true);
  EXPECT_EQ(roomy->GetFontHeight(), 50);
}

TEST_F(TextLayoutTest, EmptyAndUnplaceableTexts) {
  UIComponentText* text = Make(200, 40);
  EXPECT_FALSE(text->IsTruncated());
  text->SetText(L"", false);
  EXPECT_TRUE(text->GetPieces().empty());
  EXPECT_FALSE(text->IsTruncated());
  EXPECT_EQ(RunJobs(), 0u);
  EXPECT_FALSE(Shown(text));
  // A component with no room lays nothing out: the text counts as cut.
  UIComponentText* narrow = Make(2, 40);
  narrow->SetText(L"W", false);
  EXPECT_TRUE(narrow->GetPieces().empty());
  EXPECT_TRUE(narrow->IsTruncated());
  UIComponentText* flat = Make(200, 0);
  flat->SetText(L"x", false);
  EXPECT_TRUE(flat->GetPieces().empty());
  EXPECT_TRUE(flat->IsTruncated());
  // A height of zero or below shows nothing.
  text->SetText(L"x", false);
  text->SetFont(0, L"", false, false, false, false);
  EXPECT_TRUE(text->GetPieces().empty());
  text->SetFont(MxpIntToFixed(-20), L"", false, false, false, false);
  EXPECT_TRUE(text->GetPieces().empty());
  RunJobs();
  EXPECT_FALSE(Shown(text));
}

TEST_F(TextLayoutTest, ColoursSetFromRgbComeBackExactly) {
  UIComponentText* text = Make(100, 30);
  for (uint32_t rgb : {0x000000u, 0xFFFFFFu, 0x808080u, 0x6AA599u, 0x010203u}) {
    text->SetColorRGB(rgb);
    const uint32_t expected = ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
    EXPECT_EQ(text->GetTextColor(), expected) << std::hex << rgb;
  }
  text->SetColor(2 * kMxpFixedOne, -kMxpFixedOne, kMxpFixedOne / 2);
  EXPECT_EQ(text->GetTextColor(), 0x8000FFu);
}

// A right-to-left paragraph's runs stand from the right of each line (the
// first run at the right), in a wrapped text its first words on the first
// line; a left-to-right paragraph after it keeps its order.
TEST_F(TextLayoutTest, RightToLeftParagraphsStandFromTheRightOfTheirLines) {
  UIComponentText* text = Make(300, 100);
  text->SetMarkupEnabled(true);
  text->SetLineMode(UIComponentText::kLineWrapped, 0);
  text->SetText(L"<b>שלום</b> עולם<br>abc <b>def</b>", false);
  std::vector<TextPiece> pieces = text->GetPieces();
  ASSERT_EQ(pieces.size(), 4u);
  EXPECT_EQ(PieceText(text, pieces[0]), L"שלום");
  EXPECT_TRUE(pieces[0].rightToLeft && pieces[1].rightToLeft);
  EXPECT_EQ(pieces[1].x, 0);
  EXPECT_EQ(pieces[0].x, pieces[1].width);
  EXPECT_FALSE(pieces[2].rightToLeft || pieces[3].rightToLeft);
  EXPECT_EQ(pieces[2].x, 0);
  EXPECT_EQ(pieces[3].x, pieces[2].width);
  // Right alignment moves the whole line, its order kept.
  text->SetTextAlignment(UIComponentText::kAlignTextRight);
  pieces = text->GetPieces();
  EXPECT_EQ(pieces[0].x + pieces[0].width, 300);
  EXPECT_EQ(pieces[1].x + pieces[1].width, pieces[0].x);

  text->SetTextAlignment(UIComponentText::kAlignTextLeft);
  text->SetMarkupEnabled(false);
  text->SetSize(MxpIntToFixed(Font(24)->TextWidth(L"שלום עולם ") + 2), MxpIntToFixed(100));
  text->SetText(L"שלום עולם שלום", false);
  pieces = text->GetPieces();
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(PieceText(text, pieces[0]), L"שלום עולם");
  EXPECT_EQ(PieceText(text, pieces[1]), L"שלום");
}

// Whatever the room, a line is never cut inside a cluster: a consonant keeps
// its vowel signs and the consonant its virama joins it to, a letter its
// marks; "..." follows whole clusters.
TEST_F(TextLayoutTest, CutsAndEllipsesNeverFallInsideACluster) {
  const std::wstring name = L"अनुराग शर्मा Zoe\u0308 สมชาย ใจดี";
  auto splits = [&](size_t at) {
    if (at == 0 || at >= name.size()) return false;
    const uint32_t next = static_cast<uint32_t>(name[at]);
    const bool mark = (next >= 0x0900 && next <= 0x0903) || (next >= 0x093A && next <= 0x094F) ||
                      (next >= 0x0300 && next <= 0x036F) || next == 0x0E31 || (next >= 0x0E34 && next <= 0x0E3A) ||
                      (next >= 0x0E47 && next <= 0x0E4E);
    return mark || name[at - 1] == 0x094D;
  };
  UIComponentText* text = Make(300, 30);
  const int full = Font(24)->TextWidth(name);
  for (uint32_t mode : {UIComponentText::kEllipsisCut, UIComponentText::kEllipsisLastLine,
                        UIComponentText::kEllipsisWordBreak}) {
    text->SetEllipsisMode(mode);
    for (uint32_t lines : {UIComponentText::kLineSingle, UIComponentText::kLineWrapped}) {
      text->SetLineMode(lines, 0);
      for (int width = 8; width <= full + 4; width += 3) {
        text->SetSize(MxpIntToFixed(width), MxpIntToFixed(lines == UIComponentText::kLineSingle ? 30 : 300));
        text->SetText(name, false);
        for (const TextPiece& piece : text->GetPieces()) {
          EXPECT_FALSE(splits(piece.start)) << width << " " << mode << " " << lines;
          EXPECT_FALSE(splits(piece.start + piece.count)) << width << " " << mode << " " << lines;
          EXPECT_LE(piece.x + piece.width, width);
        }
      }
    }
  }
}

}  // namespace
