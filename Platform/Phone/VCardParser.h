// Reads the cards of a vCard file (versions 2.1, 3.0 and 4.0): the
// formatted name (FN), the structured name (N), the telephone numbers (TEL
// with their kinds) and the first embedded photo (PHOTO). Folded lines,
// quoted-printable values with their soft line breaks, CHARSET parameters,
// escaped characters and grouped property names ("item1.TEL") are handled
// (a quoted-printable line ending in '=' goes on with the next line whole);
// other properties are ignored. The file is read as every text file the user
// brings (plat::DecodeTextFile): UTF-8 or 8-bit text, or UTF-16 after its
// byte-order mark, whose text is Unicode whatever a CHARSET says (only
// quoted-printable bytes are taken in their CHARSET). A line or card that does not read is logged
// with the file name and line number and skipped; nothing in a file stops
// the other cards from being read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Gfx/ImagingFactory.h"

namespace plat {

struct VCard {
  // Kind bits of a telephone number.
  static constexpr uint32_t kHome = 0x1;
  static constexpr uint32_t kWork = 0x2;
  static constexpr uint32_t kCell = 0x4;
  static constexpr uint32_t kCar = 0x8;
  static constexpr uint32_t kFax = 0x10;
  static constexpr uint32_t kPager = 0x20;
  static constexpr uint32_t kVoice = 0x40;
  static constexpr uint32_t kPreferred = 0x80;

  struct Phone {
    std::wstring number;
    uint32_t kinds = 0;
  };

  int line = 0;  // line of BEGIN:VCARD
  std::wstring version;
  std::wstring formattedName;
  std::wstring lastName;
  std::wstring firstName;
  std::wstring middleName;
  std::vector<Phone> phones;
  std::vector<uint8_t> photo;  // decoded image bytes
};

class VCardParser {
 public:
  // A photo is taken as large as the image decoder takes an encoded
  // picture, a camera's photo of a current phone included; its line as long
  // as that in base64, with room for the blanks of folded lines and for the
  // parameters. Any other line is bounded by kMaxLineLength.
  static constexpr size_t kMaxPhotoSize = kMaxEncodedImageBytes;
  static constexpr size_t kMaxPhotoLineLength = (kMaxPhotoSize + 2) / 3 * 4 / 8 * 9 + (64u << 10);
  static constexpr size_t kMaxLineLength = 4u << 20;

  // Every card of the file's bytes that reads; `source` names the file in
  // log lines. With `photoBudget`, photos are kept while their bytes fit in
  // it (it is lowered by each one kept); once one does not, it and every
  // later photo are left out (logged once) and the cards kept without them.
  static std::vector<VCard> Parse(std::string_view bytes, const std::string& source,
                                  size_t* photoBudget = nullptr);

  // Standard base64 (padding optional, white space ignored); false for any
  // other character.
  static bool DecodeBase64(std::string_view text, std::vector<uint8_t>* bytes);
  // Quoted-printable to bytes; a malformed escape is kept as it stands.
  static std::string DecodeQuotedPrintable(const std::string& text);
  // Bytes in the named character set to wide text; UTF-8 (invalid bytes as
  // Windows-1252) when the set is empty or unknown (an unknown set is logged).
  static std::wstring DecodeCharset(const std::string& bytes, const std::string& charset);
};

}  // namespace plat
