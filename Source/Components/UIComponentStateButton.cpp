/*
 * Runs a two-state button made of a box, a mark over it and a label, worked by touch or by a key
 * while it has the focus. The constructor neither registers for input nor creates parts: SetParts
 * supplies the parts and JoinInput starts the events. Both input handlers go through SetPressed,
 * which picks the textures, and through Toggle, which changes m_value, shows or hides the mark and
 * tells the listener. m_held and m_keyHeld record whether a touch or a key began the press, so
 * that one ending does not wrongly end the other.
 */
#include "Source/Components/UIComponentStateButton.h"

#include <algorithm>

#include "Source/Components/TextureSlots.h"
#include "Source/Components/UIComponentText.h"
#include "Source/Engine/MxpUINodeSprite.h"
#include "Source/Engine/MxpUITexture.h"
#include "Source/Runtime/MxpLog.h"
#include "Source/Textures/TextureCache.h"
#include "Source/UI/MxpUIInputManager.h"

namespace {
constexpr uint32_t kActionKey = 0;

// Distance of a node's position point from its rectangle's left (top) edge
// for the alignment bits of one axis: `start`, `centre`, `end`.
int64_t AnchorOffset(uint32_t alignment, uint32_t start, uint32_t centre, uint32_t end, MxpFixed size) {
  // The start bit wins when several are set, and no bit at all counts as start. For a size of 100
  // the results are 0, 50 and 100.
  if (alignment & start) return 0;
  if (alignment & centre) return size / 2;
  if (alignment & end) return size;
  return 0;
}

// Puts the node so that its rectangle's top-left corner lies at (left, top)
// of the parent's coordinates, whatever the node's own alignment.
void PlaceAt(MxpUINode* node, int64_t left, int64_t top) {
  if (node == nullptr) return;
  const uint32_t a = node->GetAlignment();
  // A right-aligned node 40 wide that is to start at 10 gets x = 10 + 40 = 50 and so covers 10 to
  // 50. The sums are 64-bit and are saturated only when the position is set.
  const int64_t x = left + AnchorOffset(a, MxpUINode::kAlignLeft, MxpUINode::kAlignHCenter, MxpUINode::kAlignRight,
                                        node->GetWidth());
  const int64_t y = top + AnchorOffset(a, MxpUINode::kAlignTop, MxpUINode::kAlignVCenter, MxpUINode::kAlignBottom,
                                       node->GetHeight());
  node->SetPosition(MxpFixedSaturate(x), MxpFixedSaturate(y), node->GetPosition().z);
}
}  // namespace

UIComponentStateButton::UIComponentStateButton(MxpUIEngine* engine, MxpUIInputManager* input, uint32_t radio)
    : UIFocusableComponent(engine), m_input(input), m_radio(radio) {}

// Kept out of the constructor so that registration can wait until the parts are set; events may
// arrive from here on.
void UIComponentStateButton::JoinInput() {
  if (m_input != nullptr) m_input->AddListener(this, MxpUIInputManager::kMaskKeys | MxpUIInputManager::kMaskPointer);
}

void UIComponentStateButton::SetParts(UIComponentText* label, MxpUINodeSprite* box, MxpUINodeSprite* mark) {
  m_label = label;
  m_box = box;
  m_mark = mark;
  for (MxpUINodeSprite* sprite : {box, mark}) {
    if (sprite != nullptr) sprite->SetDrawUntextured(false);
  }
  if (label != nullptr) AddChild(label);
  if (box != nullptr) AddChild(box);
  if (mark != nullptr) AddChild(mark);
  // Brings the new mark into line with a value that was set before the parts came.
  ShowMark();
  PlaceParts();
}

// The leading :: picks the free function; without it the name would find this member, which takes
// only a slot and a texture.
void UIComponentStateButton::SetSlotTexture(int slot, MxpUITexture* texture) {
  ::SetSlotTexture(m_textures, kTextureCount, slot, texture, {m_box, m_mark});
}

