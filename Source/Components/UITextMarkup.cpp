/*
 * Cuts a text into tokens without keeping state between calls. The caller adds each token's length
 * to its position and asks again until Stop; every other token takes at least one character, so
 * such a loop ends. Line breaks are tested first, with or without markup, then plain runs, then
 * tags.
 */
#include "Source/Components/UITextMarkup.h"

namespace {

bool StartsWith(const std::wstring& text, size_t position, const wchar_t* prefix) {
  // The comparison is cut off at the end of the text, so a prefix that does not fit simply fails
  // to match.
  return text.compare(position, std::char_traits<wchar_t>::length(prefix), prefix) == 0;
}

int HexDigit(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

// Two hexadecimal digits at `at`; -1 when they are not.
int HexByte(const std::wstring& text, size_t at) {
  // The caller makes sure that both characters exist. "1F" gives 1 * 16 + 15 = 31.
  const int high = HexDigit(text[at]);
  const int low = HexDigit(text[at + 1]);
  return high < 0 || low < 0 ? -1 : high * 16 + low;
}

UITextToken Token(UITextToken::Kind kind, size_t length) {
  UITextToken token;
  token.kind = kind;
  token.length = length;
  return token;
}

}  // namespace

UITextToken UITextMarkup::Next(const std::wstring& text, size_t position, bool markup) {
  using Kind = UITextToken::Kind;
  const size_t size = text.size();
  if (position >= size) return Token(Kind::Stop, 0);
  const wchar_t c = text[position];
  if (c == L'\n') return Token(Kind::LineBreak, 1);
  // A CR LF pair is taken as one break of length 2, so it does not count as two lines.
  if (c == L'\r') return Token(Kind::LineBreak, position + 1 < size && text[position + 1] == L'\n' ? 2 : 1);
  if (!markup || c != L'<') {
    const size_t end = text.find_first_of(markup ? L"<\r\n" : L"\r\n", position);
    return Token(Kind::Run, (end == std::wstring::npos ? size : end) - position);
  }
  const size_t left = size - position;
  // The shortest tags, such as "<b>", need three characters.
  if (left < 3) return Token(Kind::Stop, 0);
  // Up to and including the next closing angle bracket.
  auto toClose = [&](Kind kind) {
    const size_t close = text.find(L'>', position);
    return close == std::wstring::npos ? Token(Kind::Stop, 0) : Token(kind, close + 1 - position);
  };
  // Only the prefix counts, so whatever stands before the closing bracket is skipped with it. The
  // same holds for closing tags: "</font>" is a Close of length 7, and its name is not looked at.
  if (StartsWith(text, position, L"<br")) return toClose(Kind::LineBreak);
  if (StartsWith(text, position, L"</")) return toClose(Kind::Close);
  if (StartsWith(text, position, L"<b>")) return Token(Kind::Bold, 3);
  if (StartsWith(text, position, L"<i>")) return Token(Kind::Italic, 3);
  if (left >= 5 && StartsWith(text, position, L"<del>")) return Token(Kind::StrikeOut, 5);
  if (left >= 5 && StartsWith(text, position, L"<font")) {
    const size_t close = text.find(L'>', position);
    if (close == std::wstring::npos) return Token(Kind::Stop, 0);
    UITextToken token = Token(Kind::Font, close + 1 - position);
    // ` color="#` then six digits and the closing quotation mark, all
    // inside the tag.
    const size_t attribute = text.find(L" color=\"#", position + 5);
    // The search can run on into a later tag; the bound rejects such a match. It also keeps both
    // digits of each HexByte call inside the text.
    if (attribute != std::wstring::npos && attribute + 16 <= close) {
      const int red = HexByte(text, attribute + 9);
      const int green = HexByte(text, attribute + 11);
      const int blue = HexByte(text, attribute + 13);
      if (red >= 0 && green >= 0 && blue >= 0) {
        token.hasColour = true;
        // Red goes into the lowest byte: "#FF8000" becomes 0x000080FF.
        token.colour = static_cast<uint32_t>(red) | (static_cast<uint32_t>(green) << 8) |
                       (static_cast<uint32_t>(blue) << 16);
      }
    }
    // A tag without a readable colour is still a Font token of full length, with hasColour false.
    return token;
  }
  return Token(Kind::Stop, 0);
}
