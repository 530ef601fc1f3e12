/*
 * Reads and writes a call log kept as tab-separated text: start, duration, kind, number and an
 * optional name. Load checks the path and hands the file's bytes to Parse, which sorts lines into
 * comments, records and bad lines; Save makes the folder and writes what Format builds from the
 * same three lists. Bad lines are carried along so that a save does not lose what the user typed.
 * Times are UTC text in the file, Unix seconds in between and file-time ticks in the records.
 */
#include "Platform/Phone/CallLogFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Platform/Core/CharClass.h"
#include "Platform/Core/Paths.h"
#include "Platform/Core/PlatformLog.h"
#include "Platform/Core/TextCodec.h"

namespace plat {
namespace {
constexpr size_t kMaxLineLength = 4096;
// The largest number of eight digits, the length Parse allows for a duration.
constexpr uint64_t kMaxDurationSeconds = 99999999;
constexpr int64_t kTicksPerSecond = 10000000;
// Seconds from 1601-01-01 to 1970-01-01: no start may lie before that day.
constexpr int64_t kFileTimeEpochSeconds = 11644473600;

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  // January and February count as the end of the year before, which puts the leap day last and
  // lets one formula give the day of the year.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 146097 is the days in 400 years and 719468 the days from 0000-03-01 to 1970-01-01. For
  // 2024-05-17 era is 5, yoe 24, doy 77 and doe 8843, giving 730485 + 8843 - 719468 = 19860.
  return era * 146097 + doe - 719468;
}

// Undoes DaysFromCivil: 19860 becomes 739328, so era is 5 and doe 8843; then yoe is 24, doy 77 and
// mp 2, which is the 17th of May 2024.
void CivilFromDays(int64_t z, int64_t* y, int64_t* m, int64_t* d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // The corrections take out the leap days before dividing, so the last day of a leap year does
  // not spill into the next.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp + (mp < 10 ? 3 : -9);
  *y = yoe + era * 400 + (*m <= 2);
}

bool ParseDigits(const std::string& text, size_t at, size_t count, int64_t* value) {
  if (at + count > text.size()) return false;
  int64_t v = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
  }
  *value = v;
  return true;
}

// Whole non-negative decimal number of at most `maxDigits` digits.
bool ParseUnsigned(const std::string& text, size_t maxDigits, uint64_t* value) {
  // The length limit also rules out overflow for the 8 and 10 digits Parse passes.
  if (text.empty() || text.size() > maxDigits) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  *value = v;
  return true;
}

std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    const size_t tab = line.find('\t', start);
    if (tab == std::string::npos) {
      // Empty fields are kept: a trailing tab, as Format writes for a record without a name, gives
      // an empty fifth field.
      fields.push_back(line.substr(start));
      return fields;
    }
    fields.push_back(line.substr(start, tab - start));
    start = tab + 1;
  }
}

std::string Trim(const std::string& text) {
  size_t b = 0;
  size_t e = text.size();
  while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
  while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
  return text.substr(b, e - b);
}

// A text field as written: tabs and line breaks become spaces.
std::string FieldText(const std::wstring& text) {
  std::string out = WideToUtf8(text);
  for (auto& c : out) {
    // A tab left in a name would read back as a sixth field and turn the record into a bad line.
    if (c == '\t' || c == '\r' || c == '\n') c = ' ';
  }
  return out;
}

const char* KindName(uint32_t kind) {
  switch (kind) {
    case kCallKindIncoming: return "incoming";
    case kCallKindOutgoing: return "outgoing";
    default: return "missed";
  }
}

