// One line of text in one font as it is drawn: put in display order by the
// Unicode bidirectional algorithm (ICU), shaped run by run (HarfBuzz: Arabic
// letters joined, Indic and Thai marks placed on their letters, ligatures
// the script needs), each run in the font that has its letters. Made by
// TextFont::Shape and drawn by TextFont::Draw.
//
// Characters are indices into the text it was made from (one wchar_t, one
// code point). A cluster is what the font draws as one: a letter with its
// marks, a ligature, a syllable; it is never cut. Widths are whole pixels,
// a cluster's width the sum of its glyphs' advances.
//
// Threads: any; it holds no lock and refers only to faces the font library
// keeps for the life of the process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

struct FT_FaceRec_;

namespace plat {

enum class TextDirection : uint8_t {
  Auto,  // from the text's first strong character; left to right without one
  LeftToRight,
  RightToLeft,
};

class ShapedText {
 public:
  ShapedText() = default;

  // Left to right or right to left from the first character with a strong
  // direction (characters inside directional isolates are passed over);
  // Auto when the text has none.
  static TextDirection StrongDirection(std::wstring_view text);

  size_t Length() const { return m_length; }
  int32_t Width() const { return m_width; }
  // The paragraph direction the text was ordered in.
  bool RightToLeft() const { return m_rightToLeft; }

  // Whether a cut may fall before character `position` (0 and Length() are
  // boundaries; a position inside a cluster is not).
  bool IsBoundary(size_t position) const;
  // The boundary before / after a position (0 and Length() at the ends).
  size_t PreviousBoundary(size_t position) const;
  size_t NextBoundary(size_t position) const;
  // Width of the first `count` characters: of the clusters they hold whole.
  int32_t PrefixWidth(size_t count) const;
  // The most characters from the start, ending on a boundary, whose width
  // is at most maxWidth (all of them when maxWidth is negative).
  size_t Fit(int32_t maxWidth) const;

  // Pixels from the left edge to where a caret before character `position`
  // stands (Length(): after the last character): the leading edge of its
  // cluster, the left one in left-to-right text and the right one in
  // right-to-left text.
  int32_t CaretX(size_t position) const;
  // The boundary nearest to a point `x` pixels from the left edge.
  size_t PositionAt(int32_t x) const;
  // The pixel spans [left, right) that characters start..end cover as
  // drawn, left to right; a cluster partly in the range counts whole.
  std::vector<std::pair<int32_t, int32_t>> Spans(size_t start, size_t end) const;

  // What TextFont draws: a glyph of a face at its place.
  struct Glyph {
    FT_FaceRec_* face = nullptr;  // null: an empty box (no font has it)
    uint32_t index = 0;
    int32_t x = 0;  // pixels from the left edge, with the glyph's offset
    int32_t y = 0;  // raised by this many pixels
    int32_t advance = 0;
    bool bold = false;  // synthesised
    bool oblique = false;
  };
  struct Cluster {
    size_t start = 0;
    size_t end = 0;
    int32_t left = 0;
    int32_t width = 0;
    bool rightToLeft = false;
  };
  // In display order, left to right.
  const std::vector<Glyph>& Glyphs() const { return m_glyphs; }

 private:
  friend class TextShaper;
  friend class TextFont;

  // The cluster that holds character `position` (< Length()).
  size_t ClusterOf(size_t position) const { return m_clusterOf[position]; }

  size_t m_length = 0;
  int32_t m_width = 0;
  bool m_rightToLeft = false;
  std::vector<Glyph> m_glyphs;  // in display order, left to right
  std::vector<Cluster> m_clusters;  // in text order
  std::vector<uint32_t> m_clusterOf;  // per character
  std::vector<int32_t> m_prefix;  // width of clusters 0..i-1, per cluster + 1
};

}  // namespace plat
