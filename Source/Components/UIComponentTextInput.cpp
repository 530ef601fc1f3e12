/*
 * Implements an editable text field that keeps its text in one string, its layout as a list of
 * lines (start and length into that string) and its picture as a ring of row sprites with one
 * image per visible line. An edit changes the string, moves the line list with ShiftLines, wraps
 * the affected part again in RewrapFrom, and then goes through SetSelection, which scrolls, places
 * the caret sprite and redraws rows marked dirty. The lines must match the text before the
 * selection is set, because scrolling and the caret are worked out from them. Input handlers put
 * off the drawing of rows to CollectDrawList, so several events before a frame cost one redraw.
 */
#include "Source/Components/UIComponentTextInput.h"

#include <GLES/gl.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "Platform/Core/Clock.h"
#include "Platform/Text/GraphemeBreaks.h"
#include "Platform/Text/TextCanvas.h"
#include "Source/Components/IUIComponentTextInputListener.h"
#include "Source/Engine/MxpUIEngine.h"
#include "Source/Engine/MxpUINodeSprite.h"
#include "Source/Engine/MxpUITexture.h"
#include "Source/Runtime/MxpLog.h"
#include "Source/Runtime/MxpMemory.h"
#include "Source/UI/Effects/IMxpUIEffectCallback.h"
#include "Source/UI/Effects/MxpUIEffectCallback.h"
#include "Source/UI/Effects/MxpUIEffectManager.h"
#include "Source/UI/Effects/MxpUIOscillationEffect.h"
#include "Source/UI/MxpUIInputManager.h"
#include "Source/UI/UISoftKeyBarManager.h"