bool MakeFolders(const std::string& folder) {
  std::string partial;
  for (size_t i = 0; i <= folder.size(); ++i) {
    // For "/a/b" this makes "/a" and then "/a/b"; the leading slash is passed over because partial
    // is still empty.
    if ((i == folder.size() || folder[i] == '/') && !partial.empty()) {
      if (::mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    if (i < folder.size()) partial.push_back(folder[i]);
  }
  return true;
}
}  // namespace

bool CallLogFile::ParseUtcTime(const std::string& text, int64_t* unixSeconds) {
  // 2024-05-17T08:30:00Z
  if (text.size() != 20 || text[4] != '-' || text[7] != '-' || (text[10] != 'T' && text[10] != 't') ||
      text[13] != ':' || text[16] != ':' || (text[19] != 'Z' && text[19] != 'z')) {
    return false;
  }
  int64_t year, month, day, hour, minute, second;
  if (!ParseDigits(text, 0, 4, &year) || !ParseDigits(text, 5, 2, &month) || !ParseDigits(text, 8, 2, &day) ||
      !ParseDigits(text, 11, 2, &hour) || !ParseDigits(text, 14, 2, &minute) || !ParseDigits(text, 17, 2, &second)) {
    return false;
  }
  // February is given 29 days here; the leap test below refuses the 29th in other years, so
  // 2000-02-29 passes and 1900-02-29 does not.
  static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1601 || month < 1 || month > 12 || day < 1 || day > kDays[month - 1] || hour > 23 || minute > 59 ||
      second > 59) {
    return false;
  }
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (month == 2 && day == 29 && !leap) return false;
  *unixSeconds = DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
  return true;
}

std::string CallLogFile::FormatUtcTime(int64_t unixSeconds) {
  int64_t days = unixSeconds / 86400;
  int64_t rest = unixSeconds % 86400;
  // Division rounds toward zero, so times before 1970 need this step: -1 gives day -1 and 86399
  // seconds, 1969-12-31T23:59:59Z.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  int64_t y, m, d;
  CivilFromDays(days, &y, &m, &d);
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ", static_cast<long long>(y),
                static_cast<long long>(m), static_cast<long long>(d), static_cast<long long>(rest / 3600),
                static_cast<long long>(rest / 60 % 60), static_cast<long long>(rest % 60));
  return buffer;
}

CallLogFile::Contents CallLogFile::Parse(std::string_view bytes, const std::string& source, int64_t nowUnixMs) {
  Contents contents;
  std::string converted;
  const std::string_view text = TextFileAs8Bit(bytes, &converted);
  int lineNumber = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    // A last line without a newline still counts; pos then moves past the end and stops the loop.
    if (end == std::string::npos) end = text.size();
    std::string line(text.substr(pos, end - pos));
    pos = end + 1;
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string trimmed = Trim(line);
    // Blanks and stray carriage returns make a blank line too.
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    if (trimmed[0] == '#') {
      // Kept untrimmed, so that its indentation survives a save.
      contents.comments.push_back(line);
      continue;
    }

    const char* problem = nullptr;
    CallLogRecord record;
    std::vector<std::string> fields = SplitTabs(line);
    if (line.size() > kMaxLineLength) {
      problem = "line too long";
    } else if (fields.size() < 4 || fields.size() > 5) {
      problem = "expected 4 or 5 tab-separated fields";
    } else {
      int64_t start = 0;
      uint64_t duration = 0;
      const std::string when = Trim(fields[0]);
      uint64_t back = 0;
      const std::wstring kind = ToLower(Utf8ToWide(Trim(fields[2])));
      // "@-90" means 90 seconds before now: with nowUnixMs 1715934600000 the start is 1715934510,
      // or 2024-05-17T08:28:30Z. Text that does not fit this form goes to ParseUtcTime.
      if (when.size() > 2 && when[0] == '@' && when[1] == '-' && ParseUnsigned(when.substr(2), 10, &back)) {
        const int64_t now = nowUnixMs / 1000;
        start = now - static_cast<int64_t>(back);
        // An earlier start would give a negative file time, which becomes a huge value once
        // unsigned.
        if (start < -kFileTimeEpochSeconds) problem = "bad start time";
        // Format writes absolute times, so saving a log with this flag set fixes such starts for
        // good.
        contents.relativeTimes = contents.relativeTimes || problem == nullptr;
      } else if (!ParseUtcTime(when, &start)) {
        problem = "bad start time";
      }
      if (problem == nullptr &&
          (!ParseUnsigned(Trim(fields[1]), 8, &duration) || duration > kMaxDurationSeconds)) {
        problem = "bad duration";
      }
      if (problem == nullptr) {
        if (kind == L"incoming") {
          record.kind = kCallKindIncoming;
          record.flags = kCallFlagConnected | kCallFlagEnded;
        } else if (kind == L"outgoing") {
          record.kind = kCallKindOutgoing;
          // An outgoing call of 0 seconds is not marked connected; an incoming one is connected
          // whatever its duration.
          record.flags = kCallFlagOutgoing | kCallFlagEnded | (duration > 0 ? kCallFlagConnected : 0);
        } else if (kind == L"missed") {
          record.kind = kCallKindMissed;
          record.flags = kCallFlagEnded;
        } else {
          problem = "unknown kind (incoming, outgoing or missed)";
        }
      }
      if (problem == nullptr) {
        // Seconds after 1601 fit a file time for any year this far.
        record.startTime = static_cast<uint64_t>(static_cast<int64_t>(kFileTimeUnixEpoch) + start * kTicksPerSecond);
        record.endTime = record.startTime + duration * static_cast<uint64_t>(kTicksPerSecond);
        record.number = Utf8ToWide(Trim(fields[3]));
        if (fields.size() == 5) record.name = Utf8ToWide(Trim(fields[4]));
      }
    }
    if (problem != nullptr) {
      PlatformLog("call log %s line %d: %s; line skipped", source.c_str(), lineNumber, problem);
      contents.badLines.push_back(line);
      continue;
    }
    contents.records.push_back(std::move(record));
  }
  return contents;
}

