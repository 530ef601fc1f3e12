// The list of the panel's list pages: a scrollable list that does not
// follow the finger. It moves by whole items, driven by its control's arrow
// buttons (IPagedListControlListener) or the up and down keys, and fades
// the items that stand partly outside its view. The "current page" is the
// index of the item shown at the top of the view; the "last page" the
// smallest index from which the rest of the content fits the view.
//
// Threads: items may be added and removed on any thread (pages fill their
// lists from the UI task thread); the list lock guards the items, the page
// indices and the scroll position. The control is a scene node, so it is
// told of page changes on the render thread only: a change made on another
// thread is told by the list's next frame pass.
#pragma once

#include <atomic>
#include <cstdint>

#include "Source/Components/UIComponentScrollableList.h"
#include "VelaPanel/Lists/IPagedListControlListener.h"
#include "VelaPanel/Lists/IPagedListListener.h"

class MxpUIInputManager;

class PagedList : public UIComponentScrollableList, public IPagedListControlListener {
 public:
  // Registers with the UI logic's input manager for keys, pointer events
  // and characters.
  explicit PagedList(MxpUIEngine* engine);
  // The same with the given input manager (null: no input).
  PagedList(MxpUIEngine* engine, MxpUIInputManager* input);

  // A key-down of the up or down key steps one item; the key stays
  // unhandled.
  void OnKeyEvent(uint32_t key, uint32_t type, bool* handled) override;
  // Only taps go on (to the visible item under the point that was also
  // under the touch's press): no dragging.
  void OnPointerEvent(uint32_t type, const MxpPoint* point, uint32_t time, bool* handled) override;
  void RemoveChild(MxpUINode* child, bool release) override;
  void RemoveAllChildren() override;
  // The base's motion, then the edge fading.
  void CollectDrawList(MxpUINode** heads) override;
  // Keeps the current page at the top of the view, without animation.
  void SetSize(MxpFixed width, MxpFixed height) override;
  void AddItem(MxpUINode* item, bool plainChild) override;
  // Forgets the control, then the base's release.
  void Release() override;

  // Appends count items of the array; null entries are logged and skipped.
  virtual void AddItems(MxpUINode* const* items, bool plainChild, int count);
  // The control (not owned; null: nobody is told).
  virtual void SetListener(IPagedListListener* listener);

  // Commands of the control; they run under the list lock.
  void OnPageCommand(int command) override;

  int GetCurrentPage();
  int GetLastPage();
  // Whether `item` stands in a paged list that cannot show all its items at
  // once, so that the list's arrows (or a page's "more" key in their place)
  // stand beside its right end.
  static bool ItemHasArrowsBeside(MxpUINode* item);

 protected:
  ~PagedList() override = default;

 private:
  // List lock held for all of these.
  int ClampedPage() const;
  void RecomputeLastPage();
  void MoveToPage(int page);
  void Step(int delta);
  void PageUp();
  void PageDown();
  void FadeEdges();
  // Tells the control now on the render thread, else at the next frame.
  void TellControl();
  void TellControlNow();
  bool OnRenderThread() const;

  IPagedListListener* m_control = nullptr;
  int32_t m_currentPage = 0;
  int32_t m_lastPage = 0;
  std::atomic<bool> m_tellPending{false};
  // The fading is worked out again only when the list moved or changed.
  int64_t m_fadedPosition = INT64_MIN;
  bool m_fadeDirty = true;
};
