// Files made by real encoders (sox for WAVE, lame for MP3), when they are
// installed.
#include <gtest/gtest.h>

#include <string>

#include "Source/Media/MxpParserUtils.h"
#include "framework/metadata/MediaBuilders.h"

using namespace metatest;

namespace {

bool HaveTool(const char* tool) {
  std::string out;
  return testsupport::RunCommand(std::string("command -v ") + tool + " >/dev/null 2>&1", &out) == 0;
}

HRESULT ParseFile(const std::string& path, Record& record, uint32_t* mediaClass) {
  const std::wstring wide = plat::Utf8ToWide(path);
  return MxpParserUtils::ParseMetaDataFromFile(wide.c_str(), -1, mediaClass, record.get());
}

}  // namespace

TEST(RealEncoders, SoxWave) {
  if (!HaveTool("sox")) GTEST_SKIP() << "sox is not installed";
  testsupport::TempDir dir;
  const struct {
    const char* options;
    uint32_t sampleRate, channelCode, bitrate;
  } cases[] = {
      {"-r 44100 -c 2 -b 16", 44100, 0, 1411200},
      {"-r 8000 -c 1 -b 8", 8000, 3, 64000},
      {"-r 48000 -c 6 -b 24", 48000, 4, 6912000},  // an extensible format
  };
  for (const auto& c : cases) {
    const std::string path = dir.File("tone.wav");
    std::string out;
    ASSERT_EQ(
        testsupport::RunCommand(std::string("sox -n ") + c.options + " '" + path + "' synth 3 sine 440 2>&1", &out), 0)
        << out;
    Record record;
    uint32_t mediaClass = 0;
    EXPECT_EQ(ParseFile(path, record, &mediaClass), S_OK) << c.options;
    EXPECT_EQ(mediaClass, 0x10000u);
    EXPECT_EQ(record->kind, 0u) << c.options;
    EXPECT_EQ(record->duration, 3u) << c.options;
    EXPECT_EQ(record->sampleRate, c.sampleRate) << c.options;
    EXPECT_EQ(record->channelCode, c.channelCode) << c.options;
    EXPECT_EQ(record->bitrate, c.bitrate) << c.options;
  }
}

TEST(RealEncoders, LameMp3WithTags) {
  if (!HaveTool("sox") || !HaveTool("lame")) GTEST_SKIP() << "sox or lame is not installed";
  testsupport::TempDir dir;
  const std::string wav = dir.File("tone.wav");
  std::string out;
  ASSERT_EQ(testsupport::RunCommand("sox -n -r 44100 -c 2 -b 16 '" + wav + "' synth 8 sine 440 2>&1", &out), 0) << out;
  const struct {
    const char* options;
    uint32_t bitrate;  // 0: not checked (variable)
  } cases[] = {{"-b 128", 16000}, {"-V 4", 0}};
  for (const auto& c : cases) {
    const std::string mp3 = dir.File("song.mp3");
    ASSERT_EQ(testsupport::RunCommand(std::string("lame --quiet ") + c.options +
                                          " --add-id3v2 --tt 'T\xC3\xADtulo' --ta Artist --tl Album --ty 2001"
                                          " --tn 3/12 --tg Rock '" +
                                          wav + "' '" + mp3 + "' 2>&1",
                                      &out),
              0)
        << out;
    Record record;
    uint32_t mediaClass = 0;
    EXPECT_EQ(ParseFile(mp3, record, &mediaClass), S_OK) << c.options;
    EXPECT_EQ(mediaClass, 0x1u);
    EXPECT_EQ(record->kind, 0u);
    EXPECT_EQ(record->sampleRate, 44100u);
    EXPECT_NEAR(record->duration, 8u, 1u) << c.options;
    if (c.bitrate != 0) {
      EXPECT_EQ(record->bitrate, c.bitrate);
    }
    EXPECT_EQ(Text(record->title), L"T\x00EDtulo");
    EXPECT_EQ(Text(record->artist), L"Artist");
    EXPECT_EQ(Text(record->album), L"Album");
    EXPECT_EQ(Text(record->year), L"2001");
    EXPECT_EQ(record->track, 3u);
    EXPECT_EQ(record->genre, 17u);
  }
}
