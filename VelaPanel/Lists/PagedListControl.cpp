/*
 * Turns presses on two arrow buttons into page and step commands for a list, and shows on the
 * arrows where that list stands. The button callbacks note when a press began and decide on
 * release whether it was a tap. The repeat of a held arrow has no timer: CollectDrawList polls the
 * buttons, so steps go out only while draw lists are collected. m_repeating links the two, since a
 * hold that has started to repeat must not also jump a page on release. The list answers through
 * OnPagePositionChanged, which can hide the control and end the hold.
 */
#include "VelaPanel/Lists/PagedListControl.h"

#include <algorithm>

#include "Platform/Core/Clock.h"
#include "Source/Components/MxpUIComponentButton.h"
#include "Source/Runtime/MxpLog.h"
#include "Source/UI/MxpUIInputManager.h"
#include "VelaPanel/Shell/ShellComponents.h"

namespace {
// `tick` is at or after `mark`, across a wrap of the tick count.
bool Reached(uint32_t tick, uint32_t mark) { return static_cast<int32_t>(tick - mark) >= 0; }
}  // namespace

PagedListControl::PagedListControl(MxpUIEngine* engine) : UIFocusableComponent(engine) {
  // The gap is settled before InitializeButtons, which places the down arrow with it.
  if (m_screenSet.ApplyScreen()) m_buttonGap = MxpIntToFixed(kQvgaButtonGap);
  if (!InitializeButtons()) MXP_LOG_ERROR("Failed to initialize buttons\n");
}

MxpUIComponentButton* PagedListControl::MakeButton(const wchar_t* image, const wchar_t* pressedImage) {
  MxpUIComponentDescriptor descriptor;
  descriptor.typeCode = MxpUIComponentDescriptor::kTypeButton;
  descriptor.alignment = kAlignLeft | kAlignTop;
  descriptor.textureNames = {m_screenSet.GetImagePath(image), m_screenSet.GetImagePath(pressedImage)};
  auto* button = CreateShellComponentAs<MxpUIComponentButton>(&descriptor, false);
  if (button == nullptr) return nullptr;
  button->SetListener(this);
  button->SetMode(MxpUIComponentButton::kModePush);
  button->SetLayer(kButtonLayer);
  AddFocusableChild(button);
  return button;
}

bool PagedListControl::InitializeButtons() {
  m_upButton = MakeButton(L"\\button_arrow_up.png", L"\\button_arrow_up_pressed.png");
  if (m_upButton == nullptr) return false;
  m_downButton = MakeButton(L"\\button_arrow_down.png", L"\\button_arrow_down_pressed.png");
  // The control keeps both arrows or neither, so a lone up arrow is taken out again.
  if (m_downButton == nullptr) {
    RemoveChild(m_upButton, true);
    m_upButton = nullptr;
    return false;
  }
  m_upButton->SetPosition(0, 0, 0);
  SetButtonSpacing(m_buttonGap);
  return true;
}

void PagedListControl::SetButtonSpacing(MxpFixed gap) {
  m_buttonGap = gap;
  if (m_upButton == nullptr || m_downButton == nullptr) return;
  // The sum is made in 64 bits and then saturated, so a large gap cannot overflow. In 16.16, an up
  // arrow 50 high (3276800) and a gap of 118 (7733248) give 11010048, which is 168.
  const MxpFixed downY = MxpFixedSaturate(static_cast<int64_t>(m_upButton->GetHeight()) + gap);
  m_downButton->SetPosition(0, downY, 0);
  // The control covers both arrows, so that a page can place it.
  SetSize(std::max(m_upButton->GetWidth(), m_downButton->GetWidth()),
          MxpFixedSaturate(static_cast<int64_t>(downY) + m_downButton->GetHeight()));
}

void PagedListControl::SetLayer(int layer) {
  if (m_upButton != nullptr) m_upButton->SetLayer(layer);
  if (m_downButton != nullptr) m_downButton->SetLayer(layer);
}

void PagedListControl::Release() {
  if (DeferRelease()) return;
  // Not reached when DeferRelease takes the call, so the list pointer stays set until a release
  // goes through.
  m_list = nullptr;
  UIFocusableComponent::Release();
}

bool PagedListControl::IsArrow(MxpUIComponent* button) const {
  // Without the null test, a null argument would match an arrow that was not built.
  return button != nullptr && (button == m_upButton || button == m_downButton);
}

void PagedListControl::OnButtonDown(MxpUIComponent* button) {
  if (!IsArrow(button)) return;
  const uint32_t now = plat::Clock::Get().TickCount();
  if (m_initialRepeatDelay != 0) {
    m_currentRepeatInterval = m_repeatInterval;
    // A press handled at tick 1000 makes the first step due at 1400. With frames exactly on time,
    // the next ones follow at 1550, 1695 and 1835.
    m_nextRepeatTick = now + m_initialRepeatDelay;
  }
  m_pressTick = now;
  m_pressTime = static_cast<MxpUIComponentButton*>(button)->GetHoldChangeTime();
}

