/*
 * Lays out a text with inline markup as positioned pieces, draws them into a texture and shows
 * that through one child sprite. Setters store their value under m_layoutLock; when the change
 * needs a new picture they then call Relayout, which raises m_generation, lays out again and gets
 * Render run, at once or as a background job. Render copies what it needs, draws without a lock
 * and installs its texture only if m_generation has not moved meanwhile. Where both are held,
 * m_layoutLock is taken before m_spriteLock; m_jobLock guards the job counters. A ticker text is
 * drawn once at full height and then scrolled by texture coordinates as draw lists are collected.
 */
#include "Source/Components/UIComponentText.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "Platform/Core/Clock.h"
#include "Source/Components/UITextMarkup.h"
#include "Source/Engine/MxpUIEngine.h"
#include "Source/Engine/MxpUINodeSprite.h"
#include "Source/Engine/MxpUITexture.h"
#include "Source/Jobs/BackgroundMgrRegistry.h"
#include "Source/Runtime/MxpKeepAlive.h"
#include "Source/Runtime/MxpLog.h"
#include "Source/Runtime/MxpMemory.h"
#include "Source/Runtime/MxpFrameScheduler.h"

namespace {

constexpr wchar_t kEllipsis[] = L"...";
constexpr uint32_t kAlignLeft = MxpUINode::kAlignLeft;
constexpr uint32_t kAlignTop = MxpUINode::kAlignTop;
constexpr uint32_t kAlignVCenter = MxpUINode::kAlignVCenter;
constexpr uint32_t kAlignBottom = MxpUINode::kAlignBottom;
// A frame that comes late moves the ticker by this much time at most.
constexpr uint32_t kTickerMaxStepMs = 500;

// Whole pixels of a 16.16 size; negative sizes count as 0, so callers need to test only for 0.
int32_t Pixels(MxpFixed value) { return std::max(0, MxpFixedToInt(value)); }

// 0 to 255 from a 16.16 component, rounded, so that a byte turned into 16.16
// and back stays the same byte.
uint32_t ColorByte(MxpFixed component) {
  // Without the added half, 128 would come back as 127: SetColorRGB makes 32896 of it, and 32896 *
  // 255 is just below 128 * 65536. The product is 64 bits wide so that large components clamp
  // instead of overflowing.
  const int64_t value = (static_cast<int64_t>(component) * 255 + kMxpFixedOne / 2) >> 16;
  return static_cast<uint32_t>(std::clamp<int64_t>(value, 0, 255));
}

// Red is the lowest byte here, the order in which SetColor packs m_textColor, not the order
// SetColorRGB takes.
plat::TextColour ToColour(uint32_t colorref) {
  return {static_cast<uint8_t>(colorref & 0xFF), static_cast<uint8_t>((colorref >> 8) & 0xFF),
          static_cast<uint8_t>((colorref >> 16) & 0xFF)};
}

bool SameFont(const plat::FontRequest& a, const plat::FontRequest& b) {
  return a.height == b.height && a.weight == b.weight && a.italic == b.italic && a.underline == b.underline &&
         a.strikeOut == b.strikeOut && a.face == b.face;
}

// Fonts made for one layout or drawing: consecutive runs mostly share one.
class FontCache {
 public:
  // Null when the font cannot be made; the failure is not remembered, so the next run tries again.
  // Beyond 16 fonts a new one still works but is made anew at each request.
  std::shared_ptr<plat::TextFont> For(const plat::FontRequest& request) {
    for (const auto& font : m_fonts) {
      if (SameFont(font->Request(), request)) return font;
    }
    std::shared_ptr<plat::TextFont> font = plat::TextFont::Create(request);
    if (font != nullptr && m_fonts.size() < 16) m_fonts.push_back(font);
    return font;
  }

 private:
  std::vector<std::shared_ptr<plat::TextFont>> m_fonts;
};

// Nothing but blanks, line breaks and complete tags from `position` on.
bool OnlyBlanksAndTagsFrom(const std::wstring& text, size_t position, bool markup) {
  // A Stop token counts as hidden text, so the answer is no. The loop moves on by token lengths
  // alone and so needs every other token to have a length above 0.
  while (position < text.size()) {
    const UITextToken token = UITextMarkup::Next(text, position, markup);
    if (token.kind == UITextToken::Kind::Stop) return false;
    if (token.kind == UITextToken::Kind::Run &&
        std::wstring_view(text).substr(position, token.length).find_first_not_of(L' ') != std::wstring_view::npos) {
      return false;
    }
    position += token.length;
  }
  return true;
}

// Calls visit(first, end, right) for the pieces of each line, with the
// line's right edge.
template <typename Visit>
void ForEachLine(std::vector<TextPiece>* pieces, Visit visit) {
  // Lines are told apart by y alone, so the pieces of a line must stand next to each other. A line
  // without pieces is not visited. visit may move pieces but not add or remove them, since the
  // data pointer is taken once.
  TextPiece* const all = pieces->data();
  const size_t count = pieces->size();
  for (size_t first = 0; first < count;) {
    size_t end = first;
    int32_t right = 0;
    for (; end < count && all[end].y == all[first].y; ++end) right = std::max(right, all[end].x + all[end].width);
    visit(all + first, all + end, right);
    first = end;
  }
}

// Whether the paragraph from `position` (up to its line break) is right to
// left: by its first letter with a strong direction; left to right without.
bool ParagraphIsRightToLeft(const std::wstring& text, size_t position, bool markup) {
  while (position < text.size()) {
    const UITextToken token = UITextMarkup::Next(text, position, markup);
    if (token.kind == UITextToken::Kind::Stop || token.kind == UITextToken::Kind::LineBreak) break;
    if (token.kind == UITextToken::Kind::Run) {
      const plat::TextDirection direction =
          plat::ShapedText::StrongDirection(std::wstring_view(text).substr(position, token.length));
      // A run without a strong letter decides nothing, and the search goes on in the next run of
      // the paragraph.
      if (direction != plat::TextDirection::Auto) return direction == plat::TextDirection::RightToLeft;
    }
    position += token.length;
  }
  return false;
}

}  // namespace

