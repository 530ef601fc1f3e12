/*
 * Turns a requested line height into a sized face with its line metrics, then measures and draws
 * text with it. Create matches a face and derives the em size and decoration metrics once; the
 * const methods only read them. CharWidth resolves one character by itself, while TextWidth,
 * Measure and the text overload of Draw go through Shape. The library's std::mutex is not
 * recursive and is taken inside Create, CharWidth, Shape and the ShapedText overload of Draw, so
 * none of these may be called with it held.
 */
#include "Platform/Text/TextFont.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>

#include "Platform/Core/CharClass.h"
#include "Platform/Core/PlatformLog.h"
#include "Platform/Core/TextCodec.h"
#include "Platform/Text/FontLibrary.h"
#include "Platform/Text/TextShaper.h"

namespace plat {

// The main face and the sizes derived from the request.
struct TextFont::Face {
  FontFace main;
  bool bold = false;
  int32_t em26 = 64;  // em size in 26.6 pixels
};

namespace {

struct Alias {
  const wchar_t* face;
  const char* family;
};

constexpr Alias kAliases[] = {
    {L"Tahoma", "DejaVu Sans"},
    {L"Arial", "DejaVu Sans"},
    {L"Helvetica", "DejaVu Sans"},
    {L"Verdana", "DejaVu Sans"},
    {L"Segoe UI", "DejaVu Sans"},
    {L"MS Sans Serif", "DejaVu Sans"},
    {L"Microsoft Sans Serif", "DejaVu Sans"},
    {L"Courier New", "DejaVu Sans Mono"},
    {L"Courier", "DejaVu Sans Mono"},
    {L"Lucida Console", "DejaVu Sans Mono"},
    {L"Times New Roman", "DejaVu Serif"},
    {L"Times", "DejaVu Serif"},
    {L"Georgia", "DejaVu Serif"},
};

// Rounds halves away from zero, so 5 / 2 gives 3 and -5 / 2 gives -3, and saturates at the int32_t
// limits.
int32_t RoundDiv(int64_t numerator, int64_t denominator) {
  if (denominator <= 0) return 0;
  const int64_t q = numerator >= 0 ? (numerator + denominator / 2) / denominator
                                   : -((-numerator + denominator / 2) / denominator);
  return static_cast<int32_t>(std::clamp<int64_t>(q, INT32_MIN, INT32_MAX));
}

bool IsCodePoint(uint32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

// Where one character is drawn from.
struct GlyphSource {
  FT_Face face = nullptr;  // null: the replacement box
  uint32_t glyph = 0;
  bool bold = false;
  bool oblique = false;
};

}  // namespace

std::string TextFont::FamilyFor(const std::wstring& face) {
  if (face.empty()) return "DejaVu Sans";
  for (const Alias& alias : kAliases) {
    if (EqualsNoCase(face, alias.face)) return alias.family;
  }
  return WideToUtf8(face);
}

std::shared_ptr<TextFont> TextFont::Create(const FontRequest& request) {
  if (request.height < 1 || request.height > kMaxHeight) {
    PlatformLog("text: a font of height %d cannot be made", request.height);
    return nullptr;
  }
  std::shared_ptr<TextFont> font(new TextFont());
  font->m_request = request;
  font->m_family = FamilyFor(request.face);
  font->m_face = std::make_unique<Face>();
  Face& face = *font->m_face;
  face.bold = request.weight >= 600;

  FontLibrary& library = FontLibrary::Get();
  std::lock_guard<std::mutex> lock(library.Mutex());
  const FontFace* match = library.IsReady() ? library.Match(font->m_family, face.bold, request.italic) : nullptr;
  if (match == nullptr) return nullptr;
  face.main = *match;
  font->m_path = match->path;
  FT_Face ft = match->face;

  // The line height spans the face's ascent and descent, as Windows metrics
  // give them when the face has them.
  int64_t ascent = ft->ascender;
  int64_t descent = -static_cast<int64_t>(ft->descender);
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2));
  // FreeType sets the version to 0xFFFF when the face has no OS/2 table. Windows metrics that are
  // both 0 would give a span of 0, so the ascender and descender stay in use then.
  if (os2 != nullptr && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
    ascent = os2->usWinAscent;
    descent = os2->usWinDescent;
  }
  const int64_t units = ft->units_per_EM > 0 ? ft->units_per_EM : 2048;
  int64_t span = ascent + descent;
  // Unusable metrics give way to four fifths of the em above the baseline and one fifth below,
  // which also keeps span positive for the divisions that follow.
  if (ascent <= 0 || descent < 0 || span <= 0) {
    ascent = units * 4 / 5;
    descent = units / 5;
    span = units;
  }
  const int64_t height = request.height;
  // The request fixes the whole line, not the em. With 2048 units, ascent 1900, descent 500 and
  // height 16, em26 is 16 * 64 * 2048 / 2400 = 874, about 13.7 pixels, and m_ascent becomes 13.
  face.em26 = std::max<int32_t>(1, RoundDiv(height * 64 * units, span));
  font->m_ascent = std::clamp<int32_t>(RoundDiv(height * ascent, span), 1, request.height);
  // Font units to pixels: units * height / span.
  if (ft->underline_thickness > 0) {
    // FreeType gives a position below the baseline as negative; the sign change makes it a
    // distance downwards.
    font->m_underlineOffset = std::max(1, RoundDiv(-static_cast<int64_t>(ft->underline_position) * height, span));
    font->m_underlineThickness = std::max(1, RoundDiv(ft->underline_thickness * height, span));
  } else {
    font->m_underlineOffset = std::max(1, RoundDiv(height, 12));
    font->m_underlineThickness = std::max(1, RoundDiv(height, 20));
  }
  if (os2 != nullptr && os2->version != 0xFFFF && os2->yStrikeoutSize > 0) {
    font->m_strikeOffset = RoundDiv(os2->yStrikeoutPosition * height, span);
    font->m_strikeThickness = std::max(1, RoundDiv(os2->yStrikeoutSize * height, span));
  } else {
    font->m_strikeOffset = RoundDiv(ascent * height * 3, span * 10);
    font->m_strikeThickness = font->m_underlineThickness;
  }
  // em26 counts 64ths of a pixel, so times 6 / 640 is six tenths of the em: 874 gives 8 pixels.
  font->m_boxWidth = std::max(1, RoundDiv(static_cast<int64_t>(face.em26) * 6, 640));
  // Trying the size here makes Create fail instead of returning a font whose glyphs Draw would
  // skip.
  if (!library.SetEmSize(ft, face.em26)) {
    PlatformLog("text: the font file %s cannot be sized to %d pixels", font->m_path.c_str(), request.height);
    return nullptr;
  }
  return font;
}

