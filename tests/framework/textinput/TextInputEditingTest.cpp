#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/input/RecordingListener.h"
#include "framework/textinput/TextInputFixture.h"

namespace {

using TextInputEditingTest = TextInputFixture;
using plat::VK_DELETE;
using plat::VK_LEFT;
using plat::VK_RIGHT;

constexpr wchar_t kBackspace = 8;
constexpr wchar_t kEnter = 13;

TEST_F(TextInputEditingTest, TypedCharactersGoInAtTheCaretAndEachEditIsTold) {
  UIComponentTextInput* field = Make(200, 30);
  field->Focus();
  recorder.log.clear();
  Type(L"helo");
  Key(VK_LEFT);
  Type(L"l");
  EXPECT_EQ(field->GetText(), L"hello");
  EXPECT_EQ(Selection(field), std::make_pair(4, 4));
  EXPECT_EQ(field->GetCaretX(), Width(L"hell"));
  const std::vector<std::string> expected = {"char 104", "changed", "char 101", "changed", "char 108", "changed",
                                             "char 111", "changed", "char 108", "changed"};
  EXPECT_EQ(recorder.log, expected);
}

TEST_F(TextInputEditingTest, BackspaceAndDeleteRemoveTheSelectionOrOneCharacter) {
  struct Case {
    const wchar_t* text;
    int32_t anchor, caret;
    bool deleteKey;  // else backspace
    const wchar_t* after;
    int32_t caretAfter;
    bool told;
  } cases[] = {
      {L"abc", 0, 0, false, L"abc", 0, false},  // backspace at the start does nothing
      {L"abc", 2, 2, false, L"ac", 1, true},
      {L"abcd", 1, 3, false, L"ad", 1, true},
      {L"abc", 9, 9, false, L"ab", 2, true},  // a caret set past the end stays at the end
      {L"abc", 1, 1, true, L"ac", 1, true},
      {L"abc", 3, 3, true, L"ab", 2, true},  // delete at the end takes the character before
      {L"abcd", 3, 1, true, L"ad", 1, true},
  };
  UIComponentTextInput* field = Make(200, 30);
  field->Focus();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "text " << testing::PrintToString(std::wstring(c.text)) << " selection "
                                    << c.anchor << "," << c.caret << (c.deleteKey ? " delete" : " backspace"));
    field->SetText(c.text);
    field->SetSelection(c.anchor, c.caret);
    recorder.log.clear();
    if (c.deleteKey) {
      Key(VK_DELETE);
    } else {
      Type(std::wstring(1, kBackspace));
    }
    EXPECT_EQ(field->GetText(), c.after);
    EXPECT_EQ(Selection(field), std::make_pair(c.caretAfter, c.caretAfter));
    EXPECT_EQ(recorder.Count("changed"), c.told ? 1 : 0);
  }
}

TEST_F(TextInputEditingTest, ACharacterOutsideTheBasicPlaneIsTypedAndDeletedWhole) {
  UIComponentTextInput* field = Make(200, 30);
  field->Focus();
  recorder.log.clear();
  Type(L"a\U0001F600b");
  EXPECT_EQ(field->GetText(), L"a\U0001F600b");
  EXPECT_EQ(field->GetTextLength(), 3);
  // The listener is asked about the whole character, once.
  EXPECT_EQ(recorder.Count("char " + std::to_string(0x1F600)), 1);
  EXPECT_EQ(recorder.Count("changed"), 3);

  Key(VK_LEFT);
  Type(std::wstring(1, kBackspace));
  EXPECT_EQ(field->GetText(), L"ab");
  EXPECT_EQ(Selection(field), std::make_pair(1, 1));

  // The two halves may come in different frames.
  Unit(0xD83D);
  EXPECT_EQ(field->GetText(), L"ab");
  Unit(0xDE00);
  EXPECT_EQ(field->GetText(), L"a\U0001F600b");
}

