// The base of the clickable list rows: a click flashes a black overlay over
// the row to half opacity and fades it out over 300 ms; when the fade has
// ended the row's own click action (OnClickFeedbackFinished) runs. The
// subclass makes the overlay with CreateClickOverlay, gives it its layer and
// size, adds it to the row, hands it over with SetClickOverlay and hides it.
//
// A row given an input manager takes pointer events from it only once its
// creator calls JoinInput: the render thread dispatches to every listener the
// manager holds, so a row that joined from a constructor could be reached
// half-built (rows are built on list-filling threads). It leaves the manager
// in Release, on the render thread, before any of it is torn down.
//
// Threads: built and joined on a list-filling thread; everything else on the
// render thread.
#pragma once

#include "Source/Components/UIFocusableComponent.h"

class MxpUIEffect;
class MxpUIInputManager;
class MxpUINodeSprite;

class ListItemWithClickFeedback : public UIFocusableComponent {
 public:
  static constexpr MxpFixed kClickAlpha = kMxpFixedOne / 2;
  static constexpr int32_t kClickFadeMs = 300;

  // Takes pointer events from `input` once joined (null: none).
  explicit ListItemWithClickFeedback(MxpUIEngine* engine, MxpUIInputManager* input = nullptr)
      : UIFocusableComponent(engine), m_input(input) {}

  // Starts taking pointer events; called once the row is built and set up.
  // Nothing after LeaveInput.
  void JoinInput();

  // Starts the fade; a fade under way is stopped (its action never runs).
  virtual void StartClickAnimation();
  // Not owned (a child of the row); may be null.
  virtual void SetClickOverlay(MxpUINodeSprite* overlay) { m_clickOverlay = overlay; }
  // The row's click action.
  virtual void OnClickFeedbackFinished() = 0;
  virtual void ShowClickOverlay(MxpFixed alpha);
  virtual void HideClickOverlay();
  // The fade's notifications: 0 update, 1 started, 2 finished.
  virtual void OnClickEffect(int event, MxpUIEffect* effect);

  MxpUINodeSprite* GetClickOverlay() const { return m_clickOverlay; }
  bool IsClickAnimating() const { return m_clickEffect != nullptr; }

 protected:
  // Stops a fade under way.
  ~ListItemWithClickFeedback() override;

  // A black, opaque sprite, left-top aligned at 0, 0, 0.
  MxpUINodeSprite* CreateClickOverlay();
  // Makes the click overlay on `layer`, adds it to the row as its last
  // child, hands it over and hides it; null when it cannot be made.
  MxpUINodeSprite* AddClickOverlay(int layer);
  // Whether the window pixel `point` lies on the row where it can be seen:
  // inside the row and inside the view of the list that holds it. A row
  // partly scrolled out of its list reaches under the bars around it, whose
  // presses are not the row's.
  bool HitTestInView(const MxpPoint* point);
  // Stops taking pointer events, for good.
  void LeaveInput();

 private:
  MxpUIInputManager* m_input = nullptr;
  MxpUIEffect* m_clickEffect = nullptr;
  MxpUINodeSprite* m_clickOverlay = nullptr;
};
