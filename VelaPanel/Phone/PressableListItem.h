// The base of the phone tab's call-log and contact-search rows: a tap
// flashes the row and then reports a click; with the long-press ring lent
// to it, a press shows the ring and a dim overlay, and a long press is
// reported once and suppresses the click of the release that follows. A
// drag further than 20 px from the press point (in x or y), or out of the
// row, cancels the press. Only presses on the part of the row its list
// shows count; a new press elsewhere ends a press the row still holds.
//
// Threads: built on a list-filling thread (the UI task thread or the
// contacts worker), which joins it to the input manager (JoinInput) once it
// is set up; input and everything else on the render thread.
#pragma once

#include <cstdint>

#include "VelaPanel/Lists/ListItemWithClickFeedback.h"

class IMxpUIComponentButtonListener;
class LongpressIndicator;

class PressableListItem : public ListItemWithClickFeedback {
 public:
  static constexpr int32_t kLongPressHoldMs = 700;
  static constexpr MxpFixed kPressedAlpha = 0x3333;  // 0.2
  // A drag this far (pixels, in x or in y) from the press still holds it.
  static constexpr int32_t kDragSlop = 20;

  // Takes pointer events from `input` once joined (null: none).
  PressableListItem(MxpUIEngine* engine, MxpUIInputManager* input);

  // Not owned; null: clicks go nowhere. Told OnButtonClicked and
  // OnButtonLongPress with the row.
  virtual void SetListener(IMxpUIComponentButtonListener* listener) { m_listener = listener; }
  virtual void NotifyClick();
  virtual void NotifyLongPress();

  void OnPointerEvent(uint32_t type, const MxpPoint* point, uint32_t time, bool* handled) override;
  void OnClickFeedbackFinished() override { NotifyClick(); }
  // Ends a press whose row lost the input before its release came (the
  // page was left under the finger), then the base.
  void CollectDrawList(MxpUINode** heads) override;
  void Release() override;

  bool IsPressed() const { return m_pressed; }
  bool HasLongPressFired() const { return m_longPressFired; }
  LongpressIndicator* GetRowLongpressIndicator() const { return m_indicator; }

 protected:
  ~PressableListItem() override;

  // The ring a press shows (not owned; null: a press shows nothing).
  void SetRowLongpressIndicator(LongpressIndicator* indicator) { m_indicator = indicator; }
  IMxpUIComponentButtonListener* GetListener() const { return m_listener; }
  // Adds the click overlay of the row's size on `layer` as the last child.
  bool AddSizedClickOverlay(int layer);
  // Sizes the click overlay as the row.
  void FitClickOverlay();

 private:
  void StopIndicator();
  void EndPress();

  IMxpUIComponentButtonListener* m_listener = nullptr;
  LongpressIndicator* m_indicator = nullptr;
  bool m_indicatorRunning = false;
  bool m_pressed = false;
  bool m_longPressFired = false;
  int32_t m_downX = 0;
  int32_t m_downY = 0;
};
