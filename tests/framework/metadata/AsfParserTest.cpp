/*
 * Checks what MxpASFParser puts into a metadata record. The builders assemble ASF header objects,
 * the file is written to a temporary folder, and ParseAsf runs a new parser over it; the tests
 * then compare record fields and, in places, the captured log. A LogCapture has to exist before
 * the parse whose lines it should hold. The order of objects and descriptors matters, since
 * several tests are about which of two values wins. Attribute name lookup is tested directly,
 * without a file.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "Source/Media/MxpASFParser.h"
#include "Source/Media/MxpParserUtils.h"
#include "framework/metadata/MediaBuilders.h"

using namespace metatest;

namespace {

HRESULT ParseAsf(const std::wstring& path, Record& record) {
  MxpASFParser parser(path.c_str());
  return parser.Parse(record.get());
}

// Gives the offset of the first match, or the size of haystack when there is none, so the needle
// must be bytes that occur nowhere earlier in the file.
size_t Find(const Bytes& haystack, const Bytes& needle) {
  return static_cast<size_t>(std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) -
                             haystack.begin());
}

// 3 minutes 25 seconds of play after a preroll of 3,100 ms.
Bytes FileProperties(uint32_t flags = 2) { return AsfFileProperties((205ull * 1000 + 3100) * 10000, 3100, flags); }

// The 16000 is the average byte rate from which the first test expects the bitrate: 16000 / 8 =
// 2000.
Bytes AudioStream() { return AsfStream(kAsfAudioMedia, WaveFormatEx(2, 44100, 16000, 10), 8); }

}  // namespace

TEST(AsfParser, ReadsAnAudioFilesHeader) {
  testsupport::TempDir dir;
  // 6 letters and 994 filler bytes make the 1,000 expected as the picture size, and the letters
  // let Find locate the picture in the file.
  const Bytes banner = Builder().Str("BANNER").Fill(994, 0xBA);
  const Bytes file = AsfFile({
      FileProperties(),
      AudioStream(),
      AsfObject(kAsfHeaderExtension, Builder().Fill(18).Le32(6).Fill(6, 0xEE)),
      AsfContentDescription(L"Title", L"Author"),
      AsfExtendedContent({
          AsfString(L"WM/AlbumTitle", L"Album"),
          AsfString(L"WM/AlbumArtistSortOrder", L"Sort, The"),  // not the album artist
          AsfString(L"wm/albumartist", L"Album Artist"),        // replaces the author
          AsfString(L"WM/TrackNumber", L"3"),
          AsfString(L"WM/Year", L"2001"),
          AsfString(L"WM/Composer", L"Composer"),
          AsfDescriptor(L"IsVBR", 2, Builder().Le32(1)),
          AsfDescriptor(L"WM/Track", 3, Builder().Le32(2)),  // a number, not a title
          AsfDescriptor(L"Odd", 7, Builder().Le32(0)),       // unknown type: logged and skipped
          AsfString(L"wm/genre", L"Rock"),
          AsfString(L"WM/WMCollectionID", L"x"),
      }),
      AsfObject(kAsfContentBranding,
                Concat({Builder().Le32(1).Le32(banner.size()), banner, Builder().Le32(0).Le32(0)})),
  });
  LogCapture log;
  Record record;
  ASSERT_EQ(ParseAsf(WriteFile(dir, "a.wma", file), record), S_OK);
  EXPECT_EQ(record->kind, 0u);
  // The play duration is stored in units of 100 ns: (205,000 + 3,100) x 10,000 = 2,081,000,000,
  // which is 208,100 ms. Less the preroll of 3,100 ms this leaves 205 seconds.
  EXPECT_EQ(record->duration, 205u);  // the preroll is not heard
  EXPECT_EQ(record->sampleRate, 44100u);
  EXPECT_EQ(record->channelCode, 0u);
  EXPECT_EQ(record->bitrate, 2000u);  // average bytes per second / 8
  EXPECT_EQ(Text(record->title), L"Title");
  EXPECT_EQ(Text(record->artist), L"Album Artist");
  EXPECT_EQ(Text(record->album), L"Album");
  EXPECT_EQ(record->track, 3u);
  EXPECT_EQ(Text(record->year), L"2001");
  EXPECT_EQ(Text(record->composer), L"Composer");
  // The text Rock is turned into its ID3 genre number, 17.
  EXPECT_EQ(record->genre, 17u);
  EXPECT_EQ(record->pictureSize, 1000u);
  EXPECT_EQ(record->pictureOffset, Find(file, banner));
  EXPECT_TRUE(log.Contains("Got unknown Descriptor type when parsing ASF-file"));
}

// An empty (or blank, or lone-byte) text leaves the value read before it:
// an empty album artist keeps the author.
TEST(AsfParser, AnEmptyTextGivesNoValue) {
  testsupport::TempDir dir;
  // Besides an empty and a blank text, the list has a single byte, which is half a UTF-16 unit,
  // and a value with no bytes at all.
  const Bytes empties[] = {plat::WideToUtf16Le(L"", true), plat::WideToUtf16Le(L"  ", true), Bytes{0x41}, Bytes{}};
  for (const Bytes& empty : empties) {
    SCOPED_TRACE(testing::PrintToString(empty));
    // Artist and album each get a real value first and an empty one after it, while the composer
    // gets only an empty one. So the first two must survive and the composer must stay null.
    const Bytes file = AsfFile({
        FileProperties(),
        AudioStream(),
        AsfContentDescription(L"Title", L"Real Artist"),
        AsfExtendedContent({AsfString(L"WM/AlbumTitle", L"Album"), AsfDescriptor(L"WM/AlbumArtist", 0, empty),
                            AsfDescriptor(L"WM/AlbumTitle", 0, empty), AsfDescriptor(L"WM/Composer", 0, empty)}),
    });
    Record record;
    ASSERT_EQ(ParseAsf(WriteFile(dir, "e.wma", file), record), S_OK);
    EXPECT_EQ(Text(record->artist), L"Real Artist");
    EXPECT_EQ(Text(record->album), L"Album");
    EXPECT_EQ(record->composer, nullptr);
  }
}

TEST(AsfParser, TheOlderTrackAttributeIsANumberNeverATitle) {
  testsupport::TempDir dir;
  const struct {
    std::vector<Bytes> descriptors;
    uint32_t track;
  } cases[] = {
      {{AsfString(L"WM/Track", L"7")}, 7},
      {{AsfString(L"WM/Track", L"Not a number")}, 0},
      // The newer attribute wins, whichever comes first.
      {{AsfString(L"WM/TrackNumber", L"3"), AsfString(L"WM/Track", L"2")}, 3},
      {{AsfString(L"WM/Track", L"2"), AsfString(L"WM/TrackNumber", L"3")}, 3},
  };
  for (const auto& c : cases) {
    Record record;
    // The title comes before the attributes in the file, so a WM/Track text taken for a title
    // would replace it and fail the check below.
    ASSERT_EQ(ParseAsf(WriteFile(dir, "t.wma", AsfFile({FileProperties(), AudioStream(),
                                                         AsfContentDescription(L"Title", L"Author"),
                                                         AsfExtendedContent(c.descriptors)})),
                       record),
              S_OK);
    EXPECT_EQ(Text(record->title), L"Title");
    EXPECT_EQ(record->track, c.track);
  }
}

TEST(AsfParser, StreamsDecideTheKind) {
  testsupport::TempDir dir;
  // Video gives kind 1 whatever the order of the streams, and the audio and video fields are both
  // filled; kind 5 means that neither was found. The log expectation does depend on the order. The
  // command stream carries 44100 in its data, yet the sample rate must stay 0.
  const struct {
    const char* name;
    std::vector<Bytes> objects;
    uint32_t kind;
    uint32_t sampleRate;
    uint32_t width;
    bool unsupportedLogged;
  } cases[] = {
      {"video then audio", {AsfStream(kAsfVideoMedia, AsfVideoFormat(640, 480)), AudioStream()}, 1, 44100, 640, true},
      {"audio then video", {AudioStream(), AsfStream(kAsfVideoMedia, AsfVideoFormat(320, 240))}, 1, 44100, 320, false},
      // Another stream type is no audio format.
      {"command stream", {AsfStream(kAsfCommandMedia, Builder().Le32(44100).Fill(14, 0x44))}, 5, 0, 0, true},
      {"no stream", {FileProperties()}, 5, 0, 0, false},
  };
  for (const auto& c : cases) {
    LogCapture log;
    Record record;
    ASSERT_EQ(ParseAsf(WriteFile(dir, "k.asf", AsfFile(c.objects)), record), S_OK) << c.name;
    EXPECT_EQ(record->kind, c.kind) << c.name;
    EXPECT_EQ(record->sampleRate, c.sampleRate) << c.name;
    EXPECT_EQ(record->width, c.width) << c.name;
    EXPECT_EQ(log.Contains("Unsupported stream type detected"), c.unsupportedLogged) << c.name;
  }
}

TEST(AsfParser, ABroadcastHasNoDuration) {
  testsupport::TempDir dir;
  Record record;
  // Flag 1 marks the broadcast; the duration field still holds 205 seconds plus the preroll and
  // must be ignored.
  ASSERT_EQ(ParseAsf(WriteFile(dir, "b.wma", AsfFile({FileProperties(1), AudioStream()})), record), S_OK);
  EXPECT_EQ(record->duration, 0u);
  EXPECT_EQ(record->kind, 0u);
}

TEST(AsfParser, HeaderSizeThreshold) {
  testsupport::TempDir dir;
  // A Header Object of 500,024 bytes would need a buffer of 500,000: refused.
  for (const uint64_t objectSize : {500023ull, 500024ull}) {
    // One padding object fills the header to the size wanted.
    const size_t padding = objectSize - 30 - 24 - 104;
    // The fixed parts are 30 bytes of Header Object, 24 of padding object header and 104 of file
    // properties, so for 500,023 the padding is 499,865. The buffer leaves out the first 24 bytes
    // of the object: 499,999 is accepted and 500,000 is refused.
    const Bytes file = AsfFile({FileProperties(), AsfObject(kAsfHeaderExtension, Bytes(padding, 0))});
    ASSERT_EQ(file.size(), objectSize + 50);
    LogCapture log;
    Record record;
    const HRESULT hr = ParseAsf(WriteFile(dir, "big.wma", file), record);
    if (objectSize == 500023) {
      EXPECT_EQ(hr, S_OK);
      EXPECT_EQ(record->duration, 205u);
    } else {
      EXPECT_EQ(hr, E_OUTOFMEMORY);
      EXPECT_TRUE(log.Contains("Header size in ASF file larger than allocation threshold value 500000"));
    }
  }
}

TEST(AsfParser, EmbeddedId3PictureIsAFileOffset) {
  testsupport::TempDir dir;
  const Bytes picture = Builder().Str("ID3PICTURE").Fill(50, 0x77);
  // The APIC content is a text encoding of 0, the MIME type with its end, picture type 3, an empty
  // description and then the picture. The tag sits inside a descriptor value, so the picture's
  // place in it must be turned into a position in the whole file.
  const Bytes id3 =
      Id3Tag(3, Concat({Id3Frame(3, "TIT2", Id3Text(0, "Dropped")),
                        Id3Frame(3, "APIC", Builder().U8(0).Str("image/png").U8(0).U8(3).U8(0).Raw(picture))}));
  const Bytes file = AsfFile(
      {AudioStream(), AsfExtendedContent({AsfDescriptor(L"ID3", 1, id3)}), AsfContentDescription(L"Kept", L"")});
  Record record;
  ASSERT_EQ(ParseAsf(WriteFile(dir, "id3.wma", file), record), S_OK);
  EXPECT_EQ(record->pictureSize, picture.size());
  EXPECT_EQ(record->pictureOffset, Find(file, picture));
  EXPECT_EQ(Text(record->title), L"Kept");  // the ID3 block's own fields are not taken
}

TEST(AsfParser, AttributeNames) {
  // Case is ignored and the WM/ prefix is optional, but the rest of the name must match in full,
  // so WM/Year2 is not taken for a year. An unknown, empty or null name gives 9.
  const struct {
    const wchar_t* name;
    int id;
  } cases[] = {
      {L"WM/AlbumTitle", 0},
      {L"albumtitle", 0},
      {L"WM/AlbumArtist", 1},
      {L"WM/TrackNumber", 2},
      {L"WM/Track", 3},
      {L"DATE", 4},
      {L"wm/genre", 6},
      {L"ID3", 8},
      {L"WM/Year2", 9},
      {L"", 9},
      {L"WM/AlbumArtistSortOrder", 9},
      {nullptr, 9},
  };
  for (const auto& c : cases) EXPECT_EQ(MxpASFParser::GetAttributeId(c.name), c.id) << (c.name ? c.name : L"null");
}
