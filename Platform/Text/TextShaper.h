// Lays a line of text out for TextFont (see ShapedText): ICU's bidirectional
// algorithm splits it into runs of one direction in display order; each run
// is itemised by font (the main face, or the face fontconfig's fallback order
// gives for a letter the main face lacks; a letter's marks stay with it, and
// spaces, digits and punctuation stay with the face of the letters before
// them when it has them) and by script; HarfBuzz shapes each item with its
// own face.
//
// Advances are the glyphs' FreeType advances at the font's hinting, rounded
// to whole pixels, as everywhere in the text service; where HarfBuzz moves a
// glyph's advance (a mark put on its letter, a script's kerning) the change
// is added. Latin, Greek and Cyrillic are shaped without kerning or
// ligatures, so their widths stay the sum of their characters' widths.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Platform/Text/FontLibrary.h"
#include "Platform/Text/ShapedText.h"

namespace plat {

class TextShaper {
 public:
  struct Style {
    FontFace main;
    std::string family;
    bool bold = false;
    bool italic = false;
    int32_t em26 = 64;
    int32_t boxWidth = 1;  // advance of a character no font has
  };

  // With the library's mutex held.
  static ShapedText Shape(FontLibrary& library, const Style& style, std::wstring_view text, TextDirection direction);
};

}  // namespace plat
