/*
 * Lays out one line of text by cutting it into pieces that HarfBuzz can shape and collecting the
 * results in a ShapedText. Shape takes direction runs in display order from BidiRuns, has Itemise
 * cut them by font and script, and passes the items to ShapeItem, or to ShapeBoxes when no font
 * serves. Glyphs are appended left to right as the pen advances, while clusters are sorted back
 * into text order for the lookup tables. The caller must hold the library mutex, as
 * TextFont::Shape does, because the ICU object and the shaping buffer belong to the shared
 * FontLibrary.
 */
#include "Platform/Text/TextShaper.h"

#include <algorithm>
#include <vector>

#include "Platform/Core/PlatformLog.h"
#include "Platform/Text/Utf16Units.h"

namespace plat {

namespace {

struct Run {
  size_t start = 0;
  size_t end = 0;
  bool rightToLeft = false;
};

// Where the characters of an item are drawn from.
struct Source {
  FT_Face face = nullptr;  // null: boxes
  bool bold = false;
  bool oblique = false;
  bool operator==(const Source& other) const {
    return face == other.face && bold == other.bold && oblique == other.oblique;
  }
};

struct Item {
  size_t start = 0;
  size_t end = 0;
  Source source;
  hb_script_t script = HB_SCRIPT_COMMON;
};

// From 26.6 fixed point to whole pixels, halves away from zero: 96 gives 2 and -96 gives -2.
int32_t RoundDiv64(int64_t value) { return static_cast<int32_t>(value >= 0 ? (value + 32) / 64 : -((-value + 32) / 64)); }

bool IsCodePoint(uint32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

// Whether the bidirectional algorithm can order the text other than left to
// right: it has right-to-left letters or directional controls.
bool MayReorder(std::wstring_view text) {
  for (wchar_t w : text) {
    const auto c = static_cast<uint32_t>(w);
    if ((c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF) ||
        (c >= 0x10800 && c <= 0x10FFF) || (c >= 0x1E800 && c <= 0x1EFFF) || c == 0x200F ||
        (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069)) {
      return true;
    }
  }
  return false;
}

// Runs of one direction, in display order.
std::vector<Run> BidiRuns(FontLibrary& library, std::wstring_view text, bool rightToLeft) {
  const size_t length = text.size();
  // A right-to-left paragraph goes on to ICU even when it holds only Latin text, because neutral
  // characters such as a final full stop may still change places.
  if (!rightToLeft && !MayReorder(text)) return {{0, length, false}};
  // ICU works on UTF-16: each unit remembers its character.
  const Utf16Units units(text);
  UBiDi* bidi = library.Bidi();
  // Shape passes no empty text here, so having no units counts as a failed conversion and takes
  // the same way out as an ICU error.
  UErrorCode status = units.Size() > 0 ? U_ZERO_ERROR : U_BUFFER_OVERFLOW_ERROR;
  if (bidi != nullptr && U_SUCCESS(status)) {
    ubidi_setPara(bidi, units.Data(), units.Size(), rightToLeft ? 1 : 0, nullptr, &status);
  }
  const int32_t count = bidi != nullptr && U_SUCCESS(status) ? ubidi_countRuns(bidi, &status) : -1;
  if (count < 0 || U_FAILURE(status)) {
    PlatformLog("text: the bidirectional algorithm failed (%s); the text keeps its order", u_errorName(status));
    return {{0, length, rightToLeft}};
  }
  std::vector<Run> runs;
  runs.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    int32_t start = 0;
    int32_t units16 = 0;
    const UBiDiDirection direction = ubidi_getVisualRun(bidi, i, &start, &units16);
    if (units16 <= 0) continue;
    // ICU gives a run as its first UTF-16 unit and a length. The last unit is mapped and 1 added,
    // since start + units16 may lie past the text: a letter, an emoji of two units and a letter
    // are units 0..4 and become characters 0..3.
    runs.push_back({units.CharOf(start), units.CharOf(start + units16 - 1) + 1, direction == UBIDI_RTL});
  }
  return runs;
}

// Characters that belong to the cluster of the character before them: marks,
// joiners, variation selectors, emoji modifiers and tags, and what a zero
// width joiner joins.
bool Continues(hb_unicode_funcs_t* unicode, uint32_t c, uint32_t previous) {
  // A value outside Unicode starts a cluster of its own, even after a joiner, so that Itemise can
  // give it a box.
  if (!IsCodePoint(c)) return false;
  switch (hb_unicode_general_category(unicode, c)) {
    case HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK:
      return true;
    default:
      break;
  }
  return c == 0x200C || c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF) ||
         (c >= 0x1F3FB && c <= 0x1F3FF) || (c >= 0xE0020 && c <= 0xE007F) || previous == 0x200D;
}

// Invisible characters a font need not have: HarfBuzz hides them.
bool Ignorable(uint32_t c) {
  return c == 0x00AD || c == 0x034F || c == 0x061C || (c >= 0x180B && c <= 0x180E) || (c >= 0x200B && c <= 0x200F) ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) || (c >= 0xFE00 && c <= 0xFE0F) ||
         c == 0xFEFF || (c >= 0xE0000 && c <= 0xE0FFF);
}

