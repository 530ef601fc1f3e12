/*
 * Checks the tokenizer that splits a text into runs, line breaks and tags. Each row hands
 * UITextMarkup::Next a text, a position and the markup switch, and compares the kind, length and
 * colour of the one token returned.
 */
#include <gtest/gtest.h>

#include <string>

#include "Source/Components/UITextMarkup.h"

namespace {

using Kind = UITextToken::Kind;

// The length counts characters from the position, tag brackets included, and is 0 for Stop. Rows
// without a colour leave out the last two fields.
struct Case {
  const wchar_t* text;
  size_t position;
  bool markup;
  Kind kind;
  size_t length;
  bool hasColour = false;
  uint32_t colour = 0;
};

TEST(MarkupTest, TokensAtAPosition) {
  // Without markup "<" is ordinary text, so the first row runs through all 14 characters; with
  // markup the run ends before it, at 6. CR LF is one break of length 2, but starting on the LF
  // gives 1. Colours come out with red in the lowest byte: #FF8000 becomes 0x0080FF.
  const Case cases[] = {
      {L"plain <b> text", 0, false, Kind::Run, 14},
      {L"plain <b> text", 0, true, Kind::Run, 6},
      {L"ab\ncd", 0, false, Kind::Run, 2},
      {L"ab\ncd", 2, false, Kind::LineBreak, 1},
      {L"ab\rcd", 2, true, Kind::LineBreak, 1},
      {L"ab\r\ncd", 2, false, Kind::LineBreak, 2},
      {L"ab\r\ncd", 3, true, Kind::LineBreak, 1},
      {L"<br>x", 0, true, Kind::LineBreak, 4},
      {L"<br/>x", 0, true, Kind::LineBreak, 5},
      {L"<br clear=all>x", 0, true, Kind::LineBreak, 14},
      {L"<br", 0, true, Kind::Stop, 0},
      {L"<b>x", 0, true, Kind::Bold, 3},
      {L"<i>x", 0, true, Kind::Italic, 3},
      {L"<del>x", 0, true, Kind::StrikeOut, 5},
      {L"</b>x", 0, true, Kind::Close, 4},
      {L"</anything>x", 0, true, Kind::Close, 11},
      {L"</b", 0, true, Kind::Stop, 0},
      {L"<font>x", 0, true, Kind::Font, 6},
      {L"<font color=\"#FF8000\">x", 0, true, Kind::Font, 22, true, 0x0080FF},
      {L"<font size=3 color=\"#0a0B0c\">x", 0, true, Kind::Font, 29, true, 0x0C0B0A},
      // Not six hexadecimal digits, or the attribute does not end inside the tag.
      {L"<font color=\"#12G456\">x", 0, true, Kind::Font, 22},
      {L"<font color=\"#123\">x", 0, true, Kind::Font, 19},
      {L"<font> color=\"#FF0000\">", 0, true, Kind::Font, 6},
      {L"<font color=\"#FF0000\"", 0, true, Kind::Stop, 0},
      // Exact and case-sensitive: anything else stops the text.
      {L"<B>x", 0, true, Kind::Stop, 0},
      {L"<b class=x>y", 0, true, Kind::Stop, 0},
      {L"<u>x", 0, true, Kind::Stop, 0},
      {L"<de", 0, true, Kind::Stop, 0},
      {L"x<b", 1, true, Kind::Stop, 0},
      {L"abc", 3, true, Kind::Stop, 0},
  };
  for (const Case& c : cases) {
    const std::wstring text(c.text);
    const UITextToken token = UITextMarkup::Next(text, c.position, c.markup);
    SCOPED_TRACE(std::string(text.begin(), text.end()) + " at " + std::to_string(c.position));
    EXPECT_EQ(token.kind, c.kind);
    EXPECT_EQ(token.length, c.length);
    EXPECT_EQ(token.hasColour, c.hasColour);
    if (c.hasColour) {
      EXPECT_EQ(token.colour, c.colour);
    }
  }
}

}  // namespace