// What a drawing needs, copied under the layout lock.
struct UIComponentText::RenderInput {
  std::wstring text;
  std::vector<TextPiece> pieces;
  // The layout this copy was taken from; Render compares it with m_generation before it touches
  // the sprite.
  uint64_t generation = 0;
  uint32_t alignment = 0;
  int32_t componentWidth = 0;
  int32_t componentHeight = 0;
  int32_t textRight = 0;  // right edge of the aligned lines
  int32_t textHeight = 0;
  bool ticker = false;
  int32_t dx = 0;
  int32_t dy = 0;
  uint32_t shadowColor = 0;
  // Goes only to the canvas as its base colour; the pieces carry their own colours.
  uint32_t textColor = 0;
};

UIComponentText::UIComponentText(MxpUIEngine* engine, IBackgroundMgr* textManager)
    : MxpUIComponent(engine), m_ownManager(textManager) {
  // The sprite gets m_spriteLock, so the texture, size and coordinate changes made here under that
  // lock are guarded by the same lock the sprite knows.
  m_sprite = new MxpUINodeSprite(engine, &m_spriteLock);
  m_sprite->SetAlignment(kAlignLeft | kAlignTop);
  m_sprite->SetDrawUntextured(false);
  AddChild(m_sprite);
  m_sprite->SetPosition(0, 0, 0);
  // Hidden until Render has a texture to show.
  m_sprite->ClearFlags(kFlagVisible, false);
  // Comes last because Relayout runs from here and needs m_sprite. The text is still empty, so it
  // ends early, before a job could be queued for a half-built object.
  SetFont(MxpIntToFixed(30), L"", false, false, false, false);
}

UIComponentText::~UIComponentText() = default;

void UIComponentText::Release() {
  if (DeferRelease()) return;
  int32_t jobs = 0;
  IBackgroundMgr* manager = nullptr;
  {
    // The counters are copied and the lock is let go before the wait below: a job takes m_jobLock
    // again when its drawing ends, so waiting with the lock held would deadlock. Each counter is
    // clamped by itself so that a negative one cannot hide a job in the other.
    plat::Lock lock(m_jobLock);
    jobs = std::max(m_queuedJobs, 0) + std::max(m_runningJobs, 0);
    manager = m_jobManager;
  }
  // Waits for a drawing in progress and drops the queued one. A drawing
  // that a shutdown left running keeps the component to the end of the
  // process.
  if (manager != nullptr) {
    // One RemoveJob call for each job counted. If one fails, the component leaves its parent and
    // stays alive as a whole: the sprite and the texture are kept too, because the drawing may
    // still use them.
    for (int32_t i = 0; i < jobs; ++i) {
      if (manager->RemoveJob(this)) continue;
      if (MxpUINode* parent = GetParent()) parent->RemoveChild(this, false);
      MxpKeepAlive::Keep(this);
      return;
    }
  }
  {
    // No job is left here. The sprite lets go of the texture before the component's reference to
    // it is released, and a null m_sprite makes later Relayout and Render calls return at once.
    plat::Lock lock(m_layoutLock);
    m_pieces.clear();
    ++m_generation;
    {
      plat::Lock spriteLock(m_spriteLock);
      if (m_sprite != nullptr) m_sprite->SetTexture(nullptr, GL_MODULATE);
      m_sprite = nullptr;
    }
    if (m_texture != nullptr) m_texture->Release();
    m_texture = nullptr;
  }
  MxpUIComponent::Release();
}

void UIComponentText::SetLayer(int layer) {
  if (m_sprite != nullptr) m_sprite->SetLayer(layer);
  MxpUIComponent::SetLayer(layer);
}

void UIComponentText::SetSize(MxpFixed width, MxpFixed height) {
  {
    plat::Lock lock(m_layoutLock);
    // The pieces go in the same locked step as the size changes, so a drawing that starts before
    // Relayout finds none and returns instead of pairing old lines with the new size.
    m_pieces.clear();
    m_layoutEnd = 0;
    MxpUIComponent::SetSize(width, height);
  }
  Relayout(false);
}

void UIComponentText::SetAlignment(uint32_t flags) {
  plat::Lock lock(m_layoutLock);
  // No new layout is needed: these flags do not enter the line positions. Render reads them when
  // it next chooses the image size and the vertical offset.
  m_alignment = flags;
  InvalidateTransform();
  if (m_sprite != nullptr) {
    plat::Lock spriteLock(m_spriteLock);
    m_sprite->SetAlignment(flags);
  }
}

void UIComponentText::SetColor(MxpFixed red, MxpFixed green, MxpFixed blue) {
  {
    plat::Lock lock(m_layoutLock);
    MxpUIComponent::SetColor(red, green, blue);
    // Runs without a colour of their own take this value during layout, which is why a new colour
    // needs Relayout and not just a new drawing.
    m_textColor = ColorByte(red) | (ColorByte(green) << 8) | (ColorByte(blue) << 16);
  }
  Relayout(false);
}

void UIComponentText::SetAlpha(MxpFixed alpha) {
  // Alpha is applied by the sprite, so the texture stays as it is and nothing is drawn again.
  if (m_sprite != nullptr) {
    plat::Lock spriteLock(m_spriteLock);
    m_sprite->SetAlpha(alpha);
  }
  MxpUIComponent::SetAlpha(alpha);
}

MxpFixed UIComponentText::GetAlpha() {
  // -1.0 tells the caller that there is no sprite any more.
  if (m_sprite == nullptr) return -kMxpFixedOne;
  plat::Lock spriteLock(m_spriteLock);
  return m_sprite->GetAlpha();
}

// The fit takes place inside Layout: a single line sets width and height, wrapped modes keep the
// width and set the height, and a ticker keeps its size.
void UIComponentText::FitToText() { Relayout(true); }

void UIComponentText::SetEllipsisMode(uint32_t mode) {
  {
    plat::Lock lock(m_layoutLock);
    m_ellipsisMode = mode;
  }
  Relayout(false);
}

