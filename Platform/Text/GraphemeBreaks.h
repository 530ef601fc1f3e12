// Where the user-perceived characters of a text begin: grapheme clusters as
// ICU's character break iterator finds them (a letter with its marks, a
// Hangul syllable of jamo, an emoji with its modifiers and the emoji a zero
// width joiner joins to it, a flag of two regional indicators, CR LF).
// Positions count the characters of a wide text (one wchar_t, one code
// point); 0 and the text's length are always boundaries.
//
// Clusters never span a line break, so each call hands ICU only the
// paragraph around the position it asks about.
//
// Threads: any. One ICU iterator, made on first use, serves every call under
// a process-wide lock. Without ICU (the iterator cannot be made) every
// character boundary counts, with a log line.
#pragma once

#include <cstddef>
#include <string_view>

namespace plat {

class GraphemeBreaks {
 public:
  static bool IsBoundary(std::wstring_view text, size_t position);
  // The boundary before / after a position (0 and the text's length at the
  // ends; a position past the end counts as the end).
  static size_t Previous(std::wstring_view text, size_t position);
  static size_t Next(std::wstring_view text, size_t position);
  // The position itself when it is a boundary, else the boundary before /
  // after it.
  static size_t Floor(std::wstring_view text, size_t position);
  static size_t Ceiling(std::wstring_view text, size_t position);
};

}  // namespace plat
