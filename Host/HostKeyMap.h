// Virtual-key codes for the keys of an X keyboard.
#pragma once

#include <cstdint>

class HostKeyMap {
 public:
  // The virtual key of an X key symbol as the unshifted key gives it (a
  // letter key gives its capital letter's code whatever the modifiers); 0
  // for keys that have none.
  static uint32_t VirtualKey(uint64_t keysym);
};
