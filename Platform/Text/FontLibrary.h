// The process-wide FreeType, fontconfig, HarfBuzz and ICU state behind
// TextFont: opened face files, the face chosen for each family and style, the
// fallback order of each family and the face found for each character, the
// advances measured so far, the HarfBuzz font of each face, and one shaping
// buffer and one bidirectional-algorithm object to reuse. None of it is
// thread-safe, so every call below is made with Mutex() held.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <fontconfig/fontconfig.h>
#include <hb.h>
#include <unicode/ubidi.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <unordered_map>

namespace plat {

// A face to draw with, and what has to be synthesised for the style asked.
struct FontFace {
  FT_Face face = nullptr;
  std::string path;
  bool syntheticBold = false;
  bool syntheticOblique = false;
};

class FontLibrary {
 public:
  // Made on first use and kept for the life of the process.
  static FontLibrary& Get();

  std::mutex& Mutex() { return m_mutex; }
  bool IsReady() const { return m_library != nullptr; }

  // The face fontconfig matches for a family, weight and slant; null when no
  // usable file was found.
  const FontFace* Match(const std::string& family, bool bold, bool italic);
  // A face that has the character, in fontconfig's order of fonts for the
  // family and style; null when no installed font has it.
  FT_Face FallbackFor(const std::string& family, bool bold, bool italic, uint32_t codePoint);
  // The em size in 26.6 pixels; false when FreeType refuses it.
  bool SetEmSize(FT_Face face, int32_t em26);
  // Loads a glyph into face->glyph at the face's current size, styled as
  // asked, and renders it to an 8-bit coverage bitmap when `render` is set.
  bool LoadGlyph(FT_Face face, uint32_t glyphIndex, bool bold, bool oblique, bool render);
  // Advance of a glyph in whole pixels at an em size (cached).
  int32_t Advance(FT_Face face, int32_t em26, bool bold, bool oblique, uint32_t glyphIndex);
  // The HarfBuzz font over a face, scaled to an em size in 26.6 pixels, so
  // that its positions come in 1/64 pixels (null when it cannot be made).
  hb_font_t* ShapingFont(FT_Face face, int32_t em26);
  // An empty buffer to shape with.
  hb_buffer_t* ShapingBuffer();
  // A bidirectional-algorithm object to reuse (null when ICU cannot make
  // one).
  UBiDi* Bidi();

 private:
  FontLibrary();
  ~FontLibrary() = delete;

  // An opened face file (cached; null when FreeType cannot open it).
  FT_Face Open(const std::string& path, int index);
  FcFontSet* SortedFor(const std::string& family, bool bold, bool italic);

  struct AdvanceKey {
    FT_Face face;
    int32_t em26;
    uint32_t glyph;
    uint8_t style;
    bool operator==(const AdvanceKey& other) const {
      return face == other.face && em26 == other.em26 && glyph == other.glyph && style == other.style;
    }
  };
  struct AdvanceHash {
    size_t operator()(const AdvanceKey& k) const;
  };

  std::mutex m_mutex;
  FT_Library m_library = nullptr;
  bool m_fontconfigReady = false;
  std::map<std::pair<std::string, int>, FT_Face> m_files;
  std::map<std::tuple<std::string, bool, bool>, FontFace> m_matches;
  std::map<std::tuple<std::string, bool, bool>, FcFontSet*> m_sorted;
  std::map<std::tuple<std::string, bool, bool, uint32_t>, FT_Face> m_fallbacks;
  std::unordered_map<FT_Face, int32_t> m_emSizes;
  std::unordered_map<AdvanceKey, int32_t, AdvanceHash> m_advances;
  std::unordered_map<FT_Face, hb_font_t*> m_shapingFonts;
  hb_buffer_t* m_buffer = nullptr;
  UBiDi* m_bidi = nullptr;
};

}  // namespace plat
