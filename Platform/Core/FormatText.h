// printf-style formatting of a log or progress line that never loses the
// line to its wide text.
#pragma once

#include <cstdarg>
#include <cstddef>

namespace plat {

// As vsnprintf: writes at most `size` bytes (the last a NUL) and returns the
// length the whole text needs. Wide text (%ls, %lc) becomes UTF-8 under a
// C.UTF-8 locale object for this call only (the process's locale is left
// alone). A wide unit that is no character (a lone surrogate, a value past
// U+10FFFF) is written as U+FFFD, where vsnprintf would give up on the whole
// text or write bytes that are no UTF-8. Never negative: what cannot be read
// of a format is copied as it stands.
int FormatText(char* buffer, size_t size, const char* format, va_list args);

}  // namespace plat
