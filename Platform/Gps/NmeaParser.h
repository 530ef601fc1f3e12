// Reads NMEA 0183 sentences ($GPGGA, $GPRMC, $GPGSA, $GPGSV; the "GN"
// talker is read the same way) into position reports, one report per epoch.
// An epoch is the run of sentences of one fix time: a GGA or RMC sentence
// with another time than the epoch's ends it. Every sentence must carry a
// valid checksum; numbers are read without the locale.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Platform/Gps/GpsReceiver.h"

namespace plat {

class NmeaParser {
 public:
  enum class Result {
    Accepted,     // a known sentence, read into the epoch
    Ignored,      // a well-formed sentence of another kind, or an empty line
    BadChecksum,  // the checksum does not match the text
    Malformed,    // no checksum, a missing or unreadable field, too long
  };

  // The longest sentence read, line end excluded (the standard allows 82).
  static constexpr size_t kMaxSentenceLength = 200;

  // Reads one line (its line end may be there). On a failure *reason, when
  // given, says what was wrong.
  Result Feed(const std::string& line, std::string* reason = nullptr);
  // The epoch that a sentence of a new time has just completed; false when
  // none is waiting.
  bool TakeEpoch(GpsPosition* position);
  // At the end of the input: the epochs still held, one per call; false
  // when none is left.
  bool Finish(GpsPosition* position);

  // Latitude "ddmm.mmmm" or longitude "dddmm.mmmm" with its hemisphere
  // letter, as signed degrees; false when either does not read.
  static bool ParseCoordinate(const std::string& value, const std::string& hemisphere, bool latitude,
                              double* degrees);

 private:
  struct Epoch {
    GpsPosition position;
    int64_t timeOfDayMs = -1;  // -1: no time-carrying sentence yet
    bool any = false;
  };

  Result Dispatch(const std::string& type, const std::vector<std::string>& fields, std::string* reason);
  Result ReadGga(const std::vector<std::string>& fields, std::string* reason);
  Result ReadRmc(const std::vector<std::string>& fields, std::string* reason);
  Result ReadGsa(const std::vector<std::string>& fields, std::string* reason);
  Result ReadGsv(const std::vector<std::string>& fields, std::string* reason);
  // Starts a new epoch when the time differs from the current one's.
  void BeginTime(int64_t timeOfDayMs);
  void StampUtc();

  Epoch m_epoch;
  GpsPosition m_ready;
  bool m_hasReady = false;
  int64_t m_dateMs = -1;  // Unix ms of the last date an RMC sentence gave
};

}  // namespace plat
