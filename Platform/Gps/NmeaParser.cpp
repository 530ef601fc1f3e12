/*
 * Turns single NMEA sentences into GpsPosition values, one for each epoch, that is, for the
 * sentences that share a time of day. Feed checks the framing and checksum, splits the fields and
 * hands them to the reader for the sentence type, which merges its values into m_epoch. A sentence
 * with a different time moves the finished epoch to m_ready, where TakeEpoch collects it; Finish
 * also gives out the epoch still being filled when the input ends. Each reader checks its fields
 * before it stores anything, so a malformed sentence leaves the epoch as it was.
 */
#include "Platform/Gps/NmeaParser.h"

#include <charconv>
#include <cmath>
#include <ctime>

namespace plat {
namespace {

void SetReason(std::string* reason, const std::string& text) {
  if (reason != nullptr) *reason = text;
}

// The value of one hexadecimal digit in either case, such as 11 for 'B' or 'b', and -1 for any
// other character.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A whole field as a number; false for an empty field or one with anything
// else in it.
bool ReadDouble(const std::string& field, double* value) {
  if (field.empty()) return false;
  const char* end = field.data() + field.size();
  // The fixed format takes no exponent: "1e3" stops at the 'e', so the end check below refuses it.
  const auto result = std::from_chars(field.data(), end, *value, std::chars_format::fixed);
  // from_chars also reads "inf" and "nan", which the finite check turns away.
  return result.ec == std::errc() && result.ptr == end && std::isfinite(*value);
}

// Like ReadDouble, it takes the whole field or nothing; a number too large for 32 bits fails too.
bool ReadInt(const std::string& field, int32_t* value) {
  if (field.empty()) return false;
  const char* end = field.data() + field.size();
  const auto result = std::from_chars(field.data(), end, *value);
  return result.ec == std::errc() && result.ptr == end;
}

// Looks at the first `count` characters and ignores what follows. TwoDigits does no checks of its
// own, so its callers run this first.
bool AllDigits(const std::string& text, size_t count) {
  if (text.size() < count) return false;
  for (size_t i = 0; i < count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

int TwoDigits(const std::string& text, size_t at) { return (text[at] - '0') * 10 + (text[at + 1] - '0'); }

// "hhmmss" or "hhmmss.sss" as milliseconds since midnight.
bool ReadTimeOfDay(const std::string& field, int64_t* ms) {
  if (!AllDigits(field, 6)) return false;
  const int hours = TwoDigits(field, 0);
  const int minutes = TwoDigits(field, 2);
  const int seconds = TwoDigits(field, 4);
  // Second 60 is let through for a leap second: "235960" gives 86400000, one full day.
  if (hours > 23 || minutes > 59 || seconds > 60) return false;
  int64_t fraction = 0;
  if (field.size() > 6) {
    double value = 0.0;
    std::string decimal = field.substr(6);
    // The leading zero makes ".25" into "0.25", which comes out as 250 ms.
    decimal.insert(decimal.begin(), '0');
    if (field[6] != '.' || !ReadDouble(decimal, &value) || value >= 1.0) return false;
    fraction = static_cast<int64_t>(std::lround(value * 1000.0));
    // Rounding can reach the next second: .9996 gives 1000, which is held at 999 so that the
    // seconds field stays true.
    if (fraction > 999) fraction = 999;
  }
  *ms = ((static_cast<int64_t>(hours) * 60 + minutes) * 60 + seconds) * 1000 + fraction;
  return true;
}

// "ddmmyy" as Unix milliseconds of that midnight (years 80-99 are 1980-1999).
bool ReadDate(const std::string& field, int64_t* ms) {
  if (field.size() != 6 || !AllDigits(field, 6)) return false;
  const int day = TwoDigits(field, 0);
  const int month = TwoDigits(field, 2);
  const int year = TwoDigits(field, 4);
  if (month < 1 || month > 12 || day < 1 || day > 31) return false;
  struct tm parts{};
  // tm_year counts from 1900, so "26" becomes 126 and "94" stays 94.
  parts.tm_year = (year < 80 ? 2000 + year : 1900 + year) - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  // timegm reads the parts as UTC, whatever the local time zone, and writes the normalised date
  // back into them. "310226" comes back as 3 March and is refused by the check below.
  const time_t seconds = timegm(&parts);
  // timegm moves a day past the month's end into the next month.
  if (parts.tm_mday != day || parts.tm_mon != month - 1) return false;
  *ms = static_cast<int64_t>(seconds) * 1000;
  return true;
}

// Empty fields are kept, since the readers find values by position: "a,,b" gives three fields.
// Even an empty text gives one field, so fields[0] exists.
std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    if (comma == std::string::npos) {
      fields.push_back(text.substr(start));
      return fields;
    }
    fields.push_back(text.substr(start, comma - start));
    start = comma + 1;
  }
}

}  // namespace

// The value packs degrees and minutes into one number, with the minutes in the last two digits
// before the point. "4530.0" is 45 degrees and 30 minutes, so 45.5, or -45.5 with "S". `degrees`
// is written on success alone.
bool NmeaParser::ParseCoordinate(const std::string& value, const std::string& hemisphere, bool latitude,
                                 double* degrees) {
  double raw = 0.0;
  if (!ReadDouble(value, &raw) || raw < 0.0) return false;
  const double whole = std::floor(raw / 100.0);
  const double minutes = raw - whole * 100.0;
  // The packed form has no valid value here: "4575.0" would mean 75 minutes.
  if (minutes >= 60.0) return false;
  const double result = whole + minutes / 60.0;
  if (result > (latitude ? 90.0 : 180.0)) return false;
  const char positive = latitude ? 'N' : 'E';
  const char negative = latitude ? 'S' : 'W';
  // The letter must suit the axis, so swapped latitude and longitude fields fail here instead of
  // giving a wrong place.
  if (hemisphere.size() != 1 || (hemisphere[0] != positive && hemisphere[0] != negative)) return false;
  *degrees = hemisphere[0] == negative ? -result : result;
  return true;
}

NmeaParser::Result NmeaParser::Feed(const std::string& line, std::string* reason) {
  std::string text(line);
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) text.pop_back();
  if (text.empty()) return Result::Ignored;
  if (text.size() > kMaxSentenceLength) {
    SetReason(reason, "sentence too long");
    return Result::Malformed;
  }
  if (text[0] != '$') {
    SetReason(reason, "no '$' at the start");
    return Result::Malformed;
  }
  const size_t star = text.rfind('*');
  // Exactly two characters must follow the last star. As text[0] is '$', star is at least 1 and
  // the `star - 1` below cannot wrap.
  if (star == std::string::npos || star + 3 != text.size()) {
    SetReason(reason, "no checksum (truncated sentence)");
    return Result::Malformed;
  }
  const int high = HexValue(text[star + 1]);
  const int low = HexValue(text[star + 2]);
  if (high < 0 || low < 0) {
    SetReason(reason, "checksum is not hexadecimal");
    return Result::Malformed;
  }
  uint8_t sum = 0;
  // The checksum is the XOR of the characters between '$' and '*', both left out.
  for (size_t i = 1; i < star; ++i) sum ^= static_cast<uint8_t>(text[i]);
  if (sum != static_cast<uint8_t>(high * 16 + low)) {
    SetReason(reason, "bad checksum");
    return Result::BadChecksum;
  }
  const std::vector<std::string> fields = Split(text.substr(1, star - 1));
  const std::string& address = fields[0];
  // Two characters of talker and three of sentence type. This comes after the checksum, so a
  // damaged line counts as BadChecksum even if its type would have been ignored.
  if (address.size() != 5) return Result::Ignored;
  const std::string talker = address.substr(0, 2);
  if (talker != "GP" && talker != "GN") return Result::Ignored;
  const Result result = Dispatch(address.substr(2), fields, reason);
  // Set after the reader has run, because BeginTime may have replaced m_epoch inside it; a flag
  // set earlier would be lost with the old epoch.
  if (result == Result::Accepted) m_epoch.any = true;
  return result;
}

