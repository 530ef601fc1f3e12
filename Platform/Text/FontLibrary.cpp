/*
 * Turns a family, style and character into a FreeType face through fontconfig, and measures,
 * styles and shapes with that face. Match and FallbackFor both open files through Open, which
 * keeps one face per file and index open, so a face pointer can serve as a key of the size,
 * advance and HarfBuzz caches. A face has a single current size and glyph slot, so SetEmSize comes
 * before LoadGlyph and the result is used before the next load. Failed lookups are cached as well,
 * which keeps them from being retried each time.
 */
#include "Platform/Text/FontLibrary.h"

#include FT_SYNTHESIS_H

#include <hb-ft.h>

#include <functional>

#include "Platform/Core/PlatformLog.h"

namespace plat {

namespace {
// Caches are emptied when they grow past these sizes: texts in many scripts
// or sizes must not grow memory without bound.
constexpr size_t kMaxAdvances = 1 << 16;
constexpr size_t kMaxFallbacks = 1 << 14;

// fontconfig needs both substitutions done before it matches or sorts. The caller destroys the
// pattern.
FcPattern* StylePattern(const std::string& family, bool bold, bool italic) {
  FcPattern* pattern = FcPatternCreate();
  if (pattern == nullptr) return nullptr;
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  return pattern;
}
}  // namespace

size_t FontLibrary::AdvanceHash::operator()(const AdvanceKey& k) const {
  size_t h = std::hash<const void*>()(k.face);
  h = h * 31 + static_cast<size_t>(k.em26);
  h = h * 31 + k.glyph;
  return h * 31 + k.style;
}

FontLibrary& FontLibrary::Get() {
  // Never destroyed: text may still be drawn by workers while the process
  // ends.
  static FontLibrary* library = new FontLibrary();
  return *library;
}

FontLibrary::FontLibrary() {
  if (FT_Init_FreeType(&m_library) != 0) {
    PlatformLog("text: FreeType could not be initialised");
    m_library = nullptr;
  }
  m_fontconfigReady = FcInit() == FcTrue;
  if (!m_fontconfigReady) PlatformLog("text: fontconfig could not be initialised");
}

FT_Face FontLibrary::Open(const std::string& path, int index) {
  const auto key = std::make_pair(path, index);
  auto it = m_files.find(key);
  if (it != m_files.end()) return it->second;
  FT_Face face = nullptr;
  if (m_library == nullptr || FT_New_Face(m_library, path.c_str(), index, &face) != 0) {
    PlatformLog("text: cannot open the font file %s", path.c_str());
    face = nullptr;
  } else if (!FT_IS_SCALABLE(face) || FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0) {
    // Only scalable faces with a Unicode map can be sized and looked up.
    FT_Done_Face(face);
    face = nullptr;
  }
  m_files.emplace(key, face);
  return face;
}

const FontFace* FontLibrary::Match(const std::string& family, bool bold, bool italic) {
  const auto key = std::make_tuple(family, bold, italic);
  auto it = m_matches.find(key);
  // The pointer returned stays valid: the nodes of a std::map do not move, and m_matches is not
  // emptied.
  if (it != m_matches.end()) return it->second.face != nullptr ? &it->second : nullptr;
  FontFace result;
  if (m_fontconfigReady) {
    FcPattern* pattern = StylePattern(family, bold, italic);
    FcResult status = FcResultNoMatch;
    FcPattern* match = pattern != nullptr ? FcFontMatch(nullptr, pattern, &status) : nullptr;
    FcChar8* file = nullptr;
    if (match != nullptr && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
      int index = 0;
      int weight = FC_WEIGHT_REGULAR;
      int slant = FC_SLANT_ROMAN;
      FcPatternGetInteger(match, FC_INDEX, 0, &index);
      FcPatternGetInteger(match, FC_WEIGHT, 0, &weight);
      FcPatternGetInteger(match, FC_SLANT, 0, &slant);
      // The string belongs to the match pattern, so the path is copied before the pattern is
      // destroyed below.
      result.path = reinterpret_cast<const char*>(file);
      result.face = Open(result.path, index);
      // Bold is synthesised only when the match is lighter than demibold: a regular file asked for
      // in bold gets it, a real bold file does not.
      result.syntheticBold = bold && weight < FC_WEIGHT_DEMIBOLD;
      result.syntheticOblique = italic && slant == FC_SLANT_ROMAN;
    }
    if (match != nullptr) FcPatternDestroy(match);
    if (pattern != nullptr) FcPatternDestroy(pattern);
  }
  if (result.face == nullptr) PlatformLog("text: no font found for the family \"%s\"", family.c_str());
  auto inserted = m_matches.emplace(key, result).first;
  return inserted->second.face != nullptr ? &inserted->second : nullptr;
}

FcFontSet* FontLibrary::SortedFor(const std::string& family, bool bold, bool italic) {
  const auto key = std::make_tuple(family, bold, italic);
  auto it = m_sorted.find(key);
  if (it != m_sorted.end()) return it->second;
  FcFontSet* set = nullptr;
  if (m_fontconfigReady) {
    FcPattern* pattern = StylePattern(family, bold, italic);
    FcResult status = FcResultNoMatch;
    // FcTrue trims fonts that add no characters to those sorted before them, which shortens the
    // search in FallbackFor.
    if (pattern != nullptr) set = FcFontSort(nullptr, pattern, FcTrue, nullptr, &status);
    if (pattern != nullptr) FcPatternDestroy(pattern);
  }
  m_sorted.emplace(key, set);
  return set;
}

FT_Face FontLibrary::FallbackFor(const std::string& family, bool bold, bool italic, uint32_t codePoint) {
  const auto key = std::make_tuple(family, bold, italic, codePoint);
  auto it = m_fallbacks.find(key);
  if (it != m_fallbacks.end()) return it->second;
  // Only the results go; the faces stay open in m_files, so pointers handed out earlier remain
  // valid.
  if (m_fallbacks.size() >= kMaxFallbacks) m_fallbacks.clear();
  FT_Face found = nullptr;
  FcFontSet* set = SortedFor(family, bold, italic);
  for (int i = 0; set != nullptr && i < set->nfont && found == nullptr; ++i) {
    FcPattern* font = set->fonts[i];
    FcCharSet* charset = nullptr;
    FcBool scalable = FcFalse;
    FcChar8* file = nullptr;
    // The charset comes from fontconfig's own data, so fonts without the character are skipped
    // without opening their files.
    if (FcPatternGetCharSet(font, FC_CHARSET, 0, &charset) != FcResultMatch ||
        !FcCharSetHasChar(charset, codePoint)) {
      continue;
    }
    if (FcPatternGetBool(font, FC_SCALABLE, 0, &scalable) == FcResultMatch && !scalable) continue;
    if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch) continue;
    int index = 0;
    FcPatternGetInteger(font, FC_INDEX, 0, &index);
    FT_Face face = Open(reinterpret_cast<const char*>(file), index);
    // The opened face has the last word: glyph index 0 is the missing glyph, and the search then
    // goes on.
    if (face != nullptr && FT_Get_Char_Index(face, codePoint) != 0) found = face;
  }
  m_fallbacks.emplace(key, found);
  return found;
}