MxpUITexture* UIComponentStateButton::GetSlotTexture(int slot) const {
  return slot >= 0 && slot < kTextureCount ? m_textures[slot] : nullptr;
}

// The order of the list is the order of preference. Slots are not range-checked here, so callers
// pass only indices below kTextureCount.
MxpUITexture* UIComponentStateButton::FirstTexture(std::initializer_list<int> slots) const {
  for (int slot : slots) {
    if (m_textures[slot] != nullptr) return m_textures[slot];
  }
  return nullptr;
}

void UIComponentStateButton::UpdateAppearance() {
  const bool pressed = m_up == 0;
  MxpUITexture* box;
  if (pressed) {
    // Box slots: 0 plain, 1 pressed, 2 focused, 3 both. Focus outranks the press in the fallback:
    // with only 0, 1 and 2 filled, a focused pressed box shows 2.
    box = m_focusedLook ? FirstTexture({3, 2, 1, 0}) : FirstTexture({1, 0});
  } else {
    box = m_focusedLook ? FirstTexture({2, 0}) : FirstTexture({0});
  }
  // Slot 4 is the mark, 5 the pressed mark. The value plays no part here, since ShowMark handles
  // it through visibility.
  MxpUITexture* mark = pressed ? FirstTexture({5, 4}) : FirstTexture({4});
  // Without a texture for the look the sprite keeps what it shows.
  if (m_box != nullptr && box != nullptr && m_box->GetTexture(0) != box) m_box->SetTexture(box, GL_MODULATE);
  if (m_mark != nullptr && mark != nullptr && m_mark->GetTexture(0) != mark) m_mark->SetTexture(mark, GL_MODULATE);
}

// Sizes the component from its parts, the reverse of SetSize. The gap counts only when the label
// has a width: a box of 40 and a label of 100 give 140 plus the gap, a box alone gives 40.
void UIComponentStateButton::LayOutParts(MxpFixed minimumHeight) {
  const MxpFixed boxWidth = m_box != nullptr ? m_box->GetWidth() : 0;
  const MxpFixed boxHeight = m_box != nullptr ? m_box->GetHeight() : 0;
  const MxpFixed labelWidth = m_label != nullptr ? m_label->GetWidth() : 0;
  const MxpFixed labelHeight = m_label != nullptr ? m_label->GetHeight() : 0;
  int64_t width = boxWidth;
  if (labelWidth > 0) width += static_cast<int64_t>(kLabelGap) + labelWidth;
  // The box counts too: a box taller than the label would otherwise stick
  // out of the rectangle that takes the touches.
  const MxpFixed height = std::max({minimumHeight, labelHeight, boxHeight});
  // The node's own size: the label keeps the size it measured.
  MxpUINode::SetSize(MxpFixedSaturate(width), height);
  PlaceParts();
}

void UIComponentStateButton::PlaceParts() {
  // Offsets from the component's rectangle, which lies around the position
  // point as the component's alignment says.
  const int64_t left = -AnchorOffset(m_alignment, kAlignLeft, kAlignHCenter, kAlignRight, m_width);
  const int64_t top = -AnchorOffset(m_alignment, kAlignTop, kAlignVCenter, kAlignBottom, m_height);
  for (MxpUINode* sprite : {static_cast<MxpUINode*>(m_box), static_cast<MxpUINode*>(m_mark)}) {
    // Box and mark share the left edge and are each centred vertically, so the mark lies over the
    // box whatever their sizes. In a height of 60, a sprite of 40 starts 10 below the top.
    if (sprite != nullptr) PlaceAt(sprite, left, top + (static_cast<int64_t>(m_height) - sprite->GetHeight()) / 2);
  }
  if (m_label != nullptr) {
    // The label ends at the right edge: with left -200, width 200 and a label of 100 it starts at
    // -100.
    PlaceAt(m_label, left + static_cast<int64_t>(m_width) - m_label->GetWidth(),
            top + (static_cast<int64_t>(m_height) - m_label->GetHeight()) / 2);
  }
}

