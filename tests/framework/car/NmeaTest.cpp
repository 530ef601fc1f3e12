/*
 * Checks how NMEA text becomes position epochs and how those epochs reach a simulated receiver.
 * The parser takes one line at a time and gathers sentences of the same time into an epoch; a
 * sentence with a new time completes it for TakeEpoch, and Finish hands over the one still open.
 * The replay tests load a text or a file, then push its epochs into the receiver, either by hand
 * with Step or from a background thread. They read the result back through an open handle, because
 * the thread publishes nothing while the receiver is closed.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>

#include "CarTestSupport.h"
#include "Platform/Core/FakeClock.h"
#include "Platform/Gps/NmeaParser.h"
#include "Platform/Gps/NmeaReplay.h"
#include "Platform/Gps/SimulatedGps.h"
#include "support/TestSupport.h"

namespace {

using plat::GpsPosition;
using plat::NmeaParser;
using Result = NmeaParser::Result;

// The result starts with the dollar sign and ends in the two checksum digits, with no line ending.
// Tests rely on this when they cut characters off either end.
std::string Sentence(const std::string& body) { return cartest::NmeaSentence(body); }

// The checksum's hex digits in lower case.
std::string Lower(std::string line) {
  // Just the two checksum digits change; lowering the body would alter the sum itself. The RMC
  // sentence used with this sums to 6A, so it has a letter to lower, unlike the 47 of the GGA.
  for (size_t i = line.size() - 2; i < line.size(); ++i) line[i] = static_cast<char>(std::tolower(line[i]));
  return line;
}

// Edits a finished sentence, so the checksum stays that of the old text. The searched text must
// occur, or std::string::replace throws out_of_range.
std::string Replace(std::string line, const std::string& from, const std::string& to) {
  return line.replace(line.find(from), from.size(), to);
}

// Returns the epoch still open after the last line, so the lines should share one time: a new time
// would complete the earlier epoch, which this helper never takes. It uses EXPECT because ASSERT
// cannot return from a function with a value.
GpsPosition ParseEpoch(const std::vector<std::string>& lines) {
  NmeaParser parser;
  for (const std::string& line : lines) EXPECT_EQ(parser.Feed(line), Result::Accepted) << line;
  GpsPosition position;
  EXPECT_TRUE(parser.Finish(&position));
  return position;
}

TEST(NmeaParserTest, SentenceTable) {
  const std::string gga = "GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,";
  // Bad field values go through Sentence and so carry a matching checksum: 4860.000 (48 degrees,
  // 60 minutes) has to be refused for its content. Rows that expect BadChecksum change the text
  // after it was summed.
  const struct {
    const char* name;
    std::string line;
    Result result;
  } cases[] = {
      {"good GGA", Sentence(gga), Result::Accepted},
      {"good GGA with CR LF", Sentence(gga) + "\r\n", Result::Accepted},
      {"lower-case checksum", Lower(Sentence("GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W")),
       Result::Accepted},
      {"good GN talker", Sentence("GNRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,,"), Result::Accepted},
      {"bad checksum", Sentence(gga).substr(0, Sentence(gga).size() - 2) + "00", Result::BadChecksum},
      {"one character changed", Replace(Sentence(gga), "4807", "4817"), Result::BadChecksum},
      {"truncated without checksum", "$GPGGA,123519,4807.038,N,0113", Result::Malformed},
      {"checksum cut short", Sentence(gga).substr(0, Sentence(gga).size() - 1), Result::Malformed},
      {"no dollar", Sentence(gga).substr(1), Result::Malformed},
      {"GGA missing fields", Sentence("GPGGA,123519,4807.038,N"), Result::Malformed},
      {"RMC bad status", Sentence("GPRMC,123519,X,4807.038,N,01131.000,E,022.4,084.4,230394,,"),
       Result::Malformed},
      {"minutes of 60", Sentence("GPGGA,123519,4860.000,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"),
       Result::Malformed},
      {"latitude beyond 90", Sentence("GPGGA,123519,9100.000,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"),
       Result::Malformed},
      {"letters in a number", Sentence("GPGGA,123519,48O7.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"),
       Result::Malformed},
      {"hour 24", Sentence("GPGGA,243519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"), Result::Malformed},
      {"30 February", Sentence("GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,300294,,"), Result::Malformed},
      {"no fix GGA", Sentence("GPGGA,123520,,,,,0,00,99.99,,,,,,"), Result::Accepted},
      {"no fix RMC", Sentence("GPRMC,123520,V,,,,,,,230394,,,N"), Result::Accepted},
      {"other sentence", Sentence("GPVTG,084.4,T,,M,022.4,N,041.5,K"), Result::Ignored},
      {"other talker", Sentence("BDGSA,A,3,,,,,,,,,,,,,1.0,0.9,0.5"), Result::Ignored},
      {"empty line", "\r\n", Result::Ignored},
      {"too long", Sentence("GPGGA," + std::string(300, '1')), Result::Malformed},
  };
  for (const auto& c : cases) {
    // A new parser for each case, so that an epoch opened by an accepted row cannot leak into the
    // Finish check of a later one.
    NmeaParser parser;
    std::string reason;
    const Result result = parser.Feed(c.line, &reason);
    EXPECT_EQ(result, c.result) << c.name;
    if (result == Result::Malformed || result == Result::BadChecksum) {
      EXPECT_FALSE(reason.empty()) << c.name;
    }
    // This covers ignored sentences too: a VTG or an empty line must not open an epoch.
    if (result != Result::Accepted) {
      GpsPosition position;
      EXPECT_FALSE(parser.Finish(&position)) << c.name << ": a refused sentence leaves no epoch";
    }
  }
}

TEST(NmeaParserTest, EpochOfGgaRmcGsaGsvHoldsTheFix) {
  // GGA and RMC carry the same time, 123519.50, and so share an epoch. GSA and GSV have no time
  // field and join the one that is open.
  const GpsPosition p = ParseEpoch({
      Sentence("GPGGA,123519.50,4807.038,N,01131.000,W,1,08,0.9,545.4,M,46.9,M,,"),
      Sentence("GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1"),
      Sentence("GPGSV,2,1,08,01,40,083,46,02,17,308,41,12,07,344,39,14,22,228,45"),
      Sentence("GPRMC,123519.50,A,4807.038,S,01131.000,W,022.4,084.4,230394,003.1,W"),
  });
  EXPECT_TRUE(p.HasFix());
  // The field packs degrees and minutes: 4807.038 is 48 degrees and 7.038 minutes, or 48.1173
  // degrees, negative for south.
  EXPECT_NEAR(p.latitude, -(48 + 7.038 / 60), 1e-9);  // the later RMC says south
  EXPECT_NEAR(p.longitude, -(11 + 31.0 / 60), 1e-9);
  EXPECT_FLOAT_EQ(p.speedKnots, 22.4f);
  EXPECT_FLOAT_EQ(p.headingDegrees, 84.4f);
  EXPECT_FLOAT_EQ(p.hdop, 0.9f);  // GGA's HDOP, not GSA's
  EXPECT_FLOAT_EQ(p.pdop, 2.5f);
  EXPECT_FLOAT_EQ(p.vdop, 2.1f);
  EXPECT_FLOAT_EQ(p.altitudeMeters, 545.4f);
  // GGA's count of 08; GSA lists just five satellite numbers.
  EXPECT_EQ(p.satellitesUsed, 8);
  // The total from the GSV header, although this first of two messages describes four satellites.
  EXPECT_EQ(p.satellitesInView, 8);
  EXPECT_EQ(p.fixType, 3);
  // 1994-03-23 12:35:19.5 UTC
  EXPECT_EQ(p.utcTimeMs, 764426119500LL);
  // Compared for equality below, so an unexpected extra flag fails as well as a missing one.
  const uint32_t expected = plat::kGpsValidUtcTime | plat::kGpsValidLatitude | plat::kGpsValidLongitude |
                            plat::kGpsValidSpeed | plat::kGpsValidHeading | plat::kGpsValidAltitude |
                            plat::kGpsValidPdop | plat::kGpsValidHdop | plat::kGpsValidVdop |
                            plat::kGpsValidSatellitesUsed | plat::kGpsValidSatellitesInView;
  EXPECT_EQ(p.validFields, expected);
}

TEST(NmeaParserTest, NoFixEpochHasNoPositionOrSpeed) {
  // Both sentences contain coordinates, and the RMC a speed, but quality 0 and status V declare
  // them unusable. The parser has to go by the status, not by whether the fields are filled.
  const GpsPosition p = ParseEpoch({
      Sentence("GPGGA,123520,4807.038,N,01131.000,E,0,00,99.99,,,,,,"),
      Sentence("GPRMC,123520,V,4807.038,N,01131.000,E,022.4,084.4,230394,,,N"),
  });
  EXPECT_FALSE(p.HasFix());
  EXPECT_EQ(p.validFields & (plat::kGpsValidSpeed | plat::kGpsValidLatitude | plat::kGpsValidLongitude), 0u);
  // Time does not depend on a fix: the RMC still supplies date and time.
  EXPECT_NE(p.validFields & plat::kGpsValidUtcTime, 0u);
}

TEST(NmeaParserTest, ANewTimeEndsTheEpochAndBadLinesChangeNothing) {
  NmeaParser parser;
  GpsPosition p;
  EXPECT_EQ(parser.Feed(Sentence("GPRMC,000001,A,5000.000,N,00800.000,E,010.0,,010124,,")), Result::Accepted);
  // The epoch is still open, since another sentence of the same second could add to it.
  EXPECT_FALSE(parser.TakeEpoch(&p));
  // A bad sentence of a new time neither ends the epoch nor changes it.
  const std::string bad = Sentence("GPRMC,000002,A,5100.000,N,00800.000,E,020.0,,010124,,");
  // FF can never match: the XOR of ASCII characters stays at or below 7F.
  EXPECT_EQ(parser.Feed(bad.substr(0, bad.size() - 2) + "FF"), Result::BadChecksum);
  EXPECT_FALSE(parser.TakeEpoch(&p));
  EXPECT_EQ(parser.Feed(Sentence("GPRMC,000002,A,5200.000,N,00800.000,E,030.0,,010124,,")), Result::Accepted);
  ASSERT_TRUE(parser.TakeEpoch(&p));
  // The finished epoch keeps its own values: neither 51 degrees from the refused line nor 52 from
  // the sentence that ended it.
  EXPECT_DOUBLE_EQ(p.latitude, 50.0);
  EXPECT_FLOAT_EQ(p.speedKnots, 10.0f);
  // No later time follows, so the second epoch has to be fetched with Finish, which also clears
  // it: the next call finds nothing.
  ASSERT_TRUE(parser.Finish(&p));
  EXPECT_DOUBLE_EQ(p.latitude, 52.0);
  EXPECT_FALSE(parser.Finish(&p));
}

TEST(NmeaReplayTest, LoadsSkippingBadLinesAndStepsIntoTheReceiver) {
  plat::FakeClock clock;
  plat::ScopedClock scopedClock(&clock);
  plat::SimulatedGps gps;
  // Three good times give three epochs: a fix, no fix, and a fix from GGA alone. The two damaged
  // lines are counted as skipped, and both line endings are accepted.
  const std::string text = Sentence("GPRMC,000001,A,5000.000,N,00800.000,E,010.0,,010124,,") + "\n" +
                           "$GPRMC,000002,A,50\n" +  // truncated
                           Sentence("GPRMC,000002,V,,,,,,,010124,,") + "\r\n" +
                           Sentence("GPGGA,000003,5001.000,N,00800.000,E,1,05,1.5,10.0,M,,,,") + "\n" +
                           "$GPGGA,000004,5002.000,N,00800.000,E,1,05,1.5,10.0,M,,,,*00\n";  // bad checksum
  plat::NmeaReplay replay(gps);
  replay.LoadText(text);
  EXPECT_EQ(replay.EpochCount(), 3u);
  EXPECT_EQ(replay.SkippedLines(), 2u);

  plat::Event location(false, false);
  const plat::GpsHandle handle = gps.Open(&location, nullptr, nullptr);
  ASSERT_NE(handle, 0u);
  GpsPosition p;
  const bool expectFix[] = {true, false, true};
  for (bool fix : expectFix) {
    ASSERT_TRUE(replay.Step());
    // A wait of zero does not block, so Step must have signalled the event before it returned.
    EXPECT_TRUE(location.Wait(0));
    // Reading succeeds for the epoch without a fix too; HasFix tells the difference, not the
    // return code.
    ASSERT_EQ(gps.GetPosition(handle, &p, 300), 0u);
    EXPECT_EQ(p.HasFix(), fix);
  }
  EXPECT_DOUBLE_EQ(p.latitude, 50 + 1.0 / 60);
  EXPECT_FALSE(replay.Step());  // the end; the next step starts over
  EXPECT_TRUE(replay.Step());
  EXPECT_EQ(gps.Close(handle), 0u);
}

TEST(NmeaReplayTest, ThreadPublishesAndStopsPromptly) {
  plat::SimulatedGps gps;
  plat::NmeaReplay replay(gps);
  replay.LoadText(Sentence("GPRMC,000001,A,5000.000,N,00800.000,E,010.0,,010124,,") + "\n" +
                  Sentence("GPRMC,000002,A,5000.100,N,00800.000,E,010.0,,010124,,") + "\n");
  plat::Event location(false, false);
  const plat::GpsHandle handle = gps.Open(&location, nullptr, nullptr);
  // A pace far longer than the test: the stop must cut the wait short.
  ASSERT_TRUE(replay.Start(3600000, true));
  // The first epoch is published at once, without waiting out the pace; ten seconds is merely the
  // upper limit for a slow machine.
  EXPECT_TRUE(location.Wait(10000));
  EXPECT_TRUE(replay.IsRunning());
  replay.Stop();
  EXPECT_FALSE(replay.IsRunning());
  gps.Close(handle);

  // With no track loaded there is nothing to publish, so Start refuses.
  plat::NmeaReplay empty(gps);
  EXPECT_FALSE(empty.Start(1000, true));
}

TEST(NmeaReplayTest, ThreadPublishesOnlyWhileTheReceiverIsStarted) {
  plat::FakeClock clock;
  plat::ScopedClock scopedClock(&clock);
  plat::SimulatedGps gps;
  plat::NmeaReplay replay(gps);
  replay.LoadText(Sentence("GPRMC,000001,A,5000.000,N,00800.000,E,010.0,,010124,,") + "\n" +
                  Sentence("GPRMC,000002,A,5000.100,N,00800.000,E,010.0,,010124,,") + "\n");
  // Nobody has the receiver open: a replay that published anyway would have
  // put its first fix in at the start and then waited its hour-long pace.
  ASSERT_TRUE(replay.Start(3600000, true));
  // Real time, as the fake clock does not drive the thread's scheduling: it gives the thread a
  // chance to publish wrongly.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(replay.IsRunning());
  // Ages a wrongly published fix to 10000 ms, well past the 1000 ms limit used in the read below.
  clock.Advance(10000);

  const plat::GpsHandle handle = gps.Open(nullptr, nullptr, nullptr);
  ASSERT_NE(handle, 0u);
  // Started, the receiver gets the track's first fix now (a fix from the
  // start would be ten seconds old).
  GpsPosition p;
  EXPECT_TRUE(testsupport::WaitUntil([&] { return gps.GetPosition(handle, &p, 1000) == 0 && p.HasFix(); }));
  // The second epoch would give 50 + 0.1 / 60, so 50.0 proves that the track did not advance while
  // the receiver was closed.
  EXPECT_DOUBLE_EQ(p.latitude, 50.0);
  EXPECT_EQ(gps.Close(handle), 0u);
  replay.Stop();
  EXPECT_FALSE(replay.IsRunning());
}

TEST(NmeaReplayTest, DemoTrackReadsWholeAndDrives) {
  plat::SimulatedGps gps;
  plat::NmeaReplay replay(gps);
  ASSERT_TRUE(replay.Load(std::string(VELA_SOURCE_DIR) + "/demo/gps/demo-drive.nmea"));
  EXPECT_EQ(replay.SkippedLines(), 0u);
  EXPECT_GE(replay.EpochCount(), 120u);

  plat::Event location(false, false);
  const plat::GpsHandle handle = gps.Open(&location, nullptr, nullptr);
  float fastest = 0.0f;
  size_t noFix = 0;
  GpsPosition first, last, p;
  bool haveFirst = false;
  // Step returns false once at the end of the track, which ends the loop; another call would start
  // over.
  while (replay.Step()) {
    gps.GetPosition(handle, &p, 0);
    if (!p.HasFix()) {
      ++noFix;
      continue;
    }
    if (!haveFirst) first = p;
    haveFirst = true;
    last = p;
    if (p.speedKnots > fastest) fastest = p.speedKnots;
  }
  gps.Close(handle);
  ASSERT_TRUE(haveFirst);
  // It starts and ends standing, drives well above the start speed
  // (20 km/h) between, and loses the fix for a while.
  EXPECT_LT(first.speedKnots * 1.852f, 5.0f);
  EXPECT_LT(last.speedKnots * 1.852f, 5.0f);
  // One knot is 1.852 km/h, so this needs a top speed above about 32.4 knots.
  EXPECT_GT(fastest * 1.852f, 60.0f);
  EXPECT_GT(noFix, 3u);
  // The degrees of both axes are simply added; 0.01 degrees of latitude is about 1.1 km.
  EXPECT_GT(std::abs(last.latitude - first.latitude) + std::abs(last.longitude - first.longitude), 0.01);
}

// What cannot be a whole track is refused before it is read: a device that
// never ends would otherwise grow the buffer without bound. The track loaded
// before stays.
TEST(NmeaReplayTest, LoadRefusesWhatIsNoTrackFileWithoutReadingIt) {
  testsupport::TempDir dir;
  const std::string huge = dir.File("huge.nmea");
  FILE* file = std::fopen(huge.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  // Seeking to the limit and writing one byte there makes the file one byte too large without
  // writing its whole content.
  ASSERT_EQ(std::fseek(file, static_cast<long>(plat::NmeaReplay::kMaxFileSize), SEEK_SET), 0);
  ASSERT_EQ(std::fputc('\n', file), '\n');
  std::fclose(file);

  plat::SimulatedGps gps;
  plat::NmeaReplay replay(gps);
  // A known track of one epoch, so that a failed Load that cleared or replaced it would show in
  // the count.
  replay.LoadText(Sentence("GPRMC,000001,A,5000.000,N,00800.000,E,010.0,,010124,,") + "\n");
  ASSERT_EQ(replay.EpochCount(), 1u);
  for (const std::string& path : {std::string("/dev/zero"), dir.Path(), huge, dir.File("missing.nmea")}) {
    EXPECT_FALSE(replay.Load(path)) << path;
    EXPECT_EQ(replay.EpochCount(), 1u) << path;
  }
}

}  // namespace