NmeaParser::Result NmeaParser::Dispatch(const std::string& type, const std::vector<std::string>& fields,
                                        std::string* reason) {
  if (type == "GGA") return ReadGga(fields, reason);
  if (type == "RMC") return ReadRmc(fields, reason);
  if (type == "GSA") return ReadGsa(fields, reason);
  if (type == "GSV") return ReadGsv(fields, reason);
  return Result::Ignored;
}

// Nine fields are enough, since the altitude in the tenth is optional. An empty field leaves its
// value out, while one that cannot be read rejects the whole sentence.
NmeaParser::Result NmeaParser::ReadGga(const std::vector<std::string>& fields, std::string* reason) {
  // time, latitude, N/S, longitude, E/W, quality, satellites, HDOP, altitude, M, ...
  if (fields.size() < 9) {
    SetReason(reason, "GGA: missing fields");
    return Result::Malformed;
  }
  int64_t timeOfDay = -1;
  if (!fields[1].empty() && !ReadTimeOfDay(fields[1], &timeOfDay)) {
    SetReason(reason, "GGA: bad time");
    return Result::Malformed;
  }
  int32_t quality = 0;
  if (!fields[6].empty() && (!ReadInt(fields[6], &quality) || quality < 0)) {
    SetReason(reason, "GGA: bad fix quality");
    return Result::Malformed;
  }
  double latitude = 0.0, longitude = 0.0;
  // With quality 0 or no quality the coordinates are not even parsed, so leftovers in them cannot
  // fail the sentence.
  const bool hasPosition = quality > 0 && !fields[2].empty() && !fields[4].empty();
  if (hasPosition && (!ParseCoordinate(fields[2], fields[3], true, &latitude) ||
                      !ParseCoordinate(fields[4], fields[5], false, &longitude))) {
    SetReason(reason, "GGA: bad position");
    return Result::Malformed;
  }
  int32_t satellites = 0;
  if (!fields[7].empty() && (!ReadInt(fields[7], &satellites) || satellites < 0)) {
    SetReason(reason, "GGA: bad satellite count");
    return Result::Malformed;
  }
  double hdop = 0.0;
  if (!fields[8].empty() && (!ReadDouble(fields[8], &hdop) || hdop < 0.0)) {
    SetReason(reason, "GGA: bad HDOP");
    return Result::Malformed;
  }
  double altitude = 0.0;
  const bool hasAltitude = hasPosition && fields.size() > 9 && !fields[9].empty();
  if (hasAltitude && !ReadDouble(fields[9], &altitude)) {
    SetReason(reason, "GGA: bad altitude");
    return Result::Malformed;
  }

  // Must come before the writes below: it may close the epoch in hand, and these values belong to
  // the new one. Without a time, the sentence joins the current epoch.
  if (timeOfDay >= 0) BeginTime(timeOfDay);
  GpsPosition& p = m_epoch.position;
  p.fixQuality = quality;
  if (hasPosition) {
    p.latitude = latitude;
    p.longitude = longitude;
    p.validFields |= kGpsValidLatitude | kGpsValidLongitude;
  }
  if (!fields[7].empty()) {
    p.satellitesUsed = satellites;
    p.validFields |= kGpsValidSatellitesUsed;
  }
  // Written even if a GSA sentence has set it already, so the GGA value wins in either order.
  if (!fields[8].empty()) {
    p.hdop = static_cast<float>(hdop);
    p.validFields |= kGpsValidHdop;
  }
  if (hasAltitude) {
    p.altitudeMeters = static_cast<float>(altitude);
    p.validFields |= kGpsValidAltitude;
  }
  StampUtc();
  return Result::Accepted;
}

