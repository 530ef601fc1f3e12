/*
 * Formats a time of day from a picture string such as "h:mm:ss tt". GetTimeFormat checks the
 * arguments and the time, Tokenize splits the picture into elements and literals, ApplyFlags marks
 * what the flags leave out, and the remaining tokens are then written in order. The text is built
 * completely before the caller's buffer is touched, so a failed call leaves the buffer as it was.
 * A null time means the current local time.
 */
#include "Source/Util/MxpTimeFormat.h"

#include <string>
#include <vector>

#include "Platform/Core/Clock.h"

namespace {

enum class Kind { Literal, Hour12, Hour24, Minute, Second, Marker };

// One piece of the picture. Tokens are never erased: kept is cleared instead, so indexes and
// neighbours stay stable while ApplyFlags runs.
struct Token {
  Kind kind;
  int width;  // 1 or 2 for elements
  std::wstring text;
  bool kept = true;
};

// Merges adjoining literals, so two literal tokens never stand side by side. ApplyFlags relies on
// this: a separator such as ", " is one token and goes as a whole.
void AppendLiteral(std::vector<Token>& tokens, const std::wstring& text) {
  if (text.empty()) return;
  if (!tokens.empty() && tokens.back().kind == Kind::Literal) {
    tokens.back().text += text;
  } else {
    tokens.push_back({Kind::Literal, 0, text});
  }
}

// False for a quote that is not closed.
bool Tokenize(const wchar_t* picture, std::vector<Token>& tokens) {
  for (const wchar_t* p = picture; *p != L'\0';) {
    const wchar_t c = *p;
    if (c == L'\'') {
      ++p;
      std::wstring literal;
      for (;;) {
        // The picture ended inside quotes; GetTimeFormat then returns 0.
        if (*p == L'\0') return false;
        if (*p == L'\'') {
          // '' inside quotes is one quote.
          if (p[1] == L'\'') {
            literal.push_back(L'\'');
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        literal.push_back(*p++);
      }
      // '' outside quotes is one quote as well.
      AppendLiteral(tokens, literal.empty() ? std::wstring(1, L'\'') : literal);
      continue;
    }
    Kind kind;
    switch (c) {
      case L'h':
        kind = Kind::Hour12;
        break;
      case L'H':
        kind = Kind::Hour24;
        break;
      case L'm':
        kind = Kind::Minute;
        break;
      case L's':
        kind = Kind::Second;
        break;
      case L't':
        kind = Kind::Marker;
        break;
      default:
        AppendLiteral(tokens, std::wstring(1, c));
        ++p;
        continue;
    }
    // The whole run of one letter forms a single element, and runs longer than two count as two:
    // "hhh" formats like "hh".
    int run = 0;
    while (*p == c) {
      ++run;
      ++p;
    }
    tokens.push_back({kind, run >= 2 ? 2 : 1, std::wstring()});
  }
  return true;
}

bool Removed(Kind kind, uint32_t flags) {
  switch (kind) {
    case Kind::Minute:
      return (flags & MxpTimeFormat::kNoMinutesOrSeconds) != 0;
    case Kind::Second:
      return (flags & (MxpTimeFormat::kNoMinutesOrSeconds | MxpTimeFormat::kNoSeconds)) != 0;
    case Kind::Marker:
      return (flags & MxpTimeFormat::kNoTimeMarker) != 0;
    default:
      return false;
  }
}

// An element left out takes the separator before it along, or the one
// after it when no kept element stands before it.
void ApplyFlags(std::vector<Token>& tokens, uint32_t flags) {
  for (size_t i = 0; i < tokens.size(); ++i) {
    Token& token = tokens[i];
    if (token.kind == Kind::Literal || !Removed(token.kind, flags)) continue;
    // With "h:mm:ss tt" and kNoSeconds, the seconds go together with the colon before them,
    // leaving "h:mm tt". With "tt h:mm" and kNoTimeMarker nothing stands before the marker, so the
    // space after it goes.
    token.kept = false;
    bool keptBefore = false;
    // Looks for a kept element before the separator at i - 1. Earlier removals count: in "mm:ss h"
    // with kNoMinutesOrSeconds, the minutes take the colon, so the seconds take the space and only
    // the hour is left.
    for (size_t j = 0; j + 1 < i; ++j) {
      if (tokens[j].kind != Kind::Literal && tokens[j].kept) keptBefore = true;
    }
    if (i > 0 && tokens[i - 1].kind == Kind::Literal && tokens[i - 1].kept && keptBefore) {
      tokens[i - 1].kept = false;
    } else if (i + 1 < tokens.size() && tokens[i + 1].kind == Kind::Literal) {
      tokens[i + 1].kept = false;
    }
  }
}

void AppendNumber(std::wstring& out, int value, int width) {
  if (width == 2 && value < 10) out.push_back(L'0');
  out += std::to_wstring(value);
}

// The locale matters only here, when no picture is given; the AM and PM texts are the same for all
// locales.
const wchar_t* DefaultPicture(uint32_t locale) {
  return locale == MxpTimeFormat::kInvariantLocale ? L"HH:mm:ss" : L"h:mm:ss tt";
}

}  // namespace

int MxpTimeFormat::GetTimeFormat(uint32_t locale, uint32_t flags, const SYSTEMTIME* time, const wchar_t* picture,
                                 wchar_t* buffer, int bufferSize) {
  if (bufferSize < 0 || (bufferSize > 0 && buffer == nullptr)) return 0;
  // An unknown flag bit fails the call rather than being ignored.
  if ((flags & ~(kNoMinutesOrSeconds | kNoSeconds | kNoTimeMarker | kForce24Hour)) != 0) return 0;
  SYSTEMTIME now;
  if (time == nullptr) {
    GetLocalTime(&now);
    time = &now;
  }
  // Only the time fields are checked, as the date is not used. Milliseconds must be in range
  // although no element prints them.
  if (time->wHour > 23 || time->wMinute > 59 || time->wSecond > 59 || time->wMilliseconds > 999) return 0;

  std::vector<Token> tokens;
  if (!Tokenize(picture != nullptr ? picture : DefaultPicture(locale), tokens)) return 0;
  ApplyFlags(tokens, flags);

  const int hour = time->wHour;
  std::wstring text;
  for (const Token& token : tokens) {
    if (!token.kept) continue;
    switch (token.kind) {
      case Kind::Literal:
        text += token.text;
        break;
      case Kind::Hour12:
        // The flag changes the hour but not the marker: 15:04:05 with "h:mm:ss tt" gives "15:04:05
        // PM" unless kNoTimeMarker is set as well.
        if ((flags & kForce24Hour) != 0) {
          AppendNumber(text, hour, token.width);
        } else {
          // Hours 0 and 12 both show as 12, and 15 shows as 3.
          AppendNumber(text, hour % 12 == 0 ? 12 : hour % 12, token.width);
        }
        break;
      case Kind::Hour24:
        AppendNumber(text, hour, token.width);
        break;
      case Kind::Minute:
        AppendNumber(text, time->wMinute, token.width);
        break;
      case Kind::Second:
        AppendNumber(text, time->wSecond, token.width);
        break;
      case Kind::Marker: {
        const wchar_t* marker = hour < 12 ? L"AM" : L"PM";
        // A single t gives just the first letter, A or P.
        text += token.width == 2 ? std::wstring(marker) : std::wstring(1, marker[0]);
        break;
      }
    }
  }

  // The count includes the terminator: "3:04:05 PM" needs 11. Size 0 only asks for this number,
  // and the buffer may then be null.
  const int needed = static_cast<int>(text.size()) + 1;
  if (bufferSize == 0) return needed;
  if (needed > bufferSize) return 0;
  // wstring::copy writes no terminator, so it is added separately.
  text.copy(buffer, text.size());
  buffer[text.size()] = L'\0';
  return needed;
}

// Fills every field from a single clock reading, so they all belong to the same moment. A null
// target is ignored.
void MxpTimeFormat::GetLocalTime(SYSTEMTIME* time) {
  if (time == nullptr) return;
  const plat::LocalTime local = plat::Clock::Get().LocalNow();
  time->wYear = static_cast<uint16_t>(local.year);
  time->wMonth = static_cast<uint16_t>(local.month);
  time->wDayOfWeek = static_cast<uint16_t>(local.dayOfWeek);
  time->wDay = static_cast<uint16_t>(local.day);
  time->wHour = static_cast<uint16_t>(local.hour);
  time->wMinute = static_cast<uint16_t>(local.minute);
  time->wSecond = static_cast<uint16_t>(local.second);
  time->wMilliseconds = static_cast<uint16_t>(local.millisecond);
}