bool UIComponentText::IsTruncated() {
  plat::Lock lock(m_layoutLock);
  return TruncatedLocked();
}

void UIComponentText::SetLineMode(uint32_t mode, uint32_t maxLines) {
  {
    plat::Lock lock(m_layoutLock);
    m_lineMode = mode;
    // 0 means no limit. The single line and the ticker ignore the value, and so does kLineWrapped
    // when the component is fitted to its text.
    m_maxLines = maxLines;
  }
  Relayout(false);
}

void UIComponentText::SetTextAlignment(uint32_t align) {
  {
    plat::Lock lock(m_layoutLock);
    m_textAlignment = align;
  }
  Relayout(false);
}

void UIComponentText::SetFont(MxpFixed height, const std::wstring& face, bool bold, bool italic, bool underline,
                              bool strikeOut) {
  {
    plat::Lock lock(m_layoutLock);
    m_pieces.clear();
    m_layoutEnd = 0;
    // Starts from a fresh request, so nothing of the previous font carries over.
    m_font = plat::FontRequest();
    m_font.height = MxpFixedToInt(height);
    m_font.italic = italic;
    m_font.underline = underline;
    m_font.strikeOut = strikeOut;
    m_font.weight = bold ? 700 : 400;
    m_font.face = face.empty() ? L"Tahoma" : face;
  }
  Relayout(false);
}

void UIComponentText::SetText(const std::wstring& text, bool fit) {
  {
    plat::Lock lock(m_layoutLock);
    // The same text ends here even with fit set; to fit an unchanged text again, call FitToText.
    if (text == m_text) return;
    m_pieces.clear();
    m_layoutEnd = 0;
    m_text = text;
  }
  Relayout(fit);
}

std::wstring UIComponentText::GetText() {
  plat::Lock lock(m_layoutLock);
  return m_text;
}

void UIComponentText::SetColorRGB(uint32_t rgb) {
  // Takes red from bits 16 to 23 and blue from bits 0 to 7. The division rounds down (0x80 becomes
  // 32896, 0xFF exactly 65536); ColorByte rounds to nearest and so gets the same byte back.
  auto component = [rgb](int shift) {
    return static_cast<MxpFixed>((static_cast<int64_t>((rgb >> shift) & 0xFF) * kMxpFixedOne) / 255);
  };
  SetColor(component(16), component(8), component(0));
}

void UIComponentText::SetMarkupEnabled(bool on) {
  {
    plat::Lock lock(m_layoutLock);
    m_markup = on;
  }
  Relayout(false);
}

// Only read by Relayout, so it takes effect with the next change that lays out again.
void UIComponentText::SetRenderInBackground(bool on) { m_renderInBackground = on; }

void UIComponentText::SetShadowOffset(MxpFixed dx, MxpFixed dy) {
  {
    plat::Lock lock(m_layoutLock);
    m_shadowDx = dx;
    m_shadowDy = dy;
  }
  Relayout(false);
}

void UIComponentText::SetShadowColor(uint32_t color) {
  {
    plat::Lock lock(m_layoutLock);
    m_shadowColor = color;
  }
  Relayout(false);
}

MxpFixed UIComponentText::GetTextWidth() {
  plat::Lock lock(m_layoutLock);
  if (m_pieces.empty()) return 0;
  // m_textWidth is measured before the lines are aligned, so it holds no left offset. It can
  // exceed the component when a piece does not fit, hence the clamp.
  return std::min(MxpIntToFixed(m_textWidth), std::max<MxpFixed>(m_width, 0));
}

std::vector<TextPiece> UIComponentText::GetPieces() {
  plat::Lock lock(m_layoutLock);
  return m_pieces;
}

int32_t UIComponentText::GetFontHeight() {
  plat::Lock lock(m_layoutLock);
  return m_font.height;
}

uint32_t UIComponentText::GetTextColor() {
  plat::Lock lock(m_layoutLock);
  return m_textColor;
}

// Callers hold m_layoutLock, which guards m_texture. The sprite is detached first, under its own
// lock, so it never points to a texture whose reference has just been given back.
void UIComponentText::DropTexture() {
  {
    plat::Lock spriteLock(m_spriteLock);
    m_sprite->SetTexture(nullptr, GL_MODULATE);
    m_sprite->ClearFlags(kFlagVisible, false);
  }
  if (m_texture != nullptr) m_texture->Release();
  m_texture = nullptr;
}

void UIComponentText::DropTextureOf(uint64_t generation) {
  plat::Lock lock(m_layoutLock);
  // A drawing that failed leaves nothing stale on screen, unless a newer
  // one is on its way.
  if (m_sprite != nullptr && generation == m_generation) DropTexture();
}

void UIComponentText::Relayout(bool fit) {
  {
    plat::Lock lock(m_layoutLock);
    if (m_sprite == nullptr) return;
    // From here on a drawing already in progress is outdated: Render sees the other number and
    // throws its texture away.
    ++m_generation;
    m_pieces.clear();
    m_layoutEnd = 0;
    m_textWidth = 0;
    m_textHeight = 0;
    m_tickerScrolling = false;
    // With fit the size is a result of the layout, so a component that is still 0 wide or high is
    // laid out all the same.
    if (m_text.empty() || m_font.height <= 0 || (!fit && (Pixels(m_width) == 0 || Pixels(m_height) == 0))) {
      DropTexture();
      return;
    }
    Layout(fit, m_font.height);
    // The old picture stays until the new one replaces it (Render), so a
    // changing text (a clock, an elapsed time) never shows a blank frame
    // and asks for one frame per change, not two.
    if (m_pieces.empty()) DropTexture();
  }
  bool renderNow = false;
  bool drawingComes = false;
  {
    plat::Lock lock(m_jobLock);
    // One queued job is enough for many changes, since Render reads the state only when it starts.
    // executeJob takes its job off this count before drawing, so a change made during a drawing
    // queues another one.
    if (m_queuedJobs <= 0) {
      if (m_renderInBackground) {
        RefPtr<IBackgroundMgr> manager = m_ownManager;
        if (!manager) {
          // The UI logic's text manager, never a new one: after the
          // managers were released at shutdown there is none, and the
          // text is not drawn any more.
          RefPtr<BackgroundMgr> shared;
          BackgroundMgrRegistry::GetInstance()->FindMgr(shared, 0);
          manager = shared.Get();
        }
        if (manager) {
          // The count is raised first and taken back when AddJob returns 0. m_jobManager remembers
          // where the job went, because Release has to remove it from the same manager.
          ++m_queuedJobs;
          m_jobManager = manager.Get();
          if (manager->AddJob(this, 0, 0) == 0) --m_queuedJobs;
        }
      } else {
        renderNow = true;
      }
    }
    drawingComes = renderNow || m_queuedJobs > 0;
  }
  // Called with no lock held, because Render takes m_layoutLock itself.
  if (renderNow) {
    Render();
  } else if (!drawingComes) {
    // Nothing will draw the new layout: the old picture goes.
    plat::Lock lock(m_layoutLock);
    DropTexture();
  }
}

