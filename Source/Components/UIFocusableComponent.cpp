/*
 * Routes keys and focus through a tree of components, each holding an ordered chain of children
 * and the index of the focused one. A key goes down to the focused child first; if it comes back
 * unhandled, a direction key becomes a search for a neighbour, which SetFocus then makes current.
 * Methods that call a child take its pointer, or a copy of the chain, under the lock and make the
 * call after leaving it. The chain can therefore change during the call, and indexes found earlier
 * are checked or looked up again.
 */
#include "Source/Components/UIFocusableComponent.h"

#include <algorithm>

#include "Source/Engine/MxpUIEngine.h"
#include "Source/Runtime/MxpLog.h"

bool UIFocusableComponent::OffRenderThread() const {
  // Without an engine or a render thread the answer is false, so children leaving the chain are
  // then still unfocused.
  return m_engine != nullptr && m_engine->HasRenderThread() && !m_engine->IsRenderThread();
}

int UIFocusableComponent::IndexInChainLocked(const UIFocusableComponent* child) const {
  // Compares addresses only, so the child is not dereferenced. A child that was added twice is
  // found at its first place.
  auto it = std::find(m_chain.begin(), m_chain.end(), child);
  return it == m_chain.end() ? -1 : static_cast<int>(it - m_chain.begin());
}

UIFocusableComponent* UIFocusableComponent::FocusedChildLocked() const {
  // The negative test comes first because -1 cast to size_t would be a huge number. An index past
  // the end also counts as no focus.
  if (m_focusIndex < 0 || static_cast<size_t>(m_focusIndex) >= m_chain.size()) return nullptr;
  return m_chain[static_cast<size_t>(m_focusIndex)];
}

void UIFocusableComponent::AddFocusableChild(UIFocusableComponent* child) {
  AddChild(child);
  // Null is passed to AddChild but kept out of the chain, whose entries are called without a null
  // check.
  if (child == nullptr) return;
  plat::Lock lock(m_chainLock);
  m_chain.push_back(child);
}

size_t UIFocusableComponent::FocusChainLength() const {
  plat::Lock lock(m_chainLock);
  return m_chain.size();
}

std::vector<UIFocusableComponent*> UIFocusableComponent::ChainSnapshot() const {
  plat::Lock lock(m_chainLock);
  return m_chain;
}

void UIFocusableComponent::OnKeyEvent(uint32_t key, uint32_t type, bool* handled) {
  // A component without the focus drops the key here, so its children do not see it either.
  if (!HasFocus()) return;
  bool local = false;
  // With no flag from the caller a local one stands in, so the child's answer still decides
  // whether the focus moves.
  bool* flag = handled != nullptr ? handled : &local;
  UIFocusableComponent* focused;
  {
    plat::Lock lock(m_chainLock);
    focused = FocusedChildLocked();
  }
  if (focused != nullptr) focused->OnKeyEvent(key, type, flag);
  // This test also keeps the table index below within its five entries. Key 4, for example,
  // searches in direction kDirectionForward2.
  if (*flag || type != 1 || key < 1 || key > 4) return;

  // Up and left search backwards, down and right forwards.
  static constexpr uint32_t kDirectionOfKey[5] = {0, kDirectionBackward3, kDirectionForward4, kDirectionBackward1,
                                                  kDirectionForward2};
  int index = FindNextFocusable(kDirectionOfKey[key]);
  if (index < 0) return;
  UIFocusableComponent* target;
  {
    plat::Lock lock(m_chainLock);
    if (m_chain.empty()) return;
    // The search ran without the lock, so the chain may have shrunk since: index 3 in a chain now
    // two long becomes 1.
    if (static_cast<size_t>(index) >= m_chain.size()) index = static_cast<int>(m_chain.size()) - 1;
    target = m_chain[static_cast<size_t>(index)];
  }
  if (SetFocus(target)) {
    *flag = true;
  } else {
    MXP_LOG_ERROR("Error setting focused child.");
  }
}

int UIFocusableComponent::FindNextFocusable(uint32_t direction) {
  std::vector<UIFocusableComponent*> chain;
  int focusIndex;
  {
    plat::Lock lock(m_chainLock);
    chain = m_chain;
    focusIndex = m_focusIndex;
  }
  const int size = static_cast<int>(chain.size());
  if (direction == kDirectionForward2 || direction == kDirectionForward4) {
    // With no focused child the search starts at the first entry. With index 1 in a chain of four
    // it tries 2, then 3.
    for (int i = focusIndex < 0 ? 0 : focusIndex + 1; i < size; ++i) {
      if (chain[static_cast<size_t>(i)]->IsFocusable()) return i;
    }
  } else if (direction == kDirectionBackward1 || direction == kDirectionBackward3) {
    // Nothing lies before the first entry, and without a focused child a backward search finds
    // nothing, unlike a forward one.
    if (focusIndex <= 0) return -1;
    for (int i = std::min(focusIndex - 1, size - 1); i >= 0; --i) {
      if (chain[static_cast<size_t>(i)]->IsFocusable()) return i;
    }
  }
  return -1;
}

