/*
 * Stacks items from top to bottom and moves them with a state machine stepped once per
 * CollectDrawList. Pointer and key handlers mainly record deltas or choose a state;
 * UpdateScrolling then advances the drag, fling or spring, places the items and reports to the
 * listener. A finished drag becomes a fling inside the content and a spring outside it, and a
 * fling that crosses an edge while still moving becomes a spring. m_items and m_itemTops run in
 * parallel under m_listLock, which nested calls take again, so it has to be recursive.
 */
#include "Source/Components/UIComponentScrollableList.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Platform/Core/Clock.h"
#include "Source/Runtime/MxpLog.h"
#include "Source/UI/MxpUIInputManager.h"

namespace {
// 16.16 value of the fling's speed unit, 699050 / 65536 ≈ 10.667 pixels per
// millisecond.
constexpr int64_t kSpeedUnit = 699050;
constexpr double kSpeedUnitPixels = 699050.0 / 65536.0;
constexpr float kMaxFlingSpeed = 0.15f;     // 1600 pixels per second
constexpr float kDeceleration = 0.07856f;   // about 838 pixels per second squared
// Spring factors; together they make the spring start at the present
// position with the present velocity.
constexpr double kSpringStartFactor = 0.010666657;
constexpr double kSpringVelocityFactor = 10.6666565;
// Multiplied by the start factor this gives 1, so the distance comes back unchanged at time 0.
// Multiplied by the velocity factor it gives 1000, which turns pixels per millisecond into pixels
// per second. Changing one factor alone makes the list jump or change speed.
constexpr double kSpringOffsetFactor = 93.75009;
constexpr int64_t kSpringRestOffset = 19660;  // 0.3 pixel in 16.16

int64_t FixedFromPixels(double pixels) {
  const double value = pixels * kMxpFixedOne;
  // Converting a double outside the int64_t range is undefined, so values near the limit of about
  // 9.22e18 are saturated first.
  if (value >= 9.2e18) return INT64_MAX;
  if (value <= -9.2e18) return INT64_MIN;
  return static_cast<int64_t>(value);
}

double PixelsOf(int64_t fixed) { return static_cast<double>(fixed) / kMxpFixedOne; }

MxpFixed SaturatingAdd(MxpFixed a, MxpFixed b) { return MxpFixedSaturate(static_cast<int64_t>(a) + b); }
}  // namespace

// The frame tick starts at the present time, so the first frame does not see a step as long as the
// clock's whole count. The spring rate is the square root of 200, about 14.14 per second.
UIComponentScrollableList::UIComponentScrollableList(MxpUIEngine* engine, MxpUIInputManager* inputManager,
                                                     bool joinInput)
    : UIFocusableComponent(engine),
      m_inputManager(inputManager),
      m_lastFrameTick(plat::Clock::Get().TickCount()),
      m_springK(std::sqrt(200.0f)) {
  if (joinInput && m_inputManager != nullptr) m_inputManager->AddListener(this, MxpUIInputManager::kMaskPointer);
}

UIComponentScrollableList::~UIComponentScrollableList() {
  if (m_inputManager != nullptr) m_inputManager->RemoveListener(this);
}

void UIComponentScrollableList::Release() {
  if (DeferRelease()) return;
  if (m_inputManager != nullptr) m_inputManager->RemoveListener(this);
  {
    plat::Lock lock(m_listLock);
    m_items.clear();
    m_itemTops.clear();
    m_contentHeight = 0;
    m_movementListener = nullptr;
  }
  UIFocusableComponent::Release();
}

int UIComponentScrollableList::IndexOfItem(MxpUINode* item) const {
  auto it = std::find(m_items.begin(), m_items.end(), item);
  return it == m_items.end() ? -1 : static_cast<int>(it - m_items.begin());
}

// The caller holds m_listLock. Content shorter than the view gives 0, so such a list has one valid
// position.
int64_t UIComponentScrollableList::MaxScrollPositionLocked() const {
  return std::max<int64_t>(0, m_contentHeight - m_height);
}

