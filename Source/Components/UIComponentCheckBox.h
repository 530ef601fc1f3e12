// A state button that a tap flips between checked and unchecked.
#pragma once

#include "Source/Components/UIComponentStateButton.h"

class UIComponentCheckBox : public UIComponentStateButton {
 public:
  UIComponentCheckBox(MxpUIEngine* engine, MxpUIInputManager* input);

 protected:
  ~UIComponentCheckBox() override = default;
};
