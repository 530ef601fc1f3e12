#include "Platform/Core/FormatText.h"

#include <locale.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <type_traits>

namespace plat {
namespace {

struct Utf8Locale {
  Utf8Locale() : handle(newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0))) {}
  ~Utf8Locale() {
    if (handle != static_cast<locale_t>(0)) freelocale(handle);
  }
  locale_t handle;
};

class Utf8LocaleScope {
 public:
  Utf8LocaleScope() {
    static Utf8Locale utf8;
    if (utf8.handle != static_cast<locale_t>(0)) m_previous = uselocale(utf8.handle);
  }
  ~Utf8LocaleScope() {
    if (m_previous != static_cast<locale_t>(0)) uselocale(m_previous);
  }
  Utf8LocaleScope(const Utf8LocaleScope&) = delete;
  Utf8LocaleScope& operator=(const Utf8LocaleScope&) = delete;

 private:
  locale_t m_previous = static_cast<locale_t>(0);
};

// One directive with its value, appended to `out`.
template <typename T>
void AppendFormatted(std::string* out, const std::string& directive, T value) {
  char small[128];
  const int n = std::snprintf(small, sizeof small, directive.c_str(), value);
  if (n < 0) return;
  if (static_cast<size_t>(n) < sizeof small) {
    out->append(small, static_cast<size_t>(n));
    return;
  }
  std::string large(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(large.data(), large.size(), directive.c_str(), value);
  out->append(large.data(), static_cast<size_t>(n));
}

// A character for each unit; a unit that is no character (a lone
// surrogate, a value past U+10FFFF, which glibc would write as bytes that
// are no UTF-8, or a negative one, on which it gives up on the whole text)
// becomes U+FFFD. With a precision (bytes), no more units are read than
// could be written, as printf reads.
std::wstring Characters(const wchar_t* text, int precision) {
  std::wstring out;
  for (; *text != L'\0' && (precision < 0 || out.size() < static_cast<size_t>(precision)); ++text) {
    const uint32_t unit = static_cast<uint32_t>(*text);
    out.push_back(unit > 0x10FFFF || (unit >= 0xD800 && unit <= 0xDFFF) ? static_cast<wchar_t>(0xFFFD) : *text);
  }
  return out;
}

// An integer argument of the type its length modifier names.
template <typename Signed, typename Unsigned>
void AppendIntegerOf(std::string* out, const std::string& directive, bool isSigned, va_list* args) {
  if (isSigned) {
    AppendFormatted(out, directive, va_arg(*args, Signed));
  } else {
    AppendFormatted(out, directive, va_arg(*args, Unsigned));
  }
}

void AppendInteger(std::string* out, const std::string& directive, const std::string& length, bool isSigned,
                   va_list* args) {
  if (length == "hh" || length == "h" || length.empty()) {
    AppendIntegerOf<int, unsigned>(out, directive, isSigned, args);  // promoted to int
  } else if (length == "l") {
    AppendIntegerOf<long, unsigned long>(out, directive, isSigned, args);
  } else if (length == "ll" || length == "q" || length == "L") {
    AppendIntegerOf<long long, unsigned long long>(out, directive, isSigned, args);
  } else if (length == "j") {
    AppendIntegerOf<intmax_t, uintmax_t>(out, directive, isSigned, args);
  } else if (length == "z" || length == "Z") {
    AppendIntegerOf<ssize_t, size_t>(out, directive, isSigned, args);
  } else {
    AppendIntegerOf<ptrdiff_t, std::make_unsigned_t<ptrdiff_t>>(out, directive, isSigned, args);
  }
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// One conversion directive as written: "%" [flags] [width] [.precision]
// [length] conversion, a width or precision of '*' taken from the arguments.
struct Directive {
  std::string head;  // "%", the flags and a written width
  bool widthArgument = false;
  bool precisionArgument = false;
  int precision = -1;  // a written one; -1 for none
  std::string length;
  char conversion = '\0';
  bool numbered = false;  // "%1$s": arguments by number

  bool WideText() const {
    return (length == "l" && (conversion == 's' || conversion == 'c')) || conversion == 'S' || conversion == 'C';
  }
};

// Reads the directive that begins at *p (its '%'); false at the end of the
// format. *p is left after it.
bool ReadDirective(const char** p, Directive* d) {
  const char* at = *p + 1;
  d->head = "%";
  while (IsDigit(*at)) d->head.push_back(*at++);
  if (*at == '$') {
    d->numbered = true;
    return true;
  }
  while (*at != '\0' && std::strchr("-+ #0'I", *at) != nullptr) d->head.push_back(*at++);
  if (*at == '*') {
    d->widthArgument = true;
    ++at;
  } else {
    while (IsDigit(*at)) d->head.push_back(*at++);
  }
  if (*at == '.') {
    ++at;
    if (*at == '*') {
      d->precisionArgument = true;
      ++at;
    } else {
      d->precision = 0;
      while (IsDigit(*at)) d->precision = std::min(d->precision * 10 + (*at++ - '0'), 1 << 24);
    }
  }
  while (*at != '\0' && std::strchr("hlLqjzZt", *at) != nullptr) d->length.push_back(*at++);
  d->conversion = *at;
  if (*at == '\0') return false;
  *p = at + 1;
  return true;
}

// Whether the format writes wide text, and by directives this file reads
// (none by number).
bool WritesWideText(const char* format) {
  bool wide = false;
  for (const char* p = format; *p != '\0';) {
    if (*p != '%') {
      ++p;
    } else if (p[1] == '%') {
      p += 2;
    } else {
      Directive d;
      if (!ReadDirective(&p, &d) || d.numbered) return false;
      wide = wide || d.WideText();
    }
  }
  return wide;
}

// The format directive by directive, each formatted on its own by snprintf,
// wide text made of characters first.
std::string FormatByDirective(const char* format, va_list* args, int savedErrno) {
  std::string out;
  for (const char* p = format; *p != '\0';) {
    if (*p != '%') {
      out.push_back(*p++);
      continue;
    }
    if (p[1] == '%') {
      out.push_back('%');
      p += 2;
      continue;
    }
    const char* start = p;
    Directive d;
    if (!ReadDirective(&p, &d) || d.numbered) {
      out.append(start);
      break;
    }
    std::string head = d.head;
    if (d.widthArgument) head += std::to_string(va_arg(*args, int));  // a negative width reads as '-' and its size
    int precision = d.precision;
    if (d.precisionArgument) precision = va_arg(*args, int);  // a negative precision counts as none
    const std::string withPrecision = head + (precision >= 0 ? "." + std::to_string(precision) : "");
    const std::string directive = withPrecision + d.length + d.conversion;
    switch (d.conversion) {
      case 'd':
      case 'i':
        AppendInteger(&out, directive, d.length, true, args);
        break;
      case 'o':
      case 'u':
      case 'x':
      case 'X':
        AppendInteger(&out, directive, d.length, false, args);
        break;
      case 'e':
      case 'E':
      case 'f':
      case 'F':
      case 'g':
      case 'G':
      case 'a':
      case 'A':
        if (d.length == "L") {
          AppendFormatted(&out, directive, va_arg(*args, long double));
        } else {
          AppendFormatted(&out, directive, va_arg(*args, double));
        }
        break;
      case 'c':
      case 'C':
        if (d.WideText()) {
          const wchar_t unit[2] = {static_cast<wchar_t>(va_arg(*args, wint_t)), L'\0'};
          AppendFormatted(&out, head + "ls", Characters(unit, -1).c_str());
        } else {
          AppendFormatted(&out, directive, va_arg(*args, int));
        }
        break;
      case 's':
      case 'S':
        if (d.WideText()) {
          const wchar_t* text = va_arg(*args, const wchar_t*);
          if (text == nullptr) {
            AppendFormatted(&out, directive, text);
          } else {
            AppendFormatted(&out, withPrecision + "ls", Characters(text, precision).c_str());
          }
        } else {
          AppendFormatted(&out, directive, va_arg(*args, const char*));
        }
        break;
      case 'p':
        AppendFormatted(&out, directive, va_arg(*args, void*));
        break;
      case 'n':
        va_arg(*args, void*);  // a count written back: not wanted of a log line
        break;
      case 'm': {
        char message[256];
        out += strerror_r(savedErrno, message, sizeof message);  // GNU: the text, in `message` or not
        break;
      }
      default:
        out.append(start, static_cast<size_t>(p - start));
        break;
    }
  }
  return out;
}

}  // namespace

int FormatText(char* buffer, size_t size, const char* format, va_list args) {
  if (format == nullptr) format = "";
  const int savedErrno = errno;  // for %m
  Utf8LocaleScope scope;
  if (!WritesWideText(format)) {
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(buffer, size, format, copy);
    va_end(copy);
    if (n >= 0) return n;
  }
  va_list copy;
  va_copy(copy, args);
  const std::string text = FormatByDirective(format, &copy, savedErrno);
  va_end(copy);
  errno = savedErrno;
  if (size > 0) {
    const size_t kept = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), kept);
    buffer[kept] = '\0';
  }
  return static_cast<int>(std::min<size_t>(text.size(), INT32_MAX));
}

}  // namespace plat
