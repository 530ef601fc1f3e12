/*
 * Writes small WAVE files built in memory to a temporary directory, runs the wave parser on them
 * and checks the record it fills. Accepted files must give S_OK and kind 0, with the duration in
 * whole seconds worked out from data bytes over bytes per second. Refused files must give kind 5
 * and a cleared record.
 */
#include <gtest/gtest.h>

#include <string>

#include "Source/Media/MxpParserUtils.h"
#include "Source/Media/MxpWaveParser.h"
#include "framework/metadata/MediaBuilders.h"

using namespace metatest;

namespace {

// Calls the wave parser directly rather than through MxpParserUtils, so the result is this
// parser's own. The parser lives only for this call, while the record stays with the caller.
HRESULT ParseWave(const std::wstring& path, Record& record) {
  MxpWaveParser parser(path.c_str());
  return parser.Parse(record.get());
}

}  // namespace

TEST(WaveParser, PcmFormatAndDuration) {
  testsupport::TempDir dir;
  // 2 channels of 16 bits at 44,100 Hz: 176,400 bytes a second.
  Record record;
  ASSERT_EQ(
      ParseWave(WriteFile(dir, "a.wav",
                          Riff(Concat({Chunk("fmt ", PcmFormat(2, 44100, 16)), Chunk("data", Bytes(1764000, 0))}))),
                record),
      S_OK);
  EXPECT_EQ(record->kind, 0u);
  EXPECT_EQ(record->duration, 10u);
  // 176,400 bytes a second times 8 gives bits, not kilobits, a second.
  EXPECT_EQ(record->bitrate, 1411200u);
  EXPECT_EQ(record->sampleRate, 44100u);
  EXPECT_EQ(record->channelCode, 0u);
  // The file has no tags; 148 is also what a refused file leaves here.
  EXPECT_EQ(record->genre, 148u);
}

TEST(WaveParser, ChunkLayouts) {
  testsupport::TempDir dir;
  // 8,000 Hz mono 8-bit: 8,000 bytes a second.
  const Bytes fmt = Chunk("fmt ", PcmFormat(1, 8000, 8));
  const Bytes fmt18 = Chunk("fmt ", Concat({PcmFormat(1, 8000, 8), Builder().Le16(0)}));
  // 16 bytes of ordinary fields, then an extension length of 22 and that many filler bytes: 40 in
  // all.
  const Bytes extensible = Chunk("fmt ", Concat({Builder().Le16(0xFFFE).Le16(1).Le32(8000).Le32(8000).Le16(1).Le16(8),
                                                 Builder().Le16(22).Fill(22)}));
  const Bytes oddList = Concat({Chunk("LIST", Builder().Str("abc")), Bytes(1, 0)});  // padded to an even length
  // Durations are rounded per chunk before they are added: 20,000 / 8,000 gives 2 for each of two
  // chunks, so 4, where the joined 40,000 bytes would give 5. Six channels take 48,000 bytes a
  // second, so 96,000 bytes last 2.
  const struct {
    const char* name;
    Bytes chunks;
    uint32_t duration;
    uint32_t channelCode;
  } cases[] = {
      {"two data chunks, each in whole seconds",
       Concat({fmt, Chunk("data", Bytes(20000, 0)), Chunk("data", Bytes(20000, 0))}), 4, 3},
      {"PCM format chunk of 18 bytes", Concat({fmt18, Chunk("data", Bytes(24000, 0))}), 3, 3},
      {"extensible format", Concat({extensible, Chunk("data", Bytes(24000, 0))}), 3, 3},
      {"odd chunk with its pad byte", Concat({fmt, oddList, Chunk("data", Bytes(16000, 0))}), 2, 3},
      {"data before the format counts nothing", Concat({Chunk("data", Bytes(16000, 0)), fmt}), 0, 3},
      {"six channels", Concat({Chunk("fmt ", PcmFormat(6, 8000, 8)), Chunk("data", Bytes(96000, 0))}), 2, 4},
  };
  for (const auto& c : cases) {
    Record record;
    ASSERT_EQ(ParseWave(WriteFile(dir, "c.wav", Riff(c.chunks)), record), S_OK) << c.name;
    EXPECT_EQ(record->kind, 0u) << c.name;
    EXPECT_EQ(record->duration, c.duration) << c.name;
    EXPECT_EQ(record->channelCode, c.channelCode) << c.name;
  }
}

TEST(WaveParser, ADataSizeBeyondTheFileCountsWhatIsThere) {
  testsupport::TempDir dir;
  // A stream writer that never came back to set the size.
  const Bytes file =
      Concat({Riff(Chunk("fmt ", PcmFormat(1, 8000, 8))), Builder().Str("data").Le32(0xFFFFFFFF), Bytes(40000, 0)});
  Record record;
  ASSERT_EQ(ParseWave(WriteFile(dir, "s.wav", file), record), S_OK);
  // 40,000 bytes present / 8,000 = 5; the declared size would give 536,870.
  EXPECT_EQ(record->duration, 5u);
}

TEST(WaveParser, RefusedFiles) {
  testsupport::TempDir dir;
  const struct {
    const char* name;
    Bytes file;
    const char* log;
  } cases[] = {
      {"not RIFF", Builder().Str("RIFX").Le32(4).Str("WAVE").Fill(20), "is not a RIFF/WAVE file"},
      {"not WAVE", Builder().Str("RIFF").Le32(4).Str("AVI ").Fill(20), "is not a RIFF/WAVE file"},
      {"format tag 0", Riff(Chunk("fmt ", Builder().Le16(0).Le16(1).Le32(8000).Le32(8000).Le16(1).Le16(8))),
       "Error handling format chunk in Wave file"},
      {"format chunk cut off", Riff(Builder().Str("fmt ").Le32(16).Le16(1).Le16(1)),
       "Error handling format chunk in Wave file"},
  };
  for (const auto& c : cases) {
    // Made anew for each case and before the parse, so a message from an earlier case cannot
    // satisfy the check.
    LogCapture log;
    Record record;
    // What the record held is freed and cleared.
    MxpParserUtils::CopyString(L"stale", &record->title);
    record->track = 9;
    EXPECT_EQ(ParseWave(WriteFile(dir, "r.wav", c.file), record), S_FALSE) << c.name;
    EXPECT_EQ(record->kind, 5u) << c.name;
    EXPECT_EQ(record->title, nullptr) << c.name;
    EXPECT_EQ(record->track, 0u) << c.name;
    EXPECT_EQ(record->genre, 148u) << c.name;
    EXPECT_TRUE(log.Contains(c.log)) << c.name;
  }
  Record record;
  LogCapture log;
  // S_FALSE is a success code, so FAILED tells a file that cannot be opened from one that was read
  // and refused.
  EXPECT_TRUE(FAILED(ParseWave(plat::Utf8ToWide(dir.File("missing.wav")), record)));
  EXPECT_EQ(record->kind, 5u);
}