bool Covers(FT_Face face, const std::vector<uint32_t>& text, size_t start, size_t end) {
  for (size_t i = start; i < end; ++i) {
    // Hidden characters are passed over, so a joiner or variation selector the font lacks does not
    // push its cluster into another font.
    if (!Ignorable(text[i]) && FT_Get_Char_Index(face, text[i]) == 0) return false;
  }
  return true;
}

bool IsCommonScript(hb_script_t script) {
  return script == HB_SCRIPT_COMMON || script == HB_SCRIPT_INHERITED || script == HB_SCRIPT_UNKNOWN;
}

// Scripts drawn as before shaping came: no kerning, no ligatures.
bool IsSimpleScript(hb_script_t script) {
  // ShapeItem switches kerning and ligatures off for these. Common counts as simple, so an item of
  // digits alone is shaped like one with Latin letters.
  return IsCommonScript(script) || script == HB_SCRIPT_LATIN || script == HB_SCRIPT_GREEK ||
         script == HB_SCRIPT_CYRILLIC;
}

// A run of one direction into items of one source and script, in text
// order.
std::vector<Item> Itemise(FontLibrary& library, const TextShaper::Style& style, const std::vector<uint32_t>& text,
                          const Run& run) {
  hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
  const Source main{style.main.face, style.main.syntheticBold, style.main.syntheticOblique};
  std::vector<Item> items;
  size_t i = run.start;
  while (i < run.end) {
    // i..j is a character with all that continues it. One font is chosen for the whole, because a
    // mark can be placed on its letter only when both are in the same item.
    size_t j = i + 1;
    while (j < run.end && Continues(unicode, text[j], text[j - 1])) ++j;
    const uint32_t base = text[i];
    hb_script_t script = IsCodePoint(base) ? hb_unicode_script(unicode, base) : HB_SCRIPT_COMMON;
    const bool common = IsCommonScript(script);
    Item* current = items.empty() ? nullptr : &items.back();
    // A common character such as a space or digit stays with the font of the item before it, so it
    // does not split the item; a box item does not pass its lack of a font on. Next come the main
    // font and then the fallback, if they have the whole cluster. Failing that, the main font is
    // taken if it has the base character, else the fallback. With neither, the face stays null and
    // the cluster becomes a box.
    Source source;
    if (!IsCodePoint(base)) {
      // Stays a box.
    } else if (common && current != nullptr && current->source.face != nullptr &&
               Covers(current->source.face, text, i, j)) {
      source = current->source;
    } else if (Covers(main.face, text, i, j)) {
      source = main;
    } else {
      FT_Face fallback = library.FallbackFor(style.family, style.bold, style.italic, base);
      if (fallback != nullptr && Covers(fallback, text, i, j)) {
        source.face = fallback;
      } else if (FT_Get_Char_Index(main.face, base) != 0) {
        source = main;
      } else if (fallback != nullptr) {
        source.face = fallback;
      }
    }
    // An item begun with common characters takes the first real script that follows in the same
    // font, so digits and then Arabic make one Arabic item. Two different real scripts are kept
    // apart, as a HarfBuzz buffer is shaped as one script.
    if (current != nullptr && current->source == source &&
        (common || script == current->script || IsCommonScript(current->script))) {
      if (!common) current->script = script;
      current->end = j;
    } else {
      // current points into items, so it must not be used after this push_back.
      items.push_back({i, j, source, common && current != nullptr ? current->script : script});
    }
    i = j;
  }
  return items;
}

