/*
 * Builds one settings row from text and LED components and turns taps on it into listener calls.
 * Construction picks the layout for the screen and sets the row's size; Init then registers for
 * input and adds the parts as children. After that a tap travels from the pointer event through a
 * hit test against both the row and its list, then to the listener. The presence of the off LED
 * marks a row as a toggle throughout, so the flip, the state texts and the choice of callback all
 * hang on that pointer.
 */
#include "VelaPanel/Settings/SettingsListItem.h"

#include <algorithm>

#include "Source/Components/MxpUIComponentImage.h"
#include "Source/Components/UIComponentText.h"
#include "Source/Factory/MxpUIComponentDescriptor.h"
#include "Source/Runtime/MxpLog.h"
#include "Source/UI/MxpUIInputManager.h"
#include "Source/UI/MxpUILogic.h"
#include "VelaPanel/Lists/PagedList.h"
#include "VelaPanel/Settings/ISettingsItemListener.h"
#include "VelaPanel/Shell/ShellComponents.h"

namespace {
constexpr MxpFixed F(int32_t pixels) { return MxpIntToFixed(pixels); }
constexpr uint32_t kLeftTop = MxpUINode::kAlignLeft | MxpUINode::kAlignTop;
constexpr uint32_t kRightMiddle = MxpUINode::kAlignRight | MxpUINode::kAlignVCenter;

// Null is accepted, so a part that was never made can be passed without a check at the call.
void Show(MxpUINode* node, bool shown) {
  if (node == nullptr) return;
  if (shown) {
    node->SetFlags(MxpUINode::kFlagVisible, false);
  } else {
    node->ClearFlags(MxpUINode::kFlagVisible, false);
  }
}
}  // namespace

const SettingsListItem::Layout& SettingsListItem::WvgaLayout() {
  // The initialiser is positional: its order must match the field order of Layout, and a field
  // inserted there shifts every later value. Being static, the object outlives each row that keeps
  // a pointer to it.
  static const Layout layout{F(394), F(82), F(360), F(280), F(56), F(15), F(19), F(44), F(348),
                             F(9),   F(380), F(57), F(73), F(36), F(32), F(348), F(25)};
  return layout;
}

const SettingsListItem::Layout& SettingsListItem::QvgaLayout() {
  static const Layout layout{F(204), F(41), F(170), F(140), F(28), F(7), F(9), F(22), F(170),
                             F(4),   F(185), F(28), F(35), F(18), F(16), F(171), F(12)};
  return layout;
}

SettingsListItem::SettingsListItem(MxpUIEngine* engine) : MxpUIComponent(engine), m_layout(&WvgaLayout()) {
  // ApplyScreen answers true for the small screen, which replaces the larger layout set in the
  // initialiser list. This must come before SetSize, which reads the chosen layout.
  if (m_screenSet.ApplyScreen()) m_layout = &QvgaLayout();
  MxpUILogic* logic = MxpUILogic::getInstance();
  m_input = logic != nullptr ? logic->GetInputManager() : nullptr;
  SetSize(m_layout->rowWidth, m_layout->rowHeight);
}

SettingsListItem::~SettingsListItem() { LeaveInput(); }

void SettingsListItem::LeaveInput() {
  if (m_input != nullptr) m_input->RemoveListener(this);
}

void SettingsListItem::Release() {
  // While the release is deferred nothing is torn down: the row stays registered and keeps its
  // listener until a later call gets past this point.
  if (DeferRelease()) return;
  LeaveInput();
  m_listener = nullptr;
  MxpUIComponent::Release();
}

UIComponentText* SettingsListItem::AddText(uint32_t alignment, MxpFixed width, MxpFixed height, MxpFixed x, MxpFixed y,
                                           MxpFixed fontHeight, uint32_t textAlignment, const std::wstring& content) {
  MxpUIComponentDescriptor descriptor;
  descriptor.typeCode = MxpUIComponentDescriptor::kTypeText;
  descriptor.alignment = alignment;
  descriptor.width = width;
  descriptor.height = height;
  auto* text = CreateShellComponentAs<UIComponentText>(&descriptor, false);
  if (text == nullptr) return nullptr;
  text->SetPosition(x, y, 0);
  text->SetLayer(kLayer);
  text->SetTextAlignment(textAlignment);
  text->SetFont(fontHeight, L"", false, false, false, false);
  text->SetColorRGB(kTextColor);
  // Short texts, drawn at once.
  text->SetRenderInBackground(false);
  text->SetText(content, false);
  // Comes after the font and the text are set, since the fit depends on both; fontHeight is
  // therefore the starting size and not necessarily the one drawn.
  text->FitFontToBox(false);
  AddChild(text);
  return text;
}

