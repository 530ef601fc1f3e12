#include "Source/Media/MxpMp4Parser.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "Platform/Core/TextCodec.h"
#include "Source/Media/MxpID3Parser.h"
#include "Source/Media/MxpParserUtils.h"
#include "Source/Runtime/MxpLog.h"

namespace {

constexpr uint32_t Fcc(const char (&s)[5]) {
  return (uint32_t{static_cast<uint8_t>(s[0])} << 24) | (uint32_t{static_cast<uint8_t>(s[1])} << 16) |
         (uint32_t{static_cast<uint8_t>(s[2])} << 8) | uint32_t{static_cast<uint8_t>(s[3])};
}

// Boxes nest no deeper than this; a deeper box is skipped.
constexpr int kMaxDepth = 16;
// Text values are read up to this many bytes.
constexpr uint32_t kMaxTextValue = 64 * 1024;

std::wstring Utf8Value(const uint8_t* bytes, size_t count) {
  const void* nul = std::memchr(bytes, 0, count);
  if (nul != nullptr) count = static_cast<size_t>(static_cast<const uint8_t*>(nul) - bytes);
  return plat::Utf8ToWide(reinterpret_cast<const char*>(bytes), count);
}

}  // namespace

MxpMp4Parser::MxpMp4Parser(const wchar_t* path) : MxpParserImpl(path) {}

MxpMp4Parser::MxpMp4Parser(const wchar_t* path, bool strictDataBoxes)
    : MxpParserImpl(path), m_strictDataBoxes(strictDataBoxes) {}

HRESULT MxpMp4Parser::Parse(MxpMetaData* record) {
  if (record == nullptr || !HasPath()) return E_INVALIDARG;
  record->kind = kMxpMetaKindFailed;
  HRESULT hr = Open();
  if (FAILED(hr)) return hr;
  uint64_t fileSize = 0;
  if (FAILED(GetSourceSize(&fileSize))) {
    MXP_LOG_ERROR("invalid file size, error code = %d\n", errno);
    Close();
    return E_FAIL;
  }
  m_record = record;
  record->genre = kMxpGenreNone;
  hr = ParseBoxes(0, fileSize, fileSize, 0);
  Close();
  // An empty or cut-off file walks without error and finds nothing.
  if (SUCCEEDED(hr) && record->kind == kMxpMetaKindFailed) {
    MXP_LOG_WARNING("no audio or video track found in %ls (%llu bytes)\n", PathName().c_str(),
                    static_cast<unsigned long long>(fileSize));
  }
  return hr;
}

HRESULT MxpMp4Parser::Walk(uint64_t start, int64_t length, uint64_t limit, int depth) {
  if (length <= 0) return S_OK;
  return ParseBoxes(start, static_cast<uint64_t>(length), limit, depth);
}

HRESULT MxpMp4Parser::ParseBoxes(uint64_t start, uint64_t length, uint64_t limit, int depth) {
  if (depth > kMaxDepth) {
    MXP_LOG_WARNING("boxes nested deeper than %d levels are not read\n", kMaxDepth);
    return S_OK;
  }
  if (start + length < 8) return S_OK;
  const uint64_t end = start + length - 8;
  uint64_t position = start;
  HRESULT hr = S_OK;
  while (position < end) {
    // The header must lie inside what contains it.
    if (limit < 8 || position > limit - 8) break;
    uint8_t header[8];
    hr = ReadAt(header, sizeof(header), static_cast<int64_t>(position), 0);
    if (FAILED(hr)) return hr;
    uint64_t size = Be32(header);
    const uint32_t type = Be32(header + 4);
    if (size == 0) {
      MXP_LOG_WARNING("box 0x%08x of size 0 at %llu ends the walk\n", type, static_cast<unsigned long long>(position));
      return E_FAIL;
    }
    if (size == 1) {
      // A 64-bit size follows; such boxes (media data) are skipped whole.
      if (position > limit - 16) break;
      uint8_t large[8];
      hr = ReadAt(large, sizeof(large), static_cast<int64_t>(position + 8), 0);
      if (FAILED(hr)) return hr;
      size = Be64(large);
      if (size < 16) {
        MXP_LOG_WARNING("box 0x%08x with an invalid 64-bit size at %llu\n", type,
                        static_cast<unsigned long long>(position));
        return E_FAIL;
      }
      position = size > limit - position ? limit : position + size;
      continue;
    }
    if (size < 8) {
      MXP_LOG_WARNING("box 0x%08x with an invalid size %u at %llu\n", type, static_cast<unsigned>(size),
                      static_cast<unsigned long long>(position));
      return E_FAIL;
    }
    if (size > limit - position) {
      MXP_LOG_WARNING("box 0x%08x at %llu runs past its container\n", type, static_cast<unsigned long long>(position));
      size = limit - position;
    }
    hr = HandleBox(type, position, size, depth);
    if (FAILED(hr)) return hr;
    position += size;
  }
  return hr;
}

