/*
 * Splits off decimal digits lowest first, then appends them in reverse.
 */
#include "VelaPanel/Car/ToWString.h"

std::wstring ToWString(uint32_t value) {
  // Ten digits hold the largest value, 4294967295.
  wchar_t digits[10];
  size_t count = 0;
  do {
    digits[count++] = static_cast<wchar_t>(L'0' + value % 10);
    value /= 10;
  } while (value != 0);
  std::wstring text;
  text.reserve(count);
  while (count > 0) text.push_back(digits[--count]);
  return text;
}
