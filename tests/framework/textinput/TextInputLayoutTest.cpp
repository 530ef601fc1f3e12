#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "framework/textinput/TextInputFixture.h"

namespace {

using TextInputLayoutTest = TextInputFixture;
using Line = UIComponentTextInput::Line;
using plat::VK_DELETE;
using plat::VK_DOWN;
using plat::VK_LEFT;
using plat::VK_UP;

constexpr wchar_t kBackspace = 8;
constexpr wchar_t kEnter = 13;

TEST_F(TextInputLayoutTest, OneLineScrollsSidewaysToKeepTheCaretInView) {
  const int width = 100;
  const std::wstring text = L"abcdefghijklmnopqrstuvwxyz0123";
  const int32_t length = static_cast<int32_t>(text.size());
  UIComponentTextInput* field = Make(width, 30);
  field->Focus();
  for (wchar_t c : text) {
    Type(std::wstring(1, c));
    EXPECT_LE(field->GetCaretX(), width);
  }
  Line line = field->GetLines().at(0);
  ASSERT_GT(line.start, 0);
  EXPECT_EQ(line.start + line.length, length);

  // Left up to the first character shown: the line moves back so that about
  // a third of the field shows before the caret.
  const int32_t firstShown = line.start;
  Key(VK_LEFT, length - firstShown);
  line = field->GetLines().at(0);
  EXPECT_LT(line.start, firstShown);
  EXPECT_EQ(field->GetCaretX(), Width(text.substr(line.start, firstShown - line.start)));
  EXPECT_GE(field->GetCaretX() * 3, width);
  EXPECT_LT((field->GetCaretX() - Width(text.substr(line.start, 1))) * 3, width);

  // A caret beyond the part shown comes to rest within the left two thirds.
  field->SetCaretPosition(0);
  EXPECT_EQ(field->GetLines().at(0).start, 0);
  field->SetCaretPosition(25);
  line = field->GetLines().at(0);
  EXPECT_GT(line.start, 0);
  EXPECT_LT(field->GetCaretX() * 3, width * 2);
  EXPECT_GE((field->GetCaretX() + Width(text.substr(line.start - 1, 1))) * 3, width * 2);
}

TEST_F(TextInputLayoutTest, EditsWrapToTheSameLinesAsAFreshLayout) {
  const std::wstring start = L"the quick brown fox jumps over the lazy dog\r\nand then\r\nsome WWWWWWWWWWWW more words";
  UIComponentTextInput* field = Make(120, 100, start);
  field->SetMultiLine(true);
  field->Focus();
  // The same text laid out from scratch each time.
  UIComponentTextInput* fresh = Make(120, 100);
  fresh->SetMultiLine(true);
  fresh->ClearFlags(MxpUINode::kFlagVisible, false);

  field->SetCaretPosition(0);
  std::mt19937 random(7);
  const std::wstring typed = L"ab  xW\r";
  for (int i = 0; i < 300; ++i) {
    const int32_t length = field->GetTextLength();
    auto anywhere = [&] { return static_cast<int32_t>(random() % static_cast<uint32_t>(length + 1)); };
    const uint32_t pick = random() % 20;
    if (pick < 3) {
      field->SetCaretPosition(anywhere());
    } else if (pick < 5) {
      const int32_t from = anywhere();
      field->SetSelection(from, from + static_cast<int32_t>(random() % 7));
    } else if (pick < 8) {
      Type(std::wstring(1, kBackspace));
    } else if (pick < 10) {
      Key(VK_DELETE);
    } else if (pick < 12) {
      Key(pick == 10 ? VK_UP : VK_DOWN);
    } else {
      const wchar_t c = typed[random() % typed.size()];
      Type(std::wstring(1, c == L'\r' ? kEnter : c));
    }
    fresh->SetText(field->GetText());
    ASSERT_EQ(field->GetLines(), fresh->GetLines()) << "after step " << i;
    // Every row shows its line: drawing all rows again changes no pixel.
    const plat::CapturedFrame drawn = Draw();
    field->SetSelectionColor(0, 0, 0);
    const plat::CapturedFrame redrawn = Draw();
    int stale = 0;
    for (int y = kTop; y < kTop + 100; ++y) {
      for (int x = kLeft; x < kLeft + 120; ++x) {
        const Rgb a = At(drawn, x, y);
        const Rgb b = At(redrawn, x, y);
        stale += a.r != b.r || a.g != b.g || a.b != b.b ? 1 : 0;
      }
    }
    ASSERT_EQ(stale, 0) << "after step " << i;
    // The caret's row is one of the rows shown.
    const MxpFixed caretY = field->GetCaretSprite()->GetPosition().y;
    ASSERT_GE(caretY, 0) << "after step " << i;
    ASSERT_LT(caretY, MxpIntToFixed(field->GetRowCount() * kFontHeight)) << "after step " << i;
  }
}

TEST_F(TextInputLayoutTest, UpAndDownKeepTheColumnAcrossAShortLine) {
  UIComponentTextInput* field = Make(200, 100, L"abcdef\r\nab\r\nabcdef");
  field->SetMultiLine(true);
  field->Focus();
  field->SetCaretPosition(5);
  const int32_t expected[] = {10, 17, 10, 5};
  const uint32_t keys[] = {VK_DOWN, VK_DOWN, VK_UP, VK_UP};
  for (int i = 0; i < 4; ++i) {
    Key(keys[i]);
    EXPECT_EQ(Selection(field), std::make_pair(expected[i], expected[i])) << "after key " << i;
  }
}

TEST_F(TextInputLayoutTest, NarrowAndLowFieldsStillTakeText) {
  // A character wider than the field gets a line of its own.
  UIComponentTextInput* narrow = Make(8, 100, L"WWW");
  narrow->SetMultiLine(true);
  EXPECT_EQ(narrow->GetLines(), (std::vector<Line>{{0, 1}, {1, 1}, {2, 1}}));

  // A field lower than a line keeps one row, which follows the caret.
  UIComponentTextInput* low = Make(100, 10);
  low->SetMultiLine(true);
  EXPECT_EQ(low->GetRowCount(), 1);
  low->Focus();
  Type(L"a" + std::wstring(1, kEnter) + L"b" + std::wstring(1, kEnter) + L"b");
  EXPECT_EQ(low->GetText(), L"a\r\nb\r\nb");
  EXPECT_EQ(low->GetFirstVisibleLine(), 2);
  Key(VK_UP);
  EXPECT_EQ(low->GetFirstVisibleLine(), 1);

  // Without a line height there are no lines, and typing still edits.
  low->SetFont(0, L"", false, false, false, false);
  low->SetSize(MxpIntToFixed(100), MxpIntToFixed(12));
  Type(L"d");
  EXPECT_EQ(low->GetText(), L"a\r\nbd\r\nb");
  EXPECT_TRUE(low->GetLines().empty());
}

TEST_F(TextInputLayoutTest, APasswordCharacterIsWhatIsMeasuredAndShown) {
  const int width = Width(L"********") + 1;
  ASSERT_GT(Width(L"WWWWWWWW"), width);
  UIComponentTextInput* field = Make(width, 30, L"WWWWWWWW");
  EXPECT_LT(field->GetLines().at(0).length, 8);
  field->SetPasswordChar(L'*');
  EXPECT_EQ(field->GetLines(), (std::vector<Line>{{0, 8}}));
  field->Focus();
  field->SetCaretPosition(3);
  EXPECT_EQ(field->GetCaretX(), Width(L"***"));
  EXPECT_EQ(field->GetText(), L"WWWWWWWW");

  // The stars are drawn: no ink where the wide letters would reach past them.
  const plat::CapturedFrame frame = Draw();
  int ink = 0;
  int beyond = 0;
  for (int y = kTop; y < kTop + kFontHeight; ++y) {
    for (int x = kLeft; x < kLeft + width; ++x) {
      const Rgb c = At(frame, x, y);
      if (c.r > 128 && c.g > 128 && c.b > 128) ++(x < kLeft + Width(L"********") ? ink : beyond);
    }
  }
  EXPECT_GT(ink, 8);
  EXPECT_EQ(beyond, 0);
}

TEST_F(TextInputLayoutTest, TheSelectionIsABlockWithTheLettersCutOut) {
  UIComponentTextInput* field = Make(200, 30, L"ab");
  field->SetSelectionColor(kFull, 0, 0);
  field->SetCaretColor(0, kFull, 0);
  field->Focus();  // selects the whole text
  auto count = [&](const plat::CapturedFrame& frame, int* red, int* white) {
    *red = 0;
    *white = 0;
    for (int y = kTop; y < kTop + kFontHeight; ++y) {
      for (int x = kLeft; x < kLeft + Width(L"ab"); ++x) {
        const Rgb c = At(frame, x, y);
        if (c.r > 200 && c.g < 60 && c.b < 60) ++*red;
        if (c.r > 200 && c.g > 200 && c.b > 200) ++*white;
      }
    }
  };
  int red = 0;
  int white = 0;
  count(Draw(), &red, &white);
  const int area = Width(L"ab") * kFontHeight;
  EXPECT_GT(red, area / 2);
  EXPECT_LT(red, area);  // the letters show through
  EXPECT_EQ(white, 0);

  field->SetCaretPosition(2);
  const plat::CapturedFrame frame = Draw();
  count(frame, &red, &white);
  EXPECT_EQ(red, 0);
  EXPECT_GT(white, 10);
  // The caret, at 0.8 alpha over the black background.
  EXPECT_TRUE(Near(frame, kLeft + Width(L"ab") + 1, kTop + kFontHeight / 2, {0, 204, 0}, 16));
}

// A right-to-left name in the edit box reads from the right: the caret
// stands at its position's place in that order, a tap finds the letter under
// it, and the selection of the first word covers the right end.
TEST_F(TextInputLayoutTest, RightToLeftTextIsShownAndEditedInDisplayOrder) {
  const std::wstring name = L"שלום עולם";
  const int width = Width(name);
  const int firstWord = Width(L"שלום");
  UIComponentTextInput* field = Make(200, 30, name);
  field->SetCaretPosition(0);
  EXPECT_EQ(field->GetCaretX(), width);
  field->SetCaretPosition(4);
  EXPECT_EQ(field->GetCaretX(), width - firstWord);
  field->SetCaretPosition(9);
  EXPECT_EQ(field->GetCaretX(), 0);

  field->Focus();
  clock.Advance(50);
  const int y = kTop + 10;
  Press(kLeft + width - 2, y);
  Lift(kLeft + width - 2, y);
  EXPECT_EQ(Selection(field), std::make_pair(0, 0));
  Press(kLeft + 2, y);
  Lift(kLeft + 2, y);
  EXPECT_EQ(Selection(field), std::make_pair(9, 9));
  // A letter typed at the end goes in at the left.
  Type(L"ם");
  EXPECT_EQ(field->GetText(), name + L"ם");
  EXPECT_EQ(field->GetCaretX(), 0);

  field->SetSelectionColor(kFull, 0, 0);
  field->SetSelection(0, 4);
  const plat::CapturedFrame frame = Draw();
  auto red = [&](int from, int to) {
    int n = 0;
    for (int row = kTop; row < kTop + kFontHeight; ++row) {
      for (int x = kLeft + from; x < kLeft + to; ++x) {
        const Rgb c = At(frame, x, row);
        n += c.r > 200 && c.g < 60 && c.b < 60 ? 1 : 0;
      }
    }
    return n;
  };
  const int shown = Width(field->GetText());
  EXPECT_GT(red(shown - firstWord, shown), firstWord * kFontHeight / 3);
  EXPECT_EQ(red(0, shown - firstWord - 1), 0);
}

// Tells when it is destroyed.
class WatchedInput : public UIComponentTextInput {
 public:
  WatchedInput(MxpUIEngine* engine, MxpUIEffectManager* effects, MxpUIInputManager* input, UISoftKeyBarManager* keys,
               std::shared_ptr<std::atomic<bool>> gone)
      : UIComponentTextInput(engine, effects, input, keys, L"ab"), m_gone(std::move(gone)) {}

 protected:
  ~WatchedInput() override { *m_gone = true; }

 private:
  std::shared_ptr<std::atomic<bool>> m_gone;
};

TEST_F(TextInputLayoutTest, ReleaseOnAnotherThreadIsFinishedByTheRenderThread) {
  auto gone = std::make_shared<std::atomic<bool>>(false);
  auto* field = new WatchedInput(engine, effects, input, softKeys, gone);
  Place(field, 200, 30, MxpUINode::kAlignLeft | MxpUINode::kAlignTop);
  const size_t states = softKeys->StateCount();
  field->Focus();
  Draw();
  std::thread other([field] { field->Release(); });
  other.join();
  // Detached at once, destroyed by the next frame.
  EXPECT_EQ(engine->GetRootNode()->GetChildCount(), 0);
  EXPECT_FALSE(gone->load());
  Draw();
  EXPECT_TRUE(gone->load());
  EXPECT_EQ(softKeys->StateCount(), states);
  // Neither input nor the blink reach it any more.
  recorder.log.clear();
  Type(L"c");
  Advance(1000);
  Draw();
  EXPECT_TRUE(recorder.log.empty());
}

}  // namespace