void UIComponentStateButton::ShowMark() {
  if (m_mark == nullptr) return;
  if (m_value == kChecked) {
    m_mark->SetFlags(kFlagVisible, false);
  } else {
    m_mark->ClearFlags(kFlagVisible, false);
  }
}

void UIComponentStateButton::SetValue(uint32_t value) {
  // Anything but kChecked counts as unchecked. The listener is not told, so it can call this from
  // its own change report without causing another.
  m_value = value == kChecked ? kChecked : kUnchecked;
  ShowMark();
}

void UIComponentStateButton::Toggle() {
  const uint32_t old = m_value;
  if (m_radio != 0) {
    // A radio button can only be switched on here; pressing a checked one changes nothing and
    // reports nothing. SetValue is what unchecks it.
    m_value = kChecked;
  } else {
    m_value = old == kChecked ? kUnchecked : kChecked;
  }
  ShowMark();
  if (m_value != old && m_listener != nullptr) m_listener->OnStateButtonChanged(this, m_value);
}

void UIComponentStateButton::SetPressed(bool pressed) {
  // m_up is inverted: 0 while pressed, 1 while up. Reporting is left to the callers, because the
  // same change can mean down, enter, up or leave.
  m_up = pressed ? 0 : 1;
  UpdateAppearance();
}

void UIComponentStateButton::OnPointerEvent(uint32_t type, const MxpPoint* point, uint32_t time, bool* handled) {
  // A press begins a new touch: a hold left by an earlier one, whose end
  // never came here, ends without a toggle.
  if (type == MxpUIInputManager::kPointerPress && m_held) {
    m_held = false;
    // When a key also holds the button down, the look and the up report are left to the key's
    // release.
    if (m_up == 0 && !m_keyHeld) {
      SetPressed(false);
      if (m_listener != nullptr) m_listener->OnStateButtonUp(this);
    }
  }
  if (point == nullptr || m_box == nullptr || !HasFlag(kFlagVisible)) return;
  bool local = false;
  bool* flag = handled != nullptr ? handled : &local;
  const bool inside = HitTest(point);
  if (type == MxpUIInputManager::kPointerPress) {
    if (!inside || !IsFocusable()) return;
    *flag = true;
    m_held = true;
    m_focusedLook = false;
    // Needed in its own right: if a key already holds the button down, SetPressed is skipped below
    // and the focused look would stay.
    UpdateAppearance();
    if (m_up == 1) SetPressed(true);
    if (m_listener != nullptr) m_listener->OnStateButtonDown(this);
    if (m_trigger == kTriggerPress) Toggle();
  } else if (type == MxpUIInputManager::kPointerReleaseAfterDrag || type == MxpUIInputManager::kPointerTapRelease) {
    if (!m_held) return;
    m_held = false;
    // After a drag off the button m_up is already 1 and leave has been reported, so no up follows.
    if (m_up == 0) {
      SetPressed(false);
      if (m_listener != nullptr) m_listener->OnStateButtonUp(this);
    }
    if (m_trigger == kTriggerRelease && inside) Toggle();
    *flag = true;
  } else if (type == MxpUIInputManager::kPointerDrag) {
    if (!m_held) return;
    *flag = true;
    // Comparing with m_up reports only the crossings, not each move.
    if (inside && m_up == 1) {
      SetPressed(true);
      if (m_listener != nullptr) m_listener->OnStateButtonEnter(this);
    } else if (!inside && m_up == 0) {
      SetPressed(false);
      if (m_listener != nullptr) m_listener->OnStateButtonLeave(this);
    }
  }
}