TextFont::~TextFont() = default;

namespace {

// Tries the main face, then the library's fallback for the same family and style; a null face in
// the result means the box. The caller must hold the library mutex, since this reads FreeType
// faces. The synthetic flags stay false for a fallback, so its glyph is not thickened or slanted.
GlyphSource Resolve(FontLibrary& library, const FontFace& main, const std::string& family, bool bold, bool italic,
                    wchar_t c) {
  GlyphSource source;
  const uint32_t code = static_cast<uint32_t>(c);
  if (!IsCodePoint(code)) return source;
  const FT_UInt glyph = FT_Get_Char_Index(main.face, code);
  if (glyph != 0) {
    source.face = main.face;
    source.glyph = glyph;
    source.bold = main.syntheticBold;
    source.oblique = main.syntheticOblique;
    return source;
  }
  FT_Face fallback = library.FallbackFor(family, bold, italic, code);
  if (fallback != nullptr) {
    source.face = fallback;
    source.glyph = FT_Get_Char_Index(fallback, code);
  }
  return source;
}

}  // namespace

int32_t TextFont::CharWidth(wchar_t c) const {
  FontLibrary& library = FontLibrary::Get();
  std::lock_guard<std::mutex> lock(library.Mutex());
  const GlyphSource source = Resolve(library, m_face->main, m_family, m_face->bold, m_request.italic, c);
  if (source.face == nullptr) return m_boxWidth;
  // TextShaper takes its pixel widths from the same Advance, so a character measured alone and in
  // a line agree unless shaping changes its advance.
  return library.Advance(source.face, m_face->em26, source.bold, source.oblique, source.glyph);
}

ShapedText TextFont::Shape(std::wstring_view text, TextDirection direction) const {
  FontLibrary& library = FontLibrary::Get();
  std::lock_guard<std::mutex> lock(library.Mutex());
  TextShaper::Style style;
  style.main = m_face->main;
  style.family = m_family;
  style.bold = m_face->bold;
  style.italic = m_request.italic;
  style.em26 = m_face->em26;
  style.boxWidth = m_boxWidth;
  return TextShaper::Shape(library, style, text, direction);
}

int32_t TextFont::TextWidth(std::wstring_view text) const {
  if (text.empty()) return 0;
  return Shape(text).Width();
}

size_t TextFont::Measure(std::wstring_view text, int32_t maxExtent, std::vector<int32_t>* extents) const {
  const ShapedText shaped = Shape(text);
  if (extents != nullptr) {
    extents->resize(text.size());
    // For clusters of one and two characters with widths 8 and 10 the extents are 8, 8, 18.
    for (size_t i = 0; i < text.size(); ++i) (*extents)[i] = shaped.PrefixWidth(i + 1);
  }
  return shaped.Fit(maxExtent);
}

