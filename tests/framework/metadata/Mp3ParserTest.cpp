#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "Source/Media/MxpMp3Parser.h"
#include "Source/Media/MxpParserUtils.h"
#include "framework/metadata/MediaBuilders.h"

using namespace metatest;

namespace {

HRESULT ParseMp3(const std::wstring& path, Record& record) {
  MxpMp3Parser parser(path.c_str());
  return parser.Parse(record.get());
}

// An ID3v2.3 tag of exactly `total` bytes (header included) with a title.
Bytes TagOfSize(size_t total, const std::string& title) {
  const Bytes frame = Id3Frame(3, "TIT2", Id3Text(0, title));
  return Id3Tag(3, Concat({frame, Bytes(total - 10 - frame.size(), 0)}));
}

}  // namespace

TEST(Mp3Parser, DecodesFrameHeaders) {
  const struct {
    uint8_t b1, b2;
    HRESULT result;
    uint32_t length;
  } cases[] = {
      {0xFB, 0x90, S_OK, 417},        // MPEG-1 Layer III, 128 kbit/s, 44,100 Hz
      {0xFB, 0x92, S_OK, 418},        // the same with padding
      {0xFB, 0xE4, S_OK, 960},        // 320 kbit/s, 48,000 Hz
      {0xF3, 0x80, S_OK, 208},        // MPEG-2 Layer III, 64 kbit/s, 22,050 Hz
      {0xE3, 0x18, S_OK, 72},         // MPEG-2.5 Layer III, 8 kbit/s, 8,000 Hz
      {0xFD, 0x90, S_OK, 522},        // MPEG-1 Layer II, 160 kbit/s, 44,100 Hz
      {0xFF, 0x90, S_OK, 312},        // MPEG-1 Layer I, 288 kbit/s: (12 x 288000 / 44100) x 4
      {0xFB, 0x02, S_OK, 1},          // free format with padding: one slot
      {0xFF, 0x02, S_OK, 4},          // Layer I slots are 4 bytes
      {0xFB, 0x00, E_FAIL, 0},        // free format without padding
      {0xEB, 0x90, E_INVALIDARG, 0},  // reserved version
  };
  for (const auto& c : cases) {
    MxpMp3Parser parser(L"x.mp3");
    const uint8_t header[4] = {0xFF, c.b1, c.b2, 0x00};
    uint32_t length = 0;
    EXPECT_EQ(parser.DecodeFrameHeader(header, &length), c.result) << std::hex << int{c.b1} << " " << int{c.b2};
    if (c.result == S_OK) {
      EXPECT_EQ(length, c.length) << std::hex << int{c.b1} << " " << int{c.b2};
    }
  }
}

TEST(Mp3Parser, EstimatesDurationAndReadsTheTag) {
  testsupport::TempDir dir;
  // 1,000 frames of 1,152 samples at 44,100 Hz: 26.1 s.
  const Bytes tag =
      Id3Tag(3, Concat({Id3Frame(3, "TIT2", Id3Text(0, "Song")), Id3Frame(3, "TPE1", Id3Text(0, "Band")),
                        Id3Frame(3, "TRCK", Id3Text(0, "3/12")), Id3Frame(3, "TCON", Id3Text(0, "(17)"))}));
  const Bytes file = Concat({tag, Mp3Frames(1000)});
  Record record;
  ASSERT_EQ(ParseMp3(WriteFile(dir, "a.mp3", file), record), S_OK);
  EXPECT_EQ(record->kind, 0u);
  EXPECT_EQ(record->duration, 26u);
  EXPECT_EQ(record->sampleRate, 44100u);
  EXPECT_EQ(record->bitrate, 16000u);  // bytes per second
  EXPECT_EQ(record->fileSize, file.size());
  EXPECT_EQ(Text(record->title), L"Song");
  EXPECT_EQ(Text(record->artist), L"Band");
  EXPECT_EQ(record->track, 3u);
  EXPECT_EQ(record->genre, 17u);

  // Without any tag: the frames alone, and no genre.
  Record bare;
  ASSERT_EQ(ParseMp3(WriteFile(dir, "bare.mp3", Mp3Frames(1000)), bare), S_OK);
  EXPECT_EQ(bare->kind, 0u);
  EXPECT_EQ(bare->duration, 26u);
  EXPECT_EQ(bare->title, nullptr);
  EXPECT_EQ(bare->genre, 148u);

  // ID3v1 only.
  Record v1;
  ASSERT_EQ(
      ParseMp3(WriteFile(dir, "v1.mp3", Concat({Mp3Frames(1000), Id3v1("Old", "Artist", "", "1990", "", 8, 2)})), v1),
      S_OK);
  EXPECT_EQ(Text(v1->title), L"Old");
  EXPECT_EQ(v1->track, 2u);
  EXPECT_EQ(v1->genre, 8u);
  EXPECT_EQ(v1->duration, 26u);
}

TEST(Mp3Parser, ALargeTagDoesNotCountAsAudio) {
  testsupport::TempDir dir;
  // A 300,000-byte tag (a cover picture) before 26 s of audio.
  Record record;
  ASSERT_EQ(ParseMp3(WriteFile(dir, "cover.mp3", Concat({TagOfSize(300000, "Covered"), Mp3Frames(1000)})), record),
            S_OK);
  EXPECT_EQ(record->duration, 26u);
  EXPECT_EQ(Text(record->title), L"Covered");

  // A short file behind a large tag: the first step of an eighth of the file
  // lies past its end, so the audio right after the tag is sampled.
  Record shortFile;
  ASSERT_EQ(ParseMp3(WriteFile(dir, "short.mp3", Concat({TagOfSize(300000, "Short"), Mp3Frames(40)})), shortFile),
            S_OK);
  EXPECT_EQ(shortFile->kind, 0u);
  EXPECT_EQ(shortFile->duration, 1u);
  EXPECT_EQ(Text(shortFile->title), L"Short");
}