// Tells how many characters of the run go on the line within room pixels, and how wide they are.
// When the run is cut, the width includes reserve, the space for the "..." that follows. Layout
// tells its cases apart by count, width and brokeAtSpace.
UIComponentText::RunFit UIComponentText::FitRun(const plat::TextFont& font, plat::TextDirection direction,
                                                size_t start, size_t count, int32_t room, bool wordBreak,
                                                bool atLineStart, int32_t reserve) const {
  RunFit result;
  const std::wstring_view run(m_text.data() + start, count);
  const plat::ShapedText shaped = font.Shape(run, direction);
  if (shaped.Length() != count) return result;
  size_t fit = shaped.Fit(std::max(room, 0));
  // Blanks that end the run and do not fit are no overflow: the run is
  // taken whole, and they take no room.
  if (fit < count && run.find_first_not_of(L' ', fit) == std::wstring_view::npos) {
    // For "ab" and two blanks with room for two letters, fit is 2 but count is 4, with the width
    // of "ab" alone. The blanks are used up and cannot start the next line.
    result.count = count;
    result.width = shaped.PrefixWidth(fit);
    return result;
  }
  if (fit < count) {
    // Makes room for the dots. With room 100, dots 12 wide and letters of 9, eleven letters fit
    // alone; 12 + 99 and 12 + 90 are too wide, 12 + 81 is not, so nine stay.
    if (reserve > 0 && fit >= 1) {
      while (fit > 0 && static_cast<int64_t>(reserve) + shaped.PrefixWidth(fit) > room) {
        fit = shaped.PreviousBoundary(fit);
      }
      // "..." follows the last character shown, not a blank.
      while (fit > 0 && run[fit - 1] == L' ') fit = shaped.PreviousBoundary(fit);
    }
    if (wordBreak && fit >= 1) {
      // A space just after the fitted part breaks there as well, so a word
      // that fits exactly stays on its line. Blanks that start a line are
      // no break (they would fit nothing there): the word after them is
      // broken inside like a word without spaces.
      const size_t lowest = atLineStart ? std::min(run.find_first_not_of(L' '), count) : 0;
      // Looks backwards for a space, beginning at the first character that did not fit. In "one
      // two" with five characters fitting, it finds index 3 and "one" is placed; with exactly
      // three fitting, index 3 is tried first and "one" still stays.
      for (size_t i = std::min(fit, count - 1) + 1; i-- > lowest;) {
        if (run[i] == L' ' && shaped.IsBoundary(i)) {
          fit = i;
          result.brokeAtSpace = true;
          break;
        }
      }
    }
  }
  int32_t width = shaped.PrefixWidth(fit);
  if (fit > 0 && fit < count) {
    // The part shown is drawn shaped on its own (a joined letter at the
    // cut takes its final form): its own width counts, and it still fits.
    for (;;) {
      width = font.Shape(run.substr(0, fit), direction).Width();
      // A cut at a space is kept as it is; only a cut inside a word moves back, one boundary at a
      // time, until the newly shaped part and the dots fit.
      if (fit == 0 || static_cast<int64_t>(width) + reserve <= room || result.brokeAtSpace) break;
      fit = shaped.PreviousBoundary(fit);
      if (fit == 0) width = 0;
    }
  }
  result.count = fit;
  // A width of 0 therefore means that nothing fits and no dots are planned, while count 0 with a
  // width above 0 means that there is room for the dots only.
  result.width = width + (fit < count ? reserve : 0);
  return result;
}

