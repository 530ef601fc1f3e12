// A component with a focus chain over some of its children. Key events reach
// the focused child first; unhandled direction keys move the focus along the
// chain (up and left backwards, down and right forwards, without wrapping) and
// stay unhandled at either end, so the parent can move its own focus.
#pragma once

#include <vector>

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
  virtual int GetFocusIndex() { return m_focusIndex; }
  virtual void ClearFocus();
  virtual void EnableFocus() { m_focusable = true; }
  virtual void DisableFocus() { m_focusable = false; }
  virtual bool IsFocusable() { return m_focusable; }
  virtual int IndexOfFocusable(UIFocusableComponent* child);

  // Adds the child to the node tree and to the end of the focus chain.
  void AddFocusableChild(UIFocusableComponent* child);
  size_t FocusChainLength() const { return m_chain.size(); }

 protected:
  ~UIFocusableComponent() override = default;

  std::vector<UIFocusableComponent*> m_chain;
  int m_focusIndex = -1;
  bool m_hasFocus = false;
  bool m_focusable = true;
};