TEST_F(TextInputEditingTest, HalfASurrogatePairIsDropped) {
  UIComponentTextInput* field = Make(200, 30);
  field->Focus();
  recorder.log.clear();
  Unit(0xDE00);         // a low half alone
  Unit(0xD83D);         // a high half ...
  Unit('x');            // ... followed by an ordinary character
  Unit(0xD83D);         // a high half ...
  Type(L"\U0001F601");  // ... followed by a whole pair
  EXPECT_EQ(field->GetText(), L"x\U0001F601");
  const std::vector<std::string> expected = {"char 120", "changed", "char " + std::to_string(0x1F601), "changed"};
  EXPECT_EQ(recorder.log, expected);
}

// Texts whose user-perceived characters are several code points, and where
// those characters begin.
struct Clusters {
  const char* what;
  std::wstring text;
  std::vector<int32_t> bounds;  // from 0 to the length
};
const Clusters kClusterCases[] = {
    {"e with a combining diaeresis", L"Zoe\u0308", {0, 1, 2, 4}},
    {"Hindi letters with vowel signs", L"\u0939\u093F\u0902\u0926\u0940", {0, 3, 5}},  // हिंदी
    {"Hangul jamo", L"\u1100\u1161\u11A8\u1102\u1161", {0, 3, 5}},
    {"an emoji with a skin tone", L"a\U0001F44D\U0001F3FDb", {0, 1, 3, 4}},
    {"a family joined by zero width joiners", L"\U0001F468\u200D\U0001F469\u200D\U0001F467x", {0, 5, 6}},
    {"flags", L"\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7", {0, 2, 4}},
    {"Hebrew with points", L"\u05E9\u05B8\u05C1\u05DC\u05D5\u05B9\u05DD", {0, 3, 4, 6, 7}},
    {"Arabic with vowel marks", L"\u0645\u064F\u062D\u064E\u0645\u0651\u064E\u062F", {0, 2, 4, 7, 8}},
    {"a character outside the basic plane", L"a\U0001D11Eb", {0, 1, 2, 3}},
    {"a line break", L"a\u0301\r\nb", {0, 2, 4, 5}},
};

std::wstring Without(const std::wstring& text, int32_t from, int32_t to) {
  return text.substr(0, static_cast<size_t>(from)) + text.substr(static_cast<size_t>(to));
}

// Left and Right step over whole characters; Backspace and Delete take a
// whole one and never leave a mark or a joined half behind.
TEST_F(TextInputEditingTest, KeysMoveOverAndDeleteWholeCharacters) {
  UIComponentTextInput* field = Make(300, 100);
  field->SetMultiLine(true);
  field->Focus();
  for (const Clusters& c : kClusterCases) {
    SCOPED_TRACE(c.what);
    const auto& b = c.bounds;
    const size_t n = b.size();
    // Typed as the input panel sends it: UTF-16 units.
    field->SetText(L"");
    Type(c.text);
    ASSERT_EQ(field->GetText(), c.text);
    EXPECT_EQ(Selection(field), std::make_pair(b[n - 1], b[n - 1]));

    std::vector<int32_t> visited = {b[n - 1]};
    for (size_t i = 0; i < n; ++i) {
      Key(VK_LEFT);
      if (Selection(field).second != visited.back()) visited.push_back(Selection(field).second);
    }
    EXPECT_EQ(visited, std::vector<int32_t>(b.rbegin(), b.rend()));
    visited = {0};
    for (size_t i = 0; i < n; ++i) {
      Key(VK_RIGHT);
      if (Selection(field).second != visited.back()) visited.push_back(Selection(field).second);
    }
    EXPECT_EQ(visited, b);

    // Backspace at the end, after Left, and Delete at the start and before
    // the last character.
    const struct {
      int32_t caret;
      bool deleteKey;
      std::wstring after;
      int32_t caretAfter;
    } edits[] = {
        {b[n - 1], false, Without(c.text, b[n - 2], b[n - 1]), b[n - 2]},
        {b[n - 2], false, Without(c.text, b[n - 3], b[n - 2]), b[n - 3]},
        {0, true, Without(c.text, 0, b[1]), 0},
        {b[n - 2], true, Without(c.text, b[n - 2], b[n - 1]), b[n - 2]},
    };
    for (const auto& edit : edits) {
      SCOPED_TRACE(testing::Message() << (edit.deleteKey ? "delete at " : "backspace at ") << edit.caret);
      field->SetText(c.text);
      field->SetCaretPosition(edit.caret);
      if (edit.deleteKey) {
        Key(VK_DELETE);
      } else {
        Type(std::wstring(1, kBackspace));
      }
      EXPECT_EQ(field->GetText(), edit.after);
      EXPECT_EQ(Selection(field), std::make_pair(edit.caretAfter, edit.caretAfter));
    }
  }
}

