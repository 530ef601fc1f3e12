// A wide text (one wchar_t, one code point) as the UTF-16 units ICU works
// on, with the way back from a unit to the character it belongs to. A value
// that is no code point (a lone surrogate, a number past U+10FFFF) becomes
// U+FFFD.
#pragma once

#include <unicode/utypes.h>

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace plat {

class Utf16Units {
 public:
  Utf16Units() = default;
  explicit Utf16Units(std::wstring_view text) { Assign(text); }

  // Converts text, reusing the buffers.
  void Assign(std::wstring_view text);

  const UChar* Data() const { return m_units.data(); }
  // Units; a text of more than INT32_MAX units is not converted (0).
  int32_t Size() const { return static_cast<int32_t>(m_units.size()); }
  // The character that unit `unit` belongs to; the text's length for Size().
  size_t CharOf(int32_t unit) const;
  // The first unit of character `position`; Size() for the text's length.
  int32_t UnitOf(size_t position) const;

 private:
  std::vector<UChar> m_units;
  std::vector<size_t> m_owner;  // per unit, its character
  size_t m_length = 0;
};

}  // namespace plat
