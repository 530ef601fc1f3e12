// A component with a focus chain over some of its children. Key events reach
// the focused child first; unhandled direction keys move the focus along the
// chain (up and left backwards, down and right forwards, without wrapping) and
// stay unhandled at either end, so the parent can move its own focus.
//
// Threads: the focus moves on the render thread; children join the chain
// where pages are built (page-loading and UI task threads) and leave it
// where they are released, which may be any thread. The chain lock guards
// the chain and the focus index; it is held only to read or change them,
// never while a child is called. A child that leaves the chain off the
// render thread is not unfocused there: it is on its way to a release that
// the render thread carries out, and the render thread may be reading its
// state meanwhile.
#pragma once

#include <atomic>
#include <vector>

#include "Platform/Core/Sync.h"
#include "Source/Components/MxpUIComponent.h"

class UIFocusableComponent : public MxpUIComponent {
 public:
  // Focus-search directions.
  static constexpr uint32_t kDirectionBackward1 = 1;
  static constexpr uint32_t kDirectionForward2 = 2;
  static constexpr uint32_t kDirectionBackward3 = 3;
  static constexpr uint32_t kDirectionForward4 = 4;

  explicit UIFocusableComponent(MxpUIEngine* engine) : MxpUIComponent(engine) {}

  void OnKeyEvent(uint32_t key, uint32_t type, bool* handled) override;
  void RemoveChild(MxpUINode* child, bool release) override;
  void RemoveAllChildren() override;
  void Release() override;

  virtual void Focus() { m_hasFocus = true; }
  virtual void Unfocus();
  virtual int FindNextFocusable(uint32_t direction);
  virtual void FocusChildAt(const MxpPoint* point);
  virtual bool HasFocus() { return m_hasFocus; }
  virtual bool SetFocus(UIFocusableComponent* child);
  virtual UIFocusableComponent* GetFocusedChild();
  virtual int GetFocusIndex();
  virtual void ClearFocus();
  virtual void EnableFocus() { m_focusable = true; }
  virtual void DisableFocus() { m_focusable = false; }
  virtual bool IsFocusable() { return m_focusable; }
  virtual int IndexOfFocusable(UIFocusableComponent* child);

  // Adds the child to the node tree and to the end of the focus chain.
  void AddFocusableChild(UIFocusableComponent* child);
  size_t FocusChainLength() const;

 protected:
  ~UIFocusableComponent() override = default;

  // The chain as it is now.
  std::vector<UIFocusableComponent*> ChainSnapshot() const;
  // Focus index -1; the child that had the focus is unfocused, except off
  // the render thread (the children are leaving for their release there).
  void LetGoOfFocusedChild();

  // Guarded by m_chainLock.
  std::vector<UIFocusableComponent*> m_chain;
  int m_focusIndex = -1;
  mutable plat::CriticalSection m_chainLock;
  std::atomic<bool> m_hasFocus{false};
  bool m_focusable = true;

 private:
  // Under m_chainLock.
  int IndexInChainLocked(const UIFocusableComponent* child) const;
  UIFocusableComponent* FocusedChildLocked() const;
  // True on a thread other than the engine's render thread while there is
  // one: children leaving the chain there are not called.
  bool OffRenderThread() const;
};