namespace {

// Logical keys.
constexpr uint32_t kKeyUp = 1;
constexpr uint32_t kKeyDown = 2;
constexpr uint32_t kKeyLeft = 3;
constexpr uint32_t kKeyRight = 4;
// Upper bound of the range test in OnKeyEvent. Codes between 4 and 17 pass that test and fall
// through to the default case, unhandled.
constexpr uint32_t kKeyDelete = 17;

constexpr wchar_t kBackspace = 8;
constexpr wchar_t kEnter = 13;
// Refused as a typed character by HandleCharacter; deleting forwards comes in as the key
// kKeyDelete instead.
constexpr wchar_t kDel = 127;

// The caret stops blinking at a crest of the wave above this value.
constexpr MxpFixed kBlinkStopValue = 26214;  // 0.4
// Row images are never wider than this.
constexpr int32_t kMaxRowWidth = 1024;

// The places where a line may break. A tab is not one of them, so it wraps as part of a word and
// stops no word selection.
bool IsBreak(wchar_t c) { return c == L' ' || c == L'\r' || c == L'\n'; }

// Whole pixels, with negative sizes taken as 0, so that the "< 1" tests in the layout catch them
// too.
int32_t Pixels(MxpFixed value) { return std::max(0, MxpFixedToInt(value)); }

// 0 to 255 from a 16.16 component, rounded, so that a byte turned into 16.16
// and back stays the same byte.
uint32_t ColorByte(MxpFixed component) {
  // The product is taken in 64 bits so that a component far above 1.0 reaches the clamp without
  // overflowing. A component of 0.5 (32768) gives (8355840 + 32768) >> 16 = 128.
  const int64_t value = (static_cast<int64_t>(component) * 255 + kMxpFixedOne / 2) >> 16;
  return static_cast<uint32_t>(std::clamp<int64_t>(value, 0, 255));
}

// Red goes in the lowest byte (0x00BBGGRR), the order Rgb565 and ToColour take apart again: pure
// red is 0x000000FF.
uint32_t ColorRef(MxpFixed red, MxpFixed green, MxpFixed blue) {
  return ColorByte(red) | (ColorByte(green) << 8) | (ColorByte(blue) << 16);
}

// Scales each byte with rounding instead of dropping low bits, so 255 reaches the full 31 or 63. A
// byte of 128 becomes 16 in red and blue and 32 in green.
uint16_t Rgb565(uint32_t colorref) {
  const uint32_t r = colorref & 0xFF;
  const uint32_t g = (colorref >> 8) & 0xFF;
  const uint32_t b = (colorref >> 16) & 0xFF;
  return static_cast<uint16_t>((((r * 31 + 127) / 255) << 11) | (((g * 63 + 127) / 255) << 5) |
                               ((b * 31 + 127) / 255));
}

plat::TextColour ToColour(uint32_t colorref) {
  return {static_cast<uint8_t>(colorref & 0xFF), static_cast<uint8_t>((colorref >> 8) & 0xFF),
          static_cast<uint8_t>((colorref >> 16) & 0xFF)};
}

bool IsHighSurrogate(uint16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(uint16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

// The order of the calls matters. SetAlpha stores the alpha that MakeRowSprite reads through
// RowAlpha, so it comes before the first row is made; the font sets the line height the text is
// laid out with; and the input listener is added last, so that events meet a field that is already
// set up.
UIComponentTextInput::UIComponentTextInput(MxpUIEngine* engine, MxpUIEffectManager* effectManager,
                                           MxpUIInputManager* inputManager, UISoftKeyBarManager* softKeyBarManager,
                                           const std::wstring& text)
    : UIFocusableComponent(engine),
      m_effectManager(effectManager),
      m_inputManager(inputManager),
      m_softKeyBarManager(softKeyBarManager) {
  // The caret and the rows take the input's alignment, so that they line up
  // with its rectangle whatever the alignment is.
  m_caret = new MxpUINodeSprite(engine, &m_spriteLock);
  m_caret->SetAlignment(m_alignment);
  m_caret->SetLayer(m_layer + 1);
  AddChild(m_caret);
  m_caret->SetPosition(0, 0, 0);
  m_caret->SetColor(0, 0, 0, kMxpFixedOne);
  // Hidden until Focus shows it; Unfocus hides it again.
  m_caret->ClearFlags(kFlagVisible, false);

  if (m_effectManager != nullptr) {
    // Set up and paused before the manager sees it: the render thread may
    // step effects while a page is built on another thread.
    auto* blink = new MxpUIOscillationEffect(
        new MxpUIEffectCallback<UIComponentTextInput>(this, &UIComponentTextInput::OnCaretBlink),
        m_effectManager->GetTime());
    blink->Setup(kCaretAlpha, kBlinkPeriodMs, 0, 0);
    blink->Pause();
    // The field is kept only when the manager took the effect. Without a blink the caret simply
    // stays solid, which is why m_blink is tested for null before it is used elsewhere.
    if (SUCCEEDED(m_effectManager->AddEffect(blink, nullptr))) m_blink = blink;
  }

  SetAlpha(kMxpFixedOne);
  SetRowCount(1);
  SetFont(MxpIntToFixed(30), L"", false, false, false, false);
  SetText(text);
  if (m_inputManager != nullptr) {
    m_inputManager->AddListener(
        this, MxpUIInputManager::kMaskKeys | MxpUIInputManager::kMaskPointer | MxpUIInputManager::kMaskChars);
  }
}

UIComponentTextInput::~UIComponentTextInput() = default;

// Takes the field apart from the outside in: first input events and the blink, which call into it,
// then the soft-key state, the row images and sprites, and the base class last. When DeferRelease
// returns true nothing is torn down in this call.
void UIComponentTextInput::Release() {
  if (DeferRelease()) return;
  if (m_inputManager != nullptr) m_inputManager->RemoveListener(this);
  if (m_blink != nullptr) {
    // The manager removes it at its next tick without calling back.
    m_blink->Stop();
    m_blink = nullptr;
  }
  // An input that goes while focused gives its soft-key state back.
  if (m_softKeyStatePushed && m_softKeyBarManager != nullptr) m_softKeyBarManager->PopState();
  m_softKeyStatePushed = false;
  for (Tile& tile : m_tiles) {
    // Must come before RemoveChild, since it still reaches the tile's sprite to take the texture
    // off it.
    DropRowTexture(&tile, true);
    RemoveChild(tile.sprite, true);
  }
  m_tiles.clear();
  m_lines.clear();
  m_font.reset();
  m_caret = nullptr;  // released with the other children
  UIFocusableComponent::Release();
}

// --- Measuring ---------------------------------------------------------------

std::wstring UIComponentTextInput::ShownText(int32_t start, int32_t count) const {
  // Both arguments are clamped, so a range that runs out of the text is shortened: start 3 and
  // count 10 in a text of 5 give the last 2 characters. In a password field one mask character
  // stands for each element of the text, so that positions in the shown and the real text stay
  // equal.
  const int32_t length = static_cast<int32_t>(m_text.size());
  start = std::clamp(start, 0, length);
  count = std::clamp(count, 0, length - start);
  if (m_passwordChar != 0) return std::wstring(static_cast<size_t>(count), m_passwordChar);
  return m_text.substr(static_cast<size_t>(start), static_cast<size_t>(count));
}

// Measures what is shown, so a password field gets the width of its mask characters.
int32_t UIComponentTextInput::TextRunWidth(int32_t start, int32_t count) const {
  if (m_font == nullptr || count <= 0) return 0;
  return m_font->TextWidth(ShownText(start, count));
}

// The direction belongs to the whole paragraph around the position, not to the wrapped line, so
// all lines of one paragraph agree even if a line holds nothing but digits. The walk to both sides
// stops at line breaks. A paragraph without a strong letter, and any password, runs left to right.
plat::TextDirection UIComponentTextInput::DirectionAt(int32_t position) const {
  if (m_passwordChar != 0) return plat::TextDirection::LeftToRight;
  const size_t length = m_text.size();
  size_t begin = std::min(static_cast<size_t>(std::max(position, 0)), length);
  size_t end = begin;
  while (begin > 0 && m_text[begin - 1] != L'\r' && m_text[begin - 1] != L'\n') --begin;
  while (end < length && m_text[end] != L'\r' && m_text[end] != L'\n') ++end;
  const plat::TextDirection direction =
      plat::ShapedText::StrongDirection(std::wstring_view(m_text).substr(begin, end - begin));
  return direction == plat::TextDirection::Auto ? plat::TextDirection::LeftToRight : direction;
}

// Positions in the result count from `start`, so callers subtract the line's start before asking
// and add it to the answer. Without a font the result is empty.
plat::ShapedText UIComponentTextInput::ShapeRun(int32_t start, int32_t count) const {
  if (m_font == nullptr) return plat::ShapedText();
  return m_font->Shape(ShownText(start, count), DirectionAt(start));
}

// Gives how many characters from `start` fit into `extent` pixels. For 1000 characters the windows
// are 256, 512 and 1000; the first one that is not filled completely holds the answer. Without a
// font everything counts as fitting.
int32_t UIComponentTextInput::FitCount(int32_t start, int32_t count, int32_t extent) const {
  const int32_t length = static_cast<int32_t>(m_text.size());
  start = std::clamp(start, 0, length);
  count = std::clamp(count, 0, length - start);
  if (m_font == nullptr) return count;
  // A growing window, so that a long text is shaped only about as far as it
  // fits; the count that fits never ends inside a cluster.
  for (int32_t window = std::min(count, 256);; window = std::min(count, window * 2)) {
    const plat::ShapedText shaped = ShapeRun(start, window);
    const auto fit = static_cast<int32_t>(shaped.Fit(extent));
    if (fit < window || window == count) return fit;
  }
}

// Gives the length of the line that begins at `start`, without the separator that ends it;
// SkipSeparator steps over that afterwards. Without wrapping, spaces and line breaks do not end
// the line, only the width does.
int32_t UIComponentTextInput::FitLine(int32_t start, int32_t width, bool wrap) const {
  const int32_t n = static_cast<int32_t>(m_text.size()) - start;
  if (n <= 0) return 0;
  int32_t fit = FitCount(start, n, width);
  // Nor inside a user-perceived character the font draws in pieces.
  if (fit < n) fit = std::max(ClusterFloor(start + fit) - start, 0);
  if (!wrap) return fit;
  // Up to and including the first character that does not fit: a space
  // there breaks the line after a word that fits exactly.
  int32_t lastSpace = -1;
  // In "one two three" with room for 9 characters the loop looks at indices 0 to 9, finds the last
  // space at 7 and so ends the line after "two". With room for exactly 7 the space at index 7 is
  // still looked at, and "two" stays on the line. The bound n - 1 keeps the loop inside the text
  // when all of it fits.
  const int32_t last = std::min(fit, n - 1);
  for (int32_t i = 0; i <= last; ++i) {
    const wchar_t c = m_text[static_cast<size_t>(start + i)];
    if (c == L'\r' || c == L'\n') return i;
    if (c == L' ') lastSpace = i;
  }
  // When the whole rest fits there is no reason to go back to a space. A line that begins with a
  // space may come out with length 0; that still gets on, as SkipSeparator then takes the space.
  int32_t result = fit < n && lastSpace >= 0 ? lastSpace : fit;
  // A cluster wider than the field still takes a line of its own, so that
  // wrapping always gets on.
  if (result == 0 && !IsBreak(m_text[static_cast<size_t>(start)])) {
    // 64 characters are shaped just to find the first cluster. The minimum of 1 covers a shaping
    // result without a boundary, and the ceiling below widens the count to a whole user-perceived
    // character. Such a line may be wider than the field.
    result = std::max<int32_t>(1, static_cast<int32_t>(ShapeRun(start, std::min(n, 64)).NextBoundary(0)));
    result = ClusterCeiling(start + result) - start;
  }
  return result;
}

// --- Layout ------------------------------------------------------------------

int32_t UIComponentTextInput::SkipSeparator(int32_t position) const {
  // Steps over one separator at most: a CR LF pair counts as one, otherwise a single space, CR or
  // LF. Of two spaces in a row the second therefore begins the next line. Where a long word was
  // cut there is no separator and the position stays.
  const int32_t length = static_cast<int32_t>(m_text.size());
  if (position >= length) return position;
  const wchar_t c = m_text[static_cast<size_t>(position)];
  if (c == L'\r' && position + 1 < length && m_text[static_cast<size_t>(position + 1)] == L'\n') return position + 2;
  return IsBreak(c) ? position + 1 : position;
}

// The start of the user-perceived character before the position, so that backspace and the left
// key treat a letter and its combining marks as one.
int32_t UIComponentTextInput::ClusterBefore(int32_t position) const {
  return static_cast<int32_t>(plat::GraphemeBreaks::Previous(m_text, static_cast<size_t>(std::max(position, 0))));
}

int32_t UIComponentTextInput::ClusterAfter(int32_t position) const {
  return static_cast<int32_t>(plat::GraphemeBreaks::Next(m_text, static_cast<size_t>(std::max(position, 0))));
}

// Moves a position inside a user-perceived character back to its start, while ClusterCeiling moves
// it on to its end. The selection, the line ends and the scroll position go through this pair, so
// that no character is split.
int32_t UIComponentTextInput::ClusterFloor(int32_t position) const {
  return static_cast<int32_t>(plat::GraphemeBreaks::Floor(m_text, static_cast<size_t>(std::max(position, 0))));
}

int32_t UIComponentTextInput::ClusterCeiling(int32_t position) const {
  return static_cast<int32_t>(plat::GraphemeBreaks::Ceiling(m_text, static_cast<size_t>(std::max(position, 0))));
}

// Builds the line list from nothing. It stays empty when there is no text, no line height or no
// room, and the other methods have to cope with that. A single-line field gets one line from
// position 0, which also undoes its sideways scrolling, so callers set the selection afterwards to
// bring the caret back into view.
void UIComponentTextInput::RewrapAll() {
  m_lines.clear();
  const int32_t width = Pixels(m_width);
  const int32_t length = GetTextLength();
  if (m_lineHeight < 1 || width < 1 || Pixels(m_height) < 1 || length == 0) return;
  int32_t position = 0;
  for (;;) {
    const int32_t count = FitLine(position, width, m_multiLine);
    m_lines.push_back({position, count});
    if (!m_multiLine) break;
    position += count;
    // Tested before the separator is skipped, so that a text ending in a line break gets an empty
    // last line for the caret: "ab\n" gives {0, 2} and {3, 0}.
    if (position >= length) break;
    position = SkipSeparator(position);
  }
}

// Brings the old lines in step with a text that has already changed, without measuring anything. A
// positive delta is an insertion at `position`, a negative one a removal of the range that began
// there. The result is only a rough fit near the edit; RewrapFrom must follow with the same
// position.
void UIComponentTextInput::ShiftLines(int32_t position, int32_t delta) {
  if (delta > 0) {
    for (Line& line : m_lines) {
      if (line.start > position) {
        // A line that merely touches the position grows as well, at its start or at its end.
        // RewrapFrom measures these lines again and corrects them.
        line.start += delta;
      } else if (line.start + line.length >= position) {
        line.length += delta;
      }
    }
    return;
  }
  if (delta == 0) return;
  const int32_t removed = -delta;
  // The range is given in positions from before the removal, like the lines. Removing 3 to 8 from
  // the lines {0, 5} and {6, 5} cuts the first to {0, 3}; the second keeps its last 3 characters
  // and becomes {3, 3}.
  const int32_t rangeEnd = position + removed;
  for (Line& line : m_lines) {
    const int32_t end = line.start + line.length;
    if (line.start <= position) {
      if (end >= position) line.length = rangeEnd <= end ? line.length - removed : position - line.start;
    } else if (line.start < rangeEnd) {
      // Keeps what lies after the range; a line wholly inside it is marked
      // for the re-wrap that follows to replace.
      line.length = end > rangeEnd ? end - rangeEnd : -1;
      line.start = position;
    } else {
      line.start -= removed;
    }
  }
}

// Repairs the layout around an edit and marks just the rows whose content may have changed. It
// expects m_text to be changed already and ShiftLines to have run, because it compares fresh lines
// with the shifted old ones.
void UIComponentTextInput::RewrapFrom(int32_t position) {
  const int32_t length = GetTextLength();
  const int32_t width = Pixels(m_width);
  if (!m_multiLine) {
    // A single-line field gets a line even for an empty text. The start of an existing line is
    // kept, since it is the sideways scroll position; ScrollToPosition moves it later if the caret
    // needs it.
    if (m_lines.empty()) m_lines.push_back({0, 0});
    m_lines.resize(1);
    Line& line = m_lines[0];
    line.start = std::clamp(line.start, 0, length);
    line.length = FitLine(line.start, width, false);
    if (Tile* tile = TileOfLine(0)) tile->dirty = true;
    return;
  }
  if (m_lineHeight < 1 || width < 1 || Pixels(m_height) < 1 || length == 0) {
    RewrapAll();
    MarkAllRowsDirty();
    return;
  }

  const int32_t count = static_cast<int32_t>(m_lines.size());
  // With no lines yet this is -1. Then nothing is kept and the whole text is wrapped into `fresh`.
  const int32_t edited = std::min(LineOfPosition(position), count - 1);
  // The lines before the edited one may now take more of the text: they are
  // measured again backwards until one comes out as it was.
  int32_t keep = std::max(edited - 1, -1);
  while (keep >= 0) {
    const Line& line = m_lines[static_cast<size_t>(keep)];
    // A length of -1 is the mark ShiftLines leaves on a line that lay wholly inside a removed
    // range; such a line cannot be kept.
    if (line.length >= 0 && FitLine(line.start, width, true) == line.length) break;
    --keep;
  }

  // From just after that line the text is wrapped again, until a line past
  // the edited one comes out as an existing line: the rest still holds.
  int32_t next = 0;
  if (keep >= 0) {
    const Line& line = m_lines[static_cast<size_t>(keep)];
    next = line.start + line.length;
  }
  std::vector<Line> fresh;
  int32_t resume = count;
  // When the kept line already reaches the end of the text nothing is wrapped, and with `resume`
  // still at `count` all old lines after it are erased.
  if (keep < 0 || next < length) {
    if (keep >= 0) next = SkipSeparator(next);
    // The search for a match begins past the edited line. That line could agree in start and
    // length and still hold other characters, as after a removal and an insertion of equal size.
    int32_t old = edited + 1;
    for (;;) {
      const int32_t lineLength = FitLine(next, width, true);
      while (old < count && m_lines[static_cast<size_t>(old)].start < next) ++old;
      // Wrapping depends on the text from a line's start onwards, so once start and length agree,
      // the shifted lines after this one hold too and their images can stay.
      if (old < count && m_lines[static_cast<size_t>(old)] == Line{next, lineLength}) {
        resume = old;
        break;
      }
      fresh.push_back({next, lineLength});
      next += lineLength;
      if (next >= length) break;
      next = SkipSeparator(next);
    }
  }

  const int32_t first = keep + 1;
  const bool sameCount = static_cast<size_t>(resume - first) == fresh.size();
  m_lines.erase(m_lines.begin() + first, m_lines.begin() + resume);
  m_lines.insert(m_lines.begin() + first, fresh.begin(), fresh.end());
  if (sameCount) {
    for (size_t i = 0; i < fresh.size(); ++i) {
      if (Tile* tile = TileOfLine(first + static_cast<int32_t>(i))) tile->dirty = true;
    }
  } else {
    // Every later line moved to another row.
    MarkLinesFrom(first);
  }
}

// A position on a separator belongs to the line before it. Where a long word was cut without a
// separator, the shared position belongs to the lower line.
int32_t UIComponentTextInput::LineOfPosition(int32_t position) const {
  const int32_t count = static_cast<int32_t>(m_lines.size());
  for (int32_t i = 0; i + 1 < count; ++i) {
    if (m_lines[static_cast<size_t>(i) + 1].start > position) return i;
  }
  if (count == 0) return 0;
  const Line& last = m_lines.back();
  // A position past the end of the last line gives `count`, one past the last index. A single-line
  // field meets this when its text runs on beyond the visible part, so the result has to be
  // checked before it is used as an index.
  return position <= last.start + last.length ? count - 1 : count;
}

// Takes x in pixels from the left edge of the line and returns an index counted from the line's
// start. At equal distance the edge before the character wins.
int32_t UIComponentTextInput::HitCharacter(const Line& line, int32_t x) const {
  const plat::ShapedText shaped = ShapeRun(line.start, line.length);
  const int32_t hit = static_cast<int32_t>(shaped.PositionAt(x));
  // A character the font draws in pieces (Hangul jamo without a syllable
  // glyph) is hit whole: the caret goes to its nearer edge.
  const int32_t end = line.start + line.length;
  const int32_t before = std::max(ClusterFloor(line.start + hit), line.start);
  const int32_t after = std::min(ClusterCeiling(line.start + hit), end);
  if (before == after) return before - line.start;
  auto distance = [&](int32_t position) {
    return std::abs(static_cast<int64_t>(shaped.CaretX(static_cast<size_t>(position - line.start))) - x);
  };
  return (distance(before) <= distance(after) ? before : after) - line.start;
}

// Top of the first row in the field's own pixels. For a height of 100 and a line height of 30 this
// is 35 when centred and 70 at the bottom; further rows follow downwards from there.
int32_t UIComponentTextInput::RowsTop() const {
  // The first row is placed at the input's position point with the input's
  // alignment.
  if (m_alignment & kAlignVCenter) return Pixels(m_height) / 2 - m_lineHeight / 2;
  if (m_alignment & kAlignBottom) return Pixels(m_height) - m_lineHeight;
  return 0;
}

// Turns a screen point into a position between 0 and the text length. No point, no lines or no
// line height give the end of the text.
int32_t UIComponentTextInput::PositionFromPoint(const MxpPoint* point) {
  const int32_t length = GetTextLength();
  if (point == nullptr || m_lines.empty() || m_lineHeight < 1) return length;
  const int32_t x = ScreenToLocalX(point->x);
  int64_t lineIndex = 0;
  if (m_multiLine) {
    // Rows are counted from the top of the first row, whatever the
    // alignment; a single line takes every point of the field.
    const int64_t y = static_cast<int64_t>(ScreenToLocalY(point->y)) - RowsTop();
    const int64_t row = y >= 0 ? y / m_lineHeight : y / m_lineHeight - 1;
    // Counted from the first visible line, so a point above the field can name a hidden line.
    // During a drag that position goes to SetSelection, which scrolls there.
    lineIndex = m_firstVisible + row;
    if (lineIndex < 0) return 0;
    if (lineIndex >= static_cast<int64_t>(m_lines.size())) return length;
  }
  const Line& line = m_lines[static_cast<size_t>(lineIndex)];
  const int32_t end = line.start + line.length;
  if (!m_multiLine && (x < 0 || x >= LineWidth(line))) {
    // Dragging past the end the text runs to scrolls forward; past its
    // start, back.
    const bool towardsEnd = (x >= 0) != (DirectionAt(line.start) == plat::TextDirection::RightToLeft);
    // The position returned lies outside the visible part, which makes ScrollToPosition move the
    // line. In a right-to-left text the end is on the left, so there x < 0 leads forward.
    return towardsEnd ? std::min(end + kDragScrollChars, length) : std::max(line.start - kDragScrollChars, 0);
  }
  return line.start + HitCharacter(line, x);
}

// --- Scrolling and the caret -------------------------------------------------

void UIComponentTextInput::ScrollToPosition(int32_t position) {
  // Changes the scroll position just as far as needed to show `position`. It reads the line list,
  // so the list must already be wrapped for the present text.
  const int32_t length = GetTextLength();
  position = std::clamp(position, 0, length);
  if (m_multiLine) {
    // Without lines the caret sits on the first row.
    const int32_t rows = static_cast<int32_t>(m_tiles.size());
    if (rows < 1) return;
    const int32_t line = LineOfPosition(position);
    while (line < m_firstVisible) ScrollRows(true);
    while (line >= m_firstVisible + rows) ScrollRows(false);
    return;
  }

  // One line, scrolled sideways by moving its start.
  if (m_lines.empty()) return;
  Line& line = m_lines[0];
  const int64_t width = Pixels(m_width);
  int32_t start = line.start;
  if (position > line.start + line.length) {
    // Forward, a cluster at a time, until the caret is within the left two
    // thirds or the line shows the end of the text.
    const plat::ShapedText shaped = ShapeRun(start, length - start);
    auto from = [&](int32_t s) { return static_cast<int64_t>(shaped.PrefixWidth(static_cast<size_t>(s - line.start))); };
    const int64_t toPositionFromStart = from(position);
    // For a field of 300 pixels and a caret 500 from the line's start, the start moves on until it
    // has passed 300, leaving the caret less than 200 from the left. It stops earlier if what
    // remains of the text is no wider than 300.
    while (start < position && shaped.Width() - from(start) > width &&
           (toPositionFromStart - from(start)) * 3 >= width * 2) {
      start = line.start + static_cast<int32_t>(shaped.NextBoundary(static_cast<size_t>(start - line.start)));
    }
  } else if (position <= line.start) {
    // Back so that about a third of the field shows before the caret.
    const plat::ShapedText shaped = ShapeRun(0, position);
    start = position;
    // The run was shaped from position 0, so these indices are positions in the text. In a field
    // of 300 pixels the start goes back until at least 100 pixels lie before the caret, or to the
    // beginning of the text. A caret exactly at the line's start gets this room too.
    while (start > 0 && (static_cast<int64_t>(shaped.Width()) - shaped.PrefixWidth(static_cast<size_t>(start))) * 3 < width) {
      start = static_cast<int32_t>(shaped.PreviousBoundary(static_cast<size_t>(start)));
    }
  }
  if (start != line.start) {
    // The line starts with a whole character (the caret's position is one).
    start = position > line.start ? std::min(ClusterCeiling(start), position) : ClusterFloor(start);
    line.start = start;
    line.length = FitLine(start, static_cast<int32_t>(width), false);
    if (Tile* tile = TileOfLine(0)) tile->dirty = true;
  }
}

// Turns the ring by one place instead of redrawing all rows. With 3 rows and ringStart 0,
// scrolling up makes it 2: the tile of the bottom row becomes the top one and is the one that
// needs a new image.
void UIComponentTextInput::ScrollRows(bool up) {
  const int32_t rows = static_cast<int32_t>(m_tiles.size());
  if (rows < 1) return;
  if (up) {
    --m_firstVisible;
    m_ringStart = (m_ringStart + rows - 1) % rows;
    TileOfRow(0)->dirty = true;
  } else {
    // Marked before the ring turns, because this tile is the bottom row afterwards.
    TileOfRow(0)->dirty = true;
    ++m_firstVisible;
    m_ringStart = (m_ringStart + 1) % rows;
  }
  PlaceRows();
}

void UIComponentTextInput::PlaceRows() {
  // Dirty rows are placed when they are drawn.
  const int32_t rows = static_cast<int32_t>(m_tiles.size());
  for (int32_t i = 0; i < rows; ++i) {
    Tile* tile = TileOfRow(i);
    if (!tile->dirty) tile->sprite->SetPosition(0, MxpIntToFixed(static_cast<int64_t>(m_lineHeight) * i), 0);
  }
}

// Works out the caret's line, its x in that line and the sprite's position. It uses m_caretPos,
// the lines and m_firstVisible, so it has to run after all three are settled. With no lines the
// caret stands at the start of the first row.
void UIComponentTextInput::UpdateCaretSprite() {
  const int32_t count = static_cast<int32_t>(m_lines.size());
  int32_t lineIndex = count;
  int32_t x = 0;
  for (int32_t i = 0; i < count; ++i) {
    const Line& line = m_lines[static_cast<size_t>(i)];
    // Takes the first line whose end reaches the caret, so at a cut inside a long word the caret
    // is shown at the end of the upper line. The first half of the test covers a caret that lies
    // before the line's start.
    if (line.start >= m_caretPos || m_caretPos <= line.start + line.length) {
      // At the line's start when the caret is not past it (a right-to-left
      // line starts at its right end).
      lineIndex = i;
      x = ShapeRun(line.start, line.length).CaretX(static_cast<size_t>(std::max(m_caretPos - line.start, 0)));
      break;
    }
  }
  m_caretX = x;
  m_caretLine = lineIndex;
  if (m_caret == nullptr) return;
  int64_t left = x;
  // The sprite is placed relative to the alignment point, while x counts from the left edge. In a
  // field 200 wide an x of 30 becomes -70 when centred and -170 when aligned right.
  if (m_alignment & kAlignHCenter) {
    left -= Pixels(m_width) / 2;
  } else if (m_alignment & kAlignRight) {
    left -= Pixels(m_width);
  }
  const int64_t top = (static_cast<int64_t>(lineIndex) - m_firstVisible) * m_lineHeight;
  m_caret->SetPosition(MxpIntToFixed(left), MxpIntToFixed(top), 0);
}

// --- Rows --------------------------------------------------------------------

MxpUINodeSprite* UIComponentTextInput::MakeRowSprite() {
  auto* sprite = new MxpUINodeSprite(GetEngine(), &m_spriteLock);
  sprite->SetAlignment(m_alignment);
  sprite->SetDrawUntextured(false);
  sprite->SetLayer(m_layer);
  sprite->SetAlpha(RowAlpha());
  // Hidden until RenderRow has given it an image.
  sprite->ClearFlags(kFlagVisible, false);
  AddChild(sprite);
  return sprite;
}

// Sets how many rows are on screen and takes the view back to the first line. The ring starts
// over, so a tile may now stand for another row and all are marked dirty. Nothing is drawn here;
// callers wrap, set the selection to find the caret again, and redraw.
void UIComponentTextInput::SetRowCount(int32_t count) {
  // At least one row: there is always a line to show the caret on.
  count = std::max(count, 1);
  for (Tile& tile : m_tiles) tile.dirty = true;
  m_ringStart = 0;
  m_firstVisible = 0;
  while (static_cast<int32_t>(m_tiles.size()) > count) {
    Tile tile = m_tiles.back();
    m_tiles.pop_back();
    DropRowTexture(&tile, true);
    RemoveChild(tile.sprite, true);
  }
  while (static_cast<int32_t>(m_tiles.size()) < count) {
    Tile tile;
    tile.sprite = MakeRowSprite();
    m_tiles.push_back(tile);
  }
}

// Maps a row counted from the top of the field to its tile in the ring: with 4 tiles and ringStart
// 3, row 2 is tile 1. Rows outside the field give null.
UIComponentTextInput::Tile* UIComponentTextInput::TileOfRow(int32_t row) {
  const int32_t rows = static_cast<int32_t>(m_tiles.size());
  if (row < 0 || row >= rows) return nullptr;
  return &m_tiles[static_cast<size_t>((m_ringStart + row) % rows)];
}

MxpUINodeSprite* UIComponentTextInput::GetRowSprite(int32_t row) const {
  const int32_t rows = static_cast<int32_t>(m_tiles.size());
  if (row < 0 || row >= rows) return nullptr;
  return m_tiles[static_cast<size_t>((m_ringStart + row) % rows)].sprite;
}

// Null when the line is scrolled out of view, so callers test the result before marking it.
UIComponentTextInput::Tile* UIComponentTextInput::TileOfLine(int32_t line) {
  return TileOfRow(static_cast<int32_t>(static_cast<int64_t>(line) - m_firstVisible));
}

void UIComponentTextInput::MarkAllRowsDirty() {
  for (Tile& tile : m_tiles) tile.dirty = true;
}

// Runs to the last row of the field, not the last line, so that rows left without a line after a
// deletion are cleared as well. A line above the visible part marks from row 0.
void UIComponentTextInput::MarkLinesFrom(int32_t line) {
  const int32_t rows = static_cast<int32_t>(m_tiles.size());
  const int64_t firstRow = std::max<int64_t>(static_cast<int64_t>(line) - m_firstVisible, 0);
  for (int32_t i = static_cast<int32_t>(std::min<int64_t>(firstRow, rows)); i < rows; ++i) {
    TileOfRow(i)->dirty = true;
  }
}

// Equal ends mark nothing, because a bare caret is a sprite of its own and not part of a row's
// image. Lines out of view are cut off here; ScrollRows marks them when they come into view.
void UIComponentTextInput::MarkRowsBetween(int32_t a, int32_t b) {
  if (a == b) return;
  const int32_t rows = static_cast<int32_t>(m_tiles.size());
  const int32_t from = std::max(LineOfPosition(std::min(a, b)), m_firstVisible);
  const int32_t to = std::min(LineOfPosition(std::max(a, b)), m_firstVisible + rows - 1);
  for (int32_t line = from; line <= to; ++line) {
    if (Tile* tile = TileOfLine(line)) tile->dirty = true;
  }
}

MxpFixed UIComponentTextInput::RowAlpha() const {
  return m_hasFocus ? m_inputAlpha : MxpFixedMul(m_inputAlpha, kUnfocusedAlpha);
}

// The sprite lets go of the texture under the sprite lock before the reference is released, so
// that drawing does not meet a texture that is gone. With `hide` false the sprite's visible flag
// is left alone, for a row about to get a new image.
void UIComponentTextInput::DropRowTexture(Tile* tile, bool hide) {
  {
    plat::Lock lock(m_spriteLock);
    if (tile->sprite != nullptr) {
      tile->sprite->SetTexture(nullptr, GL_MODULATE);
      if (hide) tile->sprite->ClearFlags(kFlagVisible, false);
    }
  }
  if (tile->texture != nullptr) tile->texture->Release();
  tile->texture = nullptr;
}

void UIComponentTextInput::RedrawRows() {
  // The dirty flags stay set, so nothing is lost: CollectDrawList clears the wait and calls again.
  if (m_rowsWaitForFrame) return;
  const int32_t width = std::min(Pixels(m_width), kMaxRowWidth);
  const bool drawable = m_font != nullptr && m_lineHeight > 0 && width >= 1;
  const int32_t rows = static_cast<int32_t>(m_tiles.size());
  for (int32_t i = 0; i < rows; ++i) {
    Tile* tile = TileOfRow(i);
    if (!tile->dirty) continue;
    tile->dirty = false;
    const int64_t line = static_cast<int64_t>(m_firstVisible) + i;
    // Rows below the last line lose their image and are hidden, and so are all rows when there is
    // no font or no room.
    if (!drawable || line < 0 || line >= static_cast<int64_t>(m_lines.size())) {
      DropRowTexture(tile, true);
      continue;
    }
    RenderRow(m_lineHeight * i, m_lines[static_cast<size_t>(line)], tile);
  }
}

// Draws one line into a new texture and puts it on the tile's sprite. The caller has made sure of
// a font, a positive line height and a width of at least 1. Text and selection share one image:
// the colour buffer says which colour a pixel has, the mask how strongly it shows.
void UIComponentTextInput::RenderRow(int32_t y, const Line& line, Tile* tile) {
  DropRowTexture(tile, false);
  ++m_rowsDrawn;
  const int32_t width = std::min(Pixels(m_width), kMaxRowWidth);
  const int32_t height = m_lineHeight;
  const int32_t lineEnd = line.start + line.length;
  const int32_t selectionStart = std::min(m_anchor, m_caretPos);
  const int32_t selectionEnd = std::max(m_anchor, m_caretPos);
  const int32_t s = std::max(selectionStart, line.start);
  const int32_t e = std::min(selectionEnd, lineEnd);
  // The second half lets an empty line inside a selection show one: the line {5, 0} has no
  // characters to cover, but with a selection from 2 to 9 it gets a block one space wide.
  const bool selected = s < e || (line.length == 0 && selectionStart <= line.start && selectionEnd > line.start);

  // The unselected text in the text colour; the selection as a block in the
  // selection colour with the letters cut out of it.
  plat::TextCanvas text(width, height, ToColour(m_textColor));
  plat::TextCanvas letters(width, height);
  const plat::ShapedText shaped = ShapeRun(line.start, line.length);
  m_font->Draw(&text, 0, 0, shaped, ToColour(m_textColor));
  // The columns the selection covers (the characters may stand apart in
  // text of both directions), and one space past the line's end when the
  // selection goes on past it.
  std::vector<bool> inSelection;
  if (selected) {
    inSelection.assign(static_cast<size_t>(width), false);
    auto cover = [&](int64_t from, int64_t to) {
      for (int64_t col = std::max<int64_t>(from, 0); col < std::min<int64_t>(to, width); ++col) {
        inSelection[static_cast<size_t>(col)] = true;
      }
    };
    for (const auto& [left, right] :
         shaped.Spans(static_cast<size_t>(s - line.start), static_cast<size_t>(e - line.start))) {
      cover(left, right);
    }
    // Shows that the selection continues on the next line or takes in the separator. In a
    // right-to-left line the end is on the left, so the space is added on that side.
    if (selectionEnd > lineEnd) {
      const int64_t end = shaped.CaretX(static_cast<size_t>(line.length));
      const int32_t space = m_font->CharWidth(L' ');
      if (shaped.RightToLeft()) {
        cover(end - space, end);
      } else {
        cover(end, end + space);
      }
    }
    m_font->Draw(&letters, 0, 0, shaped, {255, 255, 255});
  }

  const uint32_t paddedWidth = MxpUIEngine::PaddedSize(static_cast<uint32_t>(width));
  const uint32_t paddedHeight = MxpUIEngine::PaddedSize(static_cast<uint32_t>(height));
  const size_t padded = static_cast<size_t>(paddedWidth) * paddedHeight;
  auto* pixels = static_cast<uint16_t*>(mxp_malloc(padded * 2));
  auto* mask = static_cast<uint8_t*>(mxp_malloc(padded));
  if (pixels == nullptr || mask == nullptr) {
    mxp_free(pixels);
    mxp_free(mask);
    return;
  }
  // Clears the padding too: the buffers are paddedWidth by paddedHeight, and the loop below fills
  // just the part of width by height. A zero mask leaves the rest transparent.
  std::memset(pixels, 0, padded * 2);
  std::memset(mask, 0, padded);
  const uint16_t textPixel = Rgb565(m_textColor);
  const uint16_t selectionPixel = Rgb565(m_selectionColor);
  for (int32_t row = 0; row < height; ++row) {
    for (int32_t col = 0; col < width; ++col) {
      const size_t at = static_cast<size_t>(row) * paddedWidth + col;
      if (selected && inSelection[static_cast<size_t>(col)]) {
        pixels[at] = selectionPixel;
        // The block is solid where no letter is and has a hole where one is: full coverage gives
        // 0, so what lies behind the field shows through the letters, with their smooth edges
        // kept.
        mask[at] = static_cast<uint8_t>(255 - letters.CoverageAt(col, row));
      } else {
        pixels[at] = textPixel;
        mask[at] = text.CoverageAt(col, row);
      }
    }
  }
  MxpUITexture* texture = nullptr;
  MxpUIEngine* engine = GetEngine();
  if (engine == nullptr ||
      FAILED(engine->CreateTextureFromPixels(static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                                             paddedWidth, paddedHeight, pixels, mask, &texture))) {
    // The buffers are freed here only when no texture was made; after success this method does not
    // touch them again.
    mxp_free(pixels);
    mxp_free(mask);
    return;
  }
  {
    plat::Lock lock(m_spriteLock);
    // Size, texture, position and visibility change under one hold of the lock, so that a frame
    // does not catch the new image with the old size or place.
    tile->sprite->SetSize(MxpIntToFixed(width), MxpIntToFixed(height));
    tile->sprite->SetTexture(texture, GL_MODULATE);
    tile->sprite->SetPosition(0, MxpIntToFixed(y), 0);
    tile->sprite->SetFlags(kFlagVisible, false);
  }
  // Kept so that DropRowTexture can release it when the row is drawn again or removed.
  tile->texture = texture;
}

// --- Node and component operations -------------------------------------------

void UIComponentTextInput::CollectDrawList(MxpUINode** heads) {
  // Done before the base class collects, so that the new images are part of this frame. While the
  // field is invisible the wait stays on and the rows stay dirty.
  if (m_rowsWaitForFrame && HasFlag(kFlagVisible)) {
    m_rowsWaitForFrame = false;
    RedrawRows();
  }
  UIFocusableComponent::CollectDrawList(heads);
}

void UIComponentTextInput::SetLayer(int layer) {
  for (Tile& tile : m_tiles) tile.sprite->SetLayer(layer);
  if (m_caret != nullptr) m_caret->SetLayer(layer + 1);
  UIFocusableComponent::SetLayer(layer);
}

void UIComponentTextInput::SetSize(MxpFixed width, MxpFixed height) {
  // Must run before the base class stores the new size, since it compares against the old height.
  // Whole rows are counted: a height of 100 with a line height of 30 gives 3.
  if (m_multiLine && height != m_height) SetRowCount(m_lineHeight > 0 ? Pixels(height) / m_lineHeight : 1);
  UIFocusableComponent::SetSize(width, height);
  RewrapAll();
  MarkAllRowsDirty();
  // Wrapping from nothing has lost the scroll position; setting the same selection again scrolls
  // back to the caret and moves its sprite.
  SetSelection(m_anchor, m_caretPos);
  RedrawRows();
}

void UIComponentTextInput::SetAlignment(uint32_t flags) {
  m_alignment = flags;
  InvalidateTransform();
  if (m_caret != nullptr) m_caret->SetAlignment(flags);
  for (Tile& tile : m_tiles) tile.sprite->SetAlignment(flags);
  // The caret's offset depends on the alignment.
  UpdateCaretSprite();
}

void UIComponentTextInput::SetColor(MxpFixed red, MxpFixed green, MxpFixed blue) {
  UIFocusableComponent::SetColor(red, green, blue);
  // The colour is part of the row images, so a change means drawing them again, whereas SetAlpha
  // works on the sprites alone.
  m_textColor = ColorRef(red, green, blue);
  MarkAllRowsDirty();
  RedrawRows();
}

void UIComponentTextInput::SetAlpha(MxpFixed alpha) {
  // Keeps the alpha as it was asked for. Rows get RowAlpha, which is lower without focus, so Focus
  // and Unfocus pass this value in again to apply the change of state.
  m_inputAlpha = alpha;
  {
    plat::Lock lock(m_spriteLock);
    for (Tile& tile : m_tiles) tile.sprite->SetAlpha(RowAlpha());
    if (m_caret != nullptr) m_caret->SetAlpha(RowAlpha());
  }
  UIFocusableComponent::SetAlpha(alpha);
}

// The base class goes first, because RowAlpha and SetSelection depend on the focus state. The call
// SetSelection(0, -1) selects the whole text, so that typing replaces it.
void UIComponentTextInput::Focus() {
  UIFocusableComponent::Focus();
  if (m_caret != nullptr) m_caret->SetFlags(kFlagVisible, false);
  RestartBlink();
  SetAlpha(m_inputAlpha);
  if (m_listener != nullptr) m_listener->OnFocusGained(this);
  SetSelection(0, -1);
  // One soft-key state per focus, however often Focus is called.
  if (m_softKeyBarManager != nullptr && !m_softKeyStatePushed) {
    m_softKeyBarManager->PushState();
    m_softKeyBarManager->SetMode(1);
    m_softKeyStatePushed = true;
  }
  // OnPointerEvent ignores pointers for kFocusSettleMs after this moment, so a touch arriving
  // right with the focus does not undo the selection of the whole text.
  m_focusTick = plat::Clock::Get().TickCount();
}

void UIComponentTextInput::Unfocus() {
  UIFocusableComponent::Unfocus();
  m_dragging = false;
  m_pendingHighSurrogate = 0;
  if (m_caret != nullptr) m_caret->ClearFlags(kFlagVisible, false);
  if (m_blink != nullptr) m_blink->Pause();
  SetAlpha(m_inputAlpha);
  if (m_listener != nullptr) m_listener->OnFocusLost(this);
  // A negative anchor drops the selection and leaves the caret where it is.
  SetSelection(-1, 0);
  // Only the state this input pushed is taken off.
  if (m_softKeyBarManager != nullptr && m_softKeyStatePushed) m_softKeyBarManager->PopState();
  m_softKeyStatePushed = false;
}

// --- Text and selection --------------------------------------------------------

int32_t UIComponentTextInput::GetTextLength() {
  return static_cast<int32_t>(std::min<size_t>(m_text.size(), INT32_MAX));
}

void UIComponentTextInput::SetText(const std::wstring& text) {
  // Replaces the text as given: m_maxLength is not applied and the listener is not told. A focused
  // field then has all of it selected, otherwise the caret goes to the start.
  m_text = text;
  if (m_text.size() > static_cast<size_t>(INT32_MAX)) m_text.resize(static_cast<size_t>(INT32_MAX));
  RewrapAll();
  MarkAllRowsDirty();
  if (HasFocus()) {
    SetSelection(0, -1);
  } else {
    SetCaretPosition(0);
  }
  RedrawRows();
}

std::wstring UIComponentTextInput::GetText() { return m_text; }

// Height of all lines, hidden ones included; 0 for an empty text.
MxpFixed UIComponentTextInput::GetContentHeight() {
  return MxpIntToFixed(static_cast<int64_t>(m_lines.size()) * m_lineHeight);
}

// The whole pixels of the height serve as font height and as distance between rows. A height of 0
// or less leaves no font and no lines, so nothing is drawn.
void UIComponentTextInput::SetFont(MxpFixed height, const std::wstring& face, bool bold, bool italic, bool underline,
                                   bool strikeOut) {
  const int32_t lineHeight = MxpFixedToInt(height);
  // Uses the new line height while m_lineHeight still holds the old one, which is needed to see
  // whether it changed.
  if (lineHeight != m_lineHeight && m_multiLine) SetRowCount(lineHeight > 0 ? Pixels(m_height) / lineHeight : 0);
  m_lineHeight = lineHeight;
  m_font.reset();
  m_fontRequest = plat::FontRequest();
  m_fontRequest.height = lineHeight;
  m_fontRequest.weight = bold ? 700 : 400;
  m_fontRequest.italic = italic;
  m_fontRequest.underline = underline;
  m_fontRequest.strikeOut = strikeOut;
  m_fontRequest.face = face.empty() ? L"Tahoma" : face;
  if (lineHeight > 0) {
    m_font = plat::TextFont::Create(m_fontRequest);
    if (m_font == nullptr && m_fontRequest.face != L"Tahoma") {
      MXP_LOG_WARNING("font \"%ls\" of height %d cannot be made; the default face is used\n",
                      m_fontRequest.face.c_str(), lineHeight);
      // Works on a copy, so m_fontRequest keeps the face that was asked for.
      plat::FontRequest fallback = m_fontRequest;
      fallback.face = L"Tahoma";
      m_font = plat::TextFont::Create(fallback);
    }
  }
  if (m_caret != nullptr) {
    plat::Lock lock(m_spriteLock);
    m_caret->SetSize(MxpIntToFixed(kCaretWidth), MxpIntToFixed(std::max(lineHeight, 0)));
  }
  RewrapAll();
  MarkAllRowsDirty();
  SetSelection(m_anchor, m_caretPos);
  RedrawRows();
}

void UIComponentTextInput::SetCaretColor(MxpFixed red, MxpFixed green, MxpFixed blue) {
  if (m_caret == nullptr) return;
  plat::Lock lock(m_spriteLock);
  m_caret->SetColor(red, green, blue, kMxpFixedOne);
}

void UIComponentTextInput::SetSelectionColor(MxpFixed red, MxpFixed green, MxpFixed blue) {
  m_selectionColor = ColorRef(red, green, blue);
  MarkAllRowsDirty();
  RedrawRows();
}

void UIComponentTextInput::SetMaxLength(int32_t length) {
  // A limit of 0 or less means none. The limit counts elements of the string, not visible
  // characters: if it falls at 5 inside a character that spans 4 to 6, the text is cut at 4.
  m_maxLength = length;
  const int32_t textLength = GetTextLength();
  if (length <= 0 || textLength <= length) return;
  // A character with marks (or an emoji sequence, a flag) that the maximum
  // would cut goes whole.
  const int32_t cut = ClusterFloor(length);
  m_text.erase(static_cast<size_t>(cut));
  ShiftLines(cut, cut - textLength);
  RewrapFrom(cut);
  // A selection that reached past the end becomes the caret at the end.
  if (m_anchor > cut || m_caretPos > cut) {
    SetCaretPosition(cut);
  } else {
    SetSelection(m_anchor, m_caretPos);
  }
  RedrawRows();
}

void UIComponentTextInput::SetMultiLine(bool on) {
  m_multiLine = on;
  SetRowCount(on && m_lineHeight >= 1 ? Pixels(m_height) / m_lineHeight : 1);
  RewrapAll();
  MarkAllRowsDirty();
  SetSelection(m_anchor, m_caretPos);
  RedrawRows();
}

void UIComponentTextInput::SetPasswordChar(wchar_t character) {
  // 0 turns the mask off. The mask has other widths than the text, so everything is measured
  // again.
  m_passwordChar = character;
  RewrapAll();
  MarkAllRowsDirty();
  SetSelection(m_anchor, m_caretPos);
  RedrawRows();
}

void UIComponentTextInput::SetCaretPosition(int32_t position) { SetSelection(position, position); }

void UIComponentTextInput::GetSelection(int32_t* anchor, int32_t* caret) {
  if (anchor != nullptr) *anchor = m_anchor;
  if (caret != nullptr) *caret = m_caretPos;
}

// The one way in which caret and selection change. A negative anchor collapses the selection to
// the present caret, a negative caret stands for the end of the text. The anchor is the end that
// stays while dragging and may lie after the caret. The line list must fit the text before this is
// called.
void UIComponentTextInput::SetSelection(int32_t anchor, int32_t caret) {
  const int32_t length = GetTextLength();
  if (anchor < 0) {
    anchor = m_caretPos;
    caret = m_caretPos;
  } else if (caret < 0) {
    caret = length;
  }
  anchor = std::clamp(anchor, 0, length);
  caret = std::clamp(caret, 0, length);
  // Both ends stand between user-perceived characters: a caret inside one
  // goes before it, a selection takes in the characters it reaches into.
  if (anchor == caret) {
    anchor = caret = ClusterFloor(caret);
  } else if (anchor < caret) {
    // Widens the selection: if a letter and its mark take up 3 to 5, a selection from 4 to 8
    // becomes 3 to 8. The branch below does the same with the ends exchanged.
    anchor = ClusterFloor(anchor);
    caret = ClusterCeiling(caret);
  } else {
    caret = ClusterFloor(caret);
    anchor = ClusterCeiling(anchor);
  }
  // Both the old and the new range are marked, the old one while the fields still hold it, so that
  // rows losing their highlight are redrawn as well.
  MarkRowsBetween(m_anchor, m_caretPos);
  MarkRowsBetween(anchor, caret);
  // The anchor is shown first and the caret second, so the caret wins when both do not fit. During
  // a drag the anchor is left out, or the view would jump back to it at each move.
  if (!m_dragging) ScrollToPosition(anchor);
  ScrollToPosition(caret);
  m_anchor = anchor;
  m_caretPos = caret;
  UpdateCaretSprite();
  if (HasFocus()) RestartBlink();
  RedrawRows();
}

// --- Editing -----------------------------------------------------------------

bool UIComponentTextInput::DeleteRange(int32_t a, int32_t b) {
  // The ends may come in either order and are clamped; an empty range changes nothing and returns
  // false. The order of steps is fixed: text, ShiftLines, RewrapFrom, then the caret, as each step
  // reads what the one before it left.
  const int32_t length = GetTextLength();
  const int32_t lo = std::clamp(std::min(a, b), 0, length);
  const int32_t hi = std::clamp(std::max(a, b), 0, length);
  if (lo >= hi) return false;
  m_text.erase(static_cast<size_t>(lo), static_cast<size_t>(hi - lo));
  ShiftLines(lo, lo - hi);
  RewrapFrom(lo);
  SetCaretPosition(lo);
  return true;
}

// Inserts at the caret without looking at the selection or the maximum length; HandleCharacter
// deals with both beforehand.
void UIComponentTextInput::Insert(const std::wstring& characters) {
  const int32_t at = std::clamp(m_caretPos, 0, GetTextLength());
  const int32_t count = static_cast<int32_t>(characters.size());
  m_text.insert(static_cast<size_t>(at), characters);
  ShiftLines(at, count);
  RewrapFrom(at);
  // After what was typed, and after the character it became part of.
  SetCaretPosition(ClusterCeiling(at + count));
}

void UIComponentTextInput::NotifyTextChanged() {
  if (m_listener != nullptr) m_listener->OnTextChanged(this);
}

void UIComponentTextInput::OnCharEvent(uint16_t character, bool* handled) {
  if (!HasFocus()) return;
  if (handled != nullptr) *handled = true;
  // Leaves the drawing to the next frame, so fast typing does not render the same row several
  // times.
  m_rowsWaitForFrame = true;
  // A character outside the basic plane comes as a high and a low surrogate;
  // half of a pair on its own is dropped.
  if (IsHighSurrogate(character)) {
    if (m_pendingHighSurrogate != 0) {
      MXP_LOG_WARNING("unpaired high surrogate 0x%04X dropped\n", static_cast<unsigned>(m_pendingHighSurrogate));
    }
    m_pendingHighSurrogate = character;
    return;
  }
  if (IsLowSurrogate(character)) {
    if (m_pendingHighSurrogate == 0) {
      MXP_LOG_WARNING("unpaired low surrogate 0x%04X dropped\n", static_cast<unsigned>(character));
      return;
    }
    // For the pair 0xD83D and 0xDE00 this is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The
    // character becomes one element of the text, which needs a wchar_t wider than 16 bits.
    const wchar_t joined =
        static_cast<wchar_t>(0x10000 + ((m_pendingHighSurrogate - 0xD800) << 10) + (character - 0xDC00));
    m_pendingHighSurrogate = 0;
    HandleCharacter(joined);
    return;
  }
  if (m_pendingHighSurrogate != 0) {
    MXP_LOG_WARNING("unpaired high surrogate 0x%04X dropped\n", static_cast<unsigned>(m_pendingHighSurrogate));
    m_pendingHighSurrogate = 0;
  }
  HandleCharacter(static_cast<wchar_t>(character));
}

void UIComponentTextInput::HandleCharacter(wchar_t character) {
  if (character == kEnter && !m_multiLine) {
    if (m_listener != nullptr) m_listener->OnEnterPressed(this);
    return;
  }
  const bool accepted = character == kBackspace || character == kEnter || (character >= 32 && character != kDel);
  if (!accepted) return;
  // The listener is asked after the filter and before anything changes, so by returning false it
  // keeps the selection and the text as they are.
  if (m_listener != nullptr && !m_listener->OnCharInput(this, character)) return;

  bool changed = false;
  if (character == kBackspace) {
    if (HasSelection()) {
      changed = DeleteSelection();
    } else if (m_caretPos > 0) {
      changed = DeleteRange(ClusterBefore(m_caretPos), m_caretPos);
    }
  } else if (character == kEnter) {
    changed = DeleteSelection();
    // A line break takes two places.
    if (!(m_maxLength > 0 && GetTextLength() >= m_maxLength - 1)) {
      // With a maximum of 10 a break is refused from a length of 9 on, since it would take the
      // text to 11.
      Insert(L"\r\n");
      changed = true;
    }
  } else {
    // The selection goes even when the text is full; that is an edit too.
    changed = DeleteSelection();
    if (!(m_maxLength > 0 && GetTextLength() >= m_maxLength)) {
      Insert(std::wstring(1, character));
      changed = true;
    }
  }
  if (!changed) return;
  RedrawRows();
  NotifyTextChanged();
}

// The event is marked handled only if the field made use of the key, so that an unused arrow key
// can go on to the parent.
void UIComponentTextInput::OnKeyEvent(uint32_t key, uint32_t type, bool* handled) {
  if (!HasFocus() || !HasFlag(kFlagVisible) || type != MxpUIInputManager::kKeyDown || key < kKeyUp ||
      key > kKeyDelete) {
    return;
  }
  const int32_t length = GetTextLength();
  bool done = false;
  m_rowsWaitForFrame = true;
  switch (key) {
    case kKeyUp:
    case kKeyDown:
      if (m_multiLine) done = MoveCaretVertically(key == kKeyUp ? -1 : 1);
      break;
    case kKeyLeft:
      // At the start the key is left to the parent, which moves the focus.
      if (m_caretPos > 0 || HasSelection()) {
        // Starts from the caret, not from the edge of the selection, and drops the selection along
        // the way.
        SetCaretPosition(ClusterBefore(m_caretPos));
        done = true;
      }
      break;
    case kKeyRight:
      if (m_caretPos < length || HasSelection()) {
        SetCaretPosition(ClusterAfter(m_caretPos));
        done = true;
      }
      break;
    case kKeyDelete:
      // At the end of the text the character before the caret goes.
      if (HasSelection()) {
        DeleteSelection();
      } else if (m_caretPos < length) {
        DeleteRange(m_caretPos, ClusterAfter(m_caretPos));
      } else if (m_caretPos > 0) {
        DeleteRange(ClusterBefore(m_caretPos), m_caretPos);
      }
      RedrawRows();
      NotifyTextChanged();
      done = true;
      break;
    default:
      break;
  }
  if (done && handled != nullptr) *handled = true;
}

bool UIComponentTextInput::MoveCaretVertically(int direction) {
  // Uses the line and x that UpdateCaretSprite stored. Without a line in that direction the
  // position stays -1; then a selection is dropped, or, if there is none, false leaves the key to
  // others.
  const int64_t target = static_cast<int64_t>(m_caretLine) + direction;
  int32_t position = -1;
  if (target >= 0 && target < static_cast<int64_t>(m_lines.size())) {
    const Line& line = m_lines[static_cast<size_t>(target)];
    position = line.start + HitCharacter(line, m_caretX);
  }
  if (position < 0 || position == m_caretPos) {
    if (!HasSelection()) return false;
    SetCaretPosition(m_caretPos);
    return true;
  }
  // The column is kept across short lines.
  const int32_t x = m_caretX;
  SetCaretPosition(position);
  // SetCaretPosition has just overwritten m_caretX with the real place. Restoring it lets a caret
  // at x 120 pass a line that ends at 40 and come back to 120 on the next long one.
  m_caretX = x;
  return true;
}

void UIComponentTextInput::OnPointerEvent(uint32_t type, const MxpPoint* point, uint32_t /*time*/, bool* handled) {
  // A selection by dragging follows only the touch whose press placed the
  // caret: a tap ends that touch, and a new press starts over.
  if (type == MxpUIInputManager::kPointerPress || type == MxpUIInputManager::kPointerTapRelease) m_dragging = false;
  if (!HasFocus() || !HasFlag(kFlagVisible) || point == nullptr) return;
  if (plat::TicksSince(plat::Clock::Get().TickCount(), m_focusTick) < kFocusSettleMs) return;
  m_rowsWaitForFrame = true;
  switch (type) {
    case MxpUIInputManager::kPointerPress:
      if (!HitTest(point)) return;
      if (handled != nullptr) *handled = true;
      // Sets anchor and caret to the same place; the drag that may follow keeps this anchor and
      // moves the caret alone.
      SetCaretPosition(PositionFromPoint(point));
      m_dragging = true;
      break;
    case MxpUIInputManager::kPointerReleaseAfterDrag:
    case MxpUIInputManager::kPointerDrag:
      if (!m_dragging) return;
      if (handled != nullptr) *handled = true;
      // There is no HitTest here, since a drag may leave the field: points outside it give
      // positions beyond the visible part and so scroll the text.
      SetSelection(m_anchor, PositionFromPoint(point));
      if (type == MxpUIInputManager::kPointerReleaseAfterDrag) m_dragging = false;
      break;
    case MxpUIInputManager::kPointerDoubleTap:
      if (!HitTest(point)) return;
      if (handled != nullptr) *handled = true;
      SelectWordAt(point);
      m_dragging = false;
      break;
    default:
      break;
  }
}

// Selects the word around the point together with the spaces after it. In "one two three" a hit at
// position 5 goes back to 4 and on to 8, which takes "two ". CR and LF stop the search on both
// sides.
void UIComponentTextInput::SelectWordAt(const MxpPoint* point) {
  const int32_t length = GetTextLength();
  const int32_t position = PositionFromPoint(point);
  auto at = [this](int32_t i) { return m_text[static_cast<size_t>(i)]; };
  int32_t start = position;
  while (start > 0 && at(start - 1) == L' ') --start;
  while (start > 0 && !IsBreak(at(start - 1))) --start;
  int32_t end = position;
  while (end < length && !IsBreak(at(end))) ++end;
  while (end < length && at(end) == L' ') ++end;
  SetSelection(start, end);
}

// --- The caret's blink ---------------------------------------------------------

void UIComponentTextInput::SetCaretAlpha(MxpFixed alpha) {
  if (m_caret == nullptr) return;
  plat::Lock lock(m_spriteLock);
  m_caret->SetAlpha(alpha);
}

void UIComponentTextInput::RestartBlink() {
  m_blinkState = 0;
  // Begins at 1.0 so that the first update is not taken for a rise, wherever the wave happens to
  // be.
  m_blinkLastValue = kMxpFixedOne;
  SetCaretAlpha(kCaretAlpha);
  if (m_blink != nullptr) m_blink->Resume();
  m_blinkStart = plat::Clock::Get().TickCount();
}

void UIComponentTextInput::OnCaretBlink(int event, MxpUIEffect* effect) {
  if (event != IMxpUIEffectCallback::kEventUpdate || effect == nullptr) return;
  // With the values 0.5, 0.2, 0.6, 0.9, 0.7 the state goes to 1 at 0.6 and to 2 at 0.7; the caret
  // follows the wave from the update after that.
  const MxpFixed value = effect->GetValue();
  // The caret stays solid until the wave has risen and starts to fall, then
  // follows it; after a while without edits it stays solid at a crest.
  switch (m_blinkState) {
    case 0:
      if (value > m_blinkLastValue) m_blinkState = 1;
      break;
    case 1:
      if (value < m_blinkLastValue) m_blinkState = 2;
      break;
    case 2:
      if (plat::TicksSince(plat::Clock::Get().TickCount(), m_blinkStart) > kBlinkMs && value > kBlinkStopValue) {
        m_blinkState = 3;
        SetCaretAlpha(kCaretAlpha);
        // Still until the next edit or move (RestartBlink resumes it): no
        // effect steps meanwhile, so the frame loop can rest.
        if (m_blink != nullptr) m_blink->Pause();
      } else {
        // The part of the wave below zero counts as fully transparent.
        SetCaretAlpha(std::max(value, 0));
      }
      break;
    default:
      break;
  }
  m_blinkLastValue = value;
}
