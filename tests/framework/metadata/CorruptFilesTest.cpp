// Damaged and hostile files: every parser must end with a safe result and a
// log line, never read out of bounds, allocate by an unchecked size or loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Source/Media/MxpID3Parser.h"
#include "Source/Media/MxpParserFactory.h"
#include "Source/Media/MxpParserUtils.h"
#include "framework/metadata/MediaBuilders.h"

using namespace metatest;

namespace {

// Works on its own copy and overwrites bytes in place, so the length stays the same and the bytes
// written must fit behind the offset.
Bytes Patched(Bytes bytes, size_t offset, const Bytes& with) {
  std::copy(with.begin(), with.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
  return bytes;
}

// Parses `bytes` as a file of that name's suffix; the file is removed again
// (a new file each time, so no rewrite of an old one waits for the disk).
HRESULT ParseByName(const testsupport::TempDir& dir, const std::string& name, const Bytes& bytes, Record& record) {
  // The counter goes in front of the name, so the suffix stays at the end: a first a.mp3 becomes
  // 1a.mp3. Being static, it keeps counting across calls and tests, and no name comes up twice.
  static int serial = 0;
  const std::string unique = std::to_string(++serial) + name;
  const std::wstring path = WriteFile(dir, unique, bytes);
  std::unique_ptr<IMxpParser> parser;
  HRESULT hr = MxpParserFactory::CreateParser(&parser, path.c_str(), 0);
  if (SUCCEEDED(hr)) hr = parser->Parse(record.get());
  std::remove(dir.File(unique).c_str());
  return hr;
}

// Boxes nested `depth` deep around `inner`, written without copying.
Bytes NestedMoov(size_t depth, const Bytes& inner) {
  // Each size covers its own 8-byte header, the headers inside it and the inner bytes: with depth
  // 2 and 100 inner bytes the sizes are 116 and 108. Each level adds only a header, so 20,000
  // levels take 160,000 bytes.
  Builder b;
  for (size_t d = 0; d < depth; ++d) b.Be32(static_cast<uint32_t>(8 * (depth - d) + inner.size())).Str("moov");
  return b.Raw(inner);
}

// Valid files of every kind, the seeds of the mutation loop.
Bytes ValidMp3() {
  // A tag in front, 40 MPEG frames and a version 1 tag at the end, so damage can hit each of these
  // and the boundaries between them. The 16 zero bytes are padding inside the first tag.
  return Concat(
      {Id3Tag(3, Concat({Id3Frame(3, "TIT2", Id3Text(0, "Song")), Id3Frame(3, "TPE1", Id3Utf16(L"Band")),
                         Id3Frame(3, "TRCK", Id3Text(0, "3/12")),
                         Id3Frame(3, "APIC", Builder().U8(0).Str("image/jpeg").U8(0).U8(3).U8(0).Fill(64, 9)),
                         Id3Frame(3, "PRIV", Builder().Str("WM/WMCollectionID").U8(0).Fill(16, 1)), Bytes(16, 0)})),
       Mp3Frames(40), Id3v1("T", "A", "B", "1999", "c", 17, 4)});
}

// The flag 0x40 announces the extended header that comes first. Its sync-safe size of 6 counts
// itself: 4 size bytes, the count of flag bytes and one flag byte. The mutation test also feeds
// this tag to the ID3 parser as a plain buffer.
Bytes ValidId3v24() {
  return Id3Tag(
      4,
      Concat({Builder().Be32(SyncSafe(6)).U8(1).U8(0),  // extended header
              Id3Frame(4, "TIT2", Id3Text(3, "Title")), Id3Frame(4, "TALB", Id3Utf16Be(L"Album")),
              Id3Frame(4, "TCON", Id3Text(0, "(17)")), Id3Frame(4, "TCOM", Id3Text(0, "A\xFF"), 0x03),
              Id3Frame(4, "APIC", Builder().U8(1).Str("image/png").U8(0).U8(0).Utf16Le(L"d", true).Fill(32, 5))}),
      0x40);
}

// Holds an audio and a video track, and an item list under udta for the texts and the cover. The
// name of the artist item is split into two strings because a hex escape runs on through hex
// digits: unsplit, the A of ART would be read as part of the escape.
Bytes ValidM4a() {
  return Concat(
      {Ftyp(),
       Box("moov", Concat({Mvhd(1000, 61000), Track(Tkhd(0, 0), AudioEntry("mp4a", 2, 16, 44100)),
                           Track(Tkhd(320, 240), VideoEntry("avc1")),
                           Box("udta", Concat({FullBox("meta", 0,
                                                       Box("ilst", Concat({TextItem("\xA9nam", "Title"),
                                                                           TextItem("\xA9"
                                                                                    "ART",
                                                                                    "Artist"),
                                                                           Box("trkn", DataBox(0, Bytes(8, 1))),
                                                                           Box("gnre", DataBox(0, Bytes(2, 3))),
                                                                           Box("covr", DataBox(13, Bytes(40, 2)))}))),
                                               FullBox("titl", 0, Builder().Be16(0).Str("T"))}))})),
       Box("mdat", Bytes(64, 0))});
}

// The LIST content INFOabc has 7 bytes, and RIFF chunks start at even offsets, so one zero byte
// follows it. Without that byte the data chunk would be looked for one byte off.
Bytes ValidWave() {
  return Riff(Concat({Chunk("fmt ", PcmFormat(2, 8000, 16)), Chunk("LIST", Builder().Str("INFOabc")), Bytes(1, 0),
                      Chunk("data", Bytes(3200, 0))}));
}

// Nests an ID3 tag with a picture inside a descriptor, next to a banner picture, so that damage
// here can also reach the ID3 parsing done for ASF files.
Bytes ValidWma() {
  const Bytes id3 = Id3Tag(3, Id3Frame(3, "APIC", Builder().U8(0).Str("image/png").U8(0).U8(3).U8(0).Fill(20, 7)));
  return AsfFile({AsfFileProperties(50000000, 3000, 2), AsfStream(kAsfAudioMedia, WaveFormatEx(2, 44100, 16000, 4), 4),
                  AsfStream(kAsfVideoMedia, AsfVideoFormat(64, 48)), AsfContentDescription(L"Title", L"Author"),
                  AsfExtendedContent({AsfString(L"WM/AlbumTitle", L"Album"), AsfString(L"WM/TrackNumber", L"12"),
                                      AsfString(L"WM/Genre", L"Jazz"), AsfDescriptor(L"ID3", 1, id3),
                                      AsfDescriptor(L"WM/Track", 3, Builder().Le32(1))}),
                  AsfObject(kAsfContentBranding, Builder().Le32(1).Le32(16).Fill(16, 0xBA).Le32(0).Le32(0))});
}

// One valid file of every kind, named by its suffix.
struct ValidFile {
  const char* name;
  Bytes bytes;
};

std::vector<ValidFile> ValidFiles() {
  return {{"m.mp3", ValidMp3()}, {"m.aac", ValidId3v24()}, {"m.m4a", ValidM4a()}, {"m.wav", ValidWave()},
          {"m.wma", ValidWma()}};
}

// What every parse result must satisfy, whatever the input.
void ExpectSaneRecord(const MxpMetaData& record, size_t fileSize, const std::string& what) {
  // Only these three kinds may come out: 0 for audio, 1 with video, 5 when nothing usable was
  // found.
  EXPECT_TRUE(record.kind == 0 || record.kind == 1 || record.kind == 5) << what << " kind " << record.kind;
  EXPECT_LE(record.genre, 148u) << what;
  EXPECT_TRUE(record.channelCode == 0 || record.channelCode == 3 || record.channelCode == 4 || record.channelCode == 5)
      << what;
  // The offset counts only when there is a picture. Widening to 64 bits matters: in 32 bits an
  // offset of 0xFFFFFFF0 plus a size of 0x20 would wrap to 0x10 and pass.
  if (record.pictureSize != 0) {
    EXPECT_LE(uint64_t{record.pictureOffset} + record.pictureSize, fileSize) << what;
  }
  for (const wchar_t* text :
       {record.title, record.album, record.artist, record.comment, record.composer, record.year}) {
    // Any text may be missing. For the others wcslen walks to the terminator, so a text without
    // one can show up as an overlong length or as a sanitizer report.
    if (text != nullptr) {
      EXPECT_LT(std::wcslen(text), 70000u) << what;
    }
  }
}

}  // namespace

TEST(CorruptFiles, EndSafelyWithALogLine) {
  testsupport::TempDir dir;
  // Patched changes fields of these two files at fixed offsets: 16 is the size of the Header
  // Object and 24 its object count. The first inner object starts at 30, so 30 + 16 is that
  // object's size and 30 + 24 the first length in its content.
  const Bytes asf = AsfFile({AsfContentDescription(L"T", L"A")});
  const Bytes asfObject = AsfFile({AsfObject(kAsfHeaderExtension, Bytes(8, 0))});
  // Result and kind are checked separately because neither follows from the other: a file without
  // streams gives S_OK with kind 5, and a cut off audio format gives E_UNEXPECTED with kind 0. For
  // the one-byte window, the seventh starts at 24,559 + 6 x 28,652 = 196,471, so a file of 196,472
  // bytes leaves it one byte.
  const struct {
    const char* what;
    const char* name;
    Bytes bytes;
    HRESULT result;
    uint32_t kind;
    const char* log;
  } cases[] = {
      // MPEG audio
      {"empty file", "a.mp3", {}, E_FAIL, 5, "failed to read file"},
      {"tag claims 256 MB", "a.mp3", Concat({Builder().Str("ID3").U8(3).U8(0).U8(0).Be32(0x7F7F7F7F), Bytes(100, 0)}),
       E_FAIL, 5, ""},
      {"every byte 0xFF", "a.mp3", Bytes(5000, 0xFF), E_FAIL, 5, ""},
      // Windows start 24,559 + k x 28,652 bytes in: the seventh holds one byte.
      {"last window of one byte", "a.mp3", Bytes(196472, 0), E_FAIL, 5, "no MPEG audio frame found"},
      // A frame of one byte would be followed by the next at once: these
      // headers follow no frame and count as none.
      {"free-format frames of one byte", "a.mp3",
       [] {
         // In the third header byte, 0x02, the bitrate index is 0, which means free format, and
         // the padding bit is set. With no bitrate to count, the frame length comes to just the
         // one padding byte, while the headers really stand 4 bytes apart.
         Bytes b;
         for (int i = 0; i < 2000; ++i) b.insert(b.end(), {0xFF, 0xFB, 0x02, 0x00});
         return b;
       }(),
       E_FAIL, 5, "no MPEG audio frame found"},
      // ID3
      {"tag larger than the file", "a.aac",
       Concat({Builder().Str("ID3").U8(3).U8(0).U8(0).Be32(0x7F7F7F7F), Id3Frame(3, "TIT2", Id3Text(0, "Cut"))}), S_OK,
       0, "is cut off"},
      {"frame size past the tag", "a.aac",
       Id3Tag(3, Concat({Builder().Str("TIT2").Be32(0xFFFFFFF0).Be16(0), Bytes(40, 0x41)})), S_OK, 0,
       "runs past the tag"},
      {"version 2.2 frame size past the tag", "a.aac", Id3Tag(2, Builder().Str("TT2").Be24(0xFFFFFF).Fill(20, 0x41)),
       S_OK, 0, "runs past the tag"},
      {"a thousand empty frames", "a.aac",
       Id3Tag(3,
              [] {
                // Each frame is a 10-byte header with size 0. The parser must still move on by the
                // header, through 10,000 bytes in all.
                Bytes b;
                for (int i = 0; i < 1000; ++i) {
                  const Bytes f = Id3Frame(3, "TIT2", {});
                  b.insert(b.end(), f.begin(), f.end());
                }
                return b;
              }()),
       S_OK, 0, ""},
      {"extended header larger than the tag", "a.aac", Id3Tag(3, Builder().Be32(0xFFFFFF).Fill(20), 0x40), E_FAIL, 5,
       "Invalid extended header"},
      {"picture without a MIME end", "a.aac", Id3Tag(3, Id3Frame(3, "APIC", Builder().U8(0).Str("image/jpeg"))), S_OK,
       0, "without a MIME type end"},
      {"picture with an unknown encoding", "a.aac",
       Id3Tag(3, Id3Frame(3, "APIC", Builder().U8(7).Str("image/jpeg").U8(0).U8(3).Fill(10, 1))), S_OK, 0,
       "Failed to interpret encoding, 7"},
      {"header cut off", "a.aac", Builder().Str("ID3").U8(3).U8(0), E_INVALIDARG, 5, "failed to read file"},
      {"no tag in a short file", "a.aac", Bytes(50, 0x20), E_INVALIDARG, 5, "failed to set file pointer"},
      // MP4
      {"top-level box of size 0", "a.m4a", Concat({Builder().Be32(0).Str("moov"), Bytes(40, 0)}), E_FAIL, 5,
       "of size 0"},
      {"64-bit size below 16", "a.m4a", Concat({Builder().Be32(1).Str("mdat").Be64(3), Bytes(40, 0)}), E_FAIL, 5,
       "invalid 64-bit size"},
      {"box size 4", "a.m4a", Concat({Builder().Be32(4).Str("moov"), Bytes(40, 0)}), E_FAIL, 5, "invalid size 4"},
      {"moov claims 4 GB", "a.m4a", Concat({Builder().Be32(0xFFFFFFF0).Str("moov"), Mvhd(1000, 3000)}), S_OK, 5,
       "runs past its container"},
      {"moov nested 20,000 deep", "a.m4a", NestedMoov(20000, Mvhd(1000, 3000)), S_OK, 5, "nested deeper than"},
      {"data box larger than its item", "a.m4a",
       Box("moov",
           Box("ilst", Box("\xA9nam", Concat({Builder().Be32(0xFFFFFF00).Str("data").Be32(1).Be32(0).Str("Hi")})))),
       S_OK, 5, "runs past its item"},
      {"item of 8 bytes", "a.m4a", Box("moov", Box("ilst", Box("\xA9nam", {}))), S_OK, 5,
       "failed to read 'data' header"},
      {"sample entry cut off", "a.m4a", Box("moov", Box("stbl", Box("mp4a", Bytes(4, 0)))), S_OK, 0,
       "audio sample entry cut off"},
      {"tiny stsd, tkhd and mvhd", "a.m4a",
       Box("moov", Concat({Box("stsd", Bytes(4, 0)), Box("tkhd", Bytes(2, 0)), Box("mvhd", Bytes(1, 0))})), S_OK, 5,
       "found bad verison of mvhd"},
      {"cover larger than its box", "a.m4a",
       Box("moov", Box("ilst", Box("covr", Builder().Be32(0x7FFFFFFF).Str("data")))), S_OK, 5, ""},
      // WAVE
      {"RIFF header only", "a.wav", Riff({}), S_OK, 0, ""},
      {"chunk size 0xFFFFFFFF", "a.wav",
       Riff(Concat({Chunk("fmt ", PcmFormat(1, 8000, 8)), Builder().Str("LIST").Le32(0xFFFFFFFF),
                    Chunk("data", Bytes(8000, 0))})),
       S_OK, 0, ""},
      {"many empty chunks", "a.wav", Riff([] {
         // The format comes first and the data last, with 8,000 headers of size 0 between them:
         // 64,000 bytes to be crossed 8 at a time.
         Bytes b = Chunk("fmt ", PcmFormat(1, 8000, 8));
         for (int i = 0; i < 8000; ++i) b.insert(b.end(), {'j', 'u', 'n', 'k', 0, 0, 0, 0});
         const Bytes data = Chunk("data", Bytes(8000, 0));
         b.insert(b.end(), data.begin(), data.end());
         return b;
       }()),
       S_OK, 0, ""},
      // ASF
      {"no stream properties", "a.wma", asf, S_OK, 5, "no audio or video stream found"},
      {"header object size below 30", "a.wma", Patched(asf, 16, Builder().Le64(10)), E_FAIL, 5,
       "Invalid header in ASF file"},
      {"header object size 2^63", "a.wma", Patched(asf, 16, Builder().Le64(1ull << 63)), E_OUTOFMEMORY, 5,
       "larger than allocation threshold"},
      {"file shorter than its header", "a.wma", Patched(asf, 16, Builder().Le64(100000)), E_UNEXPECTED, 5,
       "is not the number of requested bytes"},
      {"more objects announced than present", "a.wma", Patched(asf, 24, Builder().Le32(0xFFFFFFFF)), E_UNEXPECTED, 5,
       "is missing in ASF file"},
      {"object of size 0", "a.wma", Patched(asfObject, 30 + 16, Builder().Le64(0)), E_UNEXPECTED, 5,
       "Invalid size 0 of header object"},
      {"object larger than the header", "a.wma", Patched(asfObject, 30 + 16, Builder().Le64(1000000000)), E_UNEXPECTED,
       5, "Invalid size 1000000000"},
      {"description lengths past the object", "a.wma", Patched(asf, 30 + 24, Builder().Le16(0xFFFF)), E_UNEXPECTED, 5,
       "Error when parsing ContentDescriptionObject"},
      {"65,535 descriptors announced", "a.wma", AsfFile({AsfObject(kAsfExtendedContent, Builder().Le16(0xFFFF))}),
       E_UNEXPECTED, 5, "Error when parsing ExtendedContentDescriptionObject"},
      {"descriptor value past the object", "a.wma",
       AsfFile({AsfObject(kAsfExtendedContent, Builder().Le16(1).Le16(2).Le16(0).Le16(0).Le16(5000).Fill(10))}),
       E_UNEXPECTED, 5, "Error when parsing ExtendedContentDescriptionObject"},
      {"banner larger than its object", "a.wma",
       AsfFile({AsfObject(kAsfContentBranding, Builder().Le32(1).Le32(0x7FFFFFFF).Fill(8))}), S_OK, 5,
       "runs past its object"},
      {"stream properties cut off", "a.wma", AsfFile({AsfObject(kAsfStreamProperties, Bytes(30, 0))}), E_UNEXPECTED, 5,
       "Error when parsing HandleStreamPropertiesObject"},
      {"audio format cut off", "a.wma",
       AsfFile({AsfObject(kAsfStreamProperties, Concat({GuidBytes(kAsfAudioMedia), Bytes(40, 0)}))}), E_UNEXPECTED, 0,
       "Error returned from HandleAudioMediaStreamProp()"},
      {"embedded ID3 that is no tag", "a.wma",
       AsfFile({AsfExtendedContent({AsfDescriptor(L"ID3", 1, Bytes(10, 0x33))})}), S_OK, 5,
       "when parsing ID3 tags in ASF file"},
  };
  for (const auto& c : cases) {
    // Created anew for each row, so a line logged for an earlier row cannot satisfy this one.
    LogCapture log;
    Record record;
    EXPECT_EQ(ParseByName(dir, c.name, c.bytes, record), c.result) << c.what;
    EXPECT_EQ(record->kind, c.kind) << c.what;
    ExpectSaneRecord(record.m, c.bytes.size(), c.what);
    EXPECT_TRUE(log.Contains(c.log)) << c.what << ": no log line containing \"" << c.log << "\"";
  }
}

// Random damage to valid files of every kind, with a fixed seed. Run under
// the sanitizer build it also shows every read stays in bounds.
TEST(CorruptFiles, RandomMutationsOfValidFiles) {
  testsupport::TempDir dir;
  const std::vector<ValidFile> seeds = ValidFiles();
  // The seeds themselves parse.
  for (const auto& seed : seeds) {
    Record record;
    // If a seed were refused already, its mutations would mostly test that refusal and hardly
    // reach the code behind it.
    EXPECT_TRUE(SUCCEEDED(ParseByName(dir, seed.name, seed.bytes, record))) << seed.name;
    EXPECT_NE(record->kind, 5u) << seed.name;
  }

  // The standard fixes the sequence of mt19937 for a given seed, and taking remainders avoids the
  // distribution classes, whose results differ between libraries. A reported iteration number
  // therefore leads back to the same input. Adding or removing a draw changes the inputs after it.
  std::mt19937 random(20240517u);
  constexpr int kIterations = 800;
  // The small values lie around the 8 and 16 byte box headers, the large ones at the limits of 8,
  // 16 and 32 bit numbers, signed and unsigned.
  const uint32_t extremes[] = {0, 1, 2, 7, 8, 15, 16, 0x7F, 0x80, 0xFF, 0xFFFF, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu};
  LogCapture log;
  for (const auto& seed : seeds) {
    for (int i = 0; i < kIterations; ++i) {
      Bytes bytes = seed.bytes;
      const int mutations = 1 + static_cast<int>(random() % 4);
      // A cut at position 0 leaves nothing, and a remainder by a size of 0 is undefined, so the
      // loop ends there.
      for (int m = 0; m < mutations && !bytes.empty(); ++m) {
        const size_t at = random() % bytes.size();
        switch (random() % 4) {
          case 0:
            bytes[at] = static_cast<uint8_t>(random());
            break;
          case 1: {
            // A size-like field set to an extreme, in either byte order.
            const uint32_t v = extremes[random() % (sizeof(extremes) / sizeof(extremes[0]))];
            const bool big = random() % 2 == 0;
            // 0x80 is written as 00 00 00 80 in big-endian order and as 80 00 00 00 in
            // little-endian; near the end of the file only the bytes that fit are set.
            for (size_t k = 0; k < 4 && at + k < bytes.size(); ++k) {
              bytes[at + k] = static_cast<uint8_t>(big ? v >> (24 - 8 * k) : v >> (8 * k));
            }
            break;
          }
          case 2:
            bytes.resize(at);  // cut off
            break;
          default:
            // Removes 1 to 16 bytes, fewer at the end, which shifts everything behind them away
            // from where sizes and offsets point.
            bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                        bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), at + 1 + random() % 16)));
            break;
        }
      }
      Record record;
      // The result is ignored, since damage may or may not matter to the parser. What counts is
      // the record, measured against the damaged length.
      ParseByName(dir, seed.name, bytes, record);
      ExpectSaneRecord(record.m, bytes.size(), std::string(seed.name) + " #" + std::to_string(i));
      if (HasFailure()) return;
    }
  }
  // ID3 blocks in memory, as the ASF parser reads them.
  const Bytes tag = ValidId3v24();
  for (int i = 0; i < kIterations; ++i) {
    Bytes bytes = tag;
    for (int m = 0; m < 3; ++m) bytes[random() % bytes.size()] = static_cast<uint8_t>(random());
    // Gives any length from 0 to the full size; the + 1 makes the uncut tag possible.
    bytes.resize(random() % (bytes.size() + 1));
    MxpID3Parser parser(bytes.data(), static_cast<uint32_t>(bytes.size()));
    Record record;
    parser.Parse(record.get());
    ExpectSaneRecord(record.m, bytes.size(), "buffer #" + std::to_string(i));
    if (HasFailure()) return;
  }
}