// Positions in it count from the item's own left edge; Shape adds the pen.
struct ShapedItem {
  std::vector<ShapedText::Glyph> glyphs;
  struct Piece {
    size_t start;
    size_t end;
    int32_t left;
    int32_t width;
  };
  std::vector<Piece> clusters;  // text order
  int32_t width = 0;
};

void ShapeBoxes(const TextShaper::Style& style, const std::vector<uint32_t>& text, const Item& item,
                ShapedItem* out) {
  hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
  size_t i = item.start;
  while (i < item.end) {
    size_t j = i + 1;
    while (j < item.end && Continues(unicode, text[j], text[j - 1])) ++j;
    // One box per cluster, so a mark shares the box of its letter.
    out->glyphs.push_back({nullptr, 0, out->width, 0, style.boxWidth, false, false});
    out->clusters.push_back({i, j, out->width, style.boxWidth});
    out->width += style.boxWidth;
    i = j;
  }
}

bool ShapeItem(FontLibrary& library, const TextShaper::Style& style, const std::vector<uint32_t>& text,
               const Item& item, bool rightToLeft, ShapedItem* out) {
  hb_font_t* font = library.ShapingFont(item.source.face, style.em26);
  if (font == nullptr) return false;
  hb_buffer_t* buffer = library.ShapingBuffer();
  // The whole text goes in as context (Arabic letters join across items).
  hb_buffer_add_utf32(buffer, text.data(), static_cast<int>(text.size()), static_cast<unsigned>(item.start),
                      static_cast<int>(item.end - item.start));
  // HarfBuzz returns the glyphs of a right-to-left buffer in display order too, so the loop below
  // can lay out both directions from left to right.
  hb_buffer_set_direction(buffer, rightToLeft ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
  hb_buffer_set_script(buffer, item.script);
  // This level puts marks into their base's cluster and keeps the cluster values in order, so the
  // loop below can recognise a new cluster by a changed value.
  hb_buffer_set_cluster_level(buffer, HB_BUFFER_CLUSTER_LEVEL_MONOTONE_GRAPHEMES);
  static const hb_feature_t kPlain[] = {
      {HB_TAG('k', 'e', 'r', 'n'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
      {HB_TAG('l', 'i', 'g', 'a'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
      {HB_TAG('c', 'l', 'i', 'g'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
  };
  const bool plain = IsSimpleScript(item.script);
  hb_shape(font, buffer, plain ? kPlain : nullptr, plain ? 3 : 0);
  unsigned count = 0;
  const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
  const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, nullptr);
  if (infos == nullptr || positions == nullptr) return false;

  // Cluster values are character indices; glyphs of one cluster are
  // neighbours.
  std::vector<std::pair<uint32_t, int32_t>> starts;  // cluster, pen where its glyphs start
  std::vector<int32_t> widths;
  const FT_Face face = item.source.face;
  for (unsigned g = 0; g < count; ++g) {
    const hb_codepoint_t index = infos[g].codepoint;
    const hb_position_t advance = positions[g].x_advance;
    int32_t pixels = 0;
    if (advance != 0) {
      const hb_position_t nominal = hb_font_get_glyph_h_advance(font, index);
      pixels = library.Advance(face, style.em26, item.source.bold, item.source.oblique, index);
      // Only the difference that shaping made is added to the pixel advance: a nominal 640 shaped
      // to 576 takes 1 pixel off. The floor of 0 keeps the adjustment from making a width
      // negative, which would unsort the prefix widths that ShapedText::Fit searches.
      if (advance != nominal) pixels = std::max(0, pixels + RoundDiv64(static_cast<int64_t>(advance) - nominal));
    }
    out->glyphs.push_back({face, index, out->width + RoundDiv64(positions[g].x_offset),
                           RoundDiv64(positions[g].y_offset), pixels, item.source.bold, item.source.oblique});
    if (starts.empty() || starts.back().first != infos[g].cluster) {
      starts.emplace_back(infos[g].cluster, out->width);
      widths.push_back(0);
    }
    widths.back() += pixels;
    out->width += pixels;
  }
  std::vector<ShapedItem::Piece> clusters;
  for (size_t k = 0; k < starts.size(); ++k) {
    clusters.push_back({starts[k].first, 0, starts[k].second, widths[k]});
  }
  std::sort(clusters.begin(), clusters.end(),
            [](const ShapedItem::Piece& a, const ShapedItem::Piece& b) { return a.start < b.start; });
  if (clusters.empty()) {
    // Nothing drawn (only hidden characters): one cluster without width.
    clusters.push_back({item.start, item.end, out->width, 0});
  }
  // Right-to-left glyphs arrive with falling cluster values, hence the sort. Pulling the first
  // start to item.start and ending each piece where the next begins leaves no character out:
  // starts 5, 3, 2 in an item 2..7 become 2..3, 3..5 and 5..7.
  clusters.front().start = item.start;
  for (size_t k = 0; k < clusters.size(); ++k) {
    clusters[k].end = k + 1 < clusters.size() ? clusters[k + 1].start : item.end;
  }
  out->clusters.insert(out->clusters.end(), clusters.begin(), clusters.end());
  return true;
}

}  // namespace

ShapedText TextShaper::Shape(FontLibrary& library, const Style& style, std::wstring_view text,
                             TextDirection direction) {
  ShapedText result;
  if (direction == TextDirection::Auto) direction = ShapedText::StrongDirection(text);
  result.m_rightToLeft = direction == TextDirection::RightToLeft;
  result.m_length = text.size();
  if (text.empty()) {
    // Keeps m_prefix one entry longer than m_clusters for an empty text too.
    result.m_prefix.push_back(0);
    return result;
  }
  std::vector<uint32_t> codes(text.size());
  for (size_t i = 0; i < text.size(); ++i) codes[i] = static_cast<uint32_t>(text[i]);

  std::vector<ShapedText::Cluster> clusters;
  int32_t pen = 0;
  for (const Run& run : BidiRuns(library, text, result.m_rightToLeft)) {
    std::vector<Item> items = Itemise(library, style, codes, run);
    // A right-to-left run shows its last item at the left.
    if (run.rightToLeft) std::reverse(items.begin(), items.end());
    for (const Item& item : items) {
      ShapedItem shaped;
      if (item.source.face == nullptr || !ShapeItem(library, style, codes, item, run.rightToLeft, &shaped)) {
        // ShapeBoxes appends at the width it finds, so it needs an empty ShapedItem.
        shaped = ShapedItem();
        ShapeBoxes(style, codes, item, &shaped);
      }
      for (ShapedText::Glyph glyph : shaped.glyphs) {
        glyph.x += pen;
        result.m_glyphs.push_back(glyph);
      }
      for (const ShapedItem::Piece& piece : shaped.clusters) {
        clusters.push_back({piece.start, piece.end, pen + piece.left, piece.width, run.rightToLeft});
      }
      // Saturates instead of overflowing, as the prefix sums below do.
      pen = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(pen) + shaped.width, INT32_MAX));
    }
  }
  result.m_width = pen;
  std::sort(clusters.begin(), clusters.end(),
            [](const ShapedText::Cluster& a, const ShapedText::Cluster& b) { return a.start < b.start; });
  // m_clusterOf holds indices into the sorted vector and m_prefix runs in its order, so both are
  // filled after the sort.
  result.m_clusterOf.assign(text.size(), 0);
  result.m_prefix.reserve(clusters.size() + 1);
  result.m_prefix.push_back(0);
  for (size_t k = 0; k < clusters.size(); ++k) {
    for (size_t i = clusters[k].start; i < clusters[k].end && i < text.size(); ++i) {
      result.m_clusterOf[i] = static_cast<uint32_t>(k);
    }
    result.m_prefix.push_back(
        static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(result.m_prefix.back()) + clusters[k].width,
                                               INT32_MAX)));
  }
  result.m_clusters = std::move(clusters);
  return result;
}

}  // namespace plat
