// The arrow buttons beside a paged list, up above down. A tap on an arrow
// (under 400 ms from press to release, by the touch's own times) moves the
// list by a view's height; holding one steps it item by item,
// first after 400 ms, then at intervals that start at 150 ms and shrink by
// 5 ms with every step (every frame once they reach 0). An arrow dims to
// 0.4 and is disabled where the list cannot move further that way, and the
// whole control hides when everything fits.
//
// Render thread only.
#pragma once

#include <cstdint>

#include "Source/Components/IMxpUIComponentButtonListener.h"
#include "Source/Components/UIFocusableComponent.h"
#include "VelaPanel/Layout/ScreenSet.h"
#include "VelaPanel/Lists/IPagedListControlListener.h"
#include "VelaPanel/Lists/IPagedListListener.h"

class MxpUIComponentButton;

class PagedListControl : public UIFocusableComponent,
                         public IMxpUIComponentButtonListener,
                         public IPagedListListener {
 public:
  static constexpr MxpFixed kDimmedAlpha = 26214;  // 0.4
  static constexpr uint32_t kInitialRepeatDelayMs = 400;
  static constexpr uint32_t kRepeatIntervalMs = 150;
  static constexpr uint32_t kRepeatShrinkMs = 5;
  static constexpr int kButtonLayer = 5;
  static constexpr int32_t kButtonGap = 118;
  static constexpr int32_t kQvgaButtonGap = 60;

  // Builds the two buttons through the UI logic's component factory; the
  // control stays without buttons (logged) when that fails.
  explicit PagedListControl(MxpUIEngine* engine);

  // The auto-repeat of a held arrow, then the base.
  void CollectDrawList(MxpUINode** heads) override;
  // Passes the event to the active arrows, as the input manager does, for
  // an owner that takes pointer events before them; stops once one has
  // handled it.
  void OnPointerEvent(uint32_t type, const MxpPoint* point, uint32_t time, bool* handled) override;
  // The layer of both buttons; the control's own node keeps its layer.
  void SetLayer(int layer) override;
  // Forgets the list, then the base's release.
  void Release() override;
  // The down button goes to x 0, y = the up button's height + gap (16.16).
  virtual void SetButtonSpacing(MxpFixed gap);

  void OnButtonDown(MxpUIComponent* button) override;
  void OnButtonUp(MxpUIComponent* button) override;
  void OnPagePositionChanged(bool isFirstPage, bool isLastPage) override;

  // The list (not owned; null: the arrows move nothing).
  void SetListener(IPagedListControlListener* listener) { m_list = listener; }

  MxpUIComponentButton* GetUpButton() const { return m_upButton; }
  MxpUIComponentButton* GetDownButton() const { return m_downButton; }
  bool IsRepeating() const { return m_repeating; }

 protected:
  ~PagedListControl() override = default;

 private:
  bool InitializeButtons();
  MxpUIComponentButton* MakeButton(const wchar_t* image, const wchar_t* pressedImage);
  bool IsArrow(MxpUIComponent* button) const;
  // Ends a touch that holds an arrow, without a step or a page jump.
  void EndHold();

  IPagedListControlListener* m_list = nullptr;
  MxpUIComponentButton* m_upButton = nullptr;
  MxpUIComponentButton* m_downButton = nullptr;
  bool m_repeating = false;
  uint32_t m_pressTick = 0;  // handled at: the hold's repeat counts from here
  uint32_t m_pressTime = 0;  // made at (the arrow's hold-change time): tap or not
  uint32_t m_initialRepeatDelay = kInitialRepeatDelayMs;
  uint32_t m_repeatInterval = kRepeatIntervalMs;
  uint32_t m_currentRepeatInterval = 0;
  uint32_t m_nextRepeatTick = 0;
  ScreenSet m_screenSet;
  MxpFixed m_buttonGap = MxpIntToFixed(kButtonGap);
};