// The caret and the selection never stand inside a character, however they
// are set; what is typed into a selection replaces whole characters; the
// maximum length cuts before a character it would split.
TEST_F(TextInputEditingTest, SelectionsAndTheMaximumLengthTakeWholeCharacters) {
  UIComponentTextInput* field = Make(300, 30);
  field->Focus();
  const std::wstring zoe = L"Zoe\u0308";
  field->SetText(zoe);
  field->SetCaretPosition(3);
  EXPECT_EQ(Selection(field), std::make_pair(2, 2));
  Type(std::wstring(1, kBackspace));
  EXPECT_EQ(field->GetText(), L"Ze\u0308");

  field->SetText(zoe + L"!");
  field->SetSelection(3, 1);
  EXPECT_EQ(Selection(field), std::make_pair(4, 1));
  field->SetSelection(1, 3);
  EXPECT_EQ(Selection(field), std::make_pair(1, 4));
  Type(L"y");
  EXPECT_EQ(field->GetText(), L"Zy!");

  // A mark typed after a letter joins it; the caret stays after both.
  field->SetText(L"Zo");
  field->SetCaretPosition(2);
  Type(L"e\u0308");
  EXPECT_EQ(field->GetText(), zoe);
  EXPECT_EQ(Selection(field), std::make_pair(4, 4));

  const struct {
    std::wstring text;
    int32_t maximum;
    std::wstring after;
  } cuts[] = {
      {zoe, 3, L"Zo"},
      {L"ab\U0001F1E9\U0001F1EA", 3, L"ab"},
      {L"a\U0001F468\u200D\U0001F469\u200D\U0001F467", 4, L"a"},
      {L"a\U0001F44D\U0001F3FD", 2, L"a"},
      {zoe, 4, zoe},
  };
  for (const auto& cut : cuts) {
    SCOPED_TRACE(testing::PrintToString(cut.text));
    field->SetMaxLength(0);
    field->SetText(cut.text);
    field->SetSelection(0, -1);
    field->SetMaxLength(cut.maximum);
    EXPECT_EQ(field->GetText(), cut.after);
    // A selection that reached past the cut ends at it.
    const auto end = static_cast<int32_t>(cut.after.size());
    EXPECT_EQ(Selection(field), std::make_pair(cut.after == cut.text ? 0 : end, end));
  }
}

TEST_F(TextInputEditingTest, ControlCharactersAndRefusedCharactersChangeNothing) {
  UIComponentTextInput* field = Make(200, 30, L"ab");
  field->Focus();
  field->SetCaretPosition(2);
  recorder.refuse = L"x";
  recorder.log.clear();
  Type(std::wstring{L'\t', L'\x7F', L'\x01', L'x'});
  EXPECT_EQ(field->GetText(), L"ab");
  // Only the printable one is offered to the listener, which refuses it.
  EXPECT_EQ(recorder.log, std::vector<std::string>{"char 120"});
  Type(L"cxd");
  EXPECT_EQ(field->GetText(), L"abcd");
  EXPECT_EQ(recorder.Count("changed"), 2);
}

TEST_F(TextInputEditingTest, TheMaximumLengthStopsTyping) {
  UIComponentTextInput* field = Make(200, 30);
  field->SetMaxLength(5);
  field->Focus();
  recorder.log.clear();
  Type(L"abcdefg");
  EXPECT_EQ(field->GetText(), L"abcde");
  EXPECT_EQ(recorder.Count("changed"), 5);

  // A text given longer than the maximum: a typed character still takes
  // the selection away (which is told), but is not inserted.
  field->SetText(L"abcdefg");
  field->SetSelection(0, 1);
  recorder.log.clear();
  Type(L"Z");
  EXPECT_EQ(field->GetText(), L"bcdefg");
  EXPECT_EQ(recorder.Count("changed"), 1);

  // A lower maximum cuts the text; the caret follows.
  field->SetCaretPosition(6);
  field->SetMaxLength(3);
  EXPECT_EQ(field->GetText(), L"bcd");
  EXPECT_EQ(Selection(field), std::make_pair(3, 3));
}