// The caller holds m_layoutLock. lineHeight is passed separately from m_font so that FitFontToBox
// can try other heights; the trials neither draw nor raise m_generation.
void UIComponentText::Layout(bool fit, int32_t lineHeight) {
  m_pieces.clear();
  m_layoutEnd = 0;
  m_textWidth = 0;
  m_textHeight = 0;
  if (lineHeight <= 0) return;
  const int32_t componentWidth = Pixels(m_width);
  const int32_t componentHeight = Pixels(m_height);
  // A single line being fitted is measured against a width of its own, because the component's
  // width is what the measuring is meant to find.
  const bool freeMeasure = fit && m_lineMode == kLineSingle;
  const int32_t layoutWidth = freeMeasure ? kFreeMeasureWidth : std::min(componentWidth, kMaxImageSide);

  // The last line that may be used: the line limit, and never a line that
  // would end below kMaxImageSide.
  bool limited = false;
  int64_t limit = 0;
  if (m_lineMode == kLineSingle) {
    limited = true;
    limit = 1;
  } else if (m_lineMode == kLineTicker) {
    limited = false;
  } else if (fit) {
    limited = m_lineMode != kLineWrapped && m_maxLines != 0;
    limit = m_maxLines;
  } else {
    limited = true;
    // Rounded up, so a partly visible line counts: 50 pixels at a line height of 20 give (50 + 19)
    // / 20 = 3 lines.
    limit = (static_cast<int64_t>(componentHeight) + lineHeight - 1) / lineHeight;
    if (m_maxLines != 0 && m_maxLines < limit) limit = m_maxLines;
  }
  // The top of the last line that still ends within kMaxImageSide. It is negative when a single
  // line is already too high, and then the loop below places nothing. A limit of 3 lines of 20
  // pixels lowers it to 40.
  int64_t lastLineY = (static_cast<int64_t>(kMaxImageSide) / lineHeight - 1) * lineHeight;
  if (limited && limit * lineHeight <= kMaxImageSide) lastLineY = (limit - 1) * lineHeight;

  TextStyle style;
  style.font = m_font;
  style.font.height = lineHeight;
  style.color = m_textColor;
  // Every opening tag pushes the style it changes and Close takes it back. A Close too many
  // changes nothing, and open tags stay in force across line breaks.
  std::vector<TextStyle> stack;
  FontCache fonts;
  int32_t x = 0;
  int32_t y = 0;
  size_t position = 0;
  bool stop = false;
  // Something other than blanks stands on the line.
  bool lineInked = false;
  const size_t length = m_text.size();
  bool rightToLeft = ParagraphIsRightToLeft(m_text, 0, m_markup);
  const auto direction = [&] {
    return rightToLeft ? plat::TextDirection::RightToLeft : plat::TextDirection::LeftToRight;
  };
  auto newLine = [&] {
    x = 0;
    y += lineHeight;
    lineInked = false;
  };
  auto skipSpaces = [&] {
    while (position < length && m_text[position] == L' ') ++position;
  };
  auto addPiece = [&](TextPiece piece) {
    piece.rightToLeft = rightToLeft;
    m_pieces.push_back(piece);
    const std::wstring_view shown = std::wstring_view(m_text).substr(piece.start, piece.count);
    // Blanks alone do not count: FitRun must not break at the blanks that start a line, and a long
    // word after them is split there rather than moved on for ever.
    if (shown.find_first_not_of(L' ') != std::wstring_view::npos) lineInked = true;
  };
  // Ends the last line with "..." inside the layout width: after the text
  // when it fits there, else in place of the line's last characters.
  auto placeEllipsis = [&](int32_t reserve) {
    if (x + reserve <= layoutWidth) {
      // A piece with count 0 holds only the dots; its whole width is the ellipsis width.
      m_pieces.push_back({x, y, position, 0, reserve, reserve, style, rightToLeft});
      return;
    }
    // Works back through the line's pieces. With a piece at x 40, letters of 10, dots of 12 and a
    // layout width of 100, five letters reach 102 and four reach 92, so four stay. A piece with no
    // room even for the dots is removed and the one before it is tried.
    while (!m_pieces.empty() && m_pieces.back().y == y) {
      TextPiece& piece = m_pieces.back();
      std::shared_ptr<plat::TextFont> font = fonts.For(piece.style.font);
      if (font != nullptr) {
        const plat::ShapedText shaped =
            font->Shape(std::wstring_view(m_text).substr(piece.start, piece.count), direction());
        const int32_t dots = font->TextWidth(kEllipsis);
        auto right = [&](size_t k) { return static_cast<int64_t>(piece.x) + shaped.PrefixWidth(k) + dots; };
        size_t keep = piece.count;
        while (keep > 0 && (right(keep) > layoutWidth || m_text[piece.start + keep - 1] == L' ')) {
          keep = shaped.PreviousBoundary(keep);
        }
        if (right(keep) <= layoutWidth) {
          piece.count = keep;
          piece.width = shaped.PrefixWidth(keep) + dots;
          piece.ellipsisWidth = dots;
          return;
        }
      }
      m_pieces.pop_back();
    }
    if (reserve <= layoutWidth) m_pieces.push_back({0, y, position, 0, reserve, reserve, style, rightToLeft});
  };

  while (position < length && !stop && y <= lastLineY) {
    const bool lastLine = y == lastLineY;
    const UITextToken token = UITextMarkup::Next(m_text, position, m_markup);
    switch (token.kind) {
      case UITextToken::Kind::Run: {
        std::shared_ptr<plat::TextFont> font = fonts.For(style.font);
        if (font == nullptr) {
          // A font that cannot be made ends the text here.
          stop = true;
          break;
        }
        // Earlier lines break at spaces; the last line does so only in kEllipsisWordBreak and is
        // otherwise cut between characters. Room for the dots is reserved on the last line alone,
        // so the others use the full width.
        const bool wordBreak = !lastLine || m_ellipsisMode == kEllipsisWordBreak;
        const int32_t reserve =
            lastLine && (m_ellipsisMode == kEllipsisLastLine || m_ellipsisMode == kEllipsisWordBreak)
                ? font->TextWidth(kEllipsis)
                : 0;
        const int32_t room = layoutWidth - x;
        const RunFit runFit =
            FitRun(*font, direction(), position, token.length, room, wordBreak, !lineInked, reserve);
        const bool cut = runFit.count < token.length;
        if (!cut) {
          addPiece({x, y, position, runFit.count, runFit.width, 0, style});
          x += runFit.width;
          position += token.length;
        } else if (wordBreak && !runFit.brokeAtSpace && lineInked) {
          // A word that does not fit after the text before it.
          if (!lastLine) {
            // position stays, so the same run is tried again on the empty line. There lineInked is
            // false and this branch cannot be taken twice in a row.
            newLine();
          } else {
            if (reserve != 0) placeEllipsis(reserve);
            stop = true;
          }
        } else if (runFit.width == 0) {
          if (x <= 0) {
            // Nothing fits even at the start of a line, so another line would not help and the
            // loop would never end.
            stop = true;
          } else {
            // Reached, for example, when the run begins with a blank and its first word does not
            // fit: the break falls at index 0 with width 0. The blank is dropped and the word goes
            // to the next line.
            skipSpaces();
            newLine();
          }
        } else if (runFit.count == 0) {
          // Not even the first character fits before "...".
          placeEllipsis(reserve);
          stop = true;
        } else {
          addPiece({x, y, position, runFit.count, runFit.width, reserve, style});
          position += runFit.count;
          // The blanks at the break are dropped so that the next line starts with a letter. On the
          // last line newLine moves y past lastLineY, which ends the loop.
          skipSpaces();
          newLine();
        }
        break;
      }
      case UITextToken::Kind::LineBreak:
        newLine();
        position += token.length;
        // A new paragraph, with its own direction.
        rightToLeft = ParagraphIsRightToLeft(m_text, position, m_markup);
        break;
      case UITextToken::Kind::Close:
        if (!stack.empty()) {
          style = stack.back();
          stack.pop_back();
        }
        position += token.length;
        break;
      case UITextToken::Kind::Bold:
        stack.push_back(style);
        style.font.weight = 700;
        position += token.length;
        break;
      case UITextToken::Kind::Italic:
        stack.push_back(style);
        style.font.italic = true;
        position += token.length;
        break;
      case UITextToken::Kind::StrikeOut:
        stack.push_back(style);
        style.font.strikeOut = true;
        position += token.length;
        break;
      case UITextToken::Kind::Font:
        stack.push_back(style);
        // The style is pushed even when the tag names no colour, so that its Close still has a
        // partner.
        if (token.hasColour) style.color = token.colour;
        position += token.length;
        break;
      case UITextToken::Kind::Stop:
        // position stays in front of the token, so the rest counts as not laid out.
        stop = true;
        break;
    }
  }
  // Blanks, line breaks and tags left over hide nothing: the text counts
  // as laid out whole.
  m_layoutEnd = OnlyBlanksAndTagsFrom(m_text, position, m_markup) ? length : position;

  // Only lines with pieces count, so empty lines at the end add no height.
  for (const TextPiece& piece : m_pieces) {
    m_textWidth = std::max(m_textWidth, piece.x + piece.width);
    m_textHeight = std::max(m_textHeight, piece.y + lineHeight);
  }
  if (fit && m_lineMode != kLineTicker) {
    const MxpFixed width = freeMeasure ? MxpIntToFixed(m_textWidth) : m_width;
    const MxpFixed height = MxpIntToFixed(m_textHeight);
    // The base class is called directly: this class's own SetSize would clear the pieces just made
    // and start another layout.
    MxpUIComponent::SetSize(width, height);
    plat::Lock spriteLock(m_spriteLock);
    if (m_sprite != nullptr) m_sprite->SetSize(width, height);
  }
  // A ticker has no line limit from the component's height, so its text may be taller; only then
  // does it scroll.
  if (m_lineMode == kLineTicker) m_tickerScrolling = m_textHeight > Pixels(m_height);
  // Both steps come after the fit because AlignLines reads m_width. Mirroring keeps the extent of
  // a line, so the alignment finds the same right edge afterwards.
  MirrorRightToLeftLines();
  AlignLines();
}