MxpUIComponentImage* SettingsListItem::AddLed(const wchar_t* image, MxpFixed x, MxpFixed y, bool shown) {
  MxpUIComponentDescriptor descriptor;
  descriptor.typeCode = MxpUIComponentDescriptor::kTypeImage;
  descriptor.alignment = kLeftTop;
  descriptor.textureNames.push_back(m_screenSet.GetImagePath(image));
  auto* led = CreateShellComponentAs<MxpUIComponentImage>(&descriptor, false);
  if (led == nullptr) return nullptr;
  led->SetPosition(x, y, 0);
  led->SetLayer(kLayer);
  Show(led, shown);
  AddChild(led);
  return led;
}

// On E_FAIL the parts already added and the input registration stay in place, so the caller still
// has a row to release.
HRESULT SettingsListItem::Init(const std::wstring& text, uint32_t triggerId, ISettingsItemListener* listener,
                               bool toggle, bool state, const std::wstring& onText, const std::wstring& offText) {
  const Layout& l = *m_layout;
  SetId(triggerId);
  m_listener = listener;
  m_joined = false;
  m_pressed = false;
  if (m_input != nullptr) {
    // Removing first keeps a repeated Init from registering the row twice, and ends the
    // registration when the new listener is null.
    m_input->RemoveListener(this);
    if (listener != nullptr) {
      m_input->AddListener(this,
                           MxpUIInputManager::kMaskKeys | MxpUIInputManager::kMaskPointer | MxpUIInputManager::kMaskChars);
      m_joined = true;
    }
  }

  m_label = AddText(kLeftTop, toggle ? l.toggleLabelWidth : l.plainLabelWidth, l.labelHeight, l.labelX, l.labelY,
                    l.labelFontHeight, UIComponentText::kAlignTextLeft, text);
  if (m_label == nullptr) return E_FAIL;

  m_state = state;

  if (toggle) {
    m_toggleOnLed = AddLed(L"\\green_led_on.png", l.toggleLedX, l.toggleLedY, state);
    if (m_toggleOnLed == nullptr) return E_FAIL;
    // Stays visible in both states; a flip only shows or hides the on LED at the same position.
    m_toggleOffLed = AddLed(L"\\green_led_off.png", l.toggleLedX, l.toggleLedY, true);
    if (m_toggleOffLed == nullptr) return E_FAIL;
    m_onText = AddText(kRightMiddle, l.stateTextWidth, l.stateTextHeight, l.stateTextX, l.stateTextY,
                       l.stateTextFontHeight, UIComponentText::kAlignTextRight, onText);
    if (m_onText == nullptr) return E_FAIL;
    m_offText = AddText(kRightMiddle, l.stateTextWidth, l.stateTextHeight, l.stateTextX, l.stateTextY,
                        l.stateTextFontHeight, UIComponentText::kAlignTextRight, offText);
    if (m_offText == nullptr) return E_FAIL;
    Show(m_onText, state);
    Show(m_offText, !state);
  }

  // Both selection LEDs start hidden and remain so until SetCurrentlySelectedIndicatorState asks
  // for one.
  m_selectionOnLed = AddLed(L"\\green_led_on.png", l.selectionLedX, l.selectionLedY, false);
  if (m_selectionOnLed == nullptr) return E_FAIL;
  m_selectionOffLed = AddLed(L"\\green_led_off.png", l.selectionLedX, l.selectionLedY, false);
  if (m_selectionOffLed == nullptr) return E_FAIL;
  return S_OK;
}

void SettingsListItem::SetCurrentlySelectedIndicatorState(int state) {
  if (m_selectionOnLed == nullptr || m_selectionOffLed == nullptr) return;
  switch (state) {
    case kIndicatorSelected:
      Show(m_selectionOnLed, true);
      break;
    case kIndicatorNotSelected:
      Show(m_selectionOnLed, false);
      Show(m_selectionOffLed, true);
      break;
    case kIndicatorNone:
      Show(m_selectionOnLed, false);
      Show(m_selectionOffLed, false);
      break;
    default:
      MXP_LOG_ERROR("Unrecognized ECurrentlySelectedIndicatorState.");
      break;
  }
}

