// A state button that a tap only checks; its owner unchecks it
// (UIComponentStateButton::SetValue) when another one of its group is
// checked.
#pragma once

#include "Source/Components/UIComponentStateButton.h"

class UIComponentRadioButton : public UIComponentStateButton {
 public:
  // Registers with the input manager (may be null) for keys and pointer
  // events.
  UIComponentRadioButton(MxpUIEngine* engine, MxpUIInputManager* input);

 protected:
  ~UIComponentRadioButton() override = default;
};
