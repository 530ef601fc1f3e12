// Decimal wide text of an unsigned 32-bit value: no sign, grouping or
// leading zeros. Names the drive-log folders.
#pragma once

#include <cstdint>
#include <string>

std::wstring ToWString(uint32_t value);
