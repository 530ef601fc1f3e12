/*
 * Moves a list by whole items, keeping the current index, the last useful index and the scroll
 * position in step. Keys and control commands meet in OnPageCommand, which picks a target;
 * MoveToPage clamps it, scrolls there and reports to the control. Changes of content or size
 * recompute the last page from the item tops. Each draw pass advances the motion, fades items at
 * the edges and delivers a report left by another thread. Methods that hold the list lock call
 * others that take it again, so the lock must allow nesting.
 */
#include "VelaPanel/Lists/PagedList.h"

#include <algorithm>

#include "Source/Engine/MxpUIEngine.h"
#include "Source/Runtime/MxpFrameScheduler.h"
#include "Source/Runtime/MxpLog.h"
#include "Source/UI/MxpUIInputManager.h"
#include "Source/UI/MxpUILogic.h"

namespace {
// Null before the UI logic exists; the list is then built without input.
MxpUIInputManager* LogicInputManager() {
  MxpUILogic* logic = MxpUILogic::getInstance();
  return logic != nullptr ? logic->GetInputManager() : nullptr;
}
}  // namespace

PagedList::PagedList(MxpUIEngine* engine) : PagedList(engine, LogicInputManager()) {}

PagedList::PagedList(MxpUIEngine* engine, MxpUIInputManager* input) : UIComponentScrollableList(engine, input, false) {
  if (input != nullptr) {
    input->AddListener(this,
                       MxpUIInputManager::kMaskKeys | MxpUIInputManager::kMaskPointer | MxpUIInputManager::kMaskChars);
  }
}

void PagedList::Release() {
  if (DeferRelease()) return;
  {
    // TellControlNow reads m_control under the same lock, so no report can be under way while it
    // is cleared. The lock is dropped before the base release, which may destroy it with the list.
    plat::Lock lock(m_listLock);
    m_control = nullptr;
  }
  UIComponentScrollableList::Release();
}

// ---- input ----

void PagedList::OnKeyEvent(uint32_t key, uint32_t type, bool* handled) {
  if (type != MxpUIInputManager::kKeyDown) return;
  if (key == 1) {
    OnPageCommand(kStepUp);
  } else if (key == 2) {
    OnPageCommand(kStepDown);
  }
}

void PagedList::OnPointerEvent(uint32_t type, const MxpPoint* point, uint32_t time, bool* handled) {
  if (point == nullptr) return;
  plat::Lock lock(m_listLock);
  PassTap(type, point, time, handled);
}

// ---- items ----

void PagedList::AddItem(MxpUINode* item, bool plainChild) {
  plat::Lock lock(m_listLock);
  UIComponentScrollableList::AddItem(item, plainChild);
  m_fadeDirty = true;
  RecomputeLastPage();
}

void PagedList::AddItems(MxpUINode* const* items, bool plainChild, int count) {
  if (items == nullptr) {
    MXP_LOG_WARNING("Null item was ignored in scrolling list.");
    return;
  }
  plat::Lock lock(m_listLock);
  for (int i = 0; i < count; ++i) {
    if (items[i] == nullptr) {
      MXP_LOG_WARNING("Null item was ignored in scrolling list.");
      continue;
    }
    // The base version is called directly so that the last page is recomputed and the control told
    // once after the loop, not for each item.
    UIComponentScrollableList::AddItem(items[i], plainChild);
  }
  m_fadeDirty = true;
  RecomputeLastPage();
}

void PagedList::RemoveChild(MxpUINode* child, bool release) {
  UIComponentScrollableList::RemoveChild(child, release);
  plat::Lock lock(m_listLock);
  m_fadeDirty = true;
  RecomputeLastPage();
}

void PagedList::RemoveAllChildren() {
  UIComponentScrollableList::RemoveAllChildren();
  {
    plat::Lock lock(m_listLock);
    m_currentPage = 0;
    m_lastPage = 0;
    m_fadeDirty = true;
  }
  TellControl();
}

