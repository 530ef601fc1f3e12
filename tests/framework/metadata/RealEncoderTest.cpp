// Files made by real encoders (sox for WAVE, lame and ffmpeg for MP3, with
// ffprobe as the reference reader), when they are installed.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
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

namespace {

// ffprobe's count of the audio frames of an MP3 file (an Xing or Info frame
// is no audio frame) and its sample rate; false when it cannot tell.
bool ProbeFrames(const std::string& path, uint64_t* frames, uint32_t* sampleRate) {
  std::string out;
  if (testsupport::RunCommand("ffprobe -v error -count_packets -select_streams a:0 -show_entries "
                              "stream=nb_read_packets,sample_rate -of default=noprint_wrappers=1 '" +
                                  path + "' 2>&1",
                              &out) != 0) {
    return false;
  }
  *frames = 0;
  *sampleRate = 0;
  for (const std::string& line : testsupport::Lines(out)) {
    if (line.rfind("nb_read_packets=", 0) == 0) *frames = std::stoull(line.substr(16));
    if (line.rfind("sample_rate=", 0) == 0) *sampleRate = static_cast<uint32_t>(std::stoul(line.substr(12)));
  }
  return *frames != 0 && *sampleRate != 0;
}

}  // namespace

// Files made by lame and ffmpeg from noise and from a tone (whose frames hold
// header-like bytes of other rates and versions), their durations compared
// with what the encoder wrote: its frame count times the samples per frame
// over the rate.
TEST(RealEncoders, Mp3DurationsAgreeWithTheEncodersFrameCount) {
  if (!HaveTool("sox") || !HaveTool("lame") || !HaveTool("ffmpeg") || !HaveTool("ffprobe")) {
    GTEST_SKIP() << "sox, lame or ffmpeg is not installed";
  }
  testsupport::TempDir dir;
  const struct {
    const char* what;
    const char* encode;  // %s: the WAVE file, then the MP3 file
    double seconds;
    const char* signal = "pinknoise vol 0.5";
  } cases[] = {
      // Frames of 1,440 bytes, longer than a window used to be: the tag was lost.
      {"320 kbit/s at 32 kHz", "lame --quiet -b 320 --resample 32 --add-id3v2 --tt Title --ta Artist '%s' '%s'", 13.24},
      {"320 kbit/s at 44.1 kHz", "lame --quiet -b 320 --add-id3v2 --tt Title --ta Artist '%s' '%s'", 13.24},
      {"128 kbit/s at 44.1 kHz", "lame --quiet -b 128 --add-id3v2 --tt Title --ta Artist '%s' '%s'", 13.24},
      {"a tone at 128 kbit/s", "lame --quiet -b 128 --add-id3v2 --tt Title --ta Artist '%s' '%s'", 33, "sine 440"},
      {"MPEG-2 mono, 32 kbit/s at 16 kHz",
       "lame --quiet -m m -b 32 --resample 16 --add-id3v2 --tt Title --ta Artist '%s' '%s'", 20.09},
      {"a tone in MPEG-2 mono", "lame --quiet -m m -b 32 --resample 16 --add-id3v2 --tt Title --ta Artist '%s' '%s'",
       20.09, "sine 440"},
      {"VBR -V2 with an Xing header", "lame --quiet -V 2 --add-id3v2 --tt Title --ta Artist '%s' '%s'", 30},
      {"VBR -V9 with an Xing header", "lame --quiet -V 9 --add-id3v2 --tt Title --ta Artist '%s' '%s'", 30},
      {"ffmpeg, 320 kbit/s",
       "ffmpeg -v error -y -i '%s' -c:a libmp3lame -b:a 320k -metadata title=Title -metadata artist=Artist '%s'", 17},
      {"ffmpeg, VBR", "ffmpeg -v error -y -i '%s' -c:a libmp3lame -q:a 2 -metadata title=Title -metadata artist=Artist '%s'",
       30},
      {"ffmpeg, 128 kbit/s without an Info header",
       "ffmpeg -v error -y -i '%s' -c:a libmp3lame -b:a 128k -write_xing 0 -metadata title=Title -metadata "
       "artist=Artist '%s'",
       23},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string wav = dir.File("noise.wav");
    const std::string mp3 = dir.File("noise.mp3");
    std::string out;
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.2f", c.seconds);
    ASSERT_EQ(testsupport::RunCommand("sox -n -r 44100 -c 2 -b 16 '" + wav + "' synth " + seconds + " " + c.signal +
                                          " 2>&1",
                                      &out),
              0)
        << out;
    char command[512];
    std::snprintf(command, sizeof command, c.encode, wav.c_str(), mp3.c_str());
    std::remove(mp3.c_str());
    ASSERT_EQ(testsupport::RunCommand(std::string(command) + " 2>&1", &out), 0) << out;
    uint64_t frames = 0;
    uint32_t rate = 0;
    ASSERT_TRUE(ProbeFrames(mp3, &frames, &rate));
    const double samplesPerFrame = rate >= 32000 ? 1152.0 : 576.0;
    const double expected = static_cast<double>(frames) * samplesPerFrame / rate;
    Record record;
    uint32_t mediaClass = 0;
    EXPECT_EQ(ParseFile(mp3, record, &mediaClass), S_OK);
    EXPECT_EQ(record->kind, 0u);
    EXPECT_EQ(record->sampleRate, rate);
    // Whole seconds, rounded: within one frame of the encoder's length.
    EXPECT_NEAR(record->duration, expected, 0.5 + samplesPerFrame / rate) << "encoder: " << expected << " s";
    EXPECT_EQ(Text(record->title), L"Title");
    EXPECT_EQ(Text(record->artist), L"Artist");
  }
}

TEST(RealEncoders, FfmpegWmaWithTags) {
  if (!HaveTool("sox") || !HaveTool("ffmpeg")) GTEST_SKIP() << "sox or ffmpeg is not installed";
  testsupport::TempDir dir;
  const std::string wav = dir.File("tone.wav");
  const std::string wma = dir.File("song.wma");
  std::string out;
  ASSERT_EQ(testsupport::RunCommand("sox -n -r 44100 -c 2 -b 16 '" + wav + "' synth 4 sine 440 2>&1", &out), 0) << out;
  ASSERT_EQ(testsupport::RunCommand("ffmpeg -v error -y -i '" + wav +
                                        "' -c:a wmav2 -metadata title=Title -metadata artist=Artist -metadata "
                                        "album=Album -metadata track=5 '" +
                                        wma + "' 2>&1",
                                    &out),
            0)
      << out;
  Record record;
  uint32_t mediaClass = 0;
  EXPECT_EQ(ParseFile(wma, record, &mediaClass), S_OK);
  EXPECT_EQ(mediaClass, 0x1u);
  EXPECT_EQ(record->kind, 0u);
  EXPECT_EQ(record->sampleRate, 44100u);
  EXPECT_NEAR(record->duration, 4u, 1u);
  EXPECT_EQ(Text(record->title), L"Title");
  EXPECT_EQ(Text(record->artist), L"Artist");
  EXPECT_EQ(Text(record->album), L"Album");
  EXPECT_EQ(record->track, 5u);
}
