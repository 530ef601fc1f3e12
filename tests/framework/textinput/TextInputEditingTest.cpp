#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/input/RecordingListener.h"
#include "framework/textinput/TextInputFixture.h"

namespace {

using TextInputEditingTest = TextInputFixture;
using plat::VK_DELETE;
using plat::VK_LEFT;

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
