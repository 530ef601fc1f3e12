// The simulated phone's call log as a text file, one call per line, fields
// separated by a tab:
//
//   start <TAB> duration <TAB> kind <TAB> number <TAB> name
//
//   start     UTC as 2024-05-17T08:30:00Z, or @-SECONDS for that many
//             seconds before the file is first read (the phone writes
//             the file back at once with those times fixed in UTC)
//   duration  whole seconds the call lasted (0 for a missed call)
//   kind      incoming, outgoing or missed
//   number    the other party's number as dialled or shown; may be empty
//   name      the other party's name; may be empty or left out
//
// Text is read as every text file the user brings (plat::DecodeTextFile):
// UTF-8, or UTF-16 after its byte-order mark; the file is written as UTF-8
// without a mark. Blank lines are ignored; lines starting with '#' are
// comments, kept in their order at the top of the file when it is written
// again. A line that does not read is logged and skipped, and kept as it
// stands at the end, so nothing of a hand-edited file is lost.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Phone/PhoneService.h"

namespace plat {

class CallLogFile {
 public:
  struct Contents {
    std::vector<CallLogRecord> records;  // in file order
    std::vector<std::string> badLines;   // lines that did not read, as they stand
    std::vector<std::string> comments;   // comment lines, as they stand
    bool relativeTimes = false;          // a start was read as @-SECONDS
  };

  // Larger files are not read (nor replaced).
  static constexpr size_t kMaxFileSize = 8u << 20;

  // Reads the file's bytes; `source` names it in log lines; relative start
  // times count back from `nowUnixMs`.
  static Contents Parse(std::string_view bytes, const std::string& source, int64_t nowUnixMs);
  // The file text: the comment lines (a header comment when there are
  // none), the records in the given order, then the lines that did not
  // read.
  static std::string Format(const Contents& contents);

  // A missing file gives empty contents and true; false (logged) when the
  // file exists but cannot be read or is too large.
  static bool Load(const std::string& path, int64_t nowUnixMs, Contents* contents);
  // Creates the file's folder when needed and replaces the file atomically;
  // false (logged) on any error.
  static bool Save(const std::string& path, const Contents& contents);

  // "2024-05-17T08:30:00Z" <-> Unix seconds; false for any other form.
  static bool ParseUtcTime(const std::string& text, int64_t* unixSeconds);
  static std::string FormatUtcTime(int64_t unixSeconds);
};

}  // namespace plat
