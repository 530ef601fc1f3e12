// Files made by real encoders (sox for WAVE, lame and ffmpeg for MP3, with
// ffprobe as the reference reader), when they are installed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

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
  uint32_t ignored = 0;
  return MxpParserUtils::ParseMetaDataFromFile(wide.c_str(), -1, mediaClass != nullptr ? mediaClass : &ignored,
                                               record.get());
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

// The 64-bit form of WAVE (RF64, its sizes in a 'ds64' chunk), as ffmpeg
// writes it for long recordings, reads as the 32-bit form.
TEST(RealEncoders, FfmpegRf64Wave) {
  if (!HaveTool("sox") || !HaveTool("ffmpeg")) GTEST_SKIP() << "sox or ffmpeg is not installed";
  testsupport::TempDir dir;
  const std::string wav = dir.File("tone.wav");
  const std::string rf64 = dir.File("long.wav");
  std::string out;
  ASSERT_EQ(testsupport::RunCommand("sox -n -r 22050 -c 1 -b 16 '" + wav + "' synth 5 sine 440 2>&1", &out), 0) << out;
  ASSERT_EQ(testsupport::RunCommand("ffmpeg -v error -y -i '" + wav + "' -rf64 always '" + rf64 + "' 2>&1", &out), 0)
      << out;
  Record expected;
  Record record;
  ASSERT_EQ(ParseFile(wav, expected, nullptr), S_OK);
  EXPECT_EQ(ParseFile(rf64, record, nullptr), S_OK);
  EXPECT_EQ(record->kind, 0u);
  EXPECT_EQ(record->duration, 5u);
  EXPECT_EQ(record->sampleRate, expected->sampleRate);
  EXPECT_EQ(record->channelCode, expected->channelCode);
  EXPECT_EQ(record->bitrate, expected->bitrate);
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
    bool tagsAtTheEnd = false;  // an APE tag, Lyrics3 and ID3v1 appended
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
      {"ffmpeg without an Info header, tags at the end",
       "ffmpeg -v error -y -i '%s' -c:a libmp3lame -b:a 128k -write_xing 0 -metadata title=Title -metadata "
       "artist=Artist '%s'",
       23, "pinknoise vol 0.5", true},
      {"lame without an Info header, tags at the end",
       "lame --quiet -t -b 96 --id3v2-only --tt Title --ta Artist '%s' '%s'", 19, "pinknoise vol 0.5", true},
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
    if (c.tagsAtTheEnd) {
      std::ofstream append(mp3, std::ios::binary | std::ios::app);
      const Bytes tail = Concat({ApeTag(300000, true), Lyrics3v2(20000), Id3v1("Title", "Artist", "", "", "", 0)});
      append.write(reinterpret_cast<const char*>(tail.data()), static_cast<std::streamsize>(tail.size()));
    }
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

namespace {

Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uint64_t GetBe(const Bytes& b, size_t at, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | b.at(at + static_cast<size_t>(i));
  return v;
}

void PutBe(Bytes& b, size_t at, int bytes, uint64_t v) {
  for (int i = bytes - 1; i >= 0; --i, v >>= 8) b.at(at + static_cast<size_t>(i)) = static_cast<uint8_t>(v);
}

// An MP4 box tree, as read from a file and written back with some boxes
// given 64-bit sizes. Containers hold `prefix` bytes before their children
// (a meta box's version and flags, a sample description's count, a sample
// entry's fields); other boxes keep their body as it is.
struct Mp4Box {
  std::string type;
  Bytes prefix;
  Bytes body;  // of a leaf
  std::vector<Mp4Box> children;
  bool container = false;
  bool large = false;
};

size_t ContainerPrefix(const std::string& type, const std::string& parent) {
  static const std::map<std::string, size_t> kContainers = {
      {"moov", 0}, {"trak", 0}, {"mdia", 0}, {"minf", 0}, {"stbl", 0}, {"udta", 0}, {"edts", 0},
      {"dinf", 0}, {"ilst", 0}, {"meta", 4}, {"stsd", 8}, {"mp4a", 28}};
  if (parent == "ilst") return 0;  // an item holds its 'data' box
  const auto found = kContainers.find(type);
  return found != kContainers.end() ? found->second : std::string::npos;
}

std::vector<Mp4Box> ReadBoxes(const Bytes& file, size_t at, size_t end, const std::string& parent) {
  std::vector<Mp4Box> boxes;
  while (at + 8 <= end) {
    uint64_t size = GetBe(file, at, 4);
    size_t header = 8;
    if (size == 1) {
      size = GetBe(file, at + 8, 8);
      header = 16;
    }
    if (size == 0) size = end - at;
    Mp4Box box;
    box.type.assign(file.begin() + static_cast<long>(at) + 4, file.begin() + static_cast<long>(at) + 8);
    const size_t prefix = ContainerPrefix(box.type, parent);
    const size_t bodyAt = at + header;
    const size_t boxEnd = at + static_cast<size_t>(size);
    if (prefix != std::string::npos) {
      box.container = true;
      box.prefix.assign(file.begin() + static_cast<long>(bodyAt), file.begin() + static_cast<long>(bodyAt + prefix));
      box.children = ReadBoxes(file, bodyAt + prefix, boxEnd, box.type);
    } else {
      box.body.assign(file.begin() + static_cast<long>(bodyAt), file.begin() + static_cast<long>(boxEnd));
    }
    boxes.push_back(std::move(box));
    at = boxEnd;
  }
  return boxes;
}

Bytes WriteBox(const Mp4Box& box) {
  Bytes content = box.container ? box.prefix : box.body;
  for (const Mp4Box& child : box.children) {
    const Bytes written = WriteBox(child);
    content.insert(content.end(), written.begin(), written.end());
  }
  Builder out;
  if (box.large) {
    out.Be32(1).Str(box.type).Be64(content.size() + 16);
  } else {
    out.Be32(static_cast<uint32_t>(content.size() + 8)).Str(box.type);
  }
  return out.Raw(content);
}

// Marks the boxes named (all of them for "*", but for the sample entries,
// which readers take with 32-bit sizes only) as large.
void MarkLarge(std::vector<Mp4Box>& boxes, const std::set<std::string>& types, const std::string& parent = "") {
  for (Mp4Box& box : boxes) {
    box.large = (types.count("*") != 0 && parent != "stsd") || types.count(box.type) != 0;
    MarkLarge(box.children, types, box.type);
  }
}

// Where the media data's body starts.
size_t MediaDataOffset(const Bytes& file) {
  for (size_t at = 0; at + 8 <= file.size();) {
    uint64_t size = GetBe(file, at, 4);
    size_t header = 8;
    if (size == 1) {
      size = GetBe(file, at + 8, 8);
      header = 16;
    }
    if (GetBe(file, at + 4, 4) == 0x6D646174) return at + header;  // 'mdat'
    if (size == 0) break;
    at += static_cast<size_t>(size);
  }
  return 0;
}

// Moves the chunk offsets of every track by `delta`.
void ShiftChunkOffsets(std::vector<Mp4Box>& boxes, int64_t delta) {
  for (Mp4Box& box : boxes) {
    if (box.type == "stco" || box.type == "co64") {
      const int width = box.type == "stco" ? 4 : 8;
      const uint64_t count = GetBe(box.body, 4, 4);
      for (uint64_t i = 0; i < count; ++i) {
        const size_t at = 8 + static_cast<size_t>(i) * static_cast<size_t>(width);
        PutBe(box.body, at, width, static_cast<uint64_t>(static_cast<int64_t>(GetBe(box.body, at, width)) + delta));
      }
    }
    ShiftChunkOffsets(box.children, delta);
  }
}

// The file written again with the boxes of those types given 64-bit sizes,
// its parents' sizes and its chunk offsets following.
Bytes WithLargeBoxes(const Bytes& file, const std::set<std::string>& types) {
  std::vector<Mp4Box> boxes = ReadBoxes(file, 0, file.size(), "");
  MarkLarge(boxes, types);
  Bytes out;
  for (const Mp4Box& box : boxes) out = Concat({out, WriteBox(box)});
  const int64_t delta = static_cast<int64_t>(MediaDataOffset(out)) - static_cast<int64_t>(MediaDataOffset(file));
  if (delta != 0) {
    ShiftChunkOffsets(boxes, delta);
    out.clear();
    for (const Mp4Box& box : boxes) out = Concat({out, WriteBox(box)});
  }
  return out;
}

// Every field of two records alike; a picture by its bytes in each file.
void ExpectSameRecord(Record& a, const Bytes& fileA, Record& b, const Bytes& fileB) {
  EXPECT_EQ(a->kind, b->kind);
  EXPECT_EQ(a->fileSize, b->fileSize);
  EXPECT_EQ(a->track, b->track);
  EXPECT_EQ(a->genre, b->genre);
  EXPECT_EQ(Text(a->title), Text(b->title));
  EXPECT_EQ(Text(a->album), Text(b->album));
  EXPECT_EQ(Text(a->artist), Text(b->artist));
  EXPECT_EQ(Text(a->comment), Text(b->comment));
  EXPECT_EQ(Text(a->composer), Text(b->composer));
  EXPECT_EQ(Text(a->year), Text(b->year));
  EXPECT_EQ(a->pictureSize, b->pictureSize);
  if (a->pictureSize == b->pictureSize && a->pictureSize != 0) {
    ASSERT_LE(size_t{a->pictureOffset} + a->pictureSize, fileA.size());
    ASSERT_LE(size_t{b->pictureOffset} + b->pictureSize, fileB.size());
    EXPECT_TRUE(std::equal(fileA.begin() + a->pictureOffset, fileA.begin() + a->pictureOffset + a->pictureSize,
                           fileB.begin() + b->pictureOffset));
  }
  EXPECT_EQ(a->duration, b->duration);
  EXPECT_EQ(a->sampleRate, b->sampleRate);
  EXPECT_EQ(a->bitrate, b->bitrate);
  EXPECT_EQ(a->channelCode, b->channelCode);
  EXPECT_EQ(a->height, b->height);
  EXPECT_EQ(a->width, b->width);
  EXPECT_EQ(std::memcmp(a->collectionId, b->collectionId, sizeof(a->collectionId)), 0);
}

}  // namespace

// An M4A by ffmpeg (tags and a cover), written again with 64-bit box sizes
// (the movie, its track and user data; then every box) and with a last
// media data box of size 0 (running to the end of the file), reads exactly
// as the original.
TEST(RealEncoders, FfmpegM4aWithLargeOrOpenEndedBoxesReadsAsTheOriginal) {
  if (!HaveTool("sox") || !HaveTool("ffmpeg")) GTEST_SKIP() << "sox or ffmpeg is not installed";
  testsupport::TempDir dir;
  const std::string wav = dir.File("tone.wav");
  const std::string cover = dir.File("cover.png");
  std::string out;
  ASSERT_EQ(testsupport::RunCommand("sox -n -r 44100 -c 2 -b 16 '" + wav + "' synth 3 sine 440 2>&1", &out), 0) << out;
  ASSERT_EQ(testsupport::RunCommand("ffmpeg -v error -y -f lavfi -i color=c=red:s=32x32 -frames:v 1 '" + cover +
                                        "' 2>&1",
                                    &out),
            0)
      << out;
  for (const char* flags : {"", "-movflags +faststart"}) {
    SCOPED_TRACE(flags);
    const std::string m4a = dir.File("song.m4a");
    ASSERT_EQ(testsupport::RunCommand("ffmpeg -v error -y -i '" + wav + "' -i '" + cover +
                                          "' -map 0:a -map 1:v -c:a aac -b:a 96k -c:v copy -disposition:v attached_pic "
                                          "-metadata title=Title -metadata artist=Artist -metadata album=Album "
                                          "-metadata track=3/12 -metadata comment=Comment " +
                                          flags + " '" + m4a + "' 2>&1",
                                      &out),
              0)
        << out;
    const Bytes original = ReadBytes(m4a);
    Record expected;
    ASSERT_EQ(ParseFile(m4a, expected, nullptr), S_OK);
    // What the original gives, that the rewritten files must give too.
    ASSERT_EQ(expected->kind, 0u);
    ASSERT_GE(expected->duration, 3u);
    ASSERT_EQ(Text(expected->title), L"Title");
    ASSERT_EQ(expected->track, 3u);
    ASSERT_NE(expected->pictureSize, 0u);

    std::vector<std::pair<std::string, Bytes>> variants = {
        {"moov, trak and udta", WithLargeBoxes(original, {"moov", "trak", "udta"})},
        {"every box but the sample entries", WithLargeBoxes(original, {"*"})},
    };
    // The media data last (after the movie), its size 0.
    const size_t mediaData = MediaDataOffset(original) - 8;
    if (std::string(flags).find("faststart") != std::string::npos) {
      Bytes open = original;
      ASSERT_EQ(GetBe(open, mediaData, 4) + mediaData, open.size());
      PutBe(open, mediaData, 4, 0);
      variants.emplace_back("media data of size 0", open);
    }
    for (const auto& variant : variants) {
      SCOPED_TRACE(variant.first);
      ASSERT_NE(variant.second, original);
      const std::string path = dir.File("variant.m4a");
      WriteFile(dir, "variant.m4a", variant.second);
      // ffprobe reads the rewritten file as the original: the fixture is sound.
      ASSERT_EQ(testsupport::RunCommand("ffprobe -v error '" + path + "' 2>&1", &out), 0) << out;
      ASSERT_TRUE(out.empty()) << out;
      Record record;
      EXPECT_EQ(ParseFile(path, record, nullptr), S_OK);
      ExpectSameRecord(expected, original, record, variant.second);
    }
  }
}

// The layouts ffmpeg writes an M4A in: the movie after or before the media
// data, fragmented (the length then only in the fragments), and the tags as
// QuickTime metadata named by keys.
TEST(RealEncoders, FfmpegM4aLayoutsReadAlike) {
  if (!HaveTool("sox") || !HaveTool("ffmpeg")) GTEST_SKIP() << "sox or ffmpeg is not installed";
  testsupport::TempDir dir;
  const std::string wav = dir.File("tone.wav");
  std::string out;
  ASSERT_EQ(testsupport::RunCommand("sox -n -r 48000 -c 1 -b 16 '" + wav + "' synth 6.5 sine 440 2>&1", &out), 0) << out;
  for (const char* flags : {"", "-movflags +faststart", "-movflags frag_keyframe+empty_moov",
                            "-movflags frag_keyframe+empty_moov+default_base_moof -frag_duration 1000000",
                            "-movflags dash", "-movflags +faststart+use_metadata_tags",
                            "-movflags use_metadata_tags+frag_keyframe+empty_moov"}) {
    SCOPED_TRACE(flags);
    const std::string m4a = dir.File("song.m4a");
    ASSERT_EQ(testsupport::RunCommand("ffmpeg -v error -y -i '" + wav +
                                          "' -c:a aac -b:a 64k -metadata title=Title -metadata artist=Artist "
                                          "-metadata album=Album -metadata track=5/9 -metadata genre=Rock " +
                                          flags + " '" + m4a + "' 2>&1",
                                      &out),
              0)
        << out;
    Record record;
    uint32_t mediaClass = 0;
    EXPECT_EQ(ParseFile(m4a, record, &mediaClass), S_OK);
    EXPECT_EQ(mediaClass, 0x1u);
    EXPECT_EQ(record->kind, 0u);
    EXPECT_EQ(record->duration, 7u);  // 6.5 s and the encoder's delay, rounded up
    EXPECT_EQ(record->sampleRate, 48000u);
    EXPECT_EQ(Text(record->title), L"Title");
    EXPECT_EQ(Text(record->artist), L"Artist");
    EXPECT_EQ(Text(record->album), L"Album");
    EXPECT_EQ(record->track, 5u);
    EXPECT_EQ(record->genre, 17u);  // a name of the ID3v1 list
  }
}
