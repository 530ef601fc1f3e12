#include "Source/Components/UIFocusableComponent.h"

#include <algorithm>

#include "Source/Runtime/MxpLog.h"

void UIFocusableComponent::AddFocusableChild(UIFocusableComponent* child) {
  AddChild(child);
  if (child != nullptr) m_chain.push_back(child);
}

void UIFocusableComponent::OnKeyEvent(uint32_t key, uint32_t type, bool* handled) {
  if (!HasFocus()) return;
  bool local = false;
  bool* flag = handled != nullptr ? handled : &local;
  if (m_focusIndex >= 0 && static_cast<size_t>(m_focusIndex) < m_chain.size()) {
    m_chain[static_cast<size_t>(m_focusIndex)]->OnKeyEvent(key, type, flag);
  }
  if (*flag || type != 1 || key < 1 || key > 4) return;

  // Up and left search backwards, down and right forwards.
  static constexpr uint32_t kDirectionOfKey[5] = {0, kDirectionBackward3, kDirectionForward4, kDirectionBackward1,
                                                  kDirectionForward2};
  int index = FindNextFocusable(kDirectionOfKey[key]);
  if (index < 0) return;
  if (static_cast<size_t>(index) >= m_chain.size()) index = static_cast<int>(m_chain.size()) - 1;
  if (index < 0) return;
  if (SetFocus(m_chain[static_cast<size_t>(index)])) {
    *flag = true;
  } else {
    MXP_LOG_ERROR("Error setting focused child.");
  }
}

int UIFocusableComponent::FindNextFocusable(uint32_t direction) {
  const int size = static_cast<int>(m_chain.size());
  if (direction == kDirectionForward2 || direction == kDirectionForward4) {
    for (int i = m_focusIndex < 0 ? 0 : m_focusIndex + 1; i < size; ++i) {
      if (m_chain[static_cast<size_t>(i)]->IsFocusable()) return i;
    }
  } else if (direction == kDirectionBackward1 || direction == kDirectionBackward3) {
    if (m_focusIndex <= 0) return -1;
    for (int i = std::min(m_focusIndex - 1, size - 1); i >= 0; --i) {
      if (m_chain[static_cast<size_t>(i)]->IsFocusable()) return i;
    }
  }
  return -1;
}

bool UIFocusableComponent::SetFocus(UIFocusableComponent* child) {
  if (child == nullptr) {
    ClearFocus();
    return true;
  }
  const int index = IndexOfFocusable(child);
  if (index < 0) return false;
  if (index == m_focusIndex) {
    if (!child->HasFocus()) child->Focus();
    return true;
  }
  UIFocusableComponent* old = GetFocusedChild();
  if (old != nullptr && old->HasFocus()) old->Unfocus();
  if (!child->HasFocus()) child->Focus();
  m_focusIndex = index;
  return true;
}

UIFocusableComponent* UIFocusableComponent::GetFocusedChild() {
  if (m_focusIndex < 0 || static_cast<size_t>(m_focusIndex) >= m_chain.size()) return nullptr;
  return m_chain[static_cast<size_t>(m_focusIndex)];
}

void UIFocusableComponent::Unfocus() {
  m_hasFocus = false;
  ClearFocus();
}

void UIFocusableComponent::ClearFocus() {
  UIFocusableComponent* focused = GetFocusedChild();
  if (focused != nullptr) focused->Unfocus();
  m_focusIndex = -1;
}

int UIFocusableComponent::IndexOfFocusable(UIFocusableComponent* child) {
  auto it = std::find(m_chain.begin(), m_chain.end(), child);
  return it == m_chain.end() ? -1 : static_cast<int>(it - m_chain.begin());
}

void UIFocusableComponent::FocusChildAt(const MxpPoint* point) {
  if (point == nullptr || !HitTest(point) || !IsFocusable() || !IsActive()) return;
  // Every hit child is visited: where children overlap, the last one keeps the focus.
  const std::vector<UIFocusableComponent*> chain = m_chain;
  for (UIFocusableComponent* child : chain) {
    if (child->IsFocusable() && child->IsActive() && child->HitTest(point)) {
      SetFocus(child);
      child->FocusChildAt(point);
    }
  }
}

void UIFocusableComponent::RemoveChild(MxpUINode* child, bool release) {
  // The chain is fixed before the node goes, while the child is still valid.
  // The focus index follows its child: removing the focused child clears the
  // focus, and removing one before it moves the index down with it, so the
  // index never points at a child that does not hold the focus.
  if (child != nullptr) {
    int focused = m_focusIndex;
    for (int i = static_cast<int>(m_chain.size()) - 1; i >= 0; --i) {
      if (m_chain[static_cast<size_t>(i)] != child) continue;
      if (i == focused) {
        m_chain[static_cast<size_t>(i)]->Unfocus();
        focused = -1;
      } else if (i < focused) {
        --focused;
      }
      m_chain.erase(m_chain.begin() + i);
    }
    m_focusIndex = focused;
  }
  MxpUINode::RemoveChild(child, release);
}

void UIFocusableComponent::RemoveAllChildren() {
  ClearFocus();
  MxpUINode::RemoveAllChildren();
  m_chain.clear();
}

void UIFocusableComponent::Release() {
  if (DeferRelease()) return;
  m_chain.clear();
  m_focusIndex = -1;
  MxpUINode::Release();
}