void UIComponentScrollableList::SettleIfAtRest() {
  // PlaceItems is skipped at rest, so a layout change has to wake the list for one pass; the
  // moving states place items each frame anyway.
  if (m_state == kStateAtRest) m_state = kStateSettling;
}

// ---- items ----

void UIComponentScrollableList::AddItem(MxpUINode* item, bool plainChild) {
  if (item == nullptr) {
    MXP_LOG_WARNING("Null item was ignored in scrolling list.");
    return;
  }
  plat::Lock lock(m_listLock);
  // A second entry for one node would outlive the node once it is removed.
  if (IndexOfItem(item) >= 0) {
    MXP_LOG_WARNING("Item already in scrolling list was ignored.");
    return;
  }
  item->SetAlignment(kAlignLeft | kAlignTop);
  // The new item starts where the content ended: heights 40 and 60 give tops 0 and 40 and a
  // content height of 100.
  m_itemTops.push_back(m_contentHeight);
  m_items.push_back(item);
  m_contentHeight += item->GetHeight();
  auto* focusable = plainChild ? nullptr : dynamic_cast<UIFocusableComponent*>(item);
  if (focusable != nullptr) {
    AddFocusableChild(focusable);
  } else {
    AddChild(item);
  }
  SettleIfAtRest();
}

void UIComponentScrollableList::RemoveChild(MxpUINode* child, bool release) {
  if (child == nullptr) {
    MXP_LOG_WARNING("Ignoring null argument to removeitemfromlist.");
    return;
  }
  bool wasChild = false;
  {
    plat::Lock lock(m_listLock);
    const int index = IndexOfItem(child);
    if (index >= 0) {
      const size_t i = static_cast<size_t>(index);
      // The height comes from the stored tops, not from the item, which may have been resized
      // since it was added. Tops 0, 40, 100 with content 130: removing the second takes 60 off and
      // leaves tops 0, 40 and content 70.
      const int64_t next = i + 1 < m_itemTops.size() ? m_itemTops[i + 1] : m_contentHeight;
      const int64_t height = next - m_itemTops[i];
      m_items.erase(m_items.begin() + index);
      m_itemTops.erase(m_itemTops.begin() + index);
      m_contentHeight -= height;
      for (size_t j = i; j < m_itemTops.size(); ++j) m_itemTops[j] -= height;
      SettleIfAtRest();
    }
    // Asked before the base class detaches the child; a node that belongs elsewhere must not be
    // released here.
    wasChild = child->GetParent() == this;
    UIFocusableComponent::RemoveChild(child, false);
  }
  // Released without the list lock: releasing takes other locks.
  if (release && wasChild) child->Release();
}

void UIComponentScrollableList::RemoveAllChildren() {
  std::vector<MxpUINode*> rows;
  {
    plat::Lock lock(m_listLock);
    LetGoOfFocusedChild();
    rows = DetachChildren();
    UIFocusableComponent::RemoveAllChildren();  // the focus chain; no child is left to release
    m_items.clear();
    m_itemTops.clear();
    m_contentHeight = 0;
    m_velocity = 0;
    // With the content height already 0 the largest position is 0, so this returns the list to the
    // top.
    ClampScrollPosition();
    m_savedFocusIndex = -1;
    m_state = kStateNew;
  }
  // Released without the list lock, as in RemoveChild.
  for (MxpUINode* row : rows) row->Release();
}

int UIComponentScrollableList::GetItemCount() {
  plat::Lock lock(m_listLock);
  return static_cast<int>(m_items.size());
}

// ---- geometry and state ----

void UIComponentScrollableList::SetSize(MxpFixed width, MxpFixed height) {
  plat::Lock lock(m_listLock);
  UIFocusableComponent::SetSize(width, height);
  SettleIfAtRest();
}

