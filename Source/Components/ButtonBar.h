// Buttons lined up in one row or one column that form a radio group: at
// most one of them is selected (state 1). The bar listens to its buttons and
// tells its listeners which button became selected and which was selected
// before. Buttons are told apart by their component ids.
#pragma once

#include <cstdint>
#include <vector>

#include "Source/Components/IButtonBarListener.h"
#include "Source/Components/IMxpUIComponentButtonListener.h"
#include "Source/Components/UIFocusableComponent.h"

class MxpUIComponentButton;

class ButtonBar : public UIFocusableComponent, public IMxpUIComponentButtonListener {
 public:
  static constexpr uint32_t kLayoutRow = 0;     // the buttons share the width
  static constexpr uint32_t kLayoutColumn = 1;  // the buttons share the height

  // 480 x 68 pixels, a row.
  explicit ButtonBar(MxpUIEngine* engine);

  // Only buttons are taken: a button gets the bar as its listener and joins
  // the focus chain; anything else is ignored (and stays with the caller).
  void AddChild(MxpUINode* child) override;
  // The same as AddChild.
  void AddFocusableChild(UIFocusableComponent* child);
  // n buttons: in a row each gets w / n x h at x = i * (w / n); in a column
  // w x h / n at y = i * (h / n).
  void SetSize(MxpFixed width, MxpFixed height) override;
  void SetAlignment(uint32_t flags) override;
  // Focuses the selected button, or the first one when none is selected.
  void Focus() override;
  // A row moves the focus only left and right, a column only up and down;
  // other directions stay with the parent.
  int FindNextFocusable(uint32_t direction) override;

  virtual void NotifyListeners(int32_t newId, int32_t oldId);
  // Null and listeners already added are ignored; there is no removal.
  void AddListener(IButtonBarListener* listener);
  void SetLayout(uint32_t layout) { m_layout = layout; }
  uint32_t GetLayout() const { return m_layout; }
  // Neither tells the listeners.
  void ClearSelection();
  void SelectButton(int32_t id);
  // The id of the first selected button, or -1.
  int32_t GetSelectedId();

  void OnButtonStateChanged(MxpUIComponent* button, uint32_t state) override;
  void OnButtonDown(MxpUIComponent* button) override;
  void OnButtonUp(MxpUIComponent* button) override;

 protected:
  ~ButtonBar() override = default;

  // The child button behind a listener call, or null.
  MxpUIComponentButton* ChildButton(MxpUIComponent* component);
  // A selected radio button tapped again tells its own id as new and old.
  void NotifyReselected(MxpUIComponent* component, uint32_t trigger);
  std::vector<MxpUIComponentButton*> Buttons();

  std::vector<IButtonBarListener*> m_listeners;
  uint32_t m_layout = kLayoutRow;
};