bool FontLibrary::SetEmSize(FT_Face face, int32_t em26) {
  auto it = m_emSizes.find(face);
  // The map mirrors the size set on the face, so the size must not be changed anywhere else.
  if (it != m_emSizes.end() && it->second == em26) return true;
  // At 72 dpi a point is a pixel: an em26 of 768 is 768 / 64 = 12 pixels.
  if (FT_Set_Char_Size(face, 0, em26, 72, 72) != 0) {
    // After a refusal the face's size is not relied on, so the next call sets it again.
    m_emSizes.erase(face);
    return false;
  }
  m_emSizes[face] = em26;
  return true;
}

bool FontLibrary::LoadGlyph(FT_Face face, uint32_t glyphIndex, bool bold, bool oblique, bool render) {
  if (FT_Load_Glyph(face, glyphIndex, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_LIGHT) != 0) return false;
  FT_GlyphSlot slot = face->glyph;
  // Styling works on the outline, so it has to come before rendering.
  if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
    if (oblique) FT_GlyphSlot_Oblique(slot);
    if (bold) FT_GlyphSlot_Embolden(slot);
  }
  if (!render) return true;
  if (FT_Render_Glyph(slot, FT_RENDER_MODE_LIGHT) != 0) return false;
  return slot->bitmap.pixel_mode == FT_PIXEL_MODE_GRAY || slot->bitmap.pixel_mode == FT_PIXEL_MODE_MONO;
}

int32_t FontLibrary::Advance(FT_Face face, int32_t em26, bool bold, bool oblique, uint32_t glyphIndex) {
  // Style bits: 1 is bold, 2 is oblique, 3 is both.
  const AdvanceKey key{face, em26, glyphIndex, static_cast<uint8_t>((bold ? 1 : 0) | (oblique ? 2 : 0))};
  auto it = m_advances.find(key);
  if (it != m_advances.end()) return it->second;
  int32_t advance = 0;
  if (SetEmSize(face, em26) && LoadGlyph(face, glyphIndex, bold, oblique, false)) {
    // Rounds 26.6 to whole pixels: 600 gives 632 >> 6 = 9, and 620 gives 652 >> 6 = 10.
    advance = static_cast<int32_t>((face->glyph->advance.x + 32) >> 6);
    if (advance < 0) advance = 0;
  }
  if (m_advances.size() >= kMaxAdvances) m_advances.clear();
  m_advances.emplace(key, advance);
  return advance;
}

hb_font_t* FontLibrary::ShapingFont(FT_Face face, int32_t em26) {
  auto it = m_shapingFonts.find(face);
  hb_font_t* font = nullptr;
  if (it != m_shapingFonts.end()) {
    font = it->second;
  } else {
    // The HarfBuzz face reads the tables through FreeType; the font's own
    // functions read advances and positions from them, unhinted, so that
    // they do not depend on the size the FreeType face is set to.
    hb_face_t* hbFace = hb_ft_face_create_referenced(face);
    font = hb_font_create(hbFace);
    hb_face_destroy(hbFace);
    // HarfBuzz reports failure with its empty font, not with null.
    if (font == hb_font_get_empty()) {
      PlatformLog("text: HarfBuzz cannot read the font %s", face->family_name != nullptr ? face->family_name : "");
      font = nullptr;
    }
    m_shapingFonts.emplace(face, font);
  }
  if (font == nullptr) return nullptr;
  int x = 0;
  int y = 0;
  hb_font_get_scale(font, &x, &y);
  // One font serves every size of a face, so a later call with another size rescales the font
  // returned earlier.
  if (x != em26 || y != em26) hb_font_set_scale(font, em26, em26);
  return font;
}

hb_buffer_t* FontLibrary::ShapingBuffer() {
  if (m_buffer == nullptr) m_buffer = hb_buffer_create();
  // Wipes the previous text with its direction, script and language, so the caller must be done
  // with the earlier result.
  hb_buffer_clear_contents(m_buffer);
  return m_buffer;
}

UBiDi* FontLibrary::Bidi() {
  if (m_bidi == nullptr) m_bidi = ubidi_open();
  return m_bidi;
}

}  // namespace plat