void UIComponentScrollableList::OnOrientationChanged(bool landscape) {
  {
    plat::Lock lock(m_listLock);
    SettleIfAtRest();
  }
  UIFocusableComponent::OnOrientationChanged(landscape);
}

void UIComponentScrollableList::StopScrolling() {
  plat::Lock lock(m_listLock);
  if (m_state == kStateDragging) return;
  m_velocity = 0;
  ClampScrollPosition();
}

void UIComponentScrollableList::ClampScrollPosition() {
  plat::Lock lock(m_listLock);
  const int64_t max = MaxScrollPositionLocked();
  if (m_scrollPosition < 0) {
    m_scrollPosition = 0;
  } else if (m_scrollPosition > max) {
    m_scrollPosition = max;
  }
}

void UIComponentScrollableList::ScrollToTop() { ScrollTo(0); }

void UIComponentScrollableList::SetMovementListener(IUIListMovementListener* listener) {
  plat::Lock lock(m_listLock);
  m_movementListener = listener;
}

int64_t UIComponentScrollableList::GetScrollPosition() {
  plat::Lock lock(m_listLock);
  return m_scrollPosition;
}

int64_t UIComponentScrollableList::GetContentHeight() {
  plat::Lock lock(m_listLock);
  return m_contentHeight;
}

int64_t UIComponentScrollableList::GetMaxScrollPosition() {
  plat::Lock lock(m_listLock);
  return MaxScrollPositionLocked();
}

uint32_t UIComponentScrollableList::GetScrollState() {
  plat::Lock lock(m_listLock);
  return m_state;
}

int64_t UIComponentScrollableList::GetItemTop(int index) {
  plat::Lock lock(m_listLock);
  if (index < 0 || static_cast<size_t>(index) >= m_itemTops.size()) return -1;
  return m_itemTops[static_cast<size_t>(index)];
}

int UIComponentScrollableList::GetSavedFocusIndex() {
  plat::Lock lock(m_listLock);
  return m_savedFocusIndex;
}

// ---- motion ----

void UIComponentScrollableList::ScrollTo(int64_t target) {
  plat::Lock lock(m_listLock);
  m_state = kStateSpringing;
  // The target is not clamped here or in SpringStep, so callers have to keep it between 0 and the
  // largest position.
  m_springTarget = target;
  const double distance = PixelsOf(m_scrollPosition - target);
  m_springA = static_cast<float>(distance * kSpringStartFactor);
  // Without a sample time (a press and a release in one frame) the spring
  // starts without velocity.
  const double start =
      m_sampleTimeMs == 0 ? 0.0 : PixelsOf(m_velocity) * kSpringVelocityFactor / static_cast<double>(m_sampleTimeMs);
  // The offset follows (A + B * t) * exp(-k * t), whose slope at t = 0 is B - k * A. Adding k * A
  // to the start speed therefore makes the spring begin at that speed.
  m_springB = static_cast<float>(start + static_cast<double>(m_springK) * m_springA);
  m_springTime = 0;
  m_velocity = 0;
}

void UIComponentScrollableList::SpringStep(uint32_t dt) {
  // The offset is worked out from the total time, not from the last position, so uneven frames add
  // no error. From 100 pixels away without speed, about 58.7 remain after 100 ms.
  m_springTime += dt;
  const double t = m_springTime * 0.001;
  const double decay = std::exp(-static_cast<double>(m_springK) * t);
  const double offset = (m_springB * t + m_springA) * decay * kSpringOffsetFactor;
  const int64_t fixedOffset = FixedFromPixels(offset);
  m_scrollPosition = m_springTarget + fixedOffset;
  if (std::llabs(fixedOffset) < kSpringRestOffset) {
    m_scrollPosition = m_springTarget;
    m_state = kStateSettling;
  }
}

