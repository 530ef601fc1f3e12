// Byte builders for the metadata tests: ID3 tags, MPEG audio frames, MP4
// boxes, RIFF/WAVE chunks and ASF header objects, written field by field.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "Platform/Core/TextCodec.h"
#include "Source/Media/MxpMetaData.h"
#include "Source/Media/MxpParserUtils.h"
#include "support/TestSupport.h"

namespace metatest {

using Bytes = std::vector<uint8_t>;

class Builder {
 public:
  Builder& U8(uint32_t v) {
    m_bytes.push_back(static_cast<uint8_t>(v));
    return *this;
  }
  Builder& Be16(uint32_t v) { return U8(v >> 8).U8(v); }
  Builder& Be24(uint32_t v) { return U8(v >> 16).U8(v >> 8).U8(v); }
  Builder& Be32(uint32_t v) { return U8(v >> 24).U8(v >> 16).U8(v >> 8).U8(v); }
  Builder& Be64(uint64_t v) { return Be32(static_cast<uint32_t>(v >> 32)).Be32(static_cast<uint32_t>(v)); }
  Builder& Le16(uint32_t v) { return U8(v).U8(v >> 8); }
  Builder& Le32(uint32_t v) { return U8(v).U8(v >> 8).U8(v >> 16).U8(v >> 24); }
  Builder& Le64(uint64_t v) { return Le32(static_cast<uint32_t>(v)).Le32(static_cast<uint32_t>(v >> 32)); }
  // The characters' bytes, without a terminator.
  Builder& Str(const std::string& s) { return Raw(Bytes(s.begin(), s.end())); }
  Builder& Raw(const Bytes& b) {
    m_bytes.insert(m_bytes.end(), b.begin(), b.end());
    return *this;
  }
  Builder& Fill(size_t n, uint8_t value = 0) {
    m_bytes.insert(m_bytes.end(), n, value);
    return *this;
  }
  Builder& Utf16Le(const std::wstring& text, bool withNul) { return Raw(plat::WideToUtf16Le(text, withNul)); }
  Builder& Utf16Be(const std::wstring& text, bool withNul) {
    Bytes le = plat::WideToUtf16Le(text, withNul);
    for (size_t i = 0; i + 1 < le.size(); i += 2) std::swap(le[i], le[i + 1]);
    return Raw(le);
  }
  size_t Size() const { return m_bytes.size(); }
  const Bytes& Get() const { return m_bytes; }
  operator Bytes() const { return m_bytes; }

 private:
  Bytes m_bytes;
};

inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// Writes `bytes` into the folder and returns the file's path as wide text.
inline std::wstring WriteFile(const testsupport::TempDir& dir, const std::string& name, const Bytes& bytes) {
  const std::string path = dir.File(name);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  EXPECT_TRUE(out.good()) << path;
  return plat::Utf8ToWide(path);
}

// A record whose strings are freed at the end of the scope.
struct Record {
  MxpMetaData m;
  Record() = default;
  Record(const Record&) = delete;
  Record& operator=(const Record&) = delete;
  ~Record() { MxpParserUtils::FreeMetaData(&m); }
  MxpMetaData* operator->() { return &m; }
  MxpMetaData* get() { return &m; }
};

// A record text field for comparisons; "<null>" when absent.
inline std::wstring Text(const wchar_t* field) { return field != nullptr ? std::wstring(field) : L"<null>"; }

// Captures what the code under test logs; prints it when the test failed.
class LogCapture {
 public:
  LogCapture() { testing::internal::CaptureStdout(); }
  ~LogCapture() {
    if (!m_taken) Take();
    if (testing::Test::HasFailure()) std::printf("%s", m_text.c_str());
  }
  const std::string& Take() {
    if (!m_taken) m_text = testing::internal::GetCapturedStdout();
    m_taken = true;
    return m_text;
  }
  bool Contains(const std::string& needle) { return Take().find(needle) != std::string::npos; }