void PagedList::SetListener(IPagedListListener* listener) {
  plat::Lock lock(m_listLock);
  m_control = listener;
}

int PagedList::GetCurrentPage() {
  plat::Lock lock(m_listLock);
  return m_currentPage;
}

int PagedList::GetLastPage() {
  plat::Lock lock(m_listLock);
  return m_lastPage;
}

bool PagedList::ItemHasArrowsBeside(MxpUINode* item) {
  // Only a direct child of the paged list counts, not a node deeper inside a row.
  auto* list = item != nullptr ? dynamic_cast<PagedList*>(item->GetParent()) : nullptr;
  return list != nullptr && list->GetLastPage() > 0;
}

// ---- pages ----

int PagedList::ClampedPage() const { return std::clamp(m_currentPage, 0, m_lastPage); }

void PagedList::RecomputeLastPage() {
  const int count = static_cast<int>(m_items.size());
  // An item taller than the view at the end still has to be reachable: the
  // last page is then that item.
  int last = count > 0 && m_contentHeight - m_itemTops.back() > m_height ? count - 1 : 0;
  // Walks back from the end while the remaining content still fits. Five items of 100 in a view of
  // 250: from index 3 on 200 remain, from index 2 on 300, so the last page is 3. An empty list
  // gives 0.
  for (int i = count - 1; i >= 0; --i) {
    if (m_contentHeight - m_itemTops[static_cast<size_t>(i)] > m_height) break;
    last = i;
  }
  m_lastPage = last;
  TellControl();
}

void PagedList::MoveToPage(int page) {
  m_currentPage = std::clamp(page, 0, m_lastPage);
  // False for an empty list, where page 0 has no item top to read.
  if (static_cast<size_t>(m_currentPage) < m_itemTops.size()) {
    // Short of the end the item's top goes to the top of the view; the last
    // items end at the bottom of the view, where the list would settle.
    ScrollTo(std::min(m_itemTops[static_cast<size_t>(m_currentPage)], MaxScrollPositionLocked()));
  }
  TellControl();
}

void PagedList::Step(int delta) {
  if (m_items.empty()) return;
  MoveToPage(std::max(0, std::min(m_currentPage + delta, m_lastPage)));
}

void PagedList::PageUp() {
  if (m_items.empty()) return;
  // Removing items lowers the last page but leaves the stored index, so it is clamped before it is
  // used to look up an item top.
  const int current = ClampedPage();
  // Looks for the lowest index whose top lies within one view height above the current top. Items
  // of 100, view 250, current 5: from is 500 - 250 = 250, and index 3 (top 300) is the target, so
  // item 5 stays partly in view.
  const int64_t from = m_itemTops[static_cast<size_t>(current)] - m_height;
  int target = 0;
  if (from > 0) {
    target = current;
    for (int i = current; i >= 0 && m_itemTops[static_cast<size_t>(i)] >= from; --i) target = i;
    // An item taller than the view: one item at least.
    if (target == current && current > 0) target = current - 1;
  }
  MoveToPage(target);
}

void PagedList::PageDown() {
  if (m_items.empty()) return;
  const int current = ClampedPage();
  // Looks for the highest index whose top is not past the end of the view. Items of 100, view 250,
  // current 2: to is 450, so item 4, cut off at the bottom before, comes to the top. An item
  // starting exactly at the end counts too, as nothing of it was shown.
  const int64_t to = m_itemTops[static_cast<size_t>(current)] + m_height;
  const int count = static_cast<int>(m_items.size());
  int target = current;
  for (int i = current; i < count && m_itemTops[static_cast<size_t>(i)] <= to; ++i) target = i;
  target = std::min(target, m_lastPage);
  // An item taller than the view: one item at least.
  if (target == current && current < m_lastPage) target = current + 1;
  MoveToPage(target);
}

