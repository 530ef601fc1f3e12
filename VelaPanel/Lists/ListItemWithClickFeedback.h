// The base of the clickable list rows: a click flashes a black overlay over
// the row to half opacity and fades it out over 300 ms; when the fade has
// ended the row's own click action (OnClickFeedbackFinished) runs. The
// subclass makes the overlay with CreateClickOverlay, gives it its layer and
// size, adds it to the row, hands it over with SetClickOverlay and hides it.
//
// Render thread only.
#pragma once

#include "Source/Components/UIFocusableComponent.h"

class MxpUIEffect;
class MxpUINodeSprite;

class ListItemWithClickFeedback : public UIFocusableComponent {
 public:
  static constexpr MxpFixed kClickAlpha = kMxpFixedOne / 2;
  static constexpr int32_t kClickFadeMs = 300;

  explicit ListItemWithClickFeedback(MxpUIEngine* engine) : UIFocusableComponent(engine) {}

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

 private:
  MxpUIEffect* m_clickEffect = nullptr;
  MxpUINodeSprite* m_clickOverlay = nullptr;
};
