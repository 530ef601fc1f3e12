/*
 * Passes 0 to the state button base and joins input.
 */
#include "Source/Components/UIComponentCheckBox.h"

UIComponentCheckBox::UIComponentCheckBox(MxpUIEngine* engine, MxpUIInputManager* input)
    : UIComponentStateButton(engine, input, 0) {
  JoinInput();
}
