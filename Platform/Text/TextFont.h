// Fonts for drawing text into images: found by face name, weight and style
// through fontconfig, laid out by ShapedText (the bidirectional algorithm,
// then HarfBuzz shaping run by run), and drawn with FreeType (antialiased,
// light hinting, advances rounded to whole pixels; Latin, Greek and Cyrillic
// without kerning or ligatures, so the width of such a text is the sum of
// its characters' widths).
//
// Face names the panel uses are mapped to the DejaVu families Debian ships
// (fonts-dejavu-core, fonts-dejavu-extra for the obliques):
//   "", "Tahoma", "Arial", "Helvetica", "Verdana", "Segoe UI",
//   "MS Sans Serif", "Microsoft Sans Serif"      -> "DejaVu Sans"
//   "Courier New", "Courier", "Lucida Console"     -> "DejaVu Sans Mono"
//   "Times New Roman", "Times", "Georgia"          -> "DejaVu Serif"
// (case-insensitive); any other name is passed to fontconfig as it is and
// gets its best match. Weight 600 and above asks for the bold face; bold or
// oblique is synthesised when the matched file has no such face.
//
// A character the font lacks is drawn from the first font fontconfig sorts
// for the family that has it (the face found is kept for each character, so
// drawing asks fontconfig only once); when no installed font has it, an empty
// box of the font's replacement width is drawn instead.
//
// Threads: any. All FreeType work is serialised under one process-wide lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Text/ShapedText.h"
#include "Platform/Text/TextCanvas.h"

namespace plat {

struct FontRequest {
  std::wstring face;  // empty: the default face
  // Line height in pixels: from the top of the highest ascender to the
  // bottom of the lowest descender of the face (1 to TextFont::kMaxHeight).
  int32_t height = 0;
  int32_t weight = 400;
  bool italic = false;
  bool underline = false;
  bool strikeOut = false;
};

class TextFont {
 public:
  static constexpr int32_t kMaxHeight = 1024;

  // Null (with a log line) when the height is out of range or no font file
  // can be opened.
  static std::shared_ptr<TextFont> Create(const FontRequest& request);
  // The fontconfig family a face name is looked up as.
  static std::string FamilyFor(const std::wstring& face);

  ~TextFont();
  TextFont(const TextFont&) = delete;
  TextFont& operator=(const TextFont&) = delete;

  const FontRequest& Request() const { return m_request; }
  // The file of the main face.
  const std::string& FilePath() const { return m_path; }
  int32_t Height() const { return m_request.height; }
  // From the top of the line to the baseline.
  int32_t Ascent() const { return m_ascent; }

  // Advance of one character drawn alone, in pixels.
  int32_t CharWidth(wchar_t c) const;
  // A line of text laid out in this font, in a paragraph of the direction
  // given (Auto: the text's own).
  ShapedText Shape(std::wstring_view text, TextDirection direction = TextDirection::Auto) const;
  int32_t TextWidth(std::wstring_view text) const;
  // Extents of a run: (*extents)[i] is the width of characters 0..i, of the
  // clusters they hold whole (a character inside a cluster adds nothing
  // until its cluster is complete). Returns how many characters fit into
  // maxExtent (all of them when maxExtent is negative), never ending inside
  // a cluster. `extents` may be null.
  size_t Measure(std::wstring_view text, int32_t maxExtent, std::vector<int32_t>* extents) const;
  // Draws a line with the top of its line at (x, y), its left edge at x, with
  // underline and strike-out when the request has them.
  void Draw(TextCanvas* canvas, int32_t x, int32_t y, const ShapedText& text, TextColour colour) const;
  void Draw(TextCanvas* canvas, int32_t x, int32_t y, std::wstring_view text, TextColour colour,
            TextDirection direction = TextDirection::Auto) const;

 private:
  struct Face;
  TextFont() = default;

  FontRequest m_request;
  std::string m_family;
  std::string m_path;
  std::unique_ptr<Face> m_face;
  int32_t m_ascent = 0;
  int32_t m_underlineOffset = 0;  // below the baseline
  int32_t m_underlineThickness = 1;
  int32_t m_strikeOffset = 0;  // above the baseline
  int32_t m_strikeThickness = 1;
  int32_t m_boxWidth = 1;  // advance of a character no font has
};

}  // namespace plat
