/*
 * Passes 1 to the state button base and joins input.
 */
#include "Source/Components/UIComponentRadioButton.h"

UIComponentRadioButton::UIComponentRadioButton(MxpUIEngine* engine, MxpUIInputManager* input)
    : UIComponentStateButton(engine, input, 1) {
  JoinInput();
}
