// Item nodes stacked vertically that the user moves with the finger: a drag
// follows the finger (at a fifth of its speed beyond either end), a release
// flings the content with constant deceleration, and content pulled beyond
// an end springs back with a critically damped spring. Keys move the focus
// through the items and keep the focused item in view. Each frame the list
// shows the items inside its view, hides the others and reports where it
// stands to one movement listener.
//
// Threads: items may be added and removed on any thread (pages are filled
// from the UI task thread); the list lock guards the items, their tops, the
// content height, the focus chain and the scroll state, and is held during
// the frame pass, the key handling and the forwarding of taps. Pointer and
// key events and the frame pass run on the render thread.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "Platform/Core/Sync.h"
#include "Source/Components/IUIListMovementListener.h"
#include "Source/Components/UIFocusableComponent.h"

class MxpUIInputManager;

class UIComponentScrollableList : public UIFocusableComponent {
 public:
  // Scroll states.
  static constexpr uint32_t kStateNew = 0;
  static constexpr uint32_t kStateSettling = 1;
  static constexpr uint32_t kStateAtRest = 2;
  static constexpr uint32_t kStateDragging = 3;
  static constexpr uint32_t kStateFlinging = 4;
  static constexpr uint32_t kStateSpringing = 5;

  // A press stops the motion without passing the tap on when the list moves
  // at least this far per sample (16.16 pixels, about 10.2).
  static constexpr MxpFixed kTapStopVelocity = 668461;
  static constexpr uint32_t kDefaultSampleTimeMs = 33;
  static constexpr uint32_t kSampleWindowMs = 150;
  // Key scrolling: the step and the velocity it starts with (pixels).
  static constexpr int64_t kKeyStep = 50LL * kMxpFixedOne;
  static constexpr MxpFixed kKeyVelocity = 25 * kMxpFixedOne;

  // Registers with the input manager (may be null) for pointer events.
  UIComponentScrollableList(MxpUIEngine* engine, MxpUIInputManager* inputManager)
      : UIComponentScrollableList(engine, inputManager, true) {}

  void OnKeyEvent(uint32_t key, uint32_t type, bool* handled) override;
  void OnPointerEvent(uint32_t type, const MxpPoint* point, uint32_t time, bool* handled) override;
  // Removing an item closes its gap: later items move up by its height.
  void RemoveChild(MxpUINode* child, bool release) override;
  void RemoveAllChildren() override;
  void CollectDrawList(MxpUINode** heads) override;
  void Release() override;
  void SetSize(MxpFixed width, MxpFixed height) override;
  void OnOrientationChanged(bool landscape) override;

  // Focusing the list focuses the item that had the focus last (or the
  // first); up and down keys search the chain, left and right never move
  // the focus inside a list.
  void Focus() override;
  void Unfocus() override;
  int FindNextFocusable(uint32_t direction) override;
  // The focus chain grows on other threads: these take the list lock.
  void FocusChildAt(const MxpPoint* point) override;
  bool SetFocus(UIFocusableComponent* child) override;
  UIFocusableComponent* GetFocusedChild() override;
  int GetFocusIndex() override;
  void ClearFocus() override;
  int IndexOfFocusable(UIFocusableComponent* child) override;

  // Appends the item below the others (alignment left-top). Unless
  // plainChild is set, a focusable item joins the focus chain. A null item,
  // or one that is in the list already, is logged and ignored.
  virtual void AddItem(MxpUINode* item, bool plainChild);
  // Unless dragging: velocity 0 and the position clamped.
  virtual void StopScrolling();
  virtual void ClampScrollPosition();
  virtual void ScrollToTop();
  // One listener, not owned; null removes it.
  virtual void SetMovementListener(IUIListMovementListener* listener);
  virtual int GetItemCount();

  // Springs to the content y `target` (16.16), starting with the present
  // velocity.
  void ScrollTo(int64_t target);

  int64_t GetScrollPosition();
  int64_t GetContentHeight();
  // Content height minus view height, 0 when the content is shorter.
  int64_t GetMaxScrollPosition();
  uint32_t GetScrollState();
  // The top of the item at index in the content; -1 when out of range.
  int64_t GetItemTop(int index);
  int GetSavedFocusIndex();
  MxpUIInputManager* GetInputManager() const { return m_inputManager; }

 protected:
  // joinInput false: a subclass registers at the end of its own
  // constructor, once it is whole (the render thread dispatches to every
  // registered listener, and lists are built on page-loading threads).
  UIComponentScrollableList(MxpUIEngine* engine, MxpUIInputManager* inputManager, bool joinInput);
  ~UIComponentScrollableList() override;

  // The frame pass before the node's collection (list lock held): moves the
  // content, places the items in view and tells the listener.
  void UpdateScrolling();
  int64_t MaxScrollPositionLocked() const;
  int IndexOfItem(MxpUINode* item) const;
  // The taps the list passes on (list lock held): a tap release goes to
  // the visible items under both the point and the touch's press, and only
  // when that press was on the list; an item acts only on a tap that began
  // on it.
  void PassTap(uint32_t type, const MxpPoint* point, uint32_t time, bool* handled);

  // Guarded by m_listLock.
  std::vector<MxpUINode*> m_items;
  std::vector<int64_t> m_itemTops;
  int64_t m_contentHeight = 0;
  int64_t m_scrollPosition = 0;
  uint32_t m_state = kStateNew;
  IUIListMovementListener* m_movementListener = nullptr;
  plat::CriticalSection m_listLock;

 private:
  struct Sample {
    MxpFixed delta;
    uint32_t timeMs;
  };

  // The drag and the motion that follow the finger (list lock held).
  void FollowFinger(uint32_t type, const MxpPoint* point);
  void BeginDrag(int32_t x, int32_t y);
  void DragMove(int32_t x, int32_t y);
  void EndDrag();
  void ApplyDrag(uint32_t dt);
  void StartFling();
  void FlingStep(uint32_t dt);
  void SpringStep(uint32_t dt);
  void PlaceItems();
  void SettleIfAtRest();

  MxpUIInputManager* m_inputManager;
  MxpPoint m_pressPoint;
  MxpFixed m_pendingDelta = 0;
  MxpFixed m_velocity = 0;
  uint32_t m_lastFrameTick;
  bool m_tapSuppressed = false;
  // The press of the touch under way was on the list, here.
  bool m_tapPressed = false;
  MxpPoint m_tapPress{0, 0};

  int64_t m_springTarget = 0;
  float m_springA = 0.0f;
  float m_springB = 0.0f;
  uint32_t m_springTime = 0;
  float m_springK;

  int64_t m_flingStart = 0;
  float m_flingSpeed = 0.0f;
  float m_flingDuration = 0.0f;
  uint32_t m_flingTime = 0;

  int m_savedFocusIndex = -1;

  plat::CriticalSection m_sampleLock;
  std::deque<Sample> m_samples;
  uint32_t m_sampleTotalMs = 0;
  uint32_t m_sampleTimeMs = kDefaultSampleTimeMs;
};