TEST_F(TextInputEditingTest, EnterIsToldInOneLineAndBreaksTheLineInSeveral) {
  UIComponentTextInput* field = Make(200, 100, L"ab");
  field->Focus();
  recorder.log.clear();
  Type(std::wstring(1, kEnter));
  EXPECT_EQ(field->GetText(), L"ab");
  EXPECT_EQ(recorder.log, std::vector<std::string>{"enter"});

  field->SetMultiLine(true);
  field->SetCaretPosition(2);
  recorder.log.clear();
  Type(std::wstring(1, kEnter) + L"c");
  EXPECT_EQ(field->GetText(), L"ab\r\nc");
  EXPECT_EQ(field->GetLines(), (std::vector<UIComponentTextInput::Line>{{0, 2}, {4, 1}}));
  EXPECT_EQ(field->GetContentHeight(), MxpIntToFixed(2 * kFontHeight));
  EXPECT_EQ(field->GetCaretSprite()->GetPosition().y, MxpIntToFixed(kFontHeight));
  EXPECT_EQ(recorder.Count("changed"), 2);

  // A line break needs two free places.
  field->SetText(L"abcd");
  field->SetMaxLength(5);
  field->SetCaretPosition(4);
  Type(std::wstring(1, kEnter));
  EXPECT_EQ(field->GetText(), L"abcd");
  field->SetText(L"abc");
  field->SetCaretPosition(3);
  Type(std::wstring(1, kEnter));
  EXPECT_EQ(field->GetText(), L"abc\r\n");
}

TEST_F(TextInputEditingTest, WithoutTheFocusCharactersPassToOtherListeners) {
  RecordingListener other;
  input->AddListener(&other, MxpUIInputManager::kMaskChars);
  UIComponentTextInput* field = Make(200, 30, L"ab");  // registered later: asked first
  recorder.log.clear();
  Type(L"c");
  EXPECT_EQ(field->GetText(), L"ab");
  EXPECT_TRUE(recorder.log.empty());
  EXPECT_EQ(other.own, std::vector<std::string>{"char 99"});
  field->Focus();
  field->SetCaretPosition(2);
  Type(L"d");
  EXPECT_EQ(field->GetText(), L"abd");
  EXPECT_EQ(other.own.size(), 1u);
}

// A paste arrives as one batch of characters within a frame: each row is
// drawn once, by the frame that shows it, not once per character.
TEST_F(TextInputEditingTest, APastedBatchOfCharactersDrawsEachRowOnce) {
  std::wstring paste;
  while (paste.size() < 3000) paste += L"pasted words wrap ";
  for (const bool multiLine : {false, true}) {
    SCOPED_TRACE(multiLine ? "several lines" : "one line");
    UIComponentTextInput* field = Make(200, 4 * kFontHeight);
    field->SetMultiLine(multiLine);
    field->Focus();
    Draw();
    uint32_t before = field->GetRowsDrawn();
    Type(paste);
    const plat::CapturedFrame frame = Draw();
    EXPECT_EQ(field->GetText(), paste);
    EXPECT_LE(field->GetRowsDrawn() - before, static_cast<uint32_t>(field->GetRowCount()));
    EXPECT_EQ(recorder.Count("changed"), static_cast<int>(paste.size()));
    // The frame shows the end of the text.
    int lit = 0;
    for (int y = kTop; y < kTop + 4 * kFontHeight; ++y) {
      for (int x = kLeft; x < kLeft + 200; ++x) lit += At(frame, x, y).g > 128 ? 1 : 0;
    }
    EXPECT_GT(lit, 0);
    // One more character in the next frame draws its own row only.
    before = field->GetRowsDrawn();
    Type(L"x");
    Draw();
    EXPECT_EQ(field->GetRowsDrawn() - before, 1u);
    field->Unfocus();
    engine->GetRootNode()->RemoveChild(field, true);
    recorder.log.clear();
  }
}

}  // namespace