// Tags at the file's end (APE, ID3v1 with Lyrics3 or its extended block,
// an ID3v2 tag with a footer) are no audio: a file without an Xing or VBRI
// header gets the duration of its frames alone. Before, 30 s of audio with
// a 300 KB APE tag showed 48 s.
TEST(Mp3Parser, TagsAtTheEndDoNotCountAsAudio) {
  testsupport::TempDir dir;
  const Bytes v1 = Id3v1("Old", "Artist", "", "1990", "", 8, 2);
  const struct {
    const char* what;
    uint32_t kbps;
    Bytes tail;
  } cases[] = {
      {"a 300 KB APEv2 tag", 128, ApeTag(300000, true)},
      {"an APEv2 tag and ID3v1", 64, Concat({ApeTag(200000, true), v1})},
      {"an APEv1 tag and ID3v1", 64, Concat({ApeTag(100000, false), v1})},
      {"Lyrics3 v2 and ID3v1", 64, Concat({Lyrics3v2(60000), v1})},
      {"Lyrics3 v1 and ID3v1", 64, Concat({Lyrics3v1(5100), v1})},
      {"APE, Lyrics3 v2 and ID3v1", 64, Concat({ApeTag(50000, true), Lyrics3v2(20000), v1})},
      {"APE before an extended ID3v1 tag", 64, Concat({ApeTag(100000, true), Id3v1Extended(), v1})},
      {"an ID3v2.4 tag with a footer", 64, Id3v24WithFooter(100000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // 30 s and 10 ms of audio: 1,149 frames of 1,152 samples at 44,100 Hz.
    Record record;
    ASSERT_EQ(ParseMp3(WriteFile(dir, "tail.mp3", Concat({TagOfSize(4096, "Tagged"), Mp3Frames(1149, c.kbps), c.tail})),
                       record),
              S_OK);
    EXPECT_EQ(record->kind, 0u);
    EXPECT_EQ(record->duration, 30u);
    EXPECT_EQ(record->bitrate, c.kbps * 125);
    EXPECT_EQ(Text(record->title), L"Tagged");
  }

  // Sizes that do not fit what lies before them are no tags: the bytes count
  // as they stand.
  Bytes bad = ApeTag(1000, true);
  bad[bad.size() - 32 + 12] = 0xFF;  // a size larger than the file
  bad[bad.size() - 32 + 15] = 0x7F;
  Record record;
  ASSERT_EQ(ParseMp3(WriteFile(dir, "bad.mp3", Concat({Mp3Frames(1149, 64), bad, Lyrics3v2(10)})), record), S_OK);
  EXPECT_EQ(record->duration, 30u);
}

TEST(Mp3Parser, ReportsTheLastSampledFramesRate) {
  testsupport::TempDir dir;
  Record record;
  ASSERT_EQ(ParseMp3(WriteFile(dir, "vbr.mp3", Concat({Mp3Frames(500, 128), Mp3Frames(500, 320)})), record), S_OK);
  EXPECT_EQ(record->bitrate, 320u * 125u);
}

TEST(Mp3Parser, FirstWindowLiesAnEighthOfTheFileAfterTheTag) {
  testsupport::TempDir dir;
  // A tag of 4,096 bytes in an 8,000,000-byte file of zeros: the first
  // window is read at 1,004,096 and holds 4,096 bytes; the later windows are
  // 1,004,093 bytes apart. Two frames of 417 bytes count only when the
  // window shows the second one's header.
  const struct {
    uint64_t firstAt;
    uint32_t kind;
  } cases[] = {{1004096, 0}, {1004096 + 3675, 0}, {1004096 - 1, 5}, {1004096 + 3676, 5}};
  for (const auto& c : cases) {
    const std::wstring path = WriteFile(dir, "sparse.mp3", TagOfSize(4096, "Sparse"));
    const std::string native = plat::WideToUtf8(path);
    const int fd = ::open(native.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 8000000), 0);
    const Bytes frames = Mp3Frames(2);
    ASSERT_EQ(::pwrite(fd, frames.data(), frames.size(), static_cast<off_t>(c.firstAt)),
              static_cast<ssize_t>(frames.size()));
    ::close(fd);
    LogCapture log;
    Record record;
    ParseMp3(path, record);
    EXPECT_EQ(record->kind, c.kind) << c.firstAt;
    // The tag is read whatever the frames are.
    EXPECT_EQ(Text(record->title), L"Sparse") << c.firstAt;
  }
}

TEST(Mp3Parser, NoFrameHeaderFailsButTheTagIsRead) {
  testsupport::TempDir dir;
  LogCapture log;
  Record record;
  EXPECT_EQ(ParseMp3(WriteFile(dir, "noise.mp3", Concat({TagOfSize(100, "Kept"), Bytes(20000, 0x11)})), record),
            E_FAIL);
  EXPECT_EQ(record->kind, 5u);
  EXPECT_EQ(record->duration, 0u);
  EXPECT_EQ(Text(record->title), L"Kept");
  EXPECT_TRUE(log.Contains("no MPEG audio frame found in"));
  Record missing;
  EXPECT_EQ(ParseMp3(plat::Utf8ToWide(dir.File("missing.mp3")), missing), E_FAIL);
  EXPECT_EQ(missing->kind, 5u);
  MxpMp3Parser noPath(nullptr);
  EXPECT_EQ(noPath.Parse(record.get()), E_INVALIDARG);
}