// Every file cut short, as a copy interrupted part-way leaves it: the music
// library's entry point must give a sane record, and a result that says the
// file could not be read must come with a log line saying why.
TEST(CorruptFiles, TruncatedFilesEndSafelyWithALogLine) {
  testsupport::TempDir dir;
  const std::vector<ValidFile> seeds = ValidFiles();
  int serial = 0;
  for (const auto& seed : seeds) {
    // Every cut in the first 600 bytes (the headers), then about 300 more.
    const size_t step = std::max<size_t>(1, seed.bytes.size() / 300);
    // A step of at least 1 keeps the loop moving for seeds under 300 bytes. A seed of 3,000 bytes
    // has step 10: 600 single cuts, then 240 more. The full length is left out, as that file would
    // not be cut.
    for (size_t length = 0; length < seed.bytes.size(); length += length < 600 ? 1 : step) {
      const std::string name = std::to_string(++serial) + seed.name;
      const std::wstring path =
          WriteFile(dir, name, Bytes(seed.bytes.begin(), seed.bytes.begin() + static_cast<std::ptrdiff_t>(length)));
      const std::string what = std::string(seed.name) + " cut to " + std::to_string(length);
      LogCapture log;
      Record record;
      uint32_t mediaClass = 0;
      const HRESULT hr = MxpParserUtils::ParseMetaDataFromFile(path.c_str(), -1, &mediaClass, record.get());
      ExpectSaneRecord(record.m, length, what);
      // Both are tested because a parser can return S_OK and still leave the kind as failed.
      if (FAILED(hr) || record->kind == kMxpMetaKindFailed) {
        EXPECT_NE(log.Take().find("[FB "), std::string::npos) << what << ": no log line for 0x" << std::hex << hr;
      }
      // Removed before the early return, so a failing cut does not leave its file behind.
      std::remove(dir.File(name).c_str());
      if (HasFailure()) return;
    }
  }
}
