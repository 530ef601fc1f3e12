/*
 * Turns the bytes of one vCard file into cards. LineCursor yields physical lines in place,
 * CardReader joins them into logical lines with HeadEncoding telling how a value may continue, and
 * ParseProperty splits such a line into name, parameters and raw value. Apply then decodes the
 * value into the open card: transfer encoding first, then character set, then backslash escapes. A
 * card counts once its END:VCARD is reached. Bad input is logged and costs the line, photo or card
 * concerned, while reading goes on.
 */
#include "Platform/Phone/VCardParser.h"

#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <string_view>

#include "Platform/Core/PlatformLog.h"
#include "Platform/Core/TextCodec.h"

namespace plat {
namespace {

// Changes ASCII letters only, whatever the locale, so bytes of other characters pass through as
// they are.
std::string Upper(std::string_view text) {
  std::string out(text);
  for (auto& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return out;
}

// A view into `text`: a photo's value of tens of megabytes is not copied.
std::string_view TrimBlanks(std::string_view text) {
  size_t b = 0;
  size_t e = text.size();
  while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
  while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
  return text.substr(b, e - b);
}

// Line breaks are trimmed too, because Unescape can put one at the end of a value.
std::wstring TrimWide(const std::wstring& text) {
  size_t b = 0;
  size_t e = text.size();
  auto blank = [](wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n'; };
  while (b < e && blank(text[b])) ++b;
  while (e > b && blank(text[e - 1])) --e;
  return text.substr(b, e - b);
}

// The text is a view into the file's bytes and is good only while they are. Numbers count from 1
// and serve the log messages.
struct PhysicalLine {
  std::string_view text;
  int number = 0;
};

// The physical lines of the file's bytes one after the other (LF, CR LF or
// CR end a line), read in place: a file of any size is never copied whole.
class LineCursor {
 public:
  // The first line is loaded here, so Current is usable before any Advance, provided AtEnd is
  // false.
  explicit LineCursor(std::string_view bytes) : m_bytes(bytes) { Load(); }
  bool AtEnd() const { return m_atEnd; }
  const PhysicalLine& Current() const { return m_current; }
  void Advance() { Load(); }

 private:
  void Load() {
    // A line end that closes the file gives no further empty line, since the position is then
    // already at the size.
    if (m_position >= m_bytes.size()) {
      m_atEnd = true;
      return;
    }
    size_t end = m_position;
    while (end < m_bytes.size() && m_bytes[end] != '\n' && m_bytes[end] != '\r') ++end;
    m_current.text = m_bytes.substr(m_position, end - m_position);
    m_current.number = ++m_number;
    // CR LF is stepped over as one line end; taken as two it would give an empty line between and
    // put the line numbers out. In "A\r\nB" the scan stops at 1, moves to 2, and the next line
    // starts at 3.
    if (end < m_bytes.size() && m_bytes[end] == '\r' && end + 1 < m_bytes.size() && m_bytes[end + 1] == '\n') ++end;
    m_position = end + 1;
  }

  std::string_view m_bytes;
  size_t m_position = 0;
  int m_number = 0;
  PhysicalLine m_current;
  bool m_atEnd = false;
};

// Position of the first ':' outside double quotes, or npos.
size_t FindValueColon(const std::string& line) {
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    // In TEL;X="a:b":123 the colon at 8 is inside quotes and passed over; the one at 11 is
    // returned.
    if (line[i] == '"') quoted = !quoted;
    if (line[i] == ':' && !quoted) return i;
  }
  return std::string::npos;
}

// Splits on `separator` outside double quotes.
std::vector<std::string> SplitOutsideQuotes(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string current;
  bool quoted = false;
  for (char c : text) {
    // The quotes stay in the parts; callers that want the bare text use Unquote.
    if (c == '"') quoted = !quoted;
    if (c == separator && !quoted) {
      parts.push_back(current);
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  // The last part is added even when empty, so the result has at least one element. ParseProperty
  // relies on that for head[0].
  parts.push_back(current);
  return parts;
}

std::string Unquote(const std::string& text) {
  std::string t(TrimBlanks(text));
  if (t.size() >= 2 && t.front() == '"' && t.back() == '"') return t.substr(1, t.size() - 2);
  return t;
}

// One logical line taken apart. A parameter given twice, as in TYPE=HOME;TYPE=CELL, is kept twice,
// and Values joins them. The value is still encoded and escaped.
struct Property {
  std::string name;                                         // upper case, without group
  std::vector<std::pair<std::string, std::string>> params;  // upper-case key ("" for a bare 2.1 value), value
  std::string value;

  // Values of a parameter (upper case), comma lists split.
  std::vector<std::string> Values(const std::string& key) const {
    std::vector<std::string> out;
    for (const auto& [k, v] : params) {
      if (k != key) continue;
      // The outer quotes go before the split, so TYPE="home,cell" gives HOME and CELL like the
      // unquoted form.
      for (const std::string& part : SplitOutsideQuotes(Unquote(v), ',')) {
        const std::string u = Upper(TrimBlanks(part));
        if (!u.empty()) out.push_back(u);
      }
    }
    return out;
  }
  bool HasValue(const std::string& key, const std::string& upperValue) const {
    const auto values = Values(key);
    return std::find(values.begin(), values.end(), upperValue) != values.end();
  }
  // The encoding, given as ENCODING=... or as a bare 2.1 parameter.
  std::string Encoding() const {
    // An ENCODING parameter wins over a bare one, and the first value is the one taken.
    for (const std::string& v : Values("ENCODING")) return v;
    for (const std::string& v : Values("")) {
      if (v == "QUOTED-PRINTABLE" || v == "BASE64" || v == "B") return v;
    }
    return std::string();
  }
  // The name keeps its letter case, as it may be handed to iconv_open; DecodeCharset makes its own
  // upper-case copy to compare.
  std::string Charset() const {
    for (const auto& [k, v] : params) {
      if (k == "CHARSET") return Unquote(v);
    }
    return std::string();
  }
};

// Whether the property name of a line's head ("item1.PHOTO;TYPE=JPEG") is
// PHOTO.
bool IsPhotoHead(std::string_view head) {
  head = head.substr(0, head.find(';'));
  // The parameters are cut off first, so a dot inside one is not taken for the end of the group
  // name.
  const size_t dot = head.rfind('.');
  if (dot != std::string_view::npos) head = head.substr(dot + 1);
  return Upper(TrimBlanks(head)) == "PHOTO";
}

// The head of a logical line (before the value, or the whole line while it
// has no value colon) says quoted-printable or base64: such values continue
// in ways other than folding. The head is followed as continuation lines
// are appended, each byte looked at a bounded number of times, so that a
// long run of folded lines costs time in proportion to its length.
class HeadEncoding {
 public:
  // The longest the logical line may grow: a photo's as long as the
  // largest picture the decoder takes, any other line kMaxLineLength.
  size_t LineLimit() const {
    return m_photo ? VCardParser::kMaxPhotoLineLength : VCardParser::kMaxLineLength;
  }

  // `line` has only grown at its end, or lost its last byte (a soft line
  // break's '='), since the last call.
  std::string Of(const std::string& line) {
    if (m_colon == std::string::npos) {
      m_scanned = std::min(m_scanned, line.size());
      for (; m_scanned < line.size(); ++m_scanned) {
        if (line[m_scanned] == '"') m_quoted = !m_quoted;
        if (line[m_scanned] == ':' && !m_quoted) {
          m_colon = m_scanned;
          m_photo = IsPhotoHead(std::string_view(line).substr(0, m_colon));
          break;
        }
      }
      // The head's new part, with room for a keyword cut at its old end.
      const size_t end = m_colon == std::string::npos ? line.size() : m_colon;
      const size_t searched = std::min(m_searched, end);
      // The search steps back 16 bytes, the length of the longest keyword. If 40 bytes were
      // searched before, it starts again at 24 and finds a "QUOTED-PRINTABLE" that began at 30 and
      // was completed by the new line.
      const size_t from = searched > kLongestKeyword ? searched - kLongestKeyword : 0;
      const std::string part = Upper(line.substr(from, end - from));
      m_quotedPrintable = m_quotedPrintable || part.find("QUOTED-PRINTABLE") != std::string::npos;
      m_base64 = m_base64 || part.find("BASE64") != std::string::npos ||
                 part.find("ENCODING=B") != std::string::npos;
      m_searched = end;
    }
    // Once the colon is found the flags no longer change, so further calls just return the answer.
    // Quoted-printable wins if both words occur in the head.
    if (m_quotedPrintable) return "QP";
    if (m_base64) return "B64";
    return std::string();
  }

 private:
  static constexpr size_t kLongestKeyword = sizeof("QUOTED-PRINTABLE") - 1;
  size_t m_colon = std::string::npos;
  size_t m_scanned = 0;
  bool m_quoted = false;
  size_t m_searched = 0;
  bool m_quotedPrintable = false;
  bool m_base64 = false;
  bool m_photo = false;
};

// An empty line does not count, so a blank line ends an unfolded base64 run. The bytes are taken
// as unsigned because isalnum is undefined for negative values.
bool IsBase64Text(std::string_view line) {
  if (line.empty()) return false;
  for (unsigned char c : line) {
    if (!(std::isalnum(c) || c == '+' || c == '/' || c == '=' || c == ' ' || c == '\t')) return false;
  }
  return true;
}

// Fails when there is no colon outside quotes or no name before it. A group is dropped, so
// "item1.TEL" becomes TEL. The value is kept untrimmed, blanks included.
bool ParseProperty(const std::string& line, Property* property) {
  const size_t colon = FindValueColon(line);
  if (colon == std::string::npos) return false;
  property->value = line.substr(colon + 1);
  std::vector<std::string> head = SplitOutsideQuotes(line.substr(0, colon), ';');
  std::string name(TrimBlanks(head[0]));
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos) name = name.substr(dot + 1);
  if (name.empty()) return false;
  property->name = Upper(name);
  for (size_t i = 1; i < head.size(); ++i) {
    const std::string param(TrimBlanks(head[i]));
    if (param.empty()) continue;
    const size_t eq = param.find('=');
    if (eq == std::string::npos) {
      // The empty key marks a bare parameter; Values("") finds these and puts them in upper case.
      property->params.emplace_back(std::string(), param);
    } else {
      property->params.emplace_back(Upper(TrimBlanks(param.substr(0, eq))), param.substr(eq + 1));
    }
  }
  return true;
}

// Splits a structured value on ';' that is not escaped.
std::vector<std::string> SplitStructured(const std::string& value) {
  std::vector<std::string> parts;
  std::string current;
  for (size_t i = 0; i < value.size(); ++i) {
    // An escaped pair is copied whole, backslash included, for Unescape to resolve later: "A\;B;C"
    // gives "A\;B" and "C". Unescaping first would make the two semicolons look alike.
    if (value[i] == '\\' && i + 1 < value.size()) {
      current.push_back(value[i]);
      current.push_back(value[++i]);
    } else if (value[i] == ';') {
      parts.push_back(current);
      current.clear();
    } else {
      current.push_back(value[i]);
    }
  }
  parts.push_back(current);
  return parts;
}

// Removes the backslash escapes of text values: version 2.1 escapes only
// the semicolon; later versions also the comma, backslash and line break.
std::wstring Unescape(const std::wstring& text, bool version21) {
  std::wstring out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == L'\\' && i + 1 < text.size()) {
      const wchar_t next = text[i + 1];
      if (next == L';') {
        out.push_back(next);
        ++i;
        continue;
      }
      // In version 2.1 a backslash before anything but ';' is plain text, so "C:\new" stays as it
      // is; in later versions its "\n" becomes a line break. A backslash with an unknown follower,
      // or at the very end, is kept.
      if (!version21) {
        if (next == L'n' || next == L'N') {
          out.push_back(L'\n');
          ++i;
          continue;
        }
        if (next == L',' || next == L'\\' || next == L':') {
          out.push_back(next);
          ++i;
          continue;
        }
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

// The kinds add up as bits from both TYPE values and bare parameters: "TEL;WORK;FAX" gives kWork
// and kFax together. Unknown types are passed over.
uint32_t PhoneKinds(const Property& property) {
  std::vector<std::string> types = property.Values("TYPE");
  for (const std::string& bare : property.Values("")) types.push_back(bare);
  uint32_t kinds = 0;
  for (const std::string& t : types) {
    if (t == "HOME") kinds |= VCard::kHome;
    else if (t == "WORK") kinds |= VCard::kWork;
    else if (t == "CELL" || t == "MOBILE" || t == "IPHONE") kinds |= VCard::kCell;
    else if (t == "CAR") kinds |= VCard::kCar;
    else if (t == "FAX") kinds |= VCard::kFax;
    else if (t == "PAGER") kinds |= VCard::kPager;
    else if (t == "VOICE") kinds |= VCard::kVoice;
    else if (t == "PREF") kinds |= VCard::kPreferred;
  }
  // A PREF parameter of its own marks the number preferred whatever its value; the ranking between
  // values is not kept.
  if (!property.Values("PREF").empty()) kinds |= VCard::kPreferred;
  return kinds;
}

// Reads the cards of one file, keeping the open card in m_card and finished ones in m_cards. Read
// hands m_cards out by move, so a reader serves for one call.
class CardReader {
 public:
  // `unicodeFile`: the text was converted from UTF-16, so that only the
  // bytes of quoted-printable values are in their CHARSET.
  CardReader(const std::string& source, size_t* photoBudget, bool unicodeFile)
      : m_source(source), m_photoBudget(photoBudget), m_unicodeFile(unicodeFile) {}

  std::vector<VCard> Read(std::string_view bytes) {
    LineCursor lines(bytes);
    bool sawBegin = false;
    while (!lines.AtEnd()) {
      // One logical line: folded continuations, quoted-printable soft line
      // breaks and unfolded base64 runs join it.
      std::string logical(lines.Current().text);
      // Messages about a joined line name the physical line it began on.
      const int number = lines.Current().number;
      lines.Advance();
      bool tooLong = false;
      HeadEncoding head;
      for (;;) {
        const std::string encoding = head.Of(logical);
        // Of has to run before LineLimit, since it is what finds out that the line is a photo.
        // Checking after each join keeps a line from growing more than one physical line past its
        // limit.
        if (logical.size() > head.LineLimit()) {
          tooLong = true;
          break;
        }
        if (lines.AtEnd()) break;
        const std::string_view next = lines.Current().text;
        if (encoding == "QP" && !logical.empty() && logical.back() == '=') {
          // A soft line break: the value goes on with the next line whole,
          // blanks at its start included.
          logical.pop_back();
          logical += next;
        } else if (!next.empty() && (next[0] == ' ' || next[0] == '\t')) {
          // Only the first blank marks the fold; further blanks belong to the value.
          logical += next.substr(1);
        } else if (encoding == "B64" && m_inCard && next.find(':') == std::string::npos && IsBase64Text(next)) {
          // Base64 lines without a leading blank are joined only inside a card. A line with a
          // colon, such as END:VCARD, starts the next property and so ends the run.
          logical += next;
        } else {
          break;
        }
        lines.Advance();
      }
      if (tooLong) {
        Log(number, "line longer than %zu bytes", head.LineLimit());
        // The folded rest of the line is dropped with it, or its tail would be read as lines of
        // their own.
        while (!lines.AtEnd() && !lines.Current().text.empty() &&
               (lines.Current().text[0] == ' ' || lines.Current().text[0] == '\t')) {
          lines.Advance();
        }
        continue;
      }
      if (TrimBlanks(logical).empty()) continue;
      Property property;
      if (!ParseProperty(logical, &property)) {
        if (m_inCard) Log(number, "no property name and value; line skipped");
        continue;
      }
      const bool beginOrEnd = property.name == "BEGIN" || property.name == "END";
      // Only BEGIN and END need the value here, so a long photo value is not copied into upper
      // case for nothing.
      const std::string value = beginOrEnd ? Upper(TrimBlanks(property.value)) : std::string();
      if (property.name == "BEGIN" && value == "VCARD") {
        sawBegin = true;
        // A BEGIN inside an open card gives up that card and starts afresh; cards do not nest.
        if (m_inCard) Log(m_card.line, "card has no END:VCARD; card skipped");
        m_card = VCard();
        m_card.line = number;
        m_inCard = true;
        m_hasName = false;
      } else if (property.name == "END" && value == "VCARD") {
        if (m_inCard) {
          // The moved-from m_card is not used again until the next BEGIN assigns a new card, which
          // clearing m_inCard ensures.
          m_cards.push_back(std::move(m_card));
        } else {
          Log(number, "END:VCARD without BEGIN:VCARD; line skipped");
        }
        m_inCard = false;
      } else if (m_inCard) {
        Apply(property, number);
      }
    }
    // A file cut off in the middle of a card loses that card but keeps the finished ones.
    if (m_inCard) Log(m_card.line, "card has no END:VCARD; card skipped");
    if (!sawBegin) PlatformLog("vCard file %s: no BEGIN:VCARD; nothing read", m_source.c_str());
    return std::move(m_cards);
  }

 private:
  void Log(int line, const char* format, ...) __attribute__((format(printf, 3, 4))) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    // Messages longer than 511 characters are cut to fit the buffer.
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    PlatformLog("vCard file %s line %d: %s", m_source.c_str(), line, buffer);
  }

  // A card counts as 2.1 until its VERSION line is read, so names and numbers placed before that
  // line are unescaped by the 2.1 rule. An unknown version takes the path of the later ones.
  bool Version21() const { return m_card.version.empty() || m_card.version == L"2.1"; }

  // The value as text: quoted-printable decoded and converted from its
  // character set.
  std::wstring TextValue(const Property& property) const {
    std::string bytes = property.value;
    if (property.Encoding() == "QUOTED-PRINTABLE") bytes = VCardParser::DecodeQuotedPrintable(bytes);
    return VCardParser::DecodeCharset(bytes, Charset(property));
  }

  // The character set of the value's bytes.
  std::string Charset(const Property& property) const {
    // The empty name makes DecodeCharset read the bytes as UTF-8, so a CHARSET that no longer fits
    // the converted text is not applied to it.
    if (m_unicodeFile && property.Encoding() != "QUOTED-PRINTABLE") return std::string();
    return property.Charset();
  }

  // Puts one property into the open card. A later FN replaces an earlier one, TEL lines add up,
  // and names not handled here are ignored.
  void Apply(const Property& property, int line) {
    if (property.name == "VERSION") {
      m_card.version = TrimWide(Utf8ToWide(property.value));
      if (m_card.version != L"2.1" && m_card.version != L"3.0" && m_card.version != L"4.0") {
        Log(line, "unknown version %s; read as 3.0", WideToUtf8(m_card.version).c_str());
      }
    } else if (property.name == "FN") {
      m_card.formattedName = TrimWide(Unescape(TextValue(property), Version21()));
    } else if (property.name == "N") {
      if (m_hasName) return;  // the first N counts
      m_hasName = true;
      std::string bytes = property.value;
      if (property.Encoding() == "QUOTED-PRINTABLE") bytes = VCardParser::DecodeQuotedPrintable(bytes);
      // The split works on decoded bytes but before the character set and the escapes are
      // resolved, so an escaped ';' stays inside its part.
      const std::vector<std::string> parts = SplitStructured(bytes);
      // Parts that the value does not have are empty: "Smith;Ann" gives last name Smith, first
      // name Ann and no middle name.
      auto part = [&](size_t k) {
        return k < parts.size()
                   ? TrimWide(Unescape(VCardParser::DecodeCharset(parts[k], Charset(property)), Version21()))
                   : std::wstring();
      };
      m_card.lastName = part(0);
      m_card.firstName = part(1);
      m_card.middleName = part(2);
    } else if (property.name == "TEL") {
      std::wstring number = TrimWide(Unescape(TextValue(property), Version21()));
      // A telephone number written as a URI loses its scheme and parameters: "tel:12345;ext=6"
      // becomes "12345".
      if (number.size() >= 4 && (number.compare(0, 4, L"tel:") == 0 || number.compare(0, 4, L"TEL:") == 0)) {
        number = number.substr(4);
        const size_t semicolon = number.find(L';');
        if (semicolon != std::wstring::npos) number.resize(semicolon);
        number = TrimWide(number);
      }
      if (number.empty()) {
        Log(line, "empty telephone number; skipped");
        return;
      }
      m_card.phones.push_back({number, PhoneKinds(property)});
    } else if (property.name == "PHOTO") {
      // A photo that was skipped leaves this empty, so a later PHOTO line of the same card still
      // gets its turn.
      if (!m_card.photo.empty()) return;  // the first photo counts
      ReadPhoto(property, line);
    }
  }

  void ReadPhoto(const Property& property, int line) {
    // The data stays a view into the property's value, so the long text is not copied before
    // decoding.
    std::string_view data;
    const std::string encoding = property.Encoding();
    const std::string_view value = TrimBlanks(property.value);
    if (encoding == "BASE64" || encoding == "B") {
      data = value;
    } else if (Upper(value.substr(0, 5)) == "DATA:") {
      // An inline picture such as "data:image/jpeg;base64,AAAA" is accepted when the part before
      // the comma says base64; what follows the comma is the data.
      const size_t comma = value.find(',');
      if (comma == std::string_view::npos || Upper(value.substr(0, comma)).find(";BASE64") == std::string::npos) {
        Log(line, "photo is not base64 data; skipped");
        return;
      }
      data = value.substr(comma + 1);
    } else {
      return;  // a link to a picture elsewhere: not fetched
    }
    std::vector<uint8_t> bytes;
    if (!VCardParser::DecodeBase64(data, &bytes) || bytes.empty()) {
      Log(line, "photo is not valid base64; skipped");
      return;
    }
    if (bytes.size() > VCardParser::kMaxPhotoSize) {
      Log(line, "photo larger than %zu bytes; skipped", VCardParser::kMaxPhotoSize);
      return;
    }
    if (m_photoBudget != nullptr) {
      // Running out sets the budget to 0, so later photos are left out even if they would have
      // fitted. With 10 bytes left and photos of 6, 5 and 3, the first leaves 4, the second does
      // not fit, and the third goes without too.
      if (bytes.size() > *m_photoBudget) {
        // The contact is kept all the same, without its photo.
        if (!m_budgetLogged) Log(line, "the photos' memory budget is used up; this and later photos are left out");
        m_budgetLogged = true;
        *m_photoBudget = 0;
        return;
      }
      *m_photoBudget -= bytes.size();
    }
    m_card.photo = std::move(bytes);
  }

  const std::string m_source;
  // Belongs to the caller and is lowered as photos are kept, which carries the budget from file to
  // file. Null means no budget.
  size_t* m_photoBudget;
  const bool m_unicodeFile;
  // Keeps the budget message to one per reader, and so one per file.
  bool m_budgetLogged = false;
  std::vector<VCard> m_cards;
  VCard m_card;
  bool m_inCard = false;
  bool m_hasName = false;
};

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::vector<VCard> VCardParser::Parse(std::string_view bytes, const std::string& source, size_t* photoBudget) {
  const TextFileEncoding encoding = DetectTextFileEncoding(bytes);
  // Must outlive the Read call, as the text passed to it may be a view into this string. The cards
  // hold their own copies.
  std::string converted;
  CardReader reader(source, photoBudget,
                    encoding == TextFileEncoding::kUtf16Le || encoding == TextFileEncoding::kUtf16Be);
  return reader.Read(TextFileAs8Bit(bytes, &converted));
}

// Blanks and line breaks are passed over and missing padding is accepted. On false the output may
// hold the bytes decoded so far.
bool VCardParser::DecodeBase64(std::string_view text, std::vector<uint8_t>* bytes) {
  bytes->clear();
  bytes->reserve(text.size() / 4 * 3);
  uint32_t buffer = 0;
  int bits = 0;
  bool padding = false;
  for (unsigned char c : text) {
    int v;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    else if (c >= '0' && c <= '9') v = c - '0' + 52;
    else if (c == '+') v = 62;
    else if (c == '/') v = 63;
    else if (c == '=') {
      padding = true;
      continue;
    } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      continue;
    } else {
      return false;
    }
    if (padding) return false;  // data after the padding
    // Six bits come in per character and a byte goes out once eight are there. For "TW", 19 and 22
    // make 1238 in 12 bits; shifted right by 4 that gives the byte 77, and the remaining 6 waits
    // in 4 bits. Clearing the used bits keeps the buffer from overflowing.
    buffer = (buffer << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes->push_back(static_cast<uint8_t>(buffer >> bits));
      buffer &= (1u << bits) - 1;
    }
  }
  // Bits left over that do not fill a byte are dropped.
  return true;
}

std::string VCardParser::DecodeQuotedPrintable(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // "=4A" becomes the byte 74; lower-case digits work too. An '=' without two hex digits after
    // it is kept as text instead of failing the value.
    if (text[i] == '=' && i + 2 < text.size()) {
      const int hi = HexValue(text[i + 1]);
      const int lo = HexValue(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

std::wstring VCardParser::DecodeCharset(const std::string& bytes, const std::string& charset) {
  const std::string name = Upper(charset);
  if (name.empty() || name == "UTF-8" || name == "UTF8" || bytes.empty()) return Utf8ToWide(bytes);
  if (name == "ISO-8859-1" || name == "LATIN1" || name == "US-ASCII") {
    std::wstring out;
    // Going through unsigned char makes the byte E9 the character 233 and not a negative value.
    for (unsigned char c : bytes) out.push_back(static_cast<wchar_t>(c));
    return out;
  }
  iconv_t cd = ::iconv_open("WCHAR_T", charset.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    PlatformLog("vCard: unknown character set %s; read as UTF-8", charset.c_str());
    return Utf8ToWide(bytes);
  }
  // One wide character per input byte and one to spare. Should that not be enough, iconv reports
  // failure and the text is read as UTF-8 below.
  std::wstring out(bytes.size() + 1, L'\0');
  char* in = const_cast<char*>(bytes.data());
  size_t inLeft = bytes.size();
  char* outPtr = reinterpret_cast<char*>(out.data());
  size_t outLeft = out.size() * sizeof(wchar_t);
  const size_t result = ::iconv(cd, &in, &inLeft, &outPtr, &outLeft);
  ::iconv_close(cd);
  // Input left over counts as failure too, so a partly converted text is not returned.
  if (result == static_cast<size_t>(-1) || inLeft != 0) {
    PlatformLog("vCard: text is not valid %s; read as UTF-8", charset.c_str());
    return Utf8ToWide(bytes);
  }
  // Cuts off the unused end: 3 bytes get room for 4 characters, and if 2 were written, space for 2
  // is left and the size becomes 2.
  out.resize(out.size() - outLeft / sizeof(wchar_t));
  return out;
}

}  // namespace plat