void UIComponentScrollableList::StartFling() {
  m_flingTime = 0;
  float speed = 0.0f;
  // Without a sample time there is no speed to fling with.
  if (m_sampleTimeMs != 0) {
    // A sum of 150 pixels over 100 ms gives 14.06 units, a speed of 0.1406 and, at the fixed
    // deceleration, a fling of 1.79 seconds and about 1342 pixels. The product needs 64 bits.
    const int64_t units = (static_cast<int64_t>(m_velocity) * kMxpFixedOne) / kSpeedUnit;
    speed = static_cast<float>(static_cast<double>(units) / m_sampleTimeMs / kMxpFixedOne);
  }
  m_flingSpeed = std::clamp(speed, -kMaxFlingSpeed, kMaxFlingSpeed);
  m_flingStart = m_scrollPosition;
  m_flingDuration = std::fabs(m_flingSpeed) / kDeceleration;
  m_state = kStateFlinging;
}

void UIComponentScrollableList::FlingStep(uint32_t dt) {
  m_flingTime += dt;
  double t = m_flingTime * 0.001;
  const double a = m_flingSpeed > 0.0f ? -kDeceleration : kDeceleration;
  bool ended = false;
  // Past the duration the parabola would run backwards, so time stops there. A speed of 0 has
  // duration 0 and ends on the first step.
  if (t >= m_flingDuration) {
    t = m_flingDuration;
    ended = true;
    m_velocity = 0;
  }
  const double pixels = (a * t * 0.5 + m_flingSpeed) * t * 1000.0 * kSpeedUnitPixels;
  m_scrollPosition = m_flingStart + FixedFromPixels(pixels);
  const int64_t max = MaxScrollPositionLocked();
  if (m_scrollPosition < 0 || m_scrollPosition > max) {
    // A fling that ends in this frame has no speed left for a spring and is just put on the edge.
    if (ended) {
      ClampScrollPosition();
    } else {
      // The spring takes over with the distance the fling covers in a frame.
      const double frame = (a * m_flingTime * 0.001 + m_flingSpeed) * dt * kSpeedUnitPixels;
      m_velocity = MxpFixedSaturate(FixedFromPixels(frame));
      ScrollTo(m_scrollPosition < 0 ? 0 : max);
      return;
    }
  }
  if (ended) m_state = kStateSettling;
}

// ---- dragging ----

void UIComponentScrollableList::BeginDrag(int32_t x, int32_t y) {
  // A press stops a fast motion and swallows its tap; a velocity left over
  // from a motion that has ended does not.
  const bool moving = m_state == kStateFlinging || m_state == kStateSpringing;
  m_pressPoint = {x, y};
  m_pendingDelta = 0;
  m_state = kStateDragging;
  // During a fling m_velocity still holds the distance that EndDrag summed over the samples, so
  // the threshold is compared with that and not with a per-frame step.
  m_tapSuppressed = moving && std::llabs(static_cast<int64_t>(m_velocity)) >= kTapStopVelocity;
  ClampScrollPosition();
}

void UIComponentScrollableList::DragMove(int32_t x, int32_t y) {
  // Moving the finger up moves the content up: the position goes down the
  // content.
  MxpFixed delta = MxpIntToFixed(static_cast<int64_t>(m_pressPoint.y) - y);
  const int64_t next = m_scrollPosition + m_pendingDelta + delta;
  // Pulling further out of the content moves at a fifth: at the top, a finger going down 50 pixels
  // gives -50, which becomes -10. Moves back towards the content keep their full length.
  if ((next < 0 && delta < 0) || (next > MaxScrollPositionLocked() && delta > 0)) delta /= 5;
  m_pendingDelta = SaturatingAdd(m_pendingDelta, delta);
  m_pressPoint = {x, y};
  UIFocusableComponent* focused = GetFocusedChild();
  if (focused != nullptr && focused->HasFocus()) focused->Unfocus();
}