void UIComponentStateButton::OnKeyEvent(uint32_t key, uint32_t type, bool* handled) {
  // A key up is ignored too once the focus is gone, which is why Unfocus has to end a key press
  // itself.
  if (key != kActionKey || !HasFocus()) return;
  bool local = false;
  bool* flag = handled != nullptr ? handled : &local;
  *flag = true;
  if (type == MxpUIInputManager::kKeyDown) {
    // Auto-repeated downs of a held key neither report nor toggle again.
    if (m_up != 1) return;
    m_keyHeld = true;
    SetPressed(true);
    if (m_listener != nullptr) m_listener->OnStateButtonDown(this);
    if (m_trigger == kTriggerPress) Toggle();
  } else if (type == MxpUIInputManager::kKeyUp) {
    m_keyHeld = false;
    // The press may have ended already, for instance through a touch released meanwhile; then this
    // key up neither reports nor toggles.
    if (m_up != 0) return;
    SetPressed(false);
    if (m_listener != nullptr) m_listener->OnStateButtonUp(this);
    if (m_trigger == kTriggerRelease) Toggle();
  }
}

void UIComponentStateButton::Release() {
  if (DeferRelease()) return;
  if (m_input != nullptr) m_input->RemoveListener(this);
  // Cached textures go back to the cache, never with the sprites.
  for (MxpUINodeSprite* sprite : {m_box, m_mark}) {
    if (sprite != nullptr) sprite->SetTexture(nullptr);
  }
  TextureCache* cache = TextureCache::GetInstance();
  for (MxpUITexture*& texture : m_textures) {
    if (texture != nullptr) cache->DecreaseRefCountInCache(texture);
    texture = nullptr;
  }
  // The handlers and setters test these pointers, so calls that come during the base release leave
  // the parts alone.
  m_box = m_mark = nullptr;
  m_label = nullptr;
  UIFocusableComponent::Release();
}

void UIComponentStateButton::SetLayer(int layer) {
  MxpUINode::SetLayer(layer);
  if (m_box != nullptr) m_box->SetLayer(layer);
  if (m_label != nullptr) m_label->SetLayer(layer);
  // The mark covers the same place as the box, so it gets the next layer up.
  if (m_mark != nullptr) m_mark->SetLayer(layer + 1);
}

void UIComponentStateButton::SetSize(MxpFixed width, MxpFixed height) {
  MxpUINode::SetSize(width, height);
  if (m_label != nullptr) {
    const int64_t boxWidth = m_box != nullptr ? m_box->GetWidth() : 0;
    // The label takes what the box and the gap leave: 300 wide with a box of 40 gives 260 less the
    // gap. A component narrower than that gives 0, not a negative width.
    const int64_t labelWidth = static_cast<int64_t>(width) - boxWidth - kLabelGap;
    m_label->SetSize(MxpFixedSaturate(std::max<int64_t>(labelWidth, 0)), m_label->GetHeight());
  }
  PlaceParts();
}

void UIComponentStateButton::SetAlignment(uint32_t flags) {
  MxpUINode::SetAlignment(flags);
  if (m_box != nullptr) m_box->SetAlignment(flags);
  if (m_mark != nullptr) m_mark->SetAlignment(flags);
  if (m_label != nullptr) m_label->SetAlignment(flags);
  // Must follow the new flags: the position that keeps a part in its place depends on the part's
  // alignment and the component's.
  PlaceParts();
}

void UIComponentStateButton::SetAlpha(MxpFixed alpha) {
  MxpUIComponent::SetAlpha(alpha);
  if (m_box != nullptr) m_box->SetAlpha(alpha);
  if (m_mark != nullptr) m_mark->SetAlpha(alpha);
  if (m_label != nullptr) m_label->SetAlpha(alpha);
}

void UIComponentStateButton::Focus() {
  UIFocusableComponent::Focus();
  // Separate from the focus itself: a touch press clears this look while the focus may stay.
  m_focusedLook = true;
  UpdateAppearance();
}

void UIComponentStateButton::Unfocus() {
  UIFocusableComponent::Unfocus();
  m_focusedLook = false;
  // Read before m_keyHeld is cleared. A touch that still holds the button keeps it pressed until
  // its own release. Losing the focus reports up but does not toggle, even with the release
  // trigger.
  const bool keyPress = m_keyHeld && m_up == 0 && !m_held;
  m_keyHeld = false;
  if (keyPress) {
    SetPressed(false);
    if (m_listener != nullptr) m_listener->OnStateButtonUp(this);
    return;
  }
  UpdateAppearance();
}
