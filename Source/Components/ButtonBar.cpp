/*
 * Lines up buttons and keeps them a radio group. Adding a button makes the bar its listener; a
 * state change in the button then calls back here, and the bar looks for another child that is
 * down, puts it up and passes both ids to its own listeners. The selection is not stored anywhere:
 * it is read from the states of the buttons whenever it is needed. Selecting from code goes
 * through the buttons' SetState, which calls no listener and so stays silent.
 */
#include "Source/Components/ButtonBar.h"

#include <algorithm>

#include "Source/Components/MxpUIComponentButton.h"
#include "Source/Engine/MxpUIEngine.h"

namespace {
int32_t IdOf(MxpUIComponent* component) { return static_cast<int32_t>(component->GetId()); }
}  // namespace

ButtonBar::ButtonBar(MxpUIEngine* engine) : UIFocusableComponent(engine) {
  MxpUINode::SetSize(MxpIntToFixed(480), MxpIntToFixed(68));
  MxpUINode::OnOrientationChanged(engine != nullptr && engine->IsLandscape());
}

void ButtonBar::AddChild(MxpUINode* child) {
  auto* button = dynamic_cast<MxpUIComponentButton*>(child);
  if (button == nullptr) return;
  button->SetListener(this);
  MxpUINode::AddChild(button);
  // The lock covers the focus chain only. The search keeps a button that is added twice from
  // standing in the chain twice.
  plat::Lock lock(m_chainLock);
  if (IndexOfFocusable(button) < 0) m_chain.push_back(button);
}

void ButtonBar::AddFocusableChild(UIFocusableComponent* child) { AddChild(child); }

std::vector<MxpUIComponentButton*> ButtonBar::Buttons() {
  std::vector<MxpUIComponentButton*> buttons;
  const int count = GetChildCount();
  for (int i = 0; i < count; ++i) {
    if (auto* button = dynamic_cast<MxpUIComponentButton*>(GetChildAt(i))) buttons.push_back(button);
  }
  return buttons;
}

void ButtonBar::SetSize(MxpFixed width, MxpFixed height) {
  const std::vector<MxpUIComponentButton*> buttons = Buttons();
  const int64_t count = static_cast<int64_t>(buttons.size());
  if (count > 0) {
    const bool row = m_layout != kLayoutColumn;
    // Four buttons in a row 480 wide get 120 each and start at 0, 120, 240 and 360. The offset is
    // multiplied in 64 bits and saturated, so a huge size cannot wrap around.
    const MxpFixed share = MxpFixedDiv(row ? width : height, MxpIntToFixed(count));
    for (int64_t i = 0; i < count; ++i) {
      MxpUIComponentButton* button = buttons[static_cast<size_t>(i)];
      const MxpFixed offset = MxpFixedSaturate(i * share);
      const MxpFixed z = button->GetPosition().z;
      if (row) {
        button->SetSize(share, height);
        button->SetPosition(offset, 0, z);
      } else {
        button->SetSize(width, share);
        button->SetPosition(0, offset, z);
      }
    }
  }
  MxpUINode::SetSize(width, height);
}

void ButtonBar::SetAlignment(uint32_t flags) {
  for (MxpUIComponentButton* button : Buttons()) button->SetAlignment(flags);
  MxpUINode::SetAlignment(flags);
}

void ButtonBar::Focus() {
  UIFocusableComponent::Focus();
  const std::vector<UIFocusableComponent*> chain = ChainSnapshot();
  // With nothing in the chain the bar keeps the focus itself.
  if (chain.empty()) return;
  UIFocusableComponent* target = chain.front();
  for (UIFocusableComponent* child : chain) {
    auto* button = dynamic_cast<MxpUIComponentButton*>(child);
    if (button != nullptr && button->GetState() == MxpUIComponentButton::kStateDown) {
      target = button;
      break;
    }
  }
  SetFocus(target);
}