void UIComponentScrollableList::ApplyDrag(uint32_t dt) {
  m_scrollPosition += m_pendingDelta;
  m_velocity = m_pendingDelta;
  {
    plat::Lock lock(m_sampleLock);
    // A still finger adds samples of 0, which push the earlier movement out of the window, so a
    // release after a pause does not fling.
    m_samples.push_back({m_pendingDelta, dt});
    m_sampleTotalMs += dt;
    // The samples cover the last 150 ms.
    while (!m_samples.empty() && m_sampleTotalMs - m_samples.front().timeMs >= kSampleWindowMs) {
      // The oldest sample goes only if the rest still cover the window: with a total of 166 ms and
      // an oldest sample of 16 ms, 150 remain and it is dropped; with 160 it stays.
      m_sampleTotalMs -= m_samples.front().timeMs;
      m_samples.pop_front();
    }
  }
  m_pendingDelta = 0;
}

void UIComponentScrollableList::EndDrag() {
  int64_t sum = 0;
  uint32_t total = 0;
  {
    plat::Lock lock(m_sampleLock);
    for (const Sample& sample : m_samples) sum += sample.delta;
    total = m_sampleTotalMs;
    m_samples.clear();
    m_sampleTotalMs = 0;
  }
  m_velocity = MxpFixedSaturate(sum);
  // Stays 0 when no frame ran during the drag; StartFling and ScrollTo test for it before
  // dividing.
  m_sampleTimeMs = total;
  const int64_t max = MaxScrollPositionLocked();
  if (m_scrollPosition >= 0 && m_scrollPosition <= max) {
    StartFling();
  } else {
    ScrollTo(m_scrollPosition < 0 ? 0 : max);
  }
}

// ---- input ----

void UIComponentScrollableList::OnPointerEvent(uint32_t type, const MxpPoint* point, uint32_t time, bool* handled) {
  if (point == nullptr) return;
  plat::Lock lock(m_listLock);
  // The drag is dealt with first, so an item's tap handler finds it ended and may start a motion
  // of its own. PassTap runs for a hidden list too, to clear the remembered press.
  if (HasFlag(kFlagVisible)) FollowFinger(type, point);
  PassTap(type, point, time, handled);
}

void UIComponentScrollableList::FollowFinger(uint32_t type, const MxpPoint* point) {
  const bool dragging = m_state == kStateDragging;
  switch (type) {
    case MxpUIInputManager::kPointerPress:
      if (HitTest(point)) {
        BeginDrag(point->x, point->y);
      } else if (dragging) {
        EndDrag();
      }
      break;
    case MxpUIInputManager::kPointerReleaseAfterDrag:
      // Only a drag of this list ends here; a drag elsewhere leaves its
      // motion alone.
      if (dragging) EndDrag();
      break;
    case MxpUIInputManager::kPointerDrag:
      if (dragging) {
        DragMove(point->x, point->y);
      } else if (HitTest(point)) {
        // A finger that slid in from outside starts its drag here, measured from this point.
        BeginDrag(point->x, point->y);
      }
      break;
    case MxpUIInputManager::kPointerTapRelease:
      if (dragging) EndDrag();
      break;
    default:
      break;
  }
}

void UIComponentScrollableList::PassTap(uint32_t type, const MxpPoint* point, uint32_t time, bool* handled) {
  switch (type) {
    case MxpUIInputManager::kPointerPress:
      m_tapPressed = HasFlag(kFlagVisible) && HitTest(point);
      m_tapPress = *point;
      break;
    case MxpUIInputManager::kPointerTapRelease: {
      const bool pressed = m_tapPressed;
      m_tapPressed = false;
      if (!pressed || !HasFlag(kFlagVisible) || !HitTest(point) || m_tapSuppressed) break;
      // Over a copy: an item may change the list from its handler.
      const MxpPoint press = m_tapPress;
      const std::vector<MxpUINode*> items = m_items;
      for (MxpUINode* item : items) {
        // Only the pointer is compared, so an item removed by an earlier handler is not touched,
        // even if it has been released.
        if (IndexOfItem(item) < 0) continue;
        // Press and release must lie on the same item; a finger that moved to a neighbour taps
        // neither.
        if (item->HasFlag(kFlagVisible) && item->HitTest(point) && item->HitTest(&press)) {
          item->OnPointerEvent(type, point, time, handled);
        }
      }
      break;
    }
    case MxpUIInputManager::kPointerReleaseAfterDrag:
    case MxpUIInputManager::kPointerDoubleTap:
      m_tapPressed = false;
      break;
    default:
      break;
  }
}