NmeaParser::Result NmeaParser::ReadRmc(const std::vector<std::string>& fields, std::string* reason) {
  // time, status, latitude, N/S, longitude, E/W, speed (knots), course, date, variation, E/W, mode
  if (fields.size() < 10) {
    SetReason(reason, "RMC: missing fields");
    return Result::Malformed;
  }
  int64_t timeOfDay = -1;
  if (!fields[1].empty() && !ReadTimeOfDay(fields[1], &timeOfDay)) {
    SetReason(reason, "RMC: bad time");
    return Result::Malformed;
  }
  if (fields[2] != "A" && fields[2] != "V") {
    SetReason(reason, "RMC: bad status");
    return Result::Malformed;
  }
  // The mode field is optional. When present, "N" overrules a status of "A".
  const bool modeInvalid = fields.size() > 12 && fields[12] == "N";
  // A sentence that is not valid still gives its time and date; its position, speed and course are
  // skipped unread.
  const bool valid = fields[2] == "A" && !modeInvalid;
  double latitude = 0.0, longitude = 0.0;
  const bool hasPosition = valid && !fields[3].empty() && !fields[5].empty();
  if (hasPosition && (!ParseCoordinate(fields[3], fields[4], true, &latitude) ||
                      !ParseCoordinate(fields[5], fields[6], false, &longitude))) {
    SetReason(reason, "RMC: bad position");
    return Result::Malformed;
  }
  double speed = 0.0, course = 0.0;
  const bool hasSpeed = valid && !fields[7].empty();
  if (hasSpeed && (!ReadDouble(fields[7], &speed) || speed < 0.0)) {
    SetReason(reason, "RMC: bad speed");
    return Result::Malformed;
  }
  const bool hasCourse = valid && !fields[8].empty();
  if (hasCourse && (!ReadDouble(fields[8], &course) || course < 0.0 || course > 360.0)) {
    SetReason(reason, "RMC: bad course");
    return Result::Malformed;
  }
  int64_t date = -1;
  if (!fields[9].empty() && !ReadDate(fields[9], &date)) {
    SetReason(reason, "RMC: bad date");
    return Result::Malformed;
  }

  if (timeOfDay >= 0) BeginTime(timeOfDay);
  // Kept outside m_epoch, so it outlives the epoch and lets later GGA sentences, which carry no
  // date, get a full UTC time.
  if (date >= 0) m_dateMs = date;
  GpsPosition& p = m_epoch.position;
  if (hasPosition) {
    p.latitude = latitude;
    p.longitude = longitude;
    p.validFields |= kGpsValidLatitude | kGpsValidLongitude;
  }
  if (hasSpeed) {
    p.speedKnots = static_cast<float>(speed);
    p.validFields |= kGpsValidSpeed;
  }
  if (hasCourse) {
    p.headingDegrees = static_cast<float>(course);
    p.validFields |= kGpsValidHeading;
  }
  // Comes after the date is stored, so an epoch begun by a GGA before any date was known gets its
  // UTC time here.
  StampUtc();
  return Result::Accepted;
}

