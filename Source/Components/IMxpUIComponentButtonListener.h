// Told what happens to a button: clicks, state changes of radio and toggle
// buttons, the start and end of a hold, a held push button's drag leaving
// and entering it again, and long presses. Every call gets the component it
// comes from (a button, a shape button or a list row). The operations do
// nothing unless overridden, so a listener implements only what it uses.
#pragma once

#include <cstdint>

class MxpUIComponent;

class IMxpUIComponentButtonListener {
 public:
  virtual void OnButtonClicked(MxpUIComponent* button) {}
  virtual void OnButtonStateChanged(MxpUIComponent* button, uint32_t state) {}
  virtual void OnButtonDown(MxpUIComponent* button) {}
  virtual void OnButtonUp(MxpUIComponent* button) {}
  virtual void OnButtonEnter(MxpUIComponent* button) {}
  virtual void OnButtonLeave(MxpUIComponent* button) {}
  virtual void OnButtonLongPress(MxpUIComponent* button) {}

 protected:
  virtual ~IMxpUIComponentButtonListener() = default;
};