int ButtonBar::FindNextFocusable(uint32_t direction) {
  const bool row = m_layout != kLayoutColumn;
  const bool allowed = row ? (direction == kDirectionForward2 || direction == kDirectionBackward1)
                           : (direction == kDirectionForward4 || direction == kDirectionBackward3);
  // -1 means no target in the bar for this direction, as for up or down in a row.
  return allowed ? UIFocusableComponent::FindNextFocusable(direction) : -1;
}

void ButtonBar::NotifyListeners(int32_t newId, int32_t oldId) {
  // A listener may add another one while it is told.
  const std::vector<IButtonBarListener*> listeners = m_listeners;
  for (IButtonBarListener* listener : listeners) listener->OnButtonBarButtonClicked(newId, oldId);
}

void ButtonBar::AddListener(IButtonBarListener* listener) {
  if (listener == nullptr) return;
  if (std::find(m_listeners.begin(), m_listeners.end(), listener) != m_listeners.end()) return;
  m_listeners.push_back(listener);
}

void ButtonBar::ClearSelection() {
  for (MxpUIComponentButton* button : Buttons()) button->SetState(MxpUIComponentButton::kStateUp);
}

void ButtonBar::SelectButton(int32_t id) {
  // An id that no child has puts every button up, which clears the selection.
  for (MxpUIComponentButton* button : Buttons()) {
    button->SetState(IdOf(button) == id ? MxpUIComponentButton::kStateDown : MxpUIComponentButton::kStateUp);
  }
}

int32_t ButtonBar::GetSelectedId() {
  for (MxpUIComponentButton* button : Buttons()) {
    if (button->GetState() == MxpUIComponentButton::kStateDown) return IdOf(button);
  }
  return -1;
}

MxpUIComponentButton* ButtonBar::ChildButton(MxpUIComponent* component) {
  auto* button = dynamic_cast<MxpUIComponentButton*>(component);
  // The parent check drops calls from a button that still has the bar as its listener but is no
  // longer its child.
  return button != nullptr && button->GetParent() == this ? button : nullptr;
}

void ButtonBar::OnButtonStateChanged(MxpUIComponent* component, uint32_t state) {
  MxpUIComponentButton* button = ChildButton(component);
  if (button == nullptr) return;
  // The button has already changed when this runs. If 3 goes down while 1 is selected, 1 is put up
  // and the listeners get (3, 1); with none selected they get (3, -1). If 3 goes up and no other
  // is down they get (-1, 3).
  MxpUIComponentButton* other = nullptr;
  for (MxpUIComponentButton* child : Buttons()) {
    if (child != button && child->GetState() == MxpUIComponentButton::kStateDown) {
      other = child;
      break;
    }
  }
  if (state == MxpUIComponentButton::kStateDown) {
    if (other != nullptr) {
      // SetState does not call the listener, so this does not come back into the bar.
      other->SetState(MxpUIComponentButton::kStateUp);
      NotifyListeners(IdOf(button), IdOf(other));
    } else {
      NotifyListeners(IdOf(button), -1);
    }
  } else if (other == nullptr) {
    NotifyListeners(-1, IdOf(button));
  }
}

void ButtonBar::NotifyReselected(MxpUIComponent* component, uint32_t trigger) {
  MxpUIComponentButton* button = ChildButton(component);
  if (button == nullptr || button->GetMode() != MxpUIComponentButton::kModeRadio) return;
  // A press or release reaches the bar before the button changes its state, so a button that is
  // down here was selected earlier. Comparing the trigger picks one of the two calls, and a tap is
  // not reported twice.
  if (button->GetState() == MxpUIComponentButton::kStateDown && button->GetTrigger() == trigger) {
    NotifyListeners(IdOf(button), IdOf(button));
  }
}

void ButtonBar::OnButtonDown(MxpUIComponent* button) { NotifyReselected(button, MxpUIComponentButton::kTriggerPress); }

void ButtonBar::OnButtonUp(MxpUIComponent* button) { NotifyReselected(button, MxpUIComponentButton::kTriggerRelease); }