void UIComponentScrollableList::OnKeyEvent(uint32_t key, uint32_t type, bool* handled) {
  bool local = false;
  bool* flag = handled != nullptr ? handled : &local;
  plat::Lock lock(m_listLock);
  const int before = GetFocusIndex();
  UIFocusableComponent::OnKeyEvent(key, type, flag);
  const int after = GetFocusIndex();
  if (before == after) {
    if (*flag || !HasFocus() || type != MxpUIInputManager::kKeyDown || m_state == kStateDragging) return;
    const int64_t max = MaxScrollPositionLocked();
    // During a spring the step is counted from its target, so two quick presses move two whole
    // steps instead of one and a part.
    const int64_t from = m_state == kStateSpringing ? m_springTarget : m_scrollPosition;
    if (key == 1 && m_scrollPosition > 0) {
      ScrollTo(std::max<int64_t>(0, from - kKeyStep));
      // Kept for the next spring.
      m_velocity = -kKeyVelocity;
      *flag = true;
    } else if (key == 2 && m_scrollPosition < max) {
      m_velocity = kKeyVelocity;
      ScrollTo(std::min(max, from + kKeyStep));
      *flag = true;
    }
    return;
  }
  // The focus moved: bring the focused item into view.
  const int index = IndexOfItem(GetFocusedChild());
  if (index < 0) return;
  const int64_t top = m_itemTops[static_cast<size_t>(index)];
  const int64_t bottom = top + m_items[static_cast<size_t>(index)]->GetHeight();
  if (top < m_scrollPosition) {
    ScrollTo(top);
  } else if (bottom > m_scrollPosition + m_height && top > m_scrollPosition) {
    // In a view 100 high at position 0, an item from 80 to 120 scrolls the list to 20, just enough
    // to show its lower edge.
    ScrollTo(std::max<int64_t>(0, bottom - m_height));
  }
}

// ---- focus ----

void UIComponentScrollableList::Focus() {
  plat::Lock lock(m_listLock);
  UIFocusableComponent::Focus();
  // A saved index may outlive the items it pointed at.
  const std::vector<UIFocusableComponent*> chain = ChainSnapshot();
  if (chain.empty()) return;
  if (m_savedFocusIndex >= 0) {
    const size_t index = std::min(static_cast<size_t>(m_savedFocusIndex), chain.size() - 1);
    SetFocus(chain[index]);
  } else {
    SetFocus(chain.front());
  }
}

void UIComponentScrollableList::Unfocus() {
  plat::Lock lock(m_listLock);
  // Saved before the base class gives up the focus, so that Focus can return to the same child.
  m_savedFocusIndex = GetFocusIndex();
  UIFocusableComponent::Unfocus();
}

int UIComponentScrollableList::FindNextFocusable(uint32_t direction) {
  plat::Lock lock(m_listLock);
  const std::vector<UIFocusableComponent*> chain = ChainSnapshot();
  const int size = static_cast<int>(chain.size());
  const int current = std::min(UIFocusableComponent::GetFocusIndex(), size - 1);
  // A drag clears the focus but saves its index; the first direction key afterwards goes back
  // there instead of moving on.
  if (current < 0 && m_savedFocusIndex >= 0 && (direction == kDirectionBackward3 || direction == kDirectionForward4)) {
    return m_savedFocusIndex;
  }
  if (direction == kDirectionBackward3) {
    for (int i = current - 1; i >= 0; --i) {
      if (chain[static_cast<size_t>(i)]->IsFocusable()) return i;
    }
  } else if (direction == kDirectionForward4) {
    for (int i = std::max(current + 1, 0); i < size; ++i) {
      if (chain[static_cast<size_t>(i)]->IsFocusable()) return i;
    }
  }
  return -1;
}

