/*
 * Keeps a contact's texts under a lock and puts them into labels only while the row is on screen.
 * SetContent and SetMatchedPrefix store strings; CollectDrawList moves the row from idle through
 * pending to loaded, and on reaching loaded copies the strings into the labels. Hiding the row
 * empties the labels but not the strings, so it can fill itself again. The highlight is a second
 * label over the number, showing its matched leading part.
 */
#include "VelaPanel/Phone/PhoneBookListItem.h"

#include "Platform/Core/Clock.h"
#include "Source/Components/MxpUIComponentImage.h"
#include "Source/Engine/MxpUIEngine.h"
#include "Source/Components/UIComponentText.h"
#include "VelaPanel/Lists/PagedList.h"
#include "VelaPanel/Phone/PhoneRowParts.h"
#include "Source/Runtime/MxpFrameScheduler.h"

namespace {
constexpr MxpFixed F(int32_t pixels) { return MxpIntToFixed(pixels); }
using phoneui::Show;
}  // namespace

const PhoneBookListItem::Layout& PhoneBookListItem::WvgaLayout() {
  // Two rows fill the result list above the keypad; the right edge stays
  // clear of the "more" key and the list arrows.
  static const Layout layout{375, 290, 100, 40, 50, 50, 80, 8, 12, 32, 56, 28, 470, 376};
  return layout;
}

const PhoneBookListItem::Layout& PhoneBookListItem::QvgaLayout() {
  // Sideways the row reaches the list's arrows and the texts start right of
  // the icon, so that a number such as "+1 555 0100" shows whole.
  static const Layout layout{186, 108, 34, 17, 17, 20, 30, 2, 1, 14, 18, 12, 234, 150};
  return layout;
}

// Characters skipped between two matches count as matched too. For "555-0100" and "50", the 5 is
// found at 0 and the 0 at 4, so the length is 5 and "555-0" is highlighted. A character that is
// not found ends the search but keeps the length so far: "59" gives 1.
size_t PhoneBookListItem::MatchedPrefixLength(const std::wstring& number, const std::wstring& entered) {
  size_t length = 0;
  size_t from = 0;
  for (wchar_t c : entered) {
    const size_t at = number.find(c, from);
    if (at == std::wstring::npos) break;
    length = at + 1;
    from = at + 1;
  }
  return length < number.size() ? length : number.size();
}

PhoneBookListItem::PhoneBookListItem(MxpUIEngine* engine, MxpUIInputManager* input, LongpressIndicator* indicator)
    : PressableListItem(engine, input), m_layout(&WvgaLayout()) {
  if (m_screenSet.ApplyScreen()) m_layout = &QvgaLayout();
  SetSize(F(m_layout->portraitWidth), F(m_layout->height));
  SetRowLongpressIndicator(indicator);
  m_lastTick = plat::Clock::Get().TickCount();
}

// May be called repeatedly: an icon or label already made is kept, so a call after a failure goes
// on with the missing ones.
bool PhoneBookListItem::LoadContent() {
  if (m_icon != nullptr && m_nameLabel != nullptr && m_numberLabel != nullptr && m_highlightLabel != nullptr) {
    return true;
  }
  const Layout& l = *m_layout;
  if (m_icon == nullptr &&
      (m_icon = phoneui::AddIcon(this, m_screenSet.GetImagePath(L"icon_call.png"), l.iconX, l.iconY, l.iconSize,
                                 kLayer)) == nullptr) {
    return false;
  }
  if (m_nameLabel == nullptr && (m_nameLabel = AddText(l.nameY, l.nameFont, kNameColor, kLayer)) == nullptr) {
    return false;
  }
  if (m_numberLabel == nullptr &&
      (m_numberLabel = AddText(l.numberY, l.numberFont, kNumberColor, kLayer)) == nullptr) {
    return false;
  }
  // Same place and font as the number label but one layer higher, so the highlighted characters
  // cover the same ones below. This works only because the highlight starts at the number's first
  // character.
  if (m_highlightLabel == nullptr &&
      (m_highlightLabel = AddText(l.numberY, l.numberFont, kHighlightColor, kLayer + 1)) == nullptr) {
    return false;
  }
  Show(m_highlightLabel, false);
  if (GetClickOverlay() == nullptr && !AddSizedClickOverlay(kLayer)) return false;
  // Needs the parts to exist, since it sizes the labels and the overlay.
  OnOrientationChanged(m_engine != nullptr && m_engine->IsLandscape());
  return true;
}

UIComponentText* PhoneBookListItem::AddText(int32_t y, int32_t font, uint32_t color, int layer) {
  const Layout& l = *m_layout;
  return phoneui::AddText(this, l.textX, y, TextWidth(), font, color, layer);
}

void PhoneBookListItem::Release() {
  if (DeferRelease()) return;
  m_icon = nullptr;
  m_nameLabel = nullptr;
  m_numberLabel = nullptr;
  m_highlightLabel = nullptr;
  PressableListItem::Release();
}

// ---- texts ----

void PhoneBookListItem::SetContent(const std::wstring& name, const std::wstring& number, const std::wstring& oidText) {
  // The texts are kept even when a part could not be built. The name and number labels are not
  // filled here but by ShowTexts, once the load delay has passed.
  LoadContent();
  {
    plat::Lock lock(m_textLock);
    m_name = name;
    m_number = number;
    m_oidText = oidText;
  }
  // An empty entry matches nothing, which drops a highlight left from the previous number. The
  // block above has ended by now, as this call takes the same lock.
  SetMatchedPrefix(L"");
}

