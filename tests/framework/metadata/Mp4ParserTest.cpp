/*
 * Small movie files are built box by box in memory, written to a temporary directory and parsed,
 * and the tests compare the filled record with the values that went into the boxes. Most go
 * straight to a parser through one helper, while the last takes the full route from suffix to
 * parser to media class. Expected failures sit beside the fields read before them, because a parse
 * that ends in an error still keeps what it had stored. The log is captured where a message is the
 * only sign of what the parser met.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "Source/Media/MxpMp4AACParser.h"
#include "Source/Media/MxpMp4Parser.h"
#include "Source/Media/MxpParserUtils.h"
#include "framework/metadata/MediaBuilders.h"

using namespace metatest;

namespace {

// The parser type is a template parameter so that the same file can be run through the strict
// variant too; callers that name none get MxpMp4Parser. Its result is passed on unchanged, since
// several cases expect a failure together with a partly filled record.
template <typename Parser = MxpMp4Parser>
HRESULT ParseMp4(const std::wstring& path, Record& record) {
  Parser parser(path.c_str());
  return parser.Parse(record.get());
}

// Nests the items as udta, meta, ilst, with the hdlr box ahead of the list. The four zero bytes
// closing udta are fewer than the eight of a box header, so each file built with this also checks
// that such a remainder does not fail the walk.
Bytes Ilst(const std::vector<Bytes>& items) {
  Bytes all;
  for (const Bytes& item : items) all.insert(all.end(), item.begin(), item.end());
  return Box("udta",
             Concat({FullBox("meta", 0,
                             Concat({FullBox("hdlr", 0, Builder().Fill(8).Str("mdirappl").Fill(9)), Box("ilst", all)})),
                     Bytes(4, 0)}));
}

// Filler standing in for media data; the expected values come from the boxes around it.
Bytes Mdat() { return Box("mdat", Bytes(200, 0x5A)); }

}  // namespace

TEST(Mp4Parser, ReadsAnAudioFileWithItsTags) {
  testsupport::TempDir dir;
  // 6 + 1,000 = 1,006 bytes, different from the 0x5A filler in mdat, so the search for the picture
  // further down finds this one place.
  const Bytes cover = Builder().Str("\xFF\xD8JPEG").Fill(1000, 0xC0);
  // A hex escape takes in as many hex digits as follow it, so "\xA9" must be cut off from names
  // that start with A, a, c or d. "\xA9nam" can stay whole because n is no hex digit.
  const Bytes moov = Box("moov", Concat({Mvhd(1000, 1001), Track(Tkhd(0, 0), AudioEntry("mp4a", 2, 16, 44100)),
                                         Ilst({TextItem("\xA9nam", "Title \xC3\xA9"),
                                               TextItem("\xA9"
                                                        "ART",
                                                        "Artist"),
                                               TextItem("\xA9"
                                                        "alb",
                                                        "Album"),
                                               TextItem("\xA9"
                                                        "cmt",
                                                        "Comment"),
                                               TextItem("\xA9"
                                                        "com",
                                                        "Composer"),
                                               TextItem("\xA9"
                                                        "day",
                                                        "2004"),
                                               Box("trkn", DataBox(0, Builder().Be16(0).Be16(3).Be16(12).Be16(0))),
                                               Box("disk", DataBox(0, Builder().Be16(0).Be16(1).Be16(2))),
                                               Box("gnre", DataBox(0, Builder().Be16(18))),  // counted from 1: Rock
                                               Box("covr", DataBox(13, cover))})}));
  const Bytes file = Concat({Ftyp(), moov, Mdat()});
  Record record;
  ASSERT_EQ(ParseMp4(WriteFile(dir, "a.m4a", file), record), S_OK);
  EXPECT_EQ(record->kind, 0u);
  EXPECT_EQ(record->duration, 2u);  // 1,001 / 1,000 rounded up
  // Two channels give code 0, so this field is a code and not a channel count.
  EXPECT_EQ(record->channelCode, 0u);
  EXPECT_EQ(record->sampleRate, 44100u);
  // 44,100 x 16 x 2 = 1,411,200, computed from the sample entry's rate, sample size and channels.
  // It is not the rate of the compressed data.
  EXPECT_EQ(record->bitrate, 44100u * 16u * 2u);
  // The item's UTF-8 bytes C3 A9 must come out as the single character U+00E9.
  EXPECT_EQ(Text(record->title), L"Title \x00E9");
  EXPECT_EQ(Text(record->artist), L"Artist");
  EXPECT_EQ(Text(record->album), L"Album");
  EXPECT_EQ(Text(record->comment), L"Comment");
  EXPECT_EQ(Text(record->composer), L"Composer");
  // The file does hold a day item with 2004, yet the parse leaves this field null.
  EXPECT_EQ(record->year, nullptr);
  EXPECT_EQ(record->track, 3u);  // the disc number after it is not a track number
  EXPECT_EQ(record->genre, 17u);
  EXPECT_EQ(record->pictureSize, cover.size());
  // The record describes the picture by its place in the file. The offset counts from the file's
  // start and points at the first picture byte, past the headers of covr and data.
  EXPECT_EQ(record->pictureOffset,
            static_cast<size_t>(std::search(file.begin(), file.end(), cover.begin(), cover.end()) - file.begin()));
}

TEST(Mp4Parser, KindFromTheSampleEntries) {
  testsupport::TempDir dir;
  // The first two rows swap the order of the audio and video tracks: one video entry makes the
  // file kind 1 wherever it stands. The expected width and height are those given to that track's
  // header.
  const struct {
    Bytes tracks;
    uint32_t kind;
    uint32_t width, height;
  } cases[] = {
      {Concat({Track(Tkhd(320, 240), VideoEntry("avc1")), Track(Tkhd(0, 0), AudioEntry("mp4a", 1, 16, 22050))}), 1, 320,
       240},
      {Concat({Track(Tkhd(0, 0), AudioEntry("mp4a", 1, 16, 22050)), Track(Tkhd(176, 144), VideoEntry("s263"))}), 1, 176,
       144},
      {Track(Tkhd(0, 0), AudioEntry("samr", 1, 16, 8000)), 0, 0, 0},
      {Track(Tkhd(0, 0), Box("text", Bytes(16, 0))), 5, 0, 0},  // no sample entry: kind 5, duration still read
  };
  for (const auto& c : cases) {
    Record record;
    // 1,800 units at 600 per second give 3 s. There is no mdat box, so the movie box alone must be
    // enough.
    ASSERT_EQ(
        ParseMp4(WriteFile(dir, "k.3gp", Concat({Ftyp(), Box("moov", Concat({Mvhd(600, 1800), c.tracks}))})), record),
        S_OK);
    EXPECT_EQ(record->kind, c.kind);
    EXPECT_EQ(record->duration, 3u);
    EXPECT_EQ(record->width, c.width);
    EXPECT_EQ(record->height, c.height);
  }
}

TEST(Mp4Parser, MovieHeaderVersions) {
  testsupport::TempDir dir;
  // Version 1 has 64-bit times and length: 345,600,000 units at 48,000 per second are 7,200 s.
  // Read with version 0's 32-bit layout, the timescale would fall on the zero bytes of the times
  // and the duration would be 0.
  const Bytes v1 = FullBox("mvhd", 1, Builder().Be64(0).Be64(0).Be32(48000).Be64(48000ull * 7200).Fill(80));
  // An unknown version and a timescale of 0 both leave the duration at 0 without failing the
  // parse, but only the unknown version is logged. The zero timescale must be caught before the
  // division.
  const struct {
    Bytes mvhd;
    uint32_t duration;
    bool logged;
  } cases[] = {
      {Mvhd(1000, 1000), 1, false},
      {Mvhd(1000, 1001), 2, false},
      {v1, 7200, false},
      {FullBox("mvhd", 2, Bytes(96, 0)), 0, true},
      {Mvhd(0, 1000), 0, false},
  };
  for (const auto& c : cases) {
    LogCapture log;
    Record record;
    ASSERT_EQ(ParseMp4(WriteFile(dir, "m.m4a", Box("moov", c.mvhd)), record), S_OK);
    EXPECT_EQ(record->duration, c.duration);
    // The text is matched letter for letter, so it has to change together with the parser's
    // message.
    EXPECT_EQ(log.Contains("found bad verison of mvhd, 0x2"), c.logged);
  }
}

TEST(Mp4Parser, ABoxOfSizeZeroEndsTheWalk) {
  testsupport::TempDir dir;
  LogCapture log;
  // A step of 0 bytes would keep the walk on the same box for ever, so it ends there with an
  // error. The title stands before that box and is kept; the album stands after it and is never
  // reached.
  const Bytes moov = Box("moov", Concat({Ilst({TextItem("\xA9nam", "Before")}), Builder().Be32(0).Str("free"),
                                         Ilst({TextItem("\xA9"
                                                        "alb",
                                                        "After")})}));
  Record record;
  EXPECT_EQ(ParseMp4(WriteFile(dir, "z.m4a", moov), record), E_FAIL);
  EXPECT_EQ(Text(record->title), L"Before");
  EXPECT_EQ(record->album, nullptr);
  EXPECT_TRUE(log.Contains("of size 0"));
}

TEST(Mp4Parser, ThreeGppStringsAndTheStrictVariant) {
  testsupport::TempDir dir;
  // A 16-bit field lies between the version and flags and the text. The parser has to step over
  // it, or its two bytes would end up in the string.
  auto string3gpp = [](const std::string& type, const Bytes& text) {
    return FullBox(type, 0, Concat({Builder().Be16(0x15C7), text}));
  };
  // Each string ends or is encoded differently: titl has a closing zero, perf starts with the byte
  // order mark FE FF and is big-endian UTF-16, and albm has no zero, so only the box size bounds
  // it. The genre is given by name and must map to 17.
  const Bytes udta = Box(
      "udta", Concat({string3gpp("titl", Builder().Str("Clip").U8(0)),
                      string3gpp("perf", Builder().U8(0xFE).U8(0xFF).Utf16Be(L"Singer", true)),
                      string3gpp("albm", Builder().Str("Record")), string3gpp("gnre", Builder().Str("Rock").U8(0))}));
  const std::wstring path = WriteFile(dir, "s.3gp", Box("moov", Concat({Mvhd(10, 10), udta})));
  LogCapture log;
  Record record;
  ASSERT_EQ(ParseMp4(path, record), S_OK);
  EXPECT_EQ(Text(record->title), L"Clip");
  EXPECT_EQ(Text(record->artist), L"Singer");
  EXPECT_EQ(Text(record->album), L"Record");
  EXPECT_EQ(record->genre, 17u);

  // The mp4 variant stops at the first item without a 'data' box.
  Record strict;
  // The album comes before gnre and is already stored when the parse stops there. The genre keeps
  // 148, the value for none read, where the parse above got 17.
  EXPECT_EQ(ParseMp4<MxpMp4AACParser>(path, strict), E_UNEXPECTED);
  EXPECT_EQ(Text(strict->album), L"Record");
  EXPECT_EQ(strict->genre, 148u);
  EXPECT_TRUE(log.Contains("failed to read 'data' header"));
}

TEST(Mp4Parser, ALargeSizedMediaBoxBeforeTheMovieIsSkipped) {
  testsupport::TempDir dir;
  // A 32-bit size of 1 means that the real size follows the type as 64 bits: 16 header bytes + 300
  // = 316. Taking the 1 as the size would lose the way to moov.
  const Bytes mdat = Builder().Be32(1).Str("mdat").Be64(16 + 300).Fill(300, 0x42);
  Record record;
  ASSERT_EQ(ParseMp4(WriteFile(dir, "l.mp4", Concat({Ftyp(), mdat, Box("moov", Mvhd(1000, 5000))})), record), S_OK);
  EXPECT_EQ(record->duration, 5u);
}

// A fragmented file whose movie header gives no length takes it from the
// movie extends header, else from its fragments: sample durations of the
// track's defaults, its fragment's default, or each sample's own.
TEST(Mp4Parser, AFragmentedFileTakesItsLengthFromTheFragments) {
  testsupport::TempDir dir;
  const uint32_t rate = 48000;
  // Track number 7 ties this header to trex and to each tfhd below. Sample durations count in the
  // timescale of mdhd, 48,000 per second, not in the movie header's 1,000.
  const Bytes trak = Box("trak", Concat({FullBox("tkhd", 0, Builder().Fill(8).Be32(7).Fill(60).Be32(0).Be32(0)),
                                         Box("mdia", Concat({FullBox("mdhd", 0, Builder().Fill(8).Be32(rate).Be32(0).Be32(0)),
                                                             Box("minf", Box("stbl", Stsd(AudioEntry("mp4a", 2, 16, rate))))}))}));
  const Bytes trex = FullBox("trex", 0, Builder().Be32(7).Be32(1).Be32(1024).Be32(0).Be32(0));
  // 100 samples of the track's default 1024; 50 of a fragment default of
  // 2048; 3 samples of their own durations (size and duration each).
  const Bytes moof1 = Box("moof", Box("traf", Concat({FullBox("tfhd", 0, Builder().Be32(7)),
                                                       FullBox("trun", 0, Builder().Be32(100))})));
  // Written by hand because the flags must be set: 0x08 announces a default duration in tfhd. The
  // size is 8 + 4 + 4 + 4 = 20. Here 50 x 2,048 = 102,400 units; the track's own default would
  // give only 51,200.
  const Bytes moof2 = Box("moof", Box("traf", Concat({Builder().Be32(20).Str("tfhd").U8(0).Be24(0x08).Be32(7).Be32(2048),
                                                       FullBox("trun", 0, Builder().Be32(50))})));
  // Flags 0x301 announce a data offset and, for each sample, a duration followed by a size. The
  // durations 48,000 + 48,000 + 1 make 96,001 units.
  const Bytes moof3 = Box(
      "moof", Box("traf", Concat({FullBox("tfhd", 0, Builder().Be32(7)),
                                  Builder().Be32(12 + 4 + 4 + 3 * 8).Str("trun").U8(0).Be24(0x301).Be32(3).Be32(0)
                                      .Be32(48000).Be32(10).Be32(48000).Be32(10).Be32(1).Be32(10)})));
  const Bytes moov = Box("moov", Concat({Mvhd(1000, 0), trak, Box("mvex", trex)}));
  // Each row's answer tells which source was used. The first fragment alone lasts 102,400 / 48,000
  // s, which rounds up to 3, while mehd gives 12,500 / 1,000, rounded up to 13, and the movie
  // header gives 2.
  const struct {
    const char* what;
    Bytes file;
    uint32_t duration;
  } cases[] = {
      // 102,400 + 102,400 + 96,001 samples at 48 kHz: 6.25 s, rounded up.
      {"fragments", Concat({Ftyp(), moov, moof1, Mdat(), moof2, Mdat(), moof3, Mdat()}), 7},
      {"movie extends header", Concat({Ftyp(), Box("moov", Concat({Mvhd(1000, 0), trak,
                                                                  Box("mvex", Concat({FullBox("mehd", 0, Builder().Be32(12500)), trex}))})),
                                      moof1, Mdat()}),
       13},
      {"movie header", Concat({Ftyp(), Box("moov", Concat({Mvhd(1000, 2000), trak, Box("mvex", trex)})), moof1, Mdat()}),
       2},
  };
  for (const auto& c : cases) {
    Record record;
    ASSERT_EQ(ParseMp4(WriteFile(dir, "f.m4a", c.file), record), S_OK) << c.what;
    EXPECT_EQ(record->kind, 0u) << c.what;
    EXPECT_EQ(record->duration, c.duration) << c.what;
  }
}

TEST(Mp4Parser, MediaClassOfTheMp4Rows) {
  testsupport::TempDir dir;
  // For .mp4 and .3gp the tracks found decide between audio (0x1) and video (0x2). The .m4v row
  // holds only an audio track and still reports 0x2.
  const struct {
    const char* name;
    Bytes tracks;
    uint32_t mediaClass;
  } cases[] = {
      {"audio.mp4", Track(Tkhd(0, 0), AudioEntry("mp4a", 2, 16, 48000)), 0x1},
      {"video.3gp", Track(Tkhd(320, 240), VideoEntry("mp4v")), 0x2},
      {"audio.m4a", Track(Tkhd(0, 0), AudioEntry("mp4a", 2, 16, 48000)), 0x1},
      {"movie.m4v", Track(Tkhd(0, 0), AudioEntry("mp4a", 2, 16, 48000)), 0x2},  // the table decides
  };
  for (const auto& c : cases) {
    const std::wstring path = WriteFile(dir, c.name, Concat({Ftyp(), Box("moov", Concat({Mvhd(1, 1), c.tracks}))}));
    Record record;
    uint32_t mediaClass = 0;
    // The length -1 means that the path runs to its terminator.
    EXPECT_EQ(MxpParserUtils::ParseMetaDataFromFile(path.c_str(), -1, &mediaClass, record.get()), S_OK) << c.name;
    EXPECT_EQ(mediaClass, c.mediaClass) << c.name;
  }
}