// This and the focus calls down to IndexOfFocusable only add the list lock, so that input handling
// and the frame pass do not see the focus change midway.
void UIComponentScrollableList::FocusChildAt(const MxpPoint* point) {
  plat::Lock lock(m_listLock);
  UIFocusableComponent::FocusChildAt(point);
}

bool UIComponentScrollableList::SetFocus(UIFocusableComponent* child) {
  plat::Lock lock(m_listLock);
  return UIFocusableComponent::SetFocus(child);
}

UIFocusableComponent* UIComponentScrollableList::GetFocusedChild() {
  plat::Lock lock(m_listLock);
  return UIFocusableComponent::GetFocusedChild();
}

int UIComponentScrollableList::GetFocusIndex() {
  plat::Lock lock(m_listLock);
  return UIFocusableComponent::GetFocusIndex();
}

void UIComponentScrollableList::ClearFocus() {
  plat::Lock lock(m_listLock);
  UIFocusableComponent::ClearFocus();
}

int UIComponentScrollableList::IndexOfFocusable(UIFocusableComponent* child) {
  plat::Lock lock(m_listLock);
  return UIFocusableComponent::IndexOfFocusable(child);
}

// ---- frame ----

void UIComponentScrollableList::PlaceItems() {
  const int64_t viewBottom = m_scrollPosition + m_height;
  for (size_t i = 0; i < m_items.size(); ++i) {
    MxpUINode* item = m_items[i];
    const int64_t top = m_itemTops[i];
    // An item that shows only in part counts as visible; one that merely touches an edge does not.
    // Hidden items are skipped by PassTap as well.
    if (top < viewBottom && top + item->GetHeight() > m_scrollPosition) {
      if (!item->HasFlag(kFlagVisible)) item->SetFlags(kFlagVisible, false);
      // Whole pixels, rounded down.
      const MxpFixed y = MxpIntToFixed((top - m_scrollPosition) >> 16);
      const MxpUIPosition position = item->GetPosition();
      if (position.x != 0 || position.y != y || position.z != 0) item->SetPosition(0, y, 0);
    } else if (item->HasFlag(kFlagVisible)) {
      item->ClearFlags(kFlagVisible, false);
    }
  }
}

void UIComponentScrollableList::UpdateScrolling() {
  const uint32_t now = plat::Clock::Get().TickCount();
  // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32 ms.
  const uint32_t dt = now - m_lastFrameTick;
  m_lastFrameTick = now;
  switch (m_state) {
    case kStateNew:
    case kStateSettling:
      ClampScrollPosition();
      break;
    case kStateDragging:
      ApplyDrag(dt);
      // Without this test the next frame of the drag would overwrite the saved index with -1, as
      // the focus is gone by then.
      if (GetFocusedChild() != nullptr) {
        m_savedFocusIndex = GetFocusIndex();
        ClearFocus();
      }
      break;
    case kStateFlinging:
      FlingStep(dt);
      break;
    case kStateSpringing:
      SpringStep(dt);
      break;
    default:
      break;
  }
  if (m_state != kStateAtRest) PlaceItems();
  // Only after PlaceItems: a fling or spring that ended in this frame gets its last placement and
  // comes to rest at once.
  if (m_state == kStateNew || m_state == kStateSettling) m_state = kStateAtRest;
  // Sent at rest too and with m_listLock held, so the listener has to ignore repeats itself.
  if (m_movementListener != nullptr) m_movementListener->OnListMoved(m_height, m_contentHeight, m_scrollPosition);
}

void UIComponentScrollableList::CollectDrawList(MxpUINode** heads) {
  // Held through the collection too, so that an item added meanwhile is
  // never drawn before it is placed.
  plat::Lock lock(m_listLock);
  UpdateScrolling();
  UIFocusableComponent::CollectDrawList(heads);
}