HRESULT MxpMp4Parser::HandleBox(uint32_t type, uint64_t offset, uint64_t size, int depth) {
  const uint64_t limit = offset + size;
  const int64_t signedSize = static_cast<int64_t>(size);
  switch (type) {
    case Fcc("moov"):
    case Fcc("trak"):
    case Fcc("mdia"):
    case Fcc("minf"):
    case Fcc("stbl"):
    case Fcc("ilst"):
    case Fcc("tmpo"):
    case Fcc("cpil"):
    case Fcc(
        "\xA9"
        "day"):
    case Fcc(
        "\xA9"
        "wrt"):
    case Fcc(
        "\xA9"
        "too"):
    case Fcc(
        "\xA9"
        "trk"):
      return Walk(offset + 8, signedSize, limit, depth + 1);
    case Fcc("udta"):
      return Walk(offset + 8, signedSize - 4, limit, depth + 1);
    case Fcc("meta"):
      return Walk(offset + 12, signedSize - 4, limit, depth + 1);
    case Fcc("stsd"):
      return Walk(offset + 16, signedSize - 16, limit, depth + 1);
    case Fcc("mvhd"):
      return HandleMovieHeader(offset + 8, size - 8);
    case Fcc("tkhd"):
      return HandleTrackHeader(offset + 8, size - 8);
    case Fcc("mp4a"):
    case Fcc("samr"): {
      const HRESULT hr = HandleAudioSampleEntry(offset + 16, limit);
      if (m_record->kind != kMxpMetaKindVideo) m_record->kind = kMxpMetaKindAudio;
      return hr;
    }
    case Fcc("mp4v"):
    case Fcc("s263"):
    case Fcc("avc1"):
      m_record->kind = kMxpMetaKindVideo;
      return S_OK;
    case Fcc(
        "\xA9"
        "nam"):
      return ReadDataText(offset + 8, limit, &m_record->title);
    case Fcc(
        "\xA9"
        "alb"):
      return ReadDataText(offset + 8, limit, &m_record->album);
    case Fcc(
        "\xA9"
        "ART"):
      return ReadDataText(offset + 8, limit, &m_record->artist);
    case Fcc(
        "\xA9"
        "cmt"):
      return ReadDataText(offset + 8, limit, &m_record->comment);
    case Fcc(
        "\xA9"
        "com"):
      return ReadDataText(offset + 8, limit, &m_record->composer);
    case Fcc("titl"):
      return Read3gppString(offset, size, &m_record->title);
    case Fcc("albm"):
      return Read3gppString(offset, size, &m_record->album);
    case Fcc("perf"):
      return Read3gppString(offset, size, &m_record->artist);
    case Fcc("trkn"):
      return ReadTrackNumber(offset + 8, limit);
    case Fcc("gnre"):
      return ReadGenre(offset, size);
    case Fcc("covr"):
      return HandleCover(offset, limit);
    default:
      // Includes 'disk': the disc number is not a track number.
      return S_OK;
  }
}