std::string CallLogFile::Format(const Contents& contents) {
  std::string out;
  for (const std::string& line : contents.comments) out += line + "\n";
  // A log without comments gets a heading, which Parse then keeps as comments on the next load.
  if (contents.comments.empty()) {
    out =
        "# Call log of the simulated phone, newest first.\n"
        "# start (UTC)\tduration (s)\tkind\tnumber\tname\n";
  }
  for (const CallLogRecord& r : contents.records) {
    const int64_t start = (static_cast<int64_t>(r.startTime) - static_cast<int64_t>(kFileTimeUnixEpoch)) /
                          kTicksPerSecond;
    // The comparison keeps an end before the start from wrapping round in the unsigned
    // subtraction; such a record is written with duration 0.
    const uint64_t duration = r.endTime > r.startTime ? (r.endTime - r.startTime) / kTicksPerSecond : 0;
    char numbers[64];
    std::snprintf(numbers, sizeof numbers, "\t%llu\t", static_cast<unsigned long long>(duration));
    out += FormatUtcTime(start) + numbers + KindName(r.kind) + "\t" + FieldText(r.number) + "\t" +
           FieldText(r.name) + "\n";
  }
  // Bad lines go last, wherever they stood in the file that was read.
  for (const std::string& line : contents.badLines) out += line + "\n";
  return out;
}

bool CallLogFile::Load(const std::string& path, int64_t nowUnixMs, Contents* contents) {
  *contents = Contents();
  struct stat st{};
  std::string target;
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && !ResolveWriteTarget(path, &target)) {
    // A link that leads nowhere is no missing file: a new log saved there
    // would replace nothing the user meant.
    PlatformLog("call log %s cannot be followed; not read, and new calls are not written to it", path.c_str());
    return false;
  }
  if (::stat(path.c_str(), &st) != 0) {
    // A missing file is an empty log and a success, which lets the first save create it; the other
    // failures return false and leave the contents empty.
    if (errno == ENOENT) return true;
    PlatformLog("call log %s cannot be read: %s", path.c_str(), std::strerror(errno));
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    PlatformLog("call log %s is not a file", path.c_str());
    return false;
  }
  if (static_cast<uint64_t>(st.st_size) > kMaxFileSize) {
    PlatformLog("call log %s is larger than %zu bytes; not read", path.c_str(), kMaxFileSize);
    return false;
  }
  std::string text;
  if (!ReadWholeFile(path, &text)) {
    PlatformLog("call log %s cannot be read: %s", path.c_str(), std::strerror(errno));
    return false;
  }
  *contents = Parse(text, path, nowUnixMs);
  return true;
}

bool CallLogFile::Save(const std::string& path, const Contents& contents) {
  const size_t slash = path.rfind('/');
  // A path such as "calls.txt" or "/calls.txt" names no folder to make.
  if (slash != std::string::npos && slash > 0 && !MakeFolders(path.substr(0, slash))) {
    PlatformLog("call log %s: cannot create its folder: %s", path.c_str(), std::strerror(errno));
    return false;
  }
  const std::string text = Format(contents);
  if (!WriteFileAtomically(path, text.data(), text.size())) {
    PlatformLog("call log %s cannot be written: %s", path.c_str(), std::strerror(errno));
    return false;
  }
  return true;
}

}  // namespace plat