// The sentence has no time, so its values go into whichever epoch is being filled. Fields 3 to 14
// hold the satellite numbers and are not read.
NmeaParser::Result NmeaParser::ReadGsa(const std::vector<std::string>& fields, std::string* reason) {
  // mode, fix type, 12 satellite numbers, PDOP, HDOP, VDOP
  if (fields.size() < 18) {
    SetReason(reason, "GSA: missing fields");
    return Result::Malformed;
  }
  int32_t fixType = 0;
  if (!fields[2].empty() && (!ReadInt(fields[2], &fixType) || fixType < 1 || fixType > 3)) {
    SetReason(reason, "GSA: bad fix type");
    return Result::Malformed;
  }
  double dop[3] = {0.0, 0.0, 0.0};
  for (int i = 0; i < 3; ++i) {
    const std::string& field = fields[15 + static_cast<size_t>(i)];
    if (!field.empty() && (!ReadDouble(field, &dop[i]) || dop[i] < 0.0)) {
      SetReason(reason, "GSA: bad dilution of precision");
      return Result::Malformed;
    }
  }
  GpsPosition& p = m_epoch.position;
  // An empty field stores 0, unknown, over an earlier type. When several GSA sentences fall in one
  // epoch, the last one decides.
  p.fixType = fixType;
  if (!fields[15].empty()) {
    p.pdop = static_cast<float>(dop[0]);
    p.validFields |= kGpsValidPdop;
  }
  // The HDOP of a GGA sentence of the same epoch wins.
  if (!fields[16].empty() && (p.validFields & kGpsValidHdop) == 0) {
    p.hdop = static_cast<float>(dop[1]);
    p.validFields |= kGpsValidHdop;
  }
  if (!fields[17].empty()) {
    p.vdop = static_cast<float>(dop[2]);
    p.validFields |= kGpsValidVdop;
  }
  return Result::Accepted;
}

NmeaParser::Result NmeaParser::ReadGsv(const std::vector<std::string>& fields, std::string* reason) {
  // message count, message number, satellites in view, then up to four satellites
  if (fields.size() < 4) {
    SetReason(reason, "GSV: missing fields");
    return Result::Malformed;
  }
  int32_t inView = 0;
  // Unlike the optional fields of the other sentences, an empty count is malformed here, as it is
  // the one value taken.
  if (!ReadInt(fields[3], &inView) || inView < 0) {
    SetReason(reason, "GSV: bad satellite count");
    return Result::Malformed;
  }
  // A later GSV of the same epoch replaces the count and does not add to it.
  m_epoch.position.satellitesInView = inView;
  m_epoch.position.validFields |= kGpsValidSatellitesInView;
  return Result::Accepted;
}

void NmeaParser::BeginTime(int64_t timeOfDayMs) {
  // Any different time closes the epoch, an earlier one too: after "120000" (43200000 ms),
  // "120001" (43201000 ms) moves the position to m_ready. An epoch that has no time yet takes this
  // one and goes on. There is a single ready slot, so callers must empty it with TakeEpoch after
  // each Feed or the next finished epoch overwrites it.
  if (m_epoch.timeOfDayMs >= 0 && m_epoch.timeOfDayMs != timeOfDayMs && m_epoch.any) {
    m_ready = m_epoch.position;
    m_hasReady = true;
    m_epoch = Epoch();
  }
  m_epoch.timeOfDayMs = timeOfDayMs;
}

void NmeaParser::StampUtc() {
  // Negative means not known yet; without both parts the UTC bit stays clear.
  if (m_dateMs < 0 || m_epoch.timeOfDayMs < 0) return;
  m_epoch.position.utcTimeMs = m_dateMs + m_epoch.timeOfDayMs;
  m_epoch.position.validFields |= kGpsValidUtcTime;
}

// Gives each finished epoch out once. A null `position` discards it.
bool NmeaParser::TakeEpoch(GpsPosition* position) {
  if (!m_hasReady) return false;
  if (position != nullptr) *position = m_ready;
  m_hasReady = false;
  return true;
}

bool NmeaParser::Finish(GpsPosition* position) {
  // A finished epoch goes first and the one being filled stays for the next call, so call Finish
  // until it returns false.
  if (TakeEpoch(position)) return true;
  if (!m_epoch.any) return false;
  if (position != nullptr) *position = m_epoch.position;
  // Clears `any`, so a further call returns false; the date is kept.
  m_epoch = Epoch();
  return true;
}

}  // namespace plat