HRESULT MxpMp4Parser::HandleMovieHeader(uint64_t offset, uint64_t size) {
  uint8_t payload[32] = {};
  const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(size, sizeof(payload)));
  if (count == 0) return S_OK;
  const HRESULT hr = ReadAt(payload, count, static_cast<int64_t>(offset), 0);
  if (FAILED(hr)) return hr;
  uint64_t timescale;
  uint64_t duration;
  if (payload[0] == 0 && count >= 20) {
    timescale = Be32(payload + 12);
    duration = Be32(payload + 16);
  } else if (payload[0] == 1 && count >= 32) {
    timescale = Be32(payload + 20);
    duration = Be64(payload + 24);
  } else {
    MXP_LOG_WARNING("found bad verison of mvhd, 0x%x\n", payload[0]);
    return S_OK;
  }
  if (timescale == 0) return S_OK;
  const uint64_t seconds = duration / timescale + (duration % timescale != 0 ? 1 : 0);
  m_record->duration = static_cast<uint32_t>(std::min<uint64_t>(seconds, 0xFFFFFFFFu));
  return S_OK;
}

HRESULT MxpMp4Parser::HandleTrackHeader(uint64_t offset, uint64_t size) {
  if (size < 8) return S_OK;
  // Width and height close the header as 16.16 numbers.
  uint8_t tail[8];
  const HRESULT hr = ReadAt(tail, sizeof(tail), static_cast<int64_t>(offset + size - 8), 0);
  if (FAILED(hr)) return hr;
  if (m_record->width == 0) m_record->width = Be16(tail);
  if (m_record->height == 0) m_record->height = Be16(tail + 4);
  return S_OK;
}

HRESULT MxpMp4Parser::HandleAudioSampleEntry(uint64_t offset, uint64_t limit) {
  uint8_t entry[20];
  if (offset + sizeof(entry) > limit) {
    MXP_LOG_WARNING("audio sample entry cut off at %llu\n", static_cast<unsigned long long>(offset));
    return S_OK;
  }
  const HRESULT hr = ReadAt(entry, sizeof(entry), static_cast<int64_t>(offset), 0);
  if (FAILED(hr)) return hr;
  const uint32_t channels = Be16(entry + 8);
  const uint32_t sampleSize = Be16(entry + 10);
  const uint32_t sampleRate = Be16(entry + 16);
  m_record->channelCode = MxpChannelCode(channels);
  m_record->sampleRate = sampleRate;
  m_record->bitrate =
      static_cast<uint32_t>(std::min<uint64_t>(uint64_t{sampleRate} * sampleSize * channels, 0xFFFFFFFFu));
  return S_OK;
}

HRESULT MxpMp4Parser::MissingDataBox() const { return m_strictDataBoxes ? E_UNEXPECTED : S_OK; }

