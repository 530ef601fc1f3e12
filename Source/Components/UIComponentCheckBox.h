// A state button that a tap flips between checked and unchecked.
#pragma once

#include "Source/Components/UIComponentStateButton.h"

class UIComponentCheckBox : public UIComponentStateButton {
 public:
  // Registers with the input manager (may be null) for keys and pointer
  // events.
  UIComponentCheckBox(MxpUIEngine* engine, MxpUIInputManager* input);

 protected:
  ~UIComponentCheckBox() override = default;
};
