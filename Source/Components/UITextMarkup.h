// Reads the small markup of text components one token at a time: a run of
// characters to show, a line break (line feed, carriage return with an
// optional line feed, "<br ...>"), or a tag: "<b>", "<i>", "<del>",
// "<font ...>" with an optional colour="#RRGGBB" attribute, and a closing
// tag "</...>". Tags are matched exactly and case-sensitively; anything else
// that starts with "<" (and a "<" among the last two characters) stops the
// text there. With markup off only line breaks are delimiters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct UITextToken {
  enum class Kind { Run, LineBreak, Bold, Italic, StrikeOut, Font, Close, Stop };
  Kind kind = Kind::Stop;
  // Characters the token takes from its position (0 for Stop).
  size_t length = 0;
  // Font: whether a colour attribute was read, and the colour as 0x00BBGGRR.
  bool hasColour = false;
  uint32_t colour = 0;
};

class UITextMarkup {
 public:
  // The token at `position`; Stop at the end of the text.
  static UITextToken Next(const std::wstring& text, size_t position, bool markup);
};
