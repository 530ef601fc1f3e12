// Told by a button bar which button became selected and which one was
// selected before; -1 stands for no button. Tapping the selected button
// again reports its id as both.
#pragma once

#include <cstdint>

class IButtonBarListener {
 public:
  virtual void OnButtonBarButtonClicked(int32_t newId, int32_t oldId) = 0;

 protected:
  virtual ~IButtonBarListener() = default;
};