void UIComponentText::MirrorRightToLeftLines() {
  ForEachLine(&m_pieces, [](TextPiece* first, TextPiece* end, int32_t right) {
    // One piece speaks for the line, since the direction changes only at a line break. Pieces of
    // width 30 at 0 and of width 50 at 30 have right edge 80 and move to 50 and 0.
    if (!first->rightToLeft) return;
    for (TextPiece* piece = first; piece != end; ++piece) piece->x = right - (piece->x + piece->width);
  });
}

void UIComponentText::AlignLines() {
  // In a component 200 wide, a line reaching to 150 moves by 25 when centred and by 50 when right
  // aligned; one reaching to 240 gives a negative offset and stays at 0.
  const int32_t width = Pixels(m_width);
  ForEachLine(&m_pieces, [&](TextPiece* first, TextPiece* end, int32_t right) {
    // A line never starts left of the component.
    const int32_t offset = std::max(m_textAlignment == kAlignTextCenter  ? (width - right) / 2
                                    : m_textAlignment == kAlignTextRight ? width - right
                                                                         : 0,
                                    0);
    for (TextPiece* piece = first; piece != end; ++piece) piece->x += offset;
  });
}

void UIComponentText::FitFontToBox(bool grow) {
  bool changed = false;
  {
    plat::Lock lock(m_layoutLock);
    if (m_text.empty() || m_sprite == nullptr || m_font.height <= 0) return;
    const int32_t original = m_font.height;
    const int32_t componentHeight = Pixels(m_height);
    // The trials replace the layout; it is put back when the height stays.
    const std::vector<TextPiece> pieces = m_pieces;
    const int32_t textWidth = m_textWidth;
    const int32_t textHeight = m_textHeight;
    const size_t layoutEnd = m_layoutEnd;
    const bool ticker = m_tickerScrolling;
    int32_t height = original;
    // Doubles the height until the text is cut or the box height is reached: from 10 in a box of
    // 100 it tries 20, 40, 80, then 100. If 100 still fits, it is kept.
    if (!TruncatedLocked() && grow) {
      while (height < componentHeight) {
        height = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(height) * 2, componentHeight));
        Layout(false, height);
        if (TruncatedLocked()) break;
      }
    }
    if (TruncatedLocked()) {
      if (height < 2) {
        height = 1;
      } else {
        int32_t low = 1;
        // Finds the largest height that shows the whole text; 1 is accepted without a trial. mid
        // is rounded up so that the range always shrinks: with low 7 and high 8 it is 8, whereas 7
        // would leave low where it was.
        int32_t high = height;
        while (low < high) {
          const int32_t mid = static_cast<int32_t>((static_cast<int64_t>(high) + low + 1) / 2);
          Layout(false, mid);
          if (TruncatedLocked()) {
            high = mid - 1;
          } else {
            low = mid;
          }
        }
        height = low;
      }
    }
    m_font.height = height;
    changed = height != original;
    // No Relayout follows in this case, so the layout must again match m_font and the picture
    // already shown or in progress.
    if (!changed) {
      m_pieces = pieces;
      m_textWidth = textWidth;
      m_textHeight = textHeight;
      m_layoutEnd = layoutEnd;
      m_tickerScrolling = ticker;
    }
  }
  if (changed) Relayout(false);
}