void PhoneBookListItem::SetMatchedPrefix(const std::wstring& entered) {
  {
    plat::Lock lock(m_textLock);
    m_highlight = m_number.substr(0, MatchedPrefixLength(m_number, entered));
  }
  ApplyHighlight();
}

std::wstring PhoneBookListItem::GetName() {
  plat::Lock lock(m_textLock);
  return m_name;
}

std::wstring PhoneBookListItem::GetNumber() {
  plat::Lock lock(m_textLock);
  return m_number;
}

std::wstring PhoneBookListItem::GetOidText() {
  plat::Lock lock(m_textLock);
  return m_oidText;
}

std::wstring PhoneBookListItem::GetHighlight() {
  plat::Lock lock(m_textLock);
  return m_highlight;
}

void PhoneBookListItem::ApplyHighlight() {
  if (m_highlightLabel == nullptr) return;
  const std::wstring highlight = GetHighlight();
  // Before the row is loaded the highlight stays only in m_highlight; ShowTexts calls here again
  // when the number appears.
  if (highlight.empty() || m_loadState != kLoaded) {
    Show(m_highlightLabel, false);
    return;
  }
  m_highlightLabel->SetText(highlight, false);
  Show(m_highlightLabel, true);
}

void PhoneBookListItem::ShowTexts() {
  if (m_nameLabel != nullptr) m_nameLabel->SetText(GetName(), false);
  if (m_numberLabel != nullptr) m_numberLabel->SetText(GetNumber(), false);
  ApplyHighlight();
}

// ---- frame pass ----

void PhoneBookListItem::CollectDrawList(MxpUINode** heads) {
  const uint32_t now = plat::Clock::Get().TickCount();
  const bool shown = HasFlag(kFlagVisible);
  switch (m_loadState) {
    case kIdle:
      if (shown) {
        m_loadState = kPending;
        m_visibleTime = 0;
        // The wait advances only when this pass runs, so the scheduler is told how much of it is
        // left: all 250 ms here, 150 ms after 100 ms on screen.
        MxpFrameScheduler::RequestLoadWithin(kLoadDelayMs);
      }
      break;
    case kPending:
      if (!shown) {
        // A row scrolled past before the delay is over never fills its labels, and its next
        // showing counts from 0 again.
        m_loadState = kIdle;
        break;
      }
      // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 is
      // 32 ms.
      m_visibleTime += now - m_lastTick;
      if (m_visibleTime >= kLoadDelayMs) {
        // Set before ShowTexts, because ApplyHighlight hides the highlight in any other state.
        m_loadState = kLoaded;
        ShowTexts();
      } else {
        MxpFrameScheduler::RequestLoadWithin(kLoadDelayMs - m_visibleTime);
      }
      break;
    case kLoaded:
      if (!shown) {
        for (UIComponentText* text : {m_nameLabel, m_numberLabel, m_highlightLabel}) {
          if (text != nullptr) text->SetText(L"", false);
        }
        Show(m_highlightLabel, false);
        m_loadState = kIdle;
      }
      break;
    default:
      break;
  }
  m_lastTick = now;
  // Asked on each pass but the labels are resized only on a change, and before the base collects
  // the row for drawing.
  const bool arrows = PagedList::ItemHasArrowsBeside(this);
  if (arrows != m_besideArrows) {
    m_besideArrows = arrows;
    SizeTexts();
  }
  PressableListItem::CollectDrawList(heads);
}

// ---- look ----

void PhoneBookListItem::SetAlpha(MxpFixed alpha) {
  if (m_icon != nullptr) m_icon->SetAlpha(alpha);
  for (UIComponentText* text : {m_nameLabel, m_numberLabel, m_highlightLabel}) {
    if (text != nullptr) text->SetAlpha(alpha);
  }
}

void PhoneBookListItem::OnOrientationChanged(bool landscape) {
  const Layout& l = *m_layout;
  const int32_t width = landscape ? l.landscapeWidth : l.portraitWidth;
  SetSize(F(width), F(l.height));
  // Must be set before SizeTexts, whose width calculation reads it.
  m_landscape = landscape;
  SizeTexts();
  FitClickOverlay();
  PressableListItem::OnOrientationChanged(landscape);
}

int32_t PhoneBookListItem::TextWidth() const {
  const Layout& l = *m_layout;
  // The row's own size stays the same; only the texts use the free room. On WVGA in portrait they
  // get 375 - 80 - 8 = 287 pixels beside the arrows and 470 - 80 - 8 = 382 without them.
  const int32_t row = m_besideArrows ? (m_landscape ? l.landscapeWidth : l.portraitWidth)
                                     : (m_landscape ? l.landscapeListWidth : l.portraitListWidth);
  return row - l.textX - l.textMargin;
}

void PhoneBookListItem::SizeTexts() {
  const Layout& l = *m_layout;
  const MxpFixed textWidth = F(TextWidth());
  if (m_nameLabel != nullptr) m_nameLabel->SetSize(textWidth, F(phoneui::LineHeight(l.nameFont)));
  for (UIComponentText* text : {m_numberLabel, m_highlightLabel}) {
    if (text != nullptr) text->SetSize(textWidth, F(phoneui::LineHeight(l.numberFont)));
  }
}
