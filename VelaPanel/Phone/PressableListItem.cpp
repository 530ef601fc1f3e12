#include "VelaPanel/Phone/PressableListItem.h"

#include <cstdlib>

#include "Source/Components/IMxpUIComponentButtonListener.h"
#include "Source/Engine/MxpUIEngine.h"
#include "Source/Engine/MxpUINodeSprite.h"
#include "Source/UI/MxpUIInputManager.h"
#include "VelaPanel/Lists/LongpressIndicator.h"

PressableListItem::PressableListItem(MxpUIEngine* engine, MxpUIInputManager* input)
    : ListItemWithClickFeedback(engine, input) {}

PressableListItem::~PressableListItem() { LeaveInput(); }

void PressableListItem::Release() {
  if (DeferRelease()) return;
  LeaveInput();
  StopIndicator();
  m_listener = nullptr;
  SetClickOverlay(nullptr);
  ListItemWithClickFeedback::Release();
}

bool PressableListItem::AddSizedClickOverlay(int layer) {
  if (AddClickOverlay(layer) == nullptr) return false;
  FitClickOverlay();
  return true;
}

void PressableListItem::FitClickOverlay() {
  if (GetClickOverlay() != nullptr) GetClickOverlay()->SetSize(GetWidth(), GetHeight());
}

void PressableListItem::StopIndicator() {
  if (!m_indicatorRunning) return;
  m_indicatorRunning = false;
  // The ring is the application's: while the whole tree is released (the
  // engine has let its root go) it may be gone already.
  if (m_indicator != nullptr && m_engine != nullptr && m_engine->GetRootNode() != nullptr) m_indicator->Hide();
}

void PressableListItem::CollectDrawList(MxpUINode** heads) {
  // The page took the input away under the finger (it was left by a key or
  // by a tab pressed through the row): the release never comes, so the
  // ring and the dim end here.
  if (m_pressed && !IsActive()) EndPress();
  ListItemWithClickFeedback::CollectDrawList(heads);
}

void PressableListItem::EndPress() {
  m_pressed = false;
  StopIndicator();
  // The dim of a press; a click flash under way keeps its overlay.
  if (!IsClickAnimating()) HideClickOverlay();
}

void PressableListItem::NotifyClick() {
  if (m_listener != nullptr) m_listener->OnButtonClicked(this);
}

void PressableListItem::NotifyLongPress() {
  if (m_listener != nullptr) m_listener->OnButtonLongPress(this);
}

void PressableListItem::OnPointerEvent(uint32_t type, const MxpPoint* point, uint32_t time, bool* handled) {
  if (point == nullptr || !HasFlag(kFlagVisible)) return;
  switch (type) {
    case MxpUIInputManager::kPointerPress:
      if (!HitTestInView(point)) {
        // A new touch elsewhere: a press still held here is over. The ring
        // may belong to another row by now, so it is left alone.
        if (m_pressed || m_indicatorRunning) {
          m_pressed = false;
          m_indicatorRunning = false;
          if (!IsClickAnimating()) HideClickOverlay();
        }
        return;
      }
      m_pressed = true;
      m_longPressFired = false;
      m_downX = point->x;
      m_downY = point->y;
      if (m_indicator != nullptr) {
        m_indicator->Start(kLongPressHoldMs, *point);
        m_indicatorRunning = true;
        ShowClickOverlay(kPressedAlpha);
      }
      break;
    case MxpUIInputManager::kPointerReleaseAfterDrag:
      EndPress();
      break;
    case MxpUIInputManager::kPointerDrag: {
      if (!m_pressed) return;
      const int64_t dx = std::llabs(static_cast<int64_t>(point->x) - m_downX);
      const int64_t dy = std::llabs(static_cast<int64_t>(point->y) - m_downY);
      if (HitTest(point) && dx <= kDragSlop && dy <= kDragSlop) return;
      // The dim stays until the release hides it.
      m_pressed = false;
      StopIndicator();
      break;
    }
    case MxpUIInputManager::kPointerTapRelease:
      if (m_pressed && !m_longPressFired) {
        m_pressed = false;
        StopIndicator();
        // The list forwards taps to its rows too: this one is taken.
        if (handled != nullptr) *handled = true;
        StartClickAnimation();
      } else {
        EndPress();
      }
      break;
    case MxpUIInputManager::kPointerLongPress:
      if (!m_pressed || m_longPressFired || !HitTest(point)) return;
      StopIndicator();
      HideClickOverlay();
      m_longPressFired = true;
      NotifyLongPress();
      break;
    default:
      break;
  }
}