void SettingsListItem::SetAlpha(MxpFixed alpha) {
  MxpFixed parts = alpha;
  if (alpha != 0 && alpha < kMxpFixedOne) {
    // With 1.0 as 65536, an alpha of 49152 (0.75) gives 65536 - 3 x 16384 = 16384 (0.25), and
    // 32768 (0.5) would give -32768, which is clamped to 0. The 64-bit arithmetic keeps the
    // tripled difference from overflowing for strongly negative input.
    parts = static_cast<MxpFixed>(std::max<int64_t>(kMxpFixedOne - 3 * (static_cast<int64_t>(kMxpFixedOne) - alpha), 0));
  }
  // The casts give the braced list a single element type. Plain rows have no toggle LEDs or state
  // texts, hence the null check in the loop.
  for (MxpUIComponent* part : {static_cast<MxpUIComponent*>(m_label), static_cast<MxpUIComponent*>(m_toggleOffLed),
                               static_cast<MxpUIComponent*>(m_toggleOnLed), static_cast<MxpUIComponent*>(m_selectionOnLed),
                               static_cast<MxpUIComponent*>(m_selectionOffLed), static_cast<MxpUIComponent*>(m_onText),
                               static_cast<MxpUIComponent*>(m_offText)}) {
    if (part != nullptr) part->SetAlpha(parts);
  }
}

bool SettingsListItem::TakesTouchAt(const MxpPoint* point) {
  if (!HasFlag(kFlagVisible) || !HitTest(point)) return false;
  // The part of a row its list scrolled out of view, above or below it,
  // takes no taps: the list's arrows may stand there. (The list places its
  // rows at its left edge, left-top aligned.)
  if (auto* list = dynamic_cast<PagedList*>(GetParent())) {
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;
    PixelBox(&left, &top, &width, &height);
    // Only the height is tested against the list, as the row's own hit test has already settled x.
    // For a row whose left edge is at 100, a touch at (300, 250) is checked at (101, 250).
    const MxpPoint level{left + 1, point->y};
    if (!list->HitTest(&level)) return false;
  }
  return true;
}

// A press is only remembered and never marked handled; the action waits for the tap release. A
// drag or a double tap forgets the press, while other event types leave it standing.
void SettingsListItem::OnPointerEvent(uint32_t type, const MxpPoint* point, uint32_t time, bool* handled) {
  if (point == nullptr) return;
  if (type == MxpUIInputManager::kPointerPress) {
    m_pressed = TakesTouchAt(point);
    return;
  }
  if (type != MxpUIInputManager::kPointerTapRelease) {
    if (type == MxpUIInputManager::kPointerReleaseAfterDrag || type == MxpUIInputManager::kPointerDoubleTap) {
      m_pressed = false;
    }
    return;
  }
  // Taken and cleared before any return, so one press can justify at most one tap, and no member
  // needs writing after the listener call.
  const bool pressed = m_pressed;
  m_pressed = false;
  // A row that takes its own input acts only on a tap pressed on it (its
  // list passes on only such taps to rows that do not).
  if ((m_joined && !pressed) || !TakesTouchAt(point)) return;
  ISettingsItemListener* listener = m_listener;
  // A plain row without a listener leaves the tap unhandled; a toggle row without one still flips
  // and handles it.
  if (m_toggleOffLed == nullptr && listener == nullptr) return;
  if (handled != nullptr) *handled = true;
  if (m_toggleOffLed != nullptr) {
    // The listener receives the state before the flip: a row that was on ends with m_state false,
    // the off text shown and wasOn true.
    const bool wasOn = m_state;
    m_state = !m_state;
    if (m_toggleOnLed != nullptr) {
      Show(m_toggleOnLed, m_state);
      Show(m_onText, m_state);
      Show(m_offText, !m_state);
    }
    // Last: the listener may empty the list this row is in.
    if (listener != nullptr) listener->OnItemToggled(this, wasOn);
  } else if (listener != nullptr) {
    listener->OnItemSelected(this, m_label != nullptr ? m_label->GetText() : std::wstring());
  }
}