HRESULT MxpMp4Parser::ReadDataBox(uint64_t offset, uint64_t limit, uint32_t maxValue, uint32_t* type, uint8_t* value,
                                  uint32_t* valueSize) {
  *type = 0xFFFFFFFFu;
  *valueSize = 0;
  uint8_t header[16];
  if (limit < 8 || offset > limit - 8) {
    MXP_LOG_WARNING("failed to read 'data' header\n");
    return S_FALSE;
  }
  HRESULT hr = ReadAt(header, 8, static_cast<int64_t>(offset), 0);
  if (FAILED(hr)) return hr;
  if (Be32(header + 4) != Fcc("data")) {
    MXP_LOG_WARNING("failed to read 'data' header\n");
    return S_FALSE;
  }
  uint64_t size = Be32(header);
  if (size > limit - offset) {
    MXP_LOG_WARNING("'data' box at %llu runs past its item\n", static_cast<unsigned long long>(offset));
    size = limit - offset;
  }
  // Version, type and locale come before the value.
  if (size <= 16) return S_OK;
  hr = ReadAt(header + 8, 8, static_cast<int64_t>(offset + 8), 0);
  if (FAILED(hr)) return hr;
  *type = Be24(header + 9);
  const uint64_t length = size - 16;
  *valueSize = static_cast<uint32_t>(std::min<uint64_t>(length, 0xFFFFFFFFu));
  const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(length, maxValue));
  if (count != 0) {
    hr = ReadAt(value, count, static_cast<int64_t>(offset + 16), 0);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT MxpMp4Parser::ReadDataText(uint64_t offset, uint64_t limit, wchar_t** field) {
  std::vector<uint8_t> value(kMaxTextValue);
  uint32_t type = 0;
  uint32_t size = 0;
  const HRESULT hr = ReadDataBox(offset, limit, kMaxTextValue, &type, value.data(), &size);
  if (hr == S_FALSE) return MissingDataBox();
  if (FAILED(hr)) return hr;
  if (type != 1 || size == 0) return S_OK;
  const std::wstring text = Utf8Value(value.data(), std::min(size, kMaxTextValue));
  MxpParserUtils::CopyString(text.c_str(), field);
  return S_OK;
}

HRESULT MxpMp4Parser::ReadDataNumber(uint64_t offset, uint64_t limit, uint32_t* field, bool* found) {
  *found = false;
  uint8_t value[2] = {};
  uint32_t type = 0;
  uint32_t size = 0;
  const HRESULT hr = ReadDataBox(offset, limit, sizeof(value), &type, value, &size);
  if (hr == S_FALSE) return MissingDataBox();
  if (FAILED(hr)) return hr;
  // Binary (0) or big-endian integer (21) values of one or two bytes.
  if ((type != 0 && type != 21) || size == 0 || size > 2) return S_OK;
  const uint32_t number = size == 2 ? Be16(value) : value[0];
  *field = (*field & 0xFFFF0000u) | number;
  *found = true;
  return S_OK;
}

HRESULT MxpMp4Parser::ReadTrackNumber(uint64_t offset, uint64_t limit) {
  // Two reserved bytes, the track number, the track count, two reserved.
  uint8_t value[8] = {};
  uint32_t type = 0;
  uint32_t size = 0;
  const HRESULT hr = ReadDataBox(offset, limit, sizeof(value), &type, value, &size);
  if (hr == S_FALSE) return MissingDataBox();
  if (FAILED(hr)) return hr;
  if (type == 0 && size >= 4) m_record->track = Be16(value + 2);
  return S_OK;
}

HRESULT MxpMp4Parser::ReadGenre(uint64_t offset, uint64_t size) {
  m_record->genre = kMxpGenreNone;
  // The stored number counts the ID3v1 genres from 1.
  uint32_t number = 0;
  bool found = false;
  HRESULT hr = ReadDataNumber(offset + 8, offset + size, &number, &found);
  if (FAILED(hr)) return hr;
  const bool dataRead = found;
  if (found) m_record->genre = number >= 1 ? MxpID3Parser::ClampGenre(number - 1) : kMxpGenreNone;
  if (m_record->genre != kMxpGenreNone || (m_strictDataBoxes && !dataRead)) return S_OK;
  // A 3GPP genre box holds the name.
  wchar_t* name = nullptr;
  hr = Read3gppString(offset, size, &name);
  if (name != nullptr) m_record->genre = MxpID3Parser::GenreIndexFromName(name);
  MxpParserUtils::FreeString(&name);
  return hr;
}

HRESULT MxpMp4Parser::Read3gppString(uint64_t offset, uint64_t size, wchar_t** field) {
  // Header, version and flags, and the 2-byte language come first.
  if (size <= 14) return S_OK;
  const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(size - 14, kMaxTextValue));
  std::vector<uint8_t> bytes(count);
  const HRESULT hr = ReadAt(bytes.data(), count, static_cast<int64_t>(offset + 14), 0);
  if (FAILED(hr)) return hr;
  std::wstring text;
  if (count >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
    // UTF-16 with its byte-order mark.
    for (uint32_t i = 2; i + 1 < count; i += 2) std::swap(bytes[i], bytes[i + 1]);
    text = plat::Utf16LeToWide(bytes.data() + 2, count - 2, true);
  } else {
    text = Utf8Value(bytes.data(), count);
  }
  MxpParserUtils::CopyString(text.c_str(), field);
  return S_OK;
}

HRESULT MxpMp4Parser::HandleCover(uint64_t offset, uint64_t limit) {
  const uint64_t dataOffset = offset + 8;
  if (limit < 16 || dataOffset > limit - 16) return S_OK;
  uint8_t header[8];
  const HRESULT hr = ReadAt(header, sizeof(header), static_cast<int64_t>(dataOffset), 0);
  if (FAILED(hr)) return hr;
  const uint64_t size = Be32(header);
  if (Be32(header + 4) != Fcc("data") || size < 16 || size > limit - dataOffset || offset + 24 > 0xFFFFFFFFu) {
    return S_OK;
  }
  m_record->pictureSize = static_cast<uint32_t>(size - 16);
  m_record->pictureOffset = static_cast<uint32_t>(offset + 24);
  return S_OK;
}