HRESULT UIComponentText::executeJob(bool* touch, BackgroundMgr::JobHelper* helper) {
  {
    // Both counters change in one locked step, so Release sees the job either as queued or as
    // running and never misses it.
    plat::Lock lock(m_jobLock);
    ++m_runningJobs;
    --m_queuedJobs;
  }
  Render();
  {
    plat::Lock lock(m_jobLock);
    --m_runningJobs;
  }
  if (touch != nullptr) *touch = true;
  return MXP_E_JOB_FINISHED;
}

void UIComponentText::releaseJob() {
  plat::Lock lock(m_jobLock);
  // Takes back a queued job without a drawing; m_runningJobs belongs to executeJob alone.
  --m_queuedJobs;
}

void UIComponentText::Render() {
  RenderInput input;
  {
    plat::Lock lock(m_layoutLock);
    input.componentWidth = Pixels(m_width);
    input.componentHeight = Pixels(m_height);
    if (m_sprite == nullptr || m_pieces.empty() || m_text.empty() || m_font.height <= 0 ||
        input.componentWidth == 0 || input.componentHeight == 0) {
      return;
    }
    // Text and pieces are copied so that the slow drawing runs without the lock and setters do not
    // wait for it.
    input.text = m_text;
    input.pieces = m_pieces;
    input.generation = m_generation;
    input.alignment = m_alignment;
    input.textHeight = m_textHeight;
    input.ticker = m_tickerScrolling;
    input.dx = MxpFixedToInt(m_shadowDx);
    input.dy = MxpFixedToInt(m_shadowDy);
    input.shadowColor = m_shadowColor;
    input.textColor = m_textColor;
    for (const TextPiece& piece : m_pieces) input.textRight = std::max(input.textRight, piece.x + piece.width);
  }
  // Left-aligned text gets an image only as wide as its lines: 80 pixels of text in a component of
  // 200 give 80, other alignments 200. A ticker takes the full text height, because StepTicker
  // moves a window over it.
  int64_t width = (input.alignment & kAlignLeft) ? std::min(input.textRight, input.componentWidth)
                                                 : input.componentWidth;
  int64_t height = input.ticker                       ? input.textHeight
                   : (input.alignment & kAlignTop) ? std::min(input.textHeight, input.componentHeight)
                                                   : input.componentHeight;
  // A shadow needs extra room on one side, whichever way it falls: an offset of -2 adds 2 columns
  // just as +2 does.
  width += std::abs(static_cast<int64_t>(input.dx));
  height += std::abs(static_cast<int64_t>(input.dy));
  width = std::min<int64_t>(width, kMaxImageSide);
  height = std::min<int64_t>(height, kMaxImageSide);
  if (width < 1 || height < 1) {
    DropTextureOf(input.generation);
    return;
  }
  const int32_t imageWidth = static_cast<int32_t>(width);
  const int32_t imageHeight = static_cast<int32_t>(height);

  plat::TextCanvas canvas(imageWidth, imageHeight, ToColour(input.textColor));
  DrawPieces(&canvas, input, imageHeight);

  const uint32_t paddedWidth = MxpUIEngine::PaddedSize(static_cast<uint32_t>(imageWidth));
  const uint32_t paddedHeight = MxpUIEngine::PaddedSize(static_cast<uint32_t>(imageHeight));
  const size_t padded = static_cast<size_t>(paddedWidth) * paddedHeight;
  auto* pixels = static_cast<uint16_t*>(mxp_malloc(padded * 2));
  auto* mask = static_cast<uint8_t*>(mxp_malloc(padded));
  // Zero coverage leaves the padding to the right of and below the image transparent.
  std::memset(pixels, 0, padded * 2);
  std::memset(mask, 0, padded);
  const std::vector<uint8_t>& coverage = canvas.Coverage();
  for (int32_t row = 0; row < imageHeight; ++row) {
    for (int32_t col = 0; col < imageWidth; ++col) {
      const plat::TextColour c = canvas.ColourAt(col, row);
      // Rows of the texture buffers are paddedWidth long, those of the coverage only imageWidth,
      // so the two need separate indexes.
      const size_t at = static_cast<size_t>(row) * paddedWidth + col;
      // Rounds each colour to 5, 6 and 5 bits: red 128 gives (128 * 31 + 127) / 255 = 16, and 255
      // gives 31.
      pixels[at] = static_cast<uint16_t>((((c.r * 31 + 127) / 255) << 11) | (((c.g * 63 + 127) / 255) << 5) |
                                         ((c.b * 31 + 127) / 255));
      mask[at] = coverage[static_cast<size_t>(row) * imageWidth + col];
    }
  }
  MxpUITexture* texture = nullptr;
  MxpUIEngine* engine = GetEngine();
  if (engine == nullptr || FAILED(engine->CreateTextureFromPixels(static_cast<uint32_t>(imageWidth),
                                                                  static_cast<uint32_t>(imageHeight), paddedWidth,
                                                                  paddedHeight, pixels, mask, &texture))) {
    mxp_free(pixels);
    mxp_free(mask);
    DropTextureOf(input.generation);
    return;
  }

  plat::Lock lock(m_layoutLock);
  if (m_sprite == nullptr || input.generation != m_generation) {
    // The text changed meanwhile: a newer drawing is on its way.
    texture->Release();
    return;
  }
  // The old texture is released only after the sprite has the new one.
  MxpUITexture* old = m_texture;
  {
    plat::Lock spriteLock(m_spriteLock);
    m_sprite->SetSize(MxpIntToFixed(imageWidth), MxpIntToFixed(imageHeight));
    m_sprite->SetTexture(texture, GL_MODULATE);
    if (input.ticker && m_lineMode == kLineTicker) {
      // The sprite is as high as the component while its texture holds the whole text. The ticker
      // fields are set under m_spriteLock because StepTicker reads them under it. State 0 makes
      // the next step show the top of the new text.
      m_sprite->SetSize(MxpIntToFixed(imageWidth), MxpIntToFixed(input.componentHeight));
      m_tickerState = 0;
      m_tickerPhaseStart = 0;
      m_tickerViewHeight = input.componentHeight;
    }
    m_sprite->SetFlags(kFlagVisible, false);
  }
  m_texture = texture;
  if (old != nullptr) old->Release();
}

