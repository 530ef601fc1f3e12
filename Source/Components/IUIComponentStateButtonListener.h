// Told what happens to a check box or radio button: a change of its value
// (0 checked, 1 unchecked), the start and end of a press, and a held press
// dragged back onto it or off it. The operations do nothing unless
// overridden, so a listener implements only what it uses.
#pragma once

#include <cstdint>

class UIComponentStateButton;

class IUIComponentStateButtonListener {
 public:
  virtual void OnStateButtonChanged(UIComponentStateButton* button, uint32_t value) {}
  virtual void OnStateButtonDown(UIComponentStateButton* button) {}
  virtual void OnStateButtonUp(UIComponentStateButton* button) {}
  virtual void OnStateButtonEnter(UIComponentStateButton* button) {}
  virtual void OnStateButtonLeave(UIComponentStateButton* button) {}

 protected:
  virtual ~IUIComponentStateButtonListener() = default;
};
