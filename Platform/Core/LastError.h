// The calling thread's last system error code and its message text.
#pragma once

#include <cstdint>
#include <string>

namespace plat {

uint32_t GetLastError();
void SetLastError(uint32_t code);

// The message text of a system error code; false when the code has none.
bool FormatErrorMessage(uint32_t code, std::wstring* text);

}  // namespace plat