 private:
  bool m_taken = false;
  std::string m_text;
};

// ---- ID3 ----

inline uint32_t SyncSafe(uint32_t v) {
  return ((v & 0x0FE00000u) << 3) | ((v & 0x001FC000u) << 2) | ((v & 0x00003F80u) << 1) | (v & 0x7Fu);
}

// A frame: 4-character id (3 for version 2.2), size, flags, body.
inline Bytes Id3Frame(int major, const std::string& id, const Bytes& body, uint8_t formatFlags = 0) {
  Builder b;
  b.Str(id);
  if (major == 2) {
    b.Be24(static_cast<uint32_t>(body.size()));
  } else {
    b.Be32(major == 4 ? SyncSafe(static_cast<uint32_t>(body.size())) : static_cast<uint32_t>(body.size()));
    b.U8(0).U8(formatFlags);
  }
  return b.Raw(body);
}

// A text frame body: encoding 0 or 3 take `bytes` as they are.
inline Bytes Id3Text(uint8_t encoding, const std::string& bytes) { return Builder().U8(encoding).Str(bytes); }
// UTF-16 with a little-endian byte-order mark.
inline Bytes Id3Utf16(const std::wstring& text) { return Builder().U8(1).U8(0xFF).U8(0xFE).Utf16Le(text, false); }
inline Bytes Id3Utf16Be(const std::wstring& text) { return Builder().U8(2).Utf16Be(text, false); }

// The tag: header (size syncsafe) then `body` (frames, extended header,
// padding as given).
inline Bytes Id3Tag(int major, const Bytes& body, uint8_t flags = 0) {
  return Builder().Str("ID3").U8(major).U8(0).U8(flags).Be32(SyncSafe(static_cast<uint32_t>(body.size()))).Raw(body);
}

// A 128-byte ID3v1 tag; fields longer than their room are cut.
inline Bytes Id3v1(const std::string& title, const std::string& artist, const std::string& album,
                   const std::string& year, const std::string& comment, uint8_t genre, int track = -1) {
  Bytes tag(128, 0);
  std::copy_n("TAG", 3, tag.begin());
  auto put = [&tag](size_t offset, size_t room, const std::string& s) {
    std::copy_n(s.begin(), std::min(room, s.size()), tag.begin() + offset);
  };
  put(3, 30, title);
  put(33, 30, artist);
  put(63, 30, album);
  put(93, 4, year);
  put(97, 30, comment);
  if (track >= 0) {
    tag[125] = 0;
    tag[126] = static_cast<uint8_t>(track);
  }
  tag[127] = genre;
  return tag;
}

// ---- MPEG audio ----

// `count` frames of MPEG-1 Layer III, 44,100 Hz, at `kbps` (without padding:
// 144 x kbps x 1000 / 44100 bytes each); the frame bodies are zero.
inline Bytes Mp3Frames(size_t count, uint32_t kbps = 128) {
  static const uint32_t kRates[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
  uint8_t index = 0;
  for (uint8_t i = 0; i < 15; ++i) {
    if (kRates[i] == kbps) index = i;
  }
  const size_t length = 144 * kbps * 1000 / 44100;
  Bytes out;
  out.reserve(count * length);
  for (size_t i = 0; i < count; ++i) {
    const size_t start = out.size();
    out.resize(start + length, 0);
    out[start] = 0xFF;
    out[start + 1] = 0xFB;
    out[start + 2] = static_cast<uint8_t>(index << 4);
    out[start + 3] = 0x40;  // joint stereo
  }
  return out;
}

// ---- Tags at an MP3 file's end ----

// An APE tag of exactly `total` bytes: one binary item (a cover) and its
// footer, with the 32-byte header before the item when `withHeader` (APEv2;
// APEv1 has none).
inline Bytes ApeTag(size_t total, bool withHeader) {
  const std::string key = "Cover Art (Front)";
  const size_t fixed = (withHeader ? 32 : 0) + 8 + key.size() + 1 + 32;
  const size_t value = total - fixed;
  const uint32_t size = static_cast<uint32_t>(8 + key.size() + 1 + value + 32);  // items and footer
  const uint32_t version = withHeader ? 2000 : 1000;
  const uint32_t hasHeader = withHeader ? 0x80000000u : 0;
  Builder b;
  if (withHeader) b.Str("APETAGEX").Le32(version).Le32(size).Le32(1).Le32(hasHeader | 0x20000000u).Fill(8);
  b.Le32(static_cast<uint32_t>(value)).Le32(2).Str(key).U8(0).Fill(value, 0xFF);
  b.Str("APETAGEX").Le32(version).Le32(size).Le32(1).Le32(hasHeader).Fill(8);
  return b;
}

// A Lyrics3 v2 block with `lyrics` bytes of text in its LYR field.
inline Bytes Lyrics3v2(size_t lyrics) {
  char field[16];
  std::snprintf(field, sizeof field, "LYR%05zu", lyrics);
  Builder b;
  b.Str("LYRICSBEGIN").Str("IND00002").Str("10").Str(field).Fill(lyrics, 'l');
  char size[16];
  std::snprintf(size, sizeof size, "%06zu", b.Size());
  return b.Str(size).Str("LYRICS200");
}

// A Lyrics3 v1 block (at most 5,100 bytes of lyrics; an ID3v1 tag follows it).
inline Bytes Lyrics3v1(size_t lyrics) {
  return Builder().Str("LYRICSBEGIN").Fill(lyrics, 'l').Str("LYRICSEND");
}

// The 227-byte extended tag that stands before an ID3v1 tag.
inline Bytes Id3v1Extended() { return Builder().Str("TAG+").Fill(223, 'x'); }

// An ID3v2.4 tag with a footer, as it is appended at a file's end; its body
// is `padding` bytes after one title frame.
inline Bytes Id3v24WithFooter(size_t padding) {
  Builder frame;
  frame.Str("TIT2").Be32(6).Be16(0).U8(0).Str("Tail");  // size 6: syncsafe and plain alike
  const Bytes body = Concat({frame, Bytes(padding, 0)});
  const uint32_t size = SyncSafe(static_cast<uint32_t>(body.size()));
  return Concat({Builder().Str("ID3").U8(4).U8(0).U8(0x10).Be32(size), body,
                 Builder().Str("3DI").U8(4).U8(0).U8(0x10).Be32(size)});
}

// ---- MP4 ----

// A box: 32-bit size, type (four characters), payload.
inline Bytes Box(const std::string& type, const Bytes& payload) {
  return Builder().Be32(static_cast<uint32_t>(payload.size() + 8)).Str(type).Raw(payload);
}
// A box with version and flags before its payload.
inline Bytes FullBox(const std::string& type, uint8_t version, const Bytes& payload) {
  return Box(type, Concat({Builder().U8(version).Be24(0), payload}));
}
// An ilst 'data' box: type 1 text, 0 binary.
inline Bytes DataBox(uint32_t type, const Bytes& value) {
  return Box("data", Concat({Builder().U8(0).Be24(type).Be32(0), value}));
}
inline Bytes TextItem(const std::string& type, const std::string& utf8) {
  return Box(type, DataBox(1, Builder().Str(utf8)));
}
inline Bytes Mvhd(uint32_t timescale, uint32_t duration) {
  return FullBox("mvhd", 0, Builder().Be32(0).Be32(0).Be32(timescale).Be32(duration).Fill(80));
}
inline Bytes Tkhd(uint32_t width, uint32_t height) {
  return FullBox("tkhd", 0, Builder().Fill(72).Be32(width << 16).Be32(height << 16));
}
// An audio sample entry: 6 reserved, data reference, 8 reserved, channels,
// sample size, 4 reserved, rate as 16.16.
inline Bytes AudioEntry(const std::string& type, uint32_t channels, uint32_t sampleSize, uint32_t rate) {
  return Box(type, Builder().Fill(6).Be16(1).Fill(8).Be16(channels).Be16(sampleSize).Fill(4).Be32(rate << 16));
}
inline Bytes VideoEntry(const std::string& type) { return Box(type, Builder().Fill(78)); }
inline Bytes Stsd(const Bytes& entries) { return FullBox("stsd", 0, Concat({Builder().Be32(1), entries})); }
inline Bytes Track(const Bytes& tkhd, const Bytes& entry) {
  return Box("trak", Concat({tkhd, Box("mdia", Box("minf", Box("stbl", Stsd(entry))))}));
}
inline Bytes Ftyp() { return Box("ftyp", Builder().Str("M4A ").Be32(0).Str("M4A mp42isom")); }

// ---- RIFF/WAVE ----

inline Bytes Chunk(const std::string& id, const Bytes& body) {
  return Builder().Str(id).Le32(static_cast<uint32_t>(body.size())).Raw(body);
}
inline Bytes PcmFormat(uint32_t channels, uint32_t rate, uint32_t bits) {
  const uint32_t align = channels * bits / 8;
  return Builder().Le16(1).Le16(channels).Le32(rate).Le32(rate * align).Le16(align).Le16(bits);
}
inline Bytes Riff(const Bytes& chunks) {
  return Builder().Str("RIFF").Le32(static_cast<uint32_t>(chunks.size() + 4)).Str("WAVE").Raw(chunks);
}

// ---- ASF ----

struct Guid {
  uint32_t d1;
  uint16_t d2;
  uint16_t d3;
  uint8_t d4[8];
};
inline Bytes GuidBytes(const Guid& g) {
  Builder b;
  b.Le32(g.d1).Le16(g.d2).Le16(g.d3);
  for (uint8_t v : g.d4) b.U8(v);
  return b;
}
const Guid kAsfHeader = {0x75B22630, 0x668E, 0x11CF, {0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C}};
const Guid kAsfFileProperties = {0x8CABDCA1, 0xA947, 0x11CF, {0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65}};
const Guid kAsfStreamProperties = {0xB7DC0791, 0xA9B7, 0x11CF, {0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65}};
const Guid kAsfHeaderExtension = {0x5FBF03B5, 0xA92E, 0x11CF, {0x8E, 0xE3, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65}};
const Guid kAsfContentDescription = {0x75B22633, 0x668E, 0x11CF, {0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C}};
const Guid kAsfContentBranding = {0x2211B3FA, 0xBD23, 0x11D2, {0xB4, 0xB7, 0x00, 0xA0, 0xC9, 0x55, 0xFC, 0x6E}};
const Guid kAsfExtendedContent = {0xD2D0A440, 0xE307, 0x11D2, {0x97, 0xF0, 0x00, 0xA0, 0xC9, 0x5E, 0xA8, 0x50}};
const Guid kAsfAudioMedia = {0xF8699E40, 0x5B4D, 0x11CF, {0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B}};
const Guid kAsfVideoMedia = {0xBC19EFC0, 0x5B4D, 0x11CF, {0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B}};
const Guid kAsfCommandMedia = {0x59DACFC0, 0x59E6, 0x11D0, {0xA3, 0xAC, 0x00, 0xA0, 0xC9, 0x03, 0x48, 0xF6}};
const Guid kAsfDataObject = {0x75B22636, 0x668E, 0x11CF, {0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C}};

inline Bytes AsfObject(const Guid& guid, const Bytes& body) {
  return Builder().Raw(GuidBytes(guid)).Le64(body.size() + 24).Raw(body);
}
// File properties: play duration in 100 ns units, preroll in ms.
inline Bytes AsfFileProperties(uint64_t playDuration, uint64_t preroll, uint32_t flags) {
  return AsfObject(kAsfFileProperties, Builder()
                                           .Fill(16)            // file id
                                           .Le64(0)             // file size
                                           .Le64(0)             // creation date
                                           .Le64(0)             // packets
                                           .Le64(playDuration)  // play duration
                                           .Le64(playDuration)  // send duration
                                           .Le64(preroll)
                                           .Le32(flags)
                                           .Le32(0)
                                           .Le32(0)
                                           .Le32(0));
}
inline Bytes AsfStream(const Guid& type, const Bytes& typeSpecific, uint32_t errorCorrectionLength = 0) {
  return AsfObject(kAsfStreamProperties, Builder()
                                             .Raw(GuidBytes(type))
                                             .Fill(16)  // error correction type
                                             .Le64(0)   // time offset
                                             .Le32(static_cast<uint32_t>(typeSpecific.size()))
                                             .Le32(errorCorrectionLength)
                                             .Le16(1)
                                             .Le32(0)
                                             .Raw(typeSpecific)
                                             .Fill(errorCorrectionLength));
}
inline Bytes WaveFormatEx(uint32_t channels, uint32_t rate, uint32_t averageBytes, uint32_t extra = 0) {
  return Builder().Le16(0x161).Le16(channels).Le32(rate).Le32(averageBytes).Le16(0).Le16(16).Le16(extra).Fill(extra);
}
inline Bytes AsfVideoFormat(uint32_t width, uint32_t height) {
  return Builder().Le32(width).Le32(height).U8(2).Le16(40).Fill(40);
}
inline Bytes AsfContentDescription(const std::wstring& title, const std::wstring& author) {
  const Bytes t = plat::WideToUtf16Le(title, true);
  const Bytes a = plat::WideToUtf16Le(author, true);
  return AsfObject(kAsfContentDescription,
                   Builder().Le16(t.size()).Le16(a.size()).Le16(0).Le16(0).Le16(0).Raw(t).Raw(a));
}
// One descriptor of an Extended Content Description Object.
inline Bytes AsfDescriptor(const std::wstring& name, uint32_t type, const Bytes& value) {
  const Bytes n = plat::WideToUtf16Le(name, true);
  return Builder().Le16(n.size()).Raw(n).Le16(type).Le16(value.size()).Raw(value);
}
inline Bytes AsfString(const std::wstring& name, const std::wstring& value) {
  return AsfDescriptor(name, 0, plat::WideToUtf16Le(value, true));
}
inline Bytes AsfExtendedContent(const std::vector<Bytes>& descriptors) {
  Builder b;
  b.Le16(descriptors.size());
  for (const Bytes& d : descriptors) b.Raw(d);
  return AsfObject(kAsfExtendedContent, b);
}
// The Header Object around `objects`, then the start of a Data Object.
inline Bytes AsfFile(const std::vector<Bytes>& objects) {
  Bytes body;
  for (const Bytes& o : objects) body.insert(body.end(), o.begin(), o.end());
  return Builder()
      .Raw(GuidBytes(kAsfHeader))
      .Le64(body.size() + 30)
      .Le32(objects.size())
      .U8(1)
      .U8(2)
      .Raw(body)
      .Raw(GuidBytes(kAsfDataObject))
      .Le64(50)
      .Fill(26);
}

}  // namespace metatest
