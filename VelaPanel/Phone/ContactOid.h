// A contact's object id as the pages pass it to the contact page: the
// parameter "oid", signed decimal text.
#pragma once

#include <cstdint>
#include <string>

namespace contactoid {

constexpr const wchar_t* kParameter = L"oid";

// The id as signed decimal text (ids above 0x7FFFFFFF read negative).
std::wstring ToText(uint32_t oid);
// False (and *oid untouched) for a text that is not a whole signed decimal
// number of 32 bits.
bool Parse(const std::wstring& text, uint32_t* oid);

}  // namespace contactoid