void UIComponentText::DrawPieces(plat::TextCanvas* canvas, const RenderInput& input, int32_t imageHeight) {
  int32_t offset = 0;
  if (!(input.alignment & kAlignTop)) {
    if (input.alignment & kAlignBottom) {
      offset = imageHeight - input.textHeight;
    } else if (input.alignment & kAlignVCenter) {
      offset = (imageHeight - input.textHeight) / 2;
    } else {
      MXP_LOG_ERROR("This text component is not aligned at TOP, BOTTOM nor CENTER.\n");
    }
    // Text higher than the image starts at its top edge and loses its end, not its beginning. With
    // an image of 50 and text of 30, the offset is 20 for bottom and 10 for centre.
    offset = std::max(offset, 0);
  }
  // The shadow stays inside the image when it falls left or up.
  const int32_t shiftX = input.dx < 0 ? -input.dx : 0;
  // With an offset of -2 the text moves by 2 and the shadow lands at 0.
  const int32_t shiftY = input.dy < 0 ? -input.dy : 0;
  FontCache fonts;
  // One pass over all pieces; a colour given here overrides the pieces' own, so a shadow has one
  // colour even under coloured runs.
  auto drawPass = [&](int32_t dx, int32_t dy, const uint32_t* color) {
    for (const TextPiece& piece : input.pieces) {
      std::shared_ptr<plat::TextFont> font = fonts.For(piece.style.font);
      if (font == nullptr) continue;
      const plat::TextColour colour = ToColour(color != nullptr ? *color : piece.style.color);
      const int32_t x = piece.x + shiftX + dx;
      const int32_t y = piece.y + offset + shiftY + dy;
      // piece.width includes the dots, so the letters end before them.
      const int32_t textRight = x + piece.width - piece.ellipsisWidth;
      // Written as a subtraction so that start + count cannot overflow.
      if (piece.start <= input.text.size() && piece.count <= input.text.size() - piece.start) {
        const std::wstring_view shown = std::wstring_view(input.text).substr(piece.start, piece.count);
        if (piece.rightToLeft) {
          // Against the right edge, so that blanks the line ends with
          // (shown at its left) take no room from the letters.
          const plat::ShapedText shaped = font->Shape(shown, plat::TextDirection::RightToLeft);
          font->Draw(canvas, textRight - shaped.Width(), y, shaped, colour);
        } else {
          font->Draw(canvas, x, y, shown, colour, plat::TextDirection::LeftToRight);
        }
      }
      if (piece.ellipsisWidth > 0) {
        // Dots follow the reading direction: at the left end of a right-to-left piece, after the
        // letters otherwise.
        font->Draw(canvas, piece.rightToLeft ? x : textRight, y, kEllipsis, colour);
      }
    }
  };
  // The shadow comes first so that the text covers it; with no offset it is not drawn at all.
  if (input.dx != 0 || input.dy != 0) drawPass(input.dx, input.dy, &input.shadowColor);
  drawPass(0, 0, nullptr);
}

void UIComponentText::CollectDrawList(MxpUINode** heads) {
  // Runs before the base class collects the sprite, so the new coordinates are already in this
  // frame.
  if (m_tickerScrolling) StepTicker();
  MxpUIComponent::CollectDrawList(heads);
}

void UIComponentText::StepTicker() {
  plat::Lock spriteLock(m_spriteLock);
  if (m_sprite == nullptr) return;
  const uint32_t now = plat::Clock::Get().TickCount();
  MxpUITexture* texture = m_sprite->GetTexture(0);
  const uint32_t phase = plat::TicksSince(now, m_tickerPhaseStart);
  // The scroll moves every frame; a pause asks for the pass that ends it.
  MxpFrameScheduler::RequestPassWithin(phase > kTickerPauseMs ? 0 : kTickerPauseMs + 1 - phase);
  if (texture != nullptr && texture->GetHeight() > 0 && phase > kTickerPauseMs) {
    // Coordinates are scaled to the part of the texture the image fills. A view of 100 on an image
    // of 400 with an extent of 65536 gives a window of 16384.
    const int64_t extent = texture->GetVExtent();
    // The part of the texture the component shows.
    const int64_t window = static_cast<int64_t>(m_tickerViewHeight) * extent / texture->GetHeight();
    const std::array<MxpFixed, 8> coords = m_sprite->GetTexCoords();
    const MxpFixed left = coords[0];
    const MxpFixed right = coords[2];
    const int64_t top = coords[1];
    const int64_t bottom = coords[5];
    // State 0 jumps to the top, state 1 scrolls, and any other state waits at the end. A pause
    // begins wherever m_tickerPhaseStart is set to now, since nothing here runs until
    // kTickerPauseMs has passed since then.
    switch (m_tickerState) {
      case 0:
        m_sprite->SetTexCoords(left, 0, right, MxpFixedSaturate(window));
        m_tickerState = 1;
        m_tickerPhaseStart = now;
        break;
      case 1: {
        // For a window of 16384, 16 ms give 16384 * 16 * 35 / 100000 = 91. The cap keeps a late
        // frame from skipping more than 17.5% of the window.
        const int64_t elapsed = std::min(plat::TicksSince(now, m_tickerLastStep), kTickerMaxStepMs);
        // 0.35 window heights a second.
        const int64_t step = window * elapsed * 35 / 100000;
        if (bottom + step <= extent) {
          m_sprite->SetTexCoords(left, MxpFixedSaturate(top + step), right, MxpFixedSaturate(bottom + step));
        } else {
          // m_tickerPhaseStart is left alone, so the next pass enters the default case at once,
          // and the pause at the bottom starts there.
          m_tickerState = 2;
        }
        break;
      }
      default:
        m_tickerState = 0;
        m_tickerPhaseStart = now;
        break;
    }
  }
  // Updated during pauses too, so the first scroll step does not count the pause as elapsed time.
  m_tickerLastStep = now;
}