void PagedList::OnPageCommand(int command) {
  plat::Lock lock(m_listLock);
  switch (command) {
    case kStepUp:
      Step(-1);
      break;
    case kStepDown:
      Step(1);
      break;
    case kPageUp:
      PageUp();
      break;
    case kPageDown:
      PageDown();
      break;
    default:
      break;
  }
}

// ---- geometry and frame ----

void PagedList::SetSize(MxpFixed width, MxpFixed height) {
  plat::Lock lock(m_listLock);
  // Goes first, because the last page depends on the new m_height.
  UIComponentScrollableList::SetSize(width, height);
  m_fadeDirty = true;
  RecomputeLastPage();
  // A taller view can lower the last page, so the index is pulled back before the scroll position
  // is derived from it.
  m_currentPage = ClampedPage();
  const int64_t top =
      static_cast<size_t>(m_currentPage) < m_itemTops.size() ? m_itemTops[static_cast<size_t>(m_currentPage)] : 0;
  m_scrollPosition = std::min(top, MaxScrollPositionLocked());
  // Straight there: a spring under way is dropped.
  m_state = kStateSettling;
  TellControl();
}

void PagedList::FadeEdges() {
  // The position alone is not enough: adding an item or resizing can change what is cut off
  // without moving the list.
  if (!m_fadeDirty && m_fadedPosition == m_scrollPosition) return;
  m_fadeDirty = false;
  m_fadedPosition = m_scrollPosition;
  const int64_t viewEnd = m_scrollPosition + m_height;
  for (size_t i = 0; i < m_items.size(); ++i) {
    MxpUINode* item = m_items[i];
    const MxpFixed height = item->GetHeight();
    // A height of 0 would be a division by zero below.
    if (height == 0 || !item->HasFlag(kFlagVisible)) continue;
    const int64_t top = m_itemTops[i];
    const int64_t bottom = top + height;
    int64_t hidden = 0;
    if (top < m_scrollPosition) {
      hidden = m_scrollPosition - top;
    } else if (bottom > viewEnd) {
      hidden = bottom - viewEnd;
    }
    // An item wholly outside the view yields more than its height; the clamp makes it fully
    // transparent.
    hidden = std::clamp<int64_t>(hidden, 0, height);
    auto* component = dynamic_cast<MxpUIComponent*>(item);
    // An item 100 high with 25 outside the view gets an alpha of 0.75.
    if (component != nullptr) component->SetAlpha(kMxpFixedOne - MxpFixedDiv(static_cast<MxpFixed>(hidden), height));
  }
}

void PagedList::CollectDrawList(MxpUINode** heads) {
  plat::Lock lock(m_listLock);
  // Runs before FadeEdges, so that the fading matches the position drawn in this pass.
  UpdateScrolling();
  FadeEdges();
  // Reads and clears the flag in one step, so a change that another thread reports afterwards sets
  // it again for the next pass.
  if (m_tellPending.exchange(false)) TellControlNow();
  UIFocusableComponent::CollectDrawList(heads);
}

// ---- the control ----

bool PagedList::OnRenderThread() const {
  // Without an engine or a separate render thread, any calling thread may tell the control
  // directly.
  return m_engine == nullptr || !m_engine->HasRenderThread() || m_engine->IsRenderThread();
}

void PagedList::TellControl() {
  if (OnRenderThread()) {
    TellControlNow();
  } else {
    // Set before the wake-up, so that the pass it causes finds the flag.
    m_tellPending = true;
    MxpFrameScheduler::Wake();  // the next pass tells it
  }
}

void PagedList::TellControlNow() {
  plat::Lock lock(m_listLock);
  if (m_control == nullptr) return;
  const int current = ClampedPage();
  // An empty list or one that fits its view has both indices at 0 and reports first and last page
  // at once. The control is called with the list lock held.
  m_control->OnPagePositionChanged(current == 0, current == m_lastPage);
}