bool UIFocusableComponent::SetFocus(UIFocusableComponent* child) {
  if (child == nullptr) {
    ClearFocus();
    return true;
  }
  bool focusedAlready;
  {
    plat::Lock lock(m_chainLock);
    const int index = IndexInChainLocked(child);
    // A child outside the chain is refused before the present holder is disturbed.
    if (index < 0) return false;
    focusedAlready = index == m_focusIndex;
  }
  if (focusedAlready) {
    // The index can already name a child that has since lost its own focus flag; it gets the focus
    // back without the index moving.
    if (!child->HasFocus()) child->Focus();
    return true;
  }
  UIFocusableComponent* old = GetFocusedChild();
  // The old child lets go before the new one is told, while m_focusIndex still names the old one.
  if (old != nullptr && old->HasFocus()) old->Unfocus();
  if (!child->HasFocus()) child->Focus();
  // Found again: the chain may have changed while the children were told.
  plat::Lock lock(m_chainLock);
  // If the child left the chain in the meantime this stores -1, and the call still reports
  // success.
  m_focusIndex = IndexInChainLocked(child);
  return true;
}

UIFocusableComponent* UIFocusableComponent::GetFocusedChild() {
  plat::Lock lock(m_chainLock);
  return FocusedChildLocked();
}

int UIFocusableComponent::GetFocusIndex() {
  plat::Lock lock(m_chainLock);
  return m_focusIndex;
}

void UIFocusableComponent::Unfocus() {
  // Its own flag goes first; ClearFocus then unfocuses the focused child, which by default does
  // the same one level further down.
  m_hasFocus = false;
  ClearFocus();
}

void UIFocusableComponent::ClearFocus() {
  UIFocusableComponent* focused = GetFocusedChild();
  // The index is reset only after this call, so during its own Unfocus the child is still reported
  // as the focused one.
  if (focused != nullptr) focused->Unfocus();
  plat::Lock lock(m_chainLock);
  m_focusIndex = -1;
}

void UIFocusableComponent::LetGoOfFocusedChild() {
  UIFocusableComponent* focused;
  {
    plat::Lock lock(m_chainLock);
    focused = FocusedChildLocked();
    // Pointer and index are taken in one locked step, so by the time the child is called this
    // component no longer names it as focused.
    m_focusIndex = -1;
  }
  if (focused != nullptr && !OffRenderThread()) focused->Unfocus();
}

int UIFocusableComponent::IndexOfFocusable(UIFocusableComponent* child) {
  plat::Lock lock(m_chainLock);
  return IndexInChainLocked(child);
}

void UIFocusableComponent::FocusChildAt(const MxpPoint* point) {
  // The component itself must be hit, focusable and active, or its whole branch is skipped.
  if (point == nullptr || !HitTest(point) || !IsFocusable() || !IsActive()) return;
  // Every hit child is visited: where children overlap, the last one keeps the focus.
  for (UIFocusableComponent* child : ChainSnapshot()) {
    if (child->IsFocusable() && child->IsActive() && child->HitTest(point)) {
      // The focus is set at this level before going deeper, so the path is built from the top
      // down.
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
    UIFocusableComponent* unfocus = nullptr;
    {
      plat::Lock lock(m_chainLock);
      int focused = m_focusIndex;
      // Walking from the back lets an entry be erased without shifting those still to be visited,
      // and removes duplicates too. With A, B, C and the focus on C (2), removing A leaves index
      // 1, which is still C.
      for (int i = static_cast<int>(m_chain.size()) - 1; i >= 0; --i) {
        if (m_chain[static_cast<size_t>(i)] != child) continue;
        if (i == focused) {
          unfocus = m_chain[static_cast<size_t>(i)];
          focused = -1;
        } else if (i < focused) {
          --focused;
        }
        m_chain.erase(m_chain.begin() + i);
      }
      m_focusIndex = focused;
    }
    if (unfocus != nullptr && !OffRenderThread()) unfocus->Unfocus();
  }
  MxpUINode::RemoveChild(child, release);
}

void UIFocusableComponent::RemoveAllChildren() {
  // The focused child is told before the nodes are removed, while its pointer can still be called.
  LetGoOfFocusedChild();
  MxpUINode::RemoveAllChildren();
  plat::Lock lock(m_chainLock);
  m_chain.clear();
  m_focusIndex = -1;
}

void UIFocusableComponent::Release() {
  // When the release is deferred, the chain and the index stay as they are.
  if (DeferRelease()) return;
  {
    plat::Lock lock(m_chainLock);
    // The chain is emptied without unfocusing a child, unlike in RemoveAllChildren.
    m_chain.clear();
    m_focusIndex = -1;
  }
  MxpUINode::Release();
}
