/*
 * Lays out a number row as an icon, two labels and a click overlay, and turns a press followed by
 * a tap release inside it into a click animation. Dialling waits for the animation's end, when the
 * number is read back from its label, as the row keeps no other copy of it. The constructor picks
 * the layout, builds at portrait width and then resizes for the actual orientation. A part that
 * could not be built stays null, so later methods check before using one.
 */
#include "VelaPanel/Phone/NumberListItem.h"

#include "Source/Components/MxpUIComponentImage.h"
#include "Source/Engine/MxpUIEngine.h"
#include "Source/Components/UIComponentText.h"
#include "Source/Engine/MxpUINodeSprite.h"
#include "Source/Strings/MxpStringTable.h"
#include "Source/UI/MxpUIInputManager.h"
#include "VelaPanel/Phone/PhoneCalling.h"
#include "VelaPanel/Phone/PhoneRowParts.h"

namespace {
constexpr MxpFixed F(int32_t pixels) { return MxpIntToFixed(pixels); }
constexpr uint32_t kHomeId = 60020;
constexpr uint32_t kMobileId = 60027;
constexpr uint32_t kWorkId = 60060;
}  // namespace

const NumberListItem::Layout& NumberListItem::WvgaLayout() {
  // The right edge stays clear of the page's list arrows.
  static const Layout layout{375, 530, 94, 40, 47, 50, 80, 8, 10, 26, 42, 34};
  return layout;
}

const NumberListItem::Layout& NumberListItem::QvgaLayout() {
  static const Layout layout{186, 210, 42, 17, 21, 20, 34, 4, 3, 12, 19, 16};
  return layout;
}

const wchar_t* NumberListItem::IconName(int kind) {
  switch (kind) {
    case kHome:
    case kHome2:
      return L"icon_call_home.png";
    case kWork:
    case kWork2:
      return L"icon_call_work.png";
    default:
      return L"icon_call_mobile.png";
  }
}

std::wstring NumberListItem::KindLabel(int kind) {
  std::wstring label;
  switch (kind) {
    case kHome:
    case kHome2:
      MxpStringTable::GetInstance()->GetString(label, kHomeId);
      break;
    case kWork:
    case kWork2:
      MxpStringTable::GetInstance()->GetString(label, kWorkId);
      break;
    default:
      MxpStringTable::GetInstance()->GetString(label, kMobileId);
      break;
  }
  // The second home and work numbers share the string of the first, so the digit is added after
  // the lookup.
  if (kind == kHome2 || kind == kWork2) label += L" 2";
  return label;
}

NumberListItem::NumberListItem(MxpUIEngine* engine, const std::wstring& number, int kind, MxpUIInputManager* input)
    : ListItemWithClickFeedback(engine, input), m_kind(kind), m_layout(&WvgaLayout()) {
  // Has to come before Build, which takes its positions from m_layout and its icon path from
  // m_screenSet.
  if (m_screenSet.ApplyScreen()) m_layout = &QvgaLayout();
  SetSize(F(m_layout->portraitWidth), F(m_layout->height));
  Build(number);
  // Runs after Build because it resizes the labels and the overlay Build made; without an engine
  // the row stays portrait.
  OnOrientationChanged(engine != nullptr && engine->IsLandscape());
}

NumberListItem::~NumberListItem() { LeaveInput(); }

void NumberListItem::Release() {
  // A deferred release leaves the row whole, with its parts and input still in place.
  if (DeferRelease()) return;
  LeaveInput();
  m_icon = nullptr;
  m_kindLabel = nullptr;
  m_numberLabel = nullptr;
  SetClickOverlay(nullptr);
  ListItemWithClickFeedback::Release();
}

// Stops at the first part that fails and keeps those made before it. The constructor ignores the
// result, so a row may live on with only some of its parts.
bool NumberListItem::Build(const std::wstring& number) {
  const Layout& l = *m_layout;
  m_icon = phoneui::AddIcon(this, m_screenSet.GetImagePath(IconName(m_kind)), l.iconX, l.iconY, l.iconSize, kLayer);
  if (m_icon == nullptr) return false;

  m_kindLabel = AddText(l.kindY, l.kindFont, kKindColor, KindLabel(m_kind));
  if (m_kindLabel == nullptr) return false;
  m_numberLabel = AddText(l.numberY, l.numberFont, kNumberColor, number);
  if (m_numberLabel == nullptr) return false;

  return AddClickOverlay(kLayer) != nullptr;
}

UIComponentText* NumberListItem::AddText(int32_t y, int32_t font, uint32_t color, const std::wstring& content) {
  const Layout& l = *m_layout;
  // The text runs from textX to the margin before the row's right edge: 375 - 80 - 8 = 287 pixels
  // on WVGA in portrait.
  UIComponentText* text =
      phoneui::AddText(this, l.textX, y, l.portraitWidth - l.textX - l.textMargin, font, color, kLayer);
  if (text != nullptr) text->SetText(content, false);
  return text;
}

void NumberListItem::OnPointerEvent(uint32_t type, const MxpPoint* point, uint32_t time, bool* handled) {
  // A hidden row ignores the event altogether, so m_pressed keeps its value.
  if (point == nullptr || !HasFlag(kFlagVisible)) return;
  switch (type) {
    case MxpUIInputManager::kPointerPress:
      // A press elsewhere also ends a press left from a touch whose release
      // never came here.
      m_pressed = HitTest(point);
      break;
    case MxpUIInputManager::kPointerTapRelease:
      // A release outside the row after a press inside dials nothing.
      if (m_pressed && HitTest(point)) {
        // The list forwards taps to its rows too: this one is taken.
        if (handled != nullptr) *handled = true;
        // Only starts the feedback; the call is placed from OnClickFeedbackFinished.
        StartClickAnimation();
      }
      m_pressed = false;
      break;
    // A drag or a double tap ends the press without dialling, so a later release needs a new press
    // first.
    case MxpUIInputManager::kPointerReleaseAfterDrag:
    case MxpUIInputManager::kPointerDoubleTap:
      m_pressed = false;
      break;
    default:
      break;
  }
}

void NumberListItem::OnClickFeedbackFinished() {
  // Without a number label nothing is dialled, and a failed call is not reported to the row.
  if (m_numberLabel != nullptr) MakePhoneCall(m_numberLabel->GetText());
}

void NumberListItem::SetAlpha(MxpFixed alpha) {
  if (m_icon != nullptr) m_icon->SetAlpha(alpha);
  if (m_kindLabel != nullptr) m_kindLabel->SetAlpha(alpha);
  if (m_numberLabel != nullptr) m_numberLabel->SetAlpha(alpha);
}

void NumberListItem::OnOrientationChanged(bool landscape) {
  const Layout& l = *m_layout;
  const int32_t width = landscape ? l.landscapeWidth : l.portraitWidth;
  SetSize(F(width), F(l.height));
  // Only the width depends on the orientation: sideways on WVGA it is 530 - 80 - 8 = 442 pixels,
  // while the heights follow the fonts.
  const MxpFixed textWidth = F(width - l.textX - l.textMargin);
  if (m_kindLabel != nullptr) m_kindLabel->SetSize(textWidth, F(phoneui::LineHeight(l.kindFont)));
  if (m_numberLabel != nullptr) m_numberLabel->SetSize(textWidth, F(phoneui::LineHeight(l.numberFont)));
  if (GetClickOverlay() != nullptr) GetClickOverlay()->SetSize(F(width), F(l.height));
  ListItemWithClickFeedback::OnOrientationChanged(landscape);
}
