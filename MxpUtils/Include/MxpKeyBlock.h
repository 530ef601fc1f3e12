// Driver control for keyboard-like devices such as the optical joystick.
#pragma once

#include <cstdint>

#include "Platform/Core/Result.h"

class MxpKeyBlock {
 public:
  // Opens the named device, sends the control code with the 8-byte input
  // block and no output, and closes it again.
  static HRESULT SendDriverIoctl(const wchar_t* driverName, uint32_t controlCode, const void* inputBlock8);
};
