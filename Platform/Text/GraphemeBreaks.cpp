/*
 * Finds where grapheme clusters begin and end in wide text, counting positions in wchar_t. The
 * public calls all go through Ask, which answers for the ends of the text itself, cuts out the
 * paragraph around the position, and puts the question to one shared ICU iterator. Offsets are
 * turned into UTF-16 units for ICU and back again. When ICU cannot serve, each character counts as
 * a cluster.
 */
#include "Platform/Text/GraphemeBreaks.h"

#include <unicode/ubrk.h>

#include <algorithm>
#include <mutex>

#include "Platform/Core/PlatformLog.h"
#include "Platform/Text/Utf16Units.h"

namespace plat {

namespace {

enum class Query { IsBoundary, Previous, Next, Floor, Ceiling };

struct Breaker {
  std::mutex mutex;
  UBreakIterator* iterator = nullptr;
  bool failed = false;
  Utf16Units units;  // the paragraph last handed to the iterator
};

Breaker& TheBreaker() {
  // Never destroyed: text may still be edited by other threads while the
  // process ends.
  static Breaker* breaker = new Breaker();
  return *breaker;
}

// Line breaks that every cluster boundary rule keeps: after LF, before CR,
// and around CR and LF except inside CR LF. 0 < i < text.size().
bool IsLineBreak(std::wstring_view text, size_t i) {
  const wchar_t before = text[i - 1];
  const wchar_t after = text[i];
  if (before == L'\n' || after == L'\r') return true;
  if (before == L'\r') return after != L'\n';
  return after == L'\n';
}

size_t Ask(std::wstring_view text, size_t position, Query query) {
  const size_t length = text.size();
  // A position past the end is treated as the end, so it is a boundary and its Floor is the
  // length.
  position = std::min(position, length);
  const bool atEnd = position == 0 || position == length;
  switch (query) {
    case Query::IsBoundary:
    case Query::Floor:
    case Query::Ceiling:
      if (atEnd || IsLineBreak(text, position)) return query == Query::IsBoundary ? 1 : position;
      break;
    case Query::Previous:
      if (position == 0) return 0;
      break;
    case Query::Next:
      if (position == length) return length;
      break;
  }

  // The paragraph around the position: from the last line break before it
  // to the first after it.
  size_t from = position == 0 ? 0 : position - 1;
  while (from > 0 && !IsLineBreak(text, from)) --from;
  // Take a, b, LF, c, d and position 3: from is 2, as its search starts one before the position,
  // so Previous has the LF to step back over. The end runs on to 5, and ICU gets LF, c, d.
  size_t to = position + 1 > length ? length : position + 1;
  while (to < length && !IsLineBreak(text, to)) ++to;

  Breaker& breaker = TheBreaker();
  // Held to the end, since the iterator reads breaker.units and both are shared by all callers.
  std::lock_guard<std::mutex> lock(breaker.mutex);
  if (breaker.iterator == nullptr && !breaker.failed) {
    UErrorCode status = U_ZERO_ERROR;
    breaker.iterator = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
    if (U_FAILURE(status)) {
      if (breaker.iterator != nullptr) ubrk_close(breaker.iterator);
      breaker.iterator = nullptr;
    }
    if (breaker.iterator == nullptr) {
      breaker.failed = true;
      PlatformLog("text: ICU's character break iterator cannot be made (%s); every character is a cluster",
                  u_errorName(status));
    }
  }
  UErrorCode status = U_ZERO_ERROR;
  if (breaker.iterator != nullptr) {
    breaker.units.Assign(text.substr(from, to - from));
    if (breaker.units.Size() > 0) {
      ubrk_setText(breaker.iterator, breaker.units.Data(), breaker.units.Size(), &status);
    } else {
      // Any failure code would do here: it sends the query to the fallback below.
      status = U_BUFFER_OVERFLOW_ERROR;
    }
  }
  if (breaker.iterator == nullptr || U_FAILURE(status)) {
    // Every character on its own.
    switch (query) {
      case Query::IsBoundary:
        return 1;
      case Query::Previous:
        // Cannot wrap below zero: Previous at 0 has returned already, as has Next at the end.
        return position - 1;
      case Query::Next:
        return position + 1;
      default:
        return position;
    }
  }

  // ICU counts UTF-16 units, where a character above U+FFFF takes two: with one such character
  // before it, position 1 is unit 2.
  const int32_t unit = breaker.units.UnitOf(position - from);
  auto toPosition = [&](int32_t boundary, size_t otherwise) {
    // UBRK_DONE means there is no further boundary, and the paragraph's edge is then the answer.
    return boundary == UBRK_DONE ? otherwise : from + breaker.units.CharOf(boundary);
  };
  switch (query) {
    case Query::IsBoundary:
      return ubrk_isBoundary(breaker.iterator, unit) != 0 ? 1 : 0;
    case Query::Previous:
      return toPosition(ubrk_preceding(breaker.iterator, unit), from);
    case Query::Next:
      return toPosition(ubrk_following(breaker.iterator, unit), to);
    // For e, U+0301, x and position 1, the position lies inside a cluster: Floor gives 0 and
    // Ceiling gives 2.
    case Query::Floor:
      if (ubrk_isBoundary(breaker.iterator, unit) != 0) return position;
      return toPosition(ubrk_preceding(breaker.iterator, unit), from);
    case Query::Ceiling:
      if (ubrk_isBoundary(breaker.iterator, unit) != 0) return position;
      return toPosition(ubrk_following(breaker.iterator, unit), to);
  }
  return position;
}

}  // namespace

bool GraphemeBreaks::IsBoundary(std::wstring_view text, size_t position) {
  return Ask(text, position, Query::IsBoundary) != 0;
}

size_t GraphemeBreaks::Previous(std::wstring_view text, size_t position) {
  return Ask(text, position, Query::Previous);
}

size_t GraphemeBreaks::Next(std::wstring_view text, size_t position) { return Ask(text, position, Query::Next); }

size_t GraphemeBreaks::Floor(std::wstring_view text, size_t position) { return Ask(text, position, Query::Floor); }

size_t GraphemeBreaks::Ceiling(std::wstring_view text, size_t position) {
  return Ask(text, position, Query::Ceiling);
}

}  // namespace plat
