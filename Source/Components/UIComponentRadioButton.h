// A state button that a tap only checks; its owner unchecks it
// (UIComponentStateButton::SetValue) when another one of its group is
// checked.
#pragma once

#include "Source/Components/UIComponentStateButton.h"

class UIComponentRadioButton : public UIComponentStateButton {
 public:
  UIComponentRadioButton(MxpUIEngine* engine, MxpUIInputManager* input);

 protected:
  ~UIComponentRadioButton() override = default;
};