void TextFont::Draw(TextCanvas* canvas, int32_t x, int32_t y, std::wstring_view text, TextColour colour,
                    TextDirection direction) const {
  if (canvas == nullptr || text.empty()) return;
  // Shape has released the mutex by the time the other overload locks it.
  Draw(canvas, x, y, Shape(text, direction), colour);
}

void TextFont::Draw(TextCanvas* canvas, int32_t x, int32_t y, const ShapedText& text, TextColour colour) const {
  if (canvas == nullptr || text.Length() == 0) return;
  FontLibrary& library = FontLibrary::Get();
  std::lock_guard<std::mutex> lock(library.Mutex());
  const int64_t baseline = static_cast<int64_t>(y) + m_ascent;
  for (const ShapedText::Glyph& glyph : text.m_glyphs) {
    const int64_t pen = static_cast<int64_t>(x) + glyph.x;
    // Nothing of it can land inside the image (a mark without advance at
    // the end of a text reaches back over its letter from the text's end).
    if (pen - m_request.height >= canvas->Width() || pen + glyph.advance + m_request.height < 0) continue;
    if (glyph.face == nullptr) {
      // An empty box from the baseline up to the ascent of capitals.
      const int32_t w = std::max(1, glyph.advance - 2);
      // With an ascent of 12 the box is 9 rows high and its last row lies just above the baseline;
      // an advance of 8 makes it 6 columns wide with a free column on each side.
      const int32_t top = static_cast<int32_t>(baseline - std::max(2, m_ascent * 3 / 4));
      const int32_t h = static_cast<int32_t>(baseline) - top;
      const int32_t left = static_cast<int32_t>(pen) + 1;
      canvas->FillRect(left, top, w, 1, colour);
      canvas->FillRect(left, top + h - 1, w, 1, colour);
      canvas->FillRect(left, top, 1, h, colour);
      canvas->FillRect(left + w - 1, top, 1, h, colour);
      continue;
    }
    // An FT_Face has one active size and one glyph slot, so the size is set before each load and
    // the bitmap is used up before the next load overwrites it. Skipping a glyph that fails does
    // not shift the others, as their x comes from the layout.
    if (!library.SetEmSize(glyph.face, m_face->em26) ||
        !library.LoadGlyph(glyph.face, glyph.index, glyph.bold, glyph.oblique, true)) {
      continue;
    }
    const FT_GlyphSlot slot = glyph.face->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    const int64_t left = pen + slot->bitmap_left;
    // Canvas rows grow downwards while glyph.y and bitmap_top count upwards, so both are
    // subtracted.
    const int64_t top = baseline - glyph.y - slot->bitmap_top;
    for (unsigned row = 0; row < bitmap.rows; ++row) {
      const int64_t py = top + row;
      if (py < 0 || py >= canvas->Height()) continue;
      // The cast keeps the product signed: FreeType allows a negative pitch, which unsigned
      // arithmetic would turn into a huge offset.
      const unsigned char* line = bitmap.buffer + static_cast<ptrdiff_t>(row) * bitmap.pitch;
      for (unsigned col = 0; col < bitmap.width; ++col) {
        const int64_t px = left + col;
        if (px < 0 || px >= canvas->Width()) continue;
        uint8_t coverage;
        if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
          // One bit per pixel, highest bit leftmost: column 10 tests 0x20 in byte 1.
          coverage = (line[col >> 3] & (0x80 >> (col & 7))) != 0 ? 255 : 0;
        } else {
          coverage = line[col];
        }
        canvas->Blend(static_cast<int32_t>(px), static_cast<int32_t>(py), coverage, colour);
      }
    }
  }
  // Limits the width so that x + width still fits int32_t.
  const int64_t width = std::min<int64_t>(static_cast<int64_t>(x) + text.Width(), INT32_MAX) - x;
  if (width <= 0) return;
  const int64_t bottom = static_cast<int64_t>(y) + m_request.height;
  if (m_request.underline) {
    // Keeps the underline inside the line: with height 16, ascent 13, offset 3 and thickness 2 it
    // starts 14 rows below y instead of 16.
    const int64_t top = std::min(baseline + m_underlineOffset, bottom - m_underlineThickness);
    canvas->FillRect(x, static_cast<int32_t>(std::clamp<int64_t>(top, INT32_MIN, INT32_MAX)),
                     static_cast<int32_t>(width), m_underlineThickness, colour);
  }
  if (m_request.strikeOut) {
    const int64_t top = baseline - m_strikeOffset;
    canvas->FillRect(x, static_cast<int32_t>(std::clamp<int64_t>(top, INT32_MIN, INT32_MAX)),
                     static_cast<int32_t>(width), m_strikeThickness, colour);
  }
}

}  // namespace plat