void PagedListControl::OnButtonUp(MxpUIComponent* button) {
  if (!IsArrow(button)) return;
  if (m_repeating) {
    // A hold has stepped: no page jump on release.
    m_repeating = false;
    return;
  }
  // A tap by the touch's own length: under load the press and the release
  // may be handled in frames more than the delay apart.
  const uint32_t held = static_cast<MxpUIComponentButton*>(button)->GetHoldChangeTime() - m_pressTime;
  // A touch of exactly 400 ms is no longer a tap. If no frame started the repeat during such a
  // touch, its release sends nothing.
  if (held < m_initialRepeatDelay && m_list != nullptr) {
    m_list->OnPageCommand(button == m_upButton ? IPagedListControlListener::kPageUp
                                               : IPagedListControlListener::kPageDown);
  }
}

void PagedListControl::CollectDrawList(MxpUINode** heads) {
  const uint32_t now = plat::Clock::Get().TickCount();
  const bool upHeld = m_upButton != nullptr && m_upButton->GetState() == MxpUIComponentButton::kStateDown;
  const bool downHeld = m_downButton != nullptr && m_downButton->GetState() == MxpUIComponentButton::kStateDown;
  // The unsigned difference stays right when the tick count wraps between press and frame.
  if (!m_repeating && now - m_pressTick >= m_initialRepeatDelay && (upHeld || downHeld)) m_repeating = true;
  if (m_repeating && m_repeatInterval != 0 && Reached(now, m_nextRepeatTick)) {
    // The next step counts from this frame, not from the missed due time, so a slow frame gives
    // one step and no burst. A step due at 1550 but drawn at 1900 puts the next at 2045. The
    // schedule runs on even if neither arrow is down at the moment; only the command is left out.
    m_nextRepeatTick = now + m_currentRepeatInterval;
    m_currentRepeatInterval = m_currentRepeatInterval > kRepeatShrinkMs ? m_currentRepeatInterval - kRepeatShrinkMs : 0;
    if (m_list != nullptr) {
      if (upHeld) {
        m_list->OnPageCommand(IPagedListControlListener::kStepUp);
      } else if (downHeld) {
        m_list->OnPageCommand(IPagedListControlListener::kStepDown);
      }
    }
  }
  UIFocusableComponent::CollectDrawList(heads);
}

void PagedListControl::OnPointerEvent(uint32_t type, const MxpPoint* point, uint32_t time, bool* handled) {
  bool local = false;
  // The local flag stands in for a null `handled`, so that the first arrow to take the event still
  // stops the loop.
  bool* flag = handled != nullptr ? handled : &local;
  for (MxpUIComponentButton* button : {m_downButton, m_upButton}) {
    if (*flag) return;
    if (button != nullptr && button->IsActive()) button->OnPointerEvent(type, point, time, flag);
  }
}

void PagedListControl::EndHold() {
  // A hidden control gets no release: the touch that holds an arrow ends
  // here, as a finger lifted off the arrow does, so that the arrow neither
  // steps the next list by itself nor takes the next tap for the end of a
  // hold.
  const MxpPoint away{INT32_MIN / 2, INT32_MIN / 2};
  for (MxpUIComponentButton* button : {m_upButton, m_downButton}) {
    if (button == nullptr || !button->IsHeld()) continue;
    bool handled = false;
    button->OnPointerEvent(MxpUIInputManager::kPointerReleaseAfterDrag, &away, plat::Clock::Get().TickCount(),
                           &handled);
  }
  // Cleared after the loop: an OnButtonUp raised by the release during a repeat still finds it set
  // and sends no page jump. Left set, it would swallow the next tap.
  m_repeating = false;
}

void PagedListControl::OnPagePositionChanged(bool isFirstPage, bool isLastPage) {
  if (m_upButton == nullptr || m_downButton == nullptr) {
    MXP_LOG_ERROR("One or more buttons are NULL\n");
    return;
  }
  // First and last page at once means there is nowhere to move. With only isFirstPage true, the
  // control shows, the up arrow dims and the down arrow is at full alpha.
  if (isFirstPage && isLastPage) {
    ClearFlags(kFlagVisible, false);
    EndHold();
  } else {
    SetFlags(kFlagVisible, false);
  }
  auto dim = [](MxpUIComponentButton* button, bool atEnd) {
    button->SetAlpha(atEnd ? kDimmedAlpha : kMxpFixedOne);
    if (atEnd) {
      button->DisableFocus();
    } else {
      button->EnableFocus();
    }
  };
  dim(m_upButton, isFirstPage);
  dim(m_downButton, isLastPage);
}
