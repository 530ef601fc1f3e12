/*
 * Reads a file's metadata by walking its boxes from the front and writing what it finds straight
 * into the caller's record. ParseBoxes reads one header after another and passes each box to
 * HandleBox, which either descends again through Walk or lets a handler read the body; the end of
 * the enclosing box goes down as a limit. A failing result unwinds the whole walk, while unknown
 * boxes and bodies too short to use are passed over. Some handlers rely on state left by earlier
 * boxes: tkhd comes before mdhd, trex before tfhd, tfhd before trun, and keys before ilst.
 * Fragment durations are added up during the walk and used after it, if the movie header gave
 * none.
 */
#include "Source/Media/MxpMp4Parser.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "Platform/Core/TextCodec.h"
#include "Source/Media/MxpID3Parser.h"
#include "Source/Media/MxpParserUtils.h"
#include "Source/Runtime/MxpLog.h"

namespace {

// Packs four characters in file order, so the result compares directly with a type read by Be32:
// "moov" gives 0x6D6F6F76. It is constexpr because the results serve as case labels.
constexpr uint32_t Fcc(const char (&s)[5]) {
  // The cast to uint8_t comes first because char may be signed: 0xA9 would otherwise widen to a
  // negative value and spoil the upper bits.
  return (uint32_t{static_cast<uint8_t>(s[0])} << 24) | (uint32_t{static_cast<uint8_t>(s[1])} << 16) |
         (uint32_t{static_cast<uint8_t>(s[2])} << 8) | uint32_t{static_cast<uint8_t>(s[3])};
}

// Boxes nest no deeper than this; a deeper box is skipped.
constexpr int kMaxDepth = 16;
// Text values are read up to this many bytes.
constexpr uint32_t kMaxTextValue = 64 * 1024;

// Tracks and keys read at most.
constexpr size_t kMaxTracks = 64;
// A list item numbered past this limit finds no key and is skipped.
constexpr size_t kMaxKeys = 256;
// Sample durations of a track run are read this many at a time.
constexpr uint32_t kRunChunk = 1024;
// The item keys of QuickTime metadata may carry this prefix.
const char kQuickTimeKeyPrefix[] = "com.apple.quicktime.";

// Whole seconds of a duration, rounded up.
uint32_t Seconds(uint64_t duration, uint64_t timescale) {
  // Rounds up from the remainder instead of adding timescale - 1 first, which could overflow near
  // the top of 64 bits. 90500 at 1000 per second gives 90 + 1 = 91. The timescale must not be 0;
  // the callers test that.
  const uint64_t seconds = duration / timescale + (duration % timescale != 0 ? 1 : 0);
  return static_cast<uint32_t>(std::min<uint64_t>(seconds, 0xFFFFFFFFu));
}

// Text ends at the first zero byte or after `count` bytes, so padding or a terminator inside the
// value does not reach the string.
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
  // Nothing is written to the record until both checks pass.
  if (record == nullptr || !HasPath()) return E_INVALIDARG;
  // Set before the file is opened, so that an early return, or a walk that meets no known sample
  // entry, leaves the record marked as failed.
  record->kind = kMxpMetaKindFailed;
  HRESULT hr = Open();
  if (FAILED(hr)) return hr;
  uint64_t fileSize = 0;
  if (FAILED(GetSourceSize(&fileSize))) {
    MXP_LOG_ERROR("invalid file size, error code = %d\n", errno);
    Close();
    return E_FAIL;
  }
  // The handlers write through this pointer, so it has to be set before the walk starts. Values
  // stored before a failure stay in the record.
  m_record = record;
  record->genre = kMxpGenreNone;
  // Depth 0 marks the top level, the one place where ParseBoxes accepts a box of size 0.
  hr = ParseBoxes(0, fileSize, fileSize, 0);
  Close();
  // Runs after the walk because the fragments follow the movie header and their sums are complete
  // only at the end.
  if (SUCCEEDED(hr)) TakeFragmentedDuration();
  // An empty or cut-off file walks without error and finds nothing.
  if (SUCCEEDED(hr) && record->kind == kMxpMetaKindFailed) {
    MXP_LOG_WARNING("no audio or video track found in %ls (%llu bytes)\n", PathName().c_str(),
                    static_cast<unsigned long long>(fileSize));
  }
  return hr;
}

HRESULT MxpMp4Parser::Walk(uint64_t start, int64_t length, uint64_t limit, int depth) {
  // The length is signed because a caller may subtract more than the body holds: an stsd body of 4
  // bytes gives 4 - 8 = -4, which counts as empty instead of wrapping to a huge unsigned length.
  if (length <= 0) return S_OK;
  return ParseBoxes(start, static_cast<uint64_t>(length), limit, depth);
}

HRESULT MxpMp4Parser::ReadBoxHeader(uint64_t position, uint64_t limit, BoxHeader* box) {
  // The limit is tested first so that limit - 8 cannot wrap below zero. With a limit of 100, the
  // last position that passes is 92.
  if (limit < 8 || position > limit - 8) return S_FALSE;
  uint8_t header[8];
  HRESULT hr = ReadAt(header, sizeof(header), static_cast<int64_t>(position), 0);
  if (FAILED(hr)) return hr;
  box->size = Be32(header);
  box->type = Be32(header + 4);
  box->headerSize = 8;
  if (box->size == 1) {
    // A 64-bit size follows the type.
    if (position > limit - 16) return S_FALSE;
    hr = ReadAt(header, sizeof(header), static_cast<int64_t>(position + 8), 0);
    if (FAILED(hr)) return hr;
    box->size = Be64(header);
    box->headerSize = 16;
  }
  return S_OK;
}

HRESULT MxpMp4Parser::ParseBoxes(uint64_t start, uint64_t length, uint64_t limit, int depth) {
  // HandleBox and ParseBoxes call each other, so this check bounds the recursion for a file with
  // endless nesting. Returning S_OK lets the walk go on with the next box outside.
  if (depth > kMaxDepth) {
    MXP_LOG_WARNING("boxes nested deeper than %d levels are not read\n", kMaxDepth);
    return S_OK;
  }
  // Keeps the subtraction below from wrapping for a file of fewer than 8 bytes.
  if (start + length < 8) return S_OK;
  const uint64_t end = start + length - 8;
  uint64_t position = start;
  HRESULT hr = S_OK;
  // A box that starts exactly at `end` is not read. Callers that want boxes right up to the limit
  // therefore pass a length 8 larger than the distance to it.
  while (position < end) {
    BoxHeader box;
    hr = ReadBoxHeader(position, limit, &box);
    if (FAILED(hr)) return hr;
    // The header must lie inside what contains it.
    if (hr == S_FALSE) {
      hr = S_OK;
      break;
    }
    const uint32_t type = box.type;
    uint64_t size = box.size;
    if (size == 0) {
      // The last box of the file may run to its end (a media data box
      // written before its length was known); inside a box it is damage.
      if (depth != 0) {
        MXP_LOG_WARNING("box 0x%08x of size 0 at %llu ends the walk\n", type,
                        static_cast<unsigned long long>(position));
        return E_FAIL;
      }
      // The box now reaches the limit, so the loop ends after it.
      size = limit - position;
    } else if (size < box.headerSize) {
      MXP_LOG_WARNING("box 0x%08x with an invalid %ssize %llu at %llu\n", type, box.headerSize == 16 ? "64-bit " : "",
                      static_cast<unsigned long long>(size), static_cast<unsigned long long>(position));
      // A size smaller than the header would put the next position inside this box, so nothing
      // after it could be located. Rejecting it also means that the position moves forward on each
      // round.
      return E_FAIL;
    }
    if (size > limit - position) {
      MXP_LOG_WARNING("box 0x%08x at %llu runs past its container\n", type, static_cast<unsigned long long>(position));
      // A cut-off file still yields what is present: a box at 100 that claims 500 bytes under a
      // limit of 400 is handled as 300 bytes. Handlers can then trust offset + size as an end that
      // lies inside the container.
      size = limit - position;
    }
    hr = HandleBox(type, position, size, box.headerSize, depth);
    if (FAILED(hr)) return hr;
    position += size;
  }
  return hr;
}

HRESULT MxpMp4Parser::HandleBox(uint32_t type, uint64_t offset, uint64_t size, uint32_t headerSize, int depth) {
  const uint64_t limit = offset + size;
  // What follows the header, of a box read whole (its size covers its
  // header, so the body is never negative).
  const uint64_t body = offset + headerSize;
  const int64_t bodySize = static_cast<int64_t>(size) - headerSize;
  switch (type) {
    // Plain containers. ParseBoxes stops 8 bytes short of the length it is given, so bodySize + 8
    // cancels that: a 100-byte body at 1000 gives 1000 + 108 - 8 = 1100, its real end. The tag
    // items in this group are walked too, but their 'data' child matches no case and stores
    // nothing.
    case Fcc("moov"):
    case Fcc("trak"):
    case Fcc("mdia"):
    case Fcc("minf"):
    case Fcc("stbl"):
    case Fcc("mvex"):
    case Fcc("moof"):
    case Fcc("traf"):
    case Fcc("tmpo"):
    case Fcc("cpil"):
    // The literals are split because a hex escape takes in every hex digit that follows: written
    // in one piece, the "da" of "day" would become part of the escape.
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
      return Walk(body, bodySize + 8, limit, depth + 1);
    // Adding 4 instead of 8 ends the loop 4 bytes before the limit. With a 104-byte body at 1000
    // it stops at 1100, where the closing zero would start.
    case Fcc("udta"):
      // Older files end the list with a 32-bit zero.
      return Walk(body, bodySize + 4, limit, depth + 1);
    case Fcc("meta"): {
      // After the version and flags. Its keys name the items of its list.
      std::vector<std::string> outerKeys;
      // The walk below starts with an empty key list, and the outer list comes back afterwards, so
      // keys of one meta box never name the items of another. Within a box, keys must precede ilst
      // to have an effect.
      outerKeys.swap(m_keys);
      // The start moves 4 bytes on and the length grows by 4 instead of 8, so the end is still the
      // limit.
      const HRESULT hr = Walk(body + 4, bodySize + 4, limit, depth + 1);
      m_keys.swap(outerKeys);
      return hr;
    }
    case Fcc("ilst"): {
      const int outerDepth = m_itemDepth;
      // Numbered items are recognised only at this depth, directly inside the list; the old value
      // returns afterwards for an enclosing list.
      m_itemDepth = depth + 1;
      const HRESULT hr = Walk(body, bodySize + 8, limit, depth + 1);
      m_itemDepth = outerDepth;
      return hr;
    }
    case Fcc("keys"):
      return ReadKeys(body, limit);
    // Each sample entry is itself a box whose type is the codec, so walking the entries leads to
    // the audio and video cases below.
    case Fcc("stsd"):
      // After the version, flags and entry count.
      return Walk(body + 8, bodySize - 8, limit, depth + 1);
    case Fcc("mvhd"):
      return HandleMovieHeader(body, static_cast<uint64_t>(bodySize));
    case Fcc("tkhd"):
      return HandleTrackHeader(body, static_cast<uint64_t>(bodySize));
    case Fcc("mdhd"):
      return HandleMediaHeader(body, limit);
    case Fcc("mehd"):
      return HandleMovieExtendsHeader(body, limit);
    case Fcc("trex"):
      return HandleTrackExtends(body, limit);
    case Fcc("tfhd"):
      return HandleFragmentHeader(body, limit);
    case Fcc("trun"):
      return HandleTrackRun(body, limit);
    case Fcc("mp4a"):
    case Fcc("samr"): {
      // The 8 bytes skipped are the reserved bytes and data reference index that open a sample
      // entry.
      const HRESULT hr = HandleAudioSampleEntry(body + 8, limit);
      // Video wins in either order: an audio entry does not replace the video kind, while a video
      // entry below replaces the audio kind.
      if (m_record->kind != kMxpMetaKindVideo) m_record->kind = kMxpMetaKindAudio;
      return hr;
    }
    case Fcc("mp4v"):
    case Fcc("s263"):
    case Fcc("avc1"):
      // Only the kind is taken from here; width and height come from the track header.
      m_record->kind = kMxpMetaKindVideo;
      return S_OK;
    case Fcc(
        "\xA9"
        "nam"):
      return ReadDataText(body, limit, &m_record->title);
    case Fcc(
        "\xA9"
        "alb"):
      return ReadDataText(body, limit, &m_record->album);
    case Fcc(
        "\xA9"
        "ART"):
      return ReadDataText(body, limit, &m_record->artist);
    case Fcc(
        "\xA9"
        "cmt"):
      return ReadDataText(body, limit, &m_record->comment);
    case Fcc(
        "\xA9"
        "com"):
      return ReadDataText(body, limit, &m_record->composer);
    case Fcc("titl"):
      return Read3gppString(body, limit, &m_record->title);
    case Fcc("albm"):
      return Read3gppString(body, limit, &m_record->album);
    case Fcc("perf"):
      return Read3gppString(body, limit, &m_record->artist);
    case Fcc("trkn"):
      return ReadTrackNumber(body, limit);
    case Fcc("gnre"):
      return ReadGenre(body, limit);
    case Fcc(
        "\xA9"
        "gen"):
      return ReadGenreName(body, limit);
    case Fcc("covr"):
      return HandleCover(body, limit);
    default:
      // An item of a list whose meta box has keys is named by its number.
      if (depth == m_itemDepth && type >= 1 && type <= m_keys.size()) {
        // Item numbers count from 1, so type 3 is named by m_keys[2]. Ordinary four-character
        // types are far above the key count and do not get here.
        return HandleKeyedItem(m_keys[type - 1], body, limit);
      }
      // Includes 'disk': the disc number is not a track number.
      return S_OK;
  }
}

HRESULT MxpMp4Parser::HandleMovieHeader(uint64_t offset, uint64_t size) {
  uint8_t payload[32] = {};
  // 32 bytes reach the end of the duration in the longer version 1 layout; a shorter box is read
  // as far as it goes and the count is checked for each version.
  const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(size, sizeof(payload)));
  if (count == 0) return S_OK;
  const HRESULT hr = ReadAt(payload, count, static_cast<int64_t>(offset), 0);
  if (FAILED(hr)) return hr;
  uint64_t timescale;
  uint64_t duration;
  // Version 0 has 4-byte creation and modification times, which puts the time scale at 4 + 4 + 4 =
  // 12. In version 1 they take 8 bytes each, so it moves to 20 and the duration grows to 64 bits.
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
  // Leaves the duration unset, since Seconds divides by the time scale.
  if (timescale == 0) return S_OK;
  m_movieTimescale = static_cast<uint32_t>(timescale);
  m_movieDuration = duration;
  m_record->duration = Seconds(duration, timescale);
  return S_OK;
}

HRESULT MxpMp4Parser::HandleTrackHeader(uint64_t offset, uint64_t size) {
  // The track's number, for its fragments.
  uint8_t head[24] = {};
  if (size >= sizeof(head)) {
    const HRESULT hr = ReadAt(head, sizeof(head), static_cast<int64_t>(offset), 0);
    if (FAILED(hr)) return hr;
    // The number follows the version, flags and two times, whose width depends on the version.
    // HandleMediaHeader files the time scale under this number, so it must be known before mdhd is
    // met.
    m_trackId = Be32(head + (head[0] == 1 ? 20 : 12));
  }
  if (size < 8) return S_OK;
  // Width and height close the header as 16.16 numbers.
  uint8_t tail[8];
  const HRESULT hr = ReadAt(tail, sizeof(tail), static_cast<int64_t>(offset + size - 8), 0);
  if (FAILED(hr)) return hr;
  // The upper 16 bits of a 16.16 number are its whole part: 0x05000000 gives 1280. A track without
  // a picture has 0 here and leaves the field open for a later track; the first nonzero value
  // stays.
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
  // The rate is a 16.16 number too, and its whole part is enough: 0xAC440000 gives 44100.
  const uint32_t sampleRate = Be16(entry + 16);
  m_record->channelCode = MxpChannelCode(channels);
  m_record->sampleRate = sampleRate;
  // This is the rate of the uncompressed samples, not of the coded stream: 44100 x 16 x 2 =
  // 1411200 bits per second. The product is formed in 64 bits and capped to the field.
  m_record->bitrate =
      static_cast<uint32_t>(std::min<uint64_t>(uint64_t{sampleRate} * sampleSize * channels, 0xFFFFFFFFu));
  return S_OK;
}

// In the strict variant the error travels up through ParseBoxes and ends the whole parse, so later
// boxes are not read and no fragment duration is taken.
HRESULT MxpMp4Parser::MissingDataBox() const { return m_strictDataBoxes ? E_UNEXPECTED : S_OK; }

// `valueSize` receives the full length of the value even when that exceeds `maxValue`, so callers
// must cap it before using it on their buffer. A box too short for a value returns S_OK with size
// 0 and a type that matches none of the callers' tests.
HRESULT MxpMp4Parser::ReadDataBox(uint64_t offset, uint64_t limit, uint32_t maxValue, uint32_t* type, uint8_t* value,
                                  uint32_t* valueSize) {
  *type = 0xFFFFFFFFu;
  *valueSize = 0;
  BoxHeader box;
  HRESULT hr = ReadBoxHeader(offset, limit, &box);
  if (FAILED(hr)) return hr;
  if (hr == S_FALSE || box.type != Fcc("data")) {
    MXP_LOG_WARNING("failed to read 'data' header\n");
    return S_FALSE;
  }
  uint64_t size = box.size;
  if (size > limit - offset) {
    MXP_LOG_WARNING("'data' box at %llu runs past its item\n", static_cast<unsigned long long>(offset));
    size = limit - offset;
  }
  // Version, type and locale come before the value.
  const uint64_t valueOffset = offset + box.headerSize + 8;
  // Size 0 falls under this as well. A box of 28 bytes with an 8-byte header leaves 28 - 8 - 8 =
  // 12 bytes of value.
  if (size <= box.headerSize + 8u) return S_OK;
  uint8_t typeAndLocale[8];
  hr = ReadAt(typeAndLocale, sizeof(typeAndLocale), static_cast<int64_t>(offset + box.headerSize), 0);
  if (FAILED(hr)) return hr;
  *type = Be24(typeAndLocale + 1);
  const uint64_t length = size - box.headerSize - 8;
  *valueSize = static_cast<uint32_t>(std::min<uint64_t>(length, 0xFFFFFFFFu));
  const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(length, maxValue));
  if (count != 0) {
    hr = ReadAt(value, count, static_cast<int64_t>(valueOffset), 0);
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
  // Type 1 marks UTF-8 text. Other types and empty values leave the field as it was.
  if (type != 1 || size == 0) return S_OK;
  MxpParserUtils::SetText(Utf8Value(value.data(), std::min(size, kMaxTextValue)), field);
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
  // Only the low half of the field is replaced. A longer value was turned away above, although its
  // first two bytes are in the buffer.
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
  // The bytes 00 00 00 03 00 0C give track 3 of 12; the total is not kept. Four bytes suffice, so
  // a value without the total is accepted.
  if (type == 0 && size >= 4) m_record->track = Be16(value + 2);
  return S_OK;
}

HRESULT MxpMp4Parser::ReadGenre(uint64_t body, uint64_t limit) {
  m_record->genre = kMxpGenreNone;
  // The stored number counts the ID3v1 genres from 1.
  uint32_t number = 0;
  bool found = false;
  HRESULT hr = ReadDataNumber(body, limit, &number, &found);
  if (FAILED(hr)) return hr;
  const bool dataRead = found;
  // A stored 18 becomes index 17 of the ID3v1 list, and 0 means that no genre is set.
  if (found) m_record->genre = number >= 1 ? MxpID3Parser::ClampGenre(number - 1) : kMxpGenreNone;
  // In the lenient variant a box without 'data' gets past this test with no genre, which is how a
  // 3GPP genre box reaches the string read below. In the strict variant a missing 'data' box has
  // already returned an error.
  if (m_record->genre != kMxpGenreNone || (m_strictDataBoxes && !dataRead)) return S_OK;
  // A 3GPP genre box holds the name.
  wchar_t* name = nullptr;
  hr = Read3gppString(body, limit, &name);
  if (name != nullptr) m_record->genre = MxpID3Parser::GenreIndexFromName(name);
  // Runs before the result is returned, so a name set by the read is released on failure too.
  MxpParserUtils::FreeString(&name);
  return hr;
}

HRESULT MxpMp4Parser::Read3gppString(uint64_t body, uint64_t limit, wchar_t** field) {
  // Version and flags, and the 2-byte language come first.
  const uint64_t text = body + 6;
  if (limit <= text) return S_OK;
  const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(limit - text, kMaxTextValue));
  std::vector<uint8_t> bytes(count);
  const HRESULT hr = ReadAt(bytes.data(), count, static_cast<int64_t>(text), 0);
  if (FAILED(hr)) return hr;
  std::wstring value;
  if (count >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
    // UTF-16 with its byte-order mark.
    for (uint32_t i = 2; i + 1 < count; i += 2) std::swap(bytes[i], bytes[i + 1]);
    // The byte pairs were swapped in place, so the text is decoded as little-endian. The mask
    // drops an odd last byte: a count of 9 leaves 7 bytes after the mark, of which 6 are used.
    value = plat::Utf16LeToWide(bytes.data() + 2, (count - 2) & ~1u, true);
  } else {
    value = Utf8Value(bytes.data(), count);
  }
  MxpParserUtils::SetText(value, field);
  return S_OK;
}

// Records where the picture lies instead of loading it. Only the first 'data' box of the cover is
// looked at, and a later cover box replaces the values of an earlier one. A cover without a usable
// 'data' box is passed over in the strict variant too.
HRESULT MxpMp4Parser::HandleCover(uint64_t body, uint64_t limit) {
  BoxHeader box;
  const HRESULT hr = ReadBoxHeader(body, limit, &box);
  if (hr != S_OK) return hr == S_FALSE ? S_OK : hr;
  // The picture follows the 'data' box's header, type and locale.
  const uint64_t prefix = box.headerSize + 8u;
  // Unlike text, a picture that runs past its item is refused, not shortened. The offset field has
  // 32 bits, so a picture that starts beyond 4 GB is left out.
  if (box.type != Fcc("data") || box.size < prefix || box.size > limit - body || body + prefix > 0xFFFFFFFFu) {
    return S_OK;
  }
  m_record->pictureSize = static_cast<uint32_t>(std::min<uint64_t>(box.size - prefix, 0xFFFFFFFFu));
  m_record->pictureOffset = static_cast<uint32_t>(body + prefix);
  return S_OK;
}

// Creates the entry on first use, because mdhd, trex and fragments may each be the first to name a
// track. Map entries do not move when others are added, so the pointer stays valid; callers must
// handle null.
MxpMp4Parser::FragmentedTrack* MxpMp4Parser::TrackById(uint32_t id) {
  const auto found = m_fragmentedTracks.find(id);
  if (found != m_fragmentedTracks.end()) return &found->second;
  if (m_fragmentedTracks.size() >= kMaxTracks) return nullptr;
  return &m_fragmentedTracks[id];
}

HRESULT MxpMp4Parser::HandleMediaHeader(uint64_t body, uint64_t limit) {
  uint8_t head[24];
  // The first comparison guards the unsigned subtraction in the second.
  if (limit < body || limit - body < sizeof(head)) return S_OK;
  const HRESULT hr = ReadAt(head, sizeof(head), static_cast<int64_t>(body), 0);
  if (FAILED(hr)) return hr;
  if (FragmentedTrack* track = TrackById(m_trackId)) track->timescale = Be32(head + (head[0] == 1 ? 20 : 12));
  return S_OK;
}

HRESULT MxpMp4Parser::HandleMovieExtendsHeader(uint64_t body, uint64_t limit) {
  uint8_t head[12];
  if (limit < body || limit - body < 8) return S_OK;
  const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(limit - body, sizeof(head)));
  const HRESULT hr = ReadAt(head, count, static_cast<int64_t>(body), 0);
  if (FAILED(hr)) return hr;
  // Version 1 stores the duration in 8 bytes and needs 12 in all; version 0 stores 4 and is
  // covered by the 8 checked above. The value counts in the movie header's time scale.
  if (head[0] == 1 && count >= 12) {
    m_fragmentDuration = Be64(head + 4);
  } else if (head[0] == 0) {
    m_fragmentDuration = Be32(head + 4);
  }
  return S_OK;
}

HRESULT MxpMp4Parser::HandleTrackExtends(uint64_t body, uint64_t limit) {
  uint8_t head[16];
  if (limit < body || limit - body < sizeof(head)) return S_OK;
  const HRESULT hr = ReadAt(head, sizeof(head), static_cast<int64_t>(body), 0);
  if (FAILED(hr)) return hr;
  // The track number comes first, then the default sample description, then the default duration
  // at 12.
  if (FragmentedTrack* track = TrackById(Be32(head + 4))) track->defaultDuration = Be32(head + 12);
  return S_OK;
}

HRESULT MxpMp4Parser::HandleFragmentHeader(uint64_t body, uint64_t limit) {
  // Version and flags, the track, then the fields the flags name: a base
  // offset (8 bytes), a sample description (4), a sample duration (4).
  uint8_t head[24] = {};
  if (limit < body || limit - body < 8) return S_OK;
  const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(limit - body, sizeof(head)));
  const HRESULT hr = ReadAt(head, count, static_cast<int64_t>(body), 0);
  if (FAILED(hr)) return hr;
  const uint32_t flags = Be24(head + 1);
  m_fragmentTrackId = Be32(head + 4);
  const FragmentedTrack* track = TrackById(m_fragmentTrackId);
  // Starts from the track's own default, so nothing carries over from the previous fragment; a
  // duration in this header then takes its place.
  m_fragmentDefaultDuration = track != nullptr ? track->defaultDuration : 0;
  // Flags 0x0B name all three fields, so the duration lies at 8 + 8 + 4 = 20 and ends at 24,
  // exactly the size of the buffer.
  const uint32_t at = 8 + ((flags & 0x01) != 0 ? 8 : 0) + ((flags & 0x02) != 0 ? 4 : 0);
  if ((flags & 0x08) != 0 && at + 4 <= count) m_fragmentDefaultDuration = Be32(head + at);
  return S_OK;
}

HRESULT MxpMp4Parser::HandleTrackRun(uint64_t body, uint64_t limit) {
  uint8_t head[8];
  if (limit < body || limit - body < sizeof(head)) return S_OK;
  HRESULT hr = ReadAt(head, sizeof(head), static_cast<int64_t>(body), 0);
  if (FAILED(hr)) return hr;
  FragmentedTrack* track = TrackById(m_fragmentTrackId);
  if (track == nullptr) return S_OK;
  const uint32_t flags = Be24(head + 1);
  uint64_t samples = Be32(head + 4);
  if ((flags & 0x100) == 0) {
    // Without durations of their own, the samples share the default: 48 samples of 1024 add 49152
    // units. The product is formed in 64 bits.
    track->duration += samples * m_fragmentDefaultDuration;
    return S_OK;
  }
  // A data offset and the first sample's flags may come before the samples,
  // each of whose records holds up to four fields, the duration first.
  uint64_t at = body + 8 + ((flags & 0x01) != 0 ? 4 : 0) + ((flags & 0x04) != 0 ? 4 : 0);
  uint32_t record = 0;
  // With flags 0x301 the samples start at body + 12 and take 8 bytes each. Bit 0x100 is set on
  // this path, so the record is at least 4 bytes and the division below cannot be by zero.
  for (uint32_t field : {0x100u, 0x200u, 0x400u, 0x800u}) record += (flags & field) != 0 ? 4 : 0;
  if (at > limit) return S_OK;
  // The count comes from the file, so it is cut to the records that fit in the box; this bounds
  // both the loop and the reads.
  samples = std::min<uint64_t>(samples, (limit - at) / record);
  std::vector<uint8_t> chunk;
  while (samples != 0) {
    const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(samples, kRunChunk));
    chunk.resize(size_t{count} * record);
    hr = ReadAt(chunk.data(), static_cast<uint32_t>(chunk.size()), static_cast<int64_t>(at), 0);
    if (FAILED(hr)) return hr;
    // The duration is the first field of a record, so stepping by the record size lands on it.
    for (uint32_t i = 0; i < count; ++i) track->duration += Be32(chunk.data() + size_t{i} * record);
    samples -= count;
    at += chunk.size();
  }
  return S_OK;
}

void MxpMp4Parser::TakeFragmentedDuration() {
  // A fragmented file's movie header may give no length: the movie
  // extends header or the fragments' samples do.
  if (m_movieDuration != 0) return;
  // This length is in movie units, while the sums below are in each track's own units and need
  // that track's time scale.
  if (m_fragmentDuration != 0 && m_movieTimescale != 0) {
    m_record->duration = Seconds(m_fragmentDuration, m_movieTimescale);
    return;
  }
  for (const auto& entry : m_fragmentedTracks) {
    const FragmentedTrack& track = entry.second;
    if (track.timescale != 0 && track.duration != 0) {
      // Tracks play side by side, so the longest one sets the duration; they are not added
      // together.
      m_record->duration = std::max(m_record->duration, Seconds(track.duration, track.timescale));
    }
  }
}

HRESULT MxpMp4Parser::ReadKeys(uint64_t body, uint64_t limit) {
  // Version and flags, the number of keys, then each key: its size (with
  // this header), its namespace and its name.
  if (limit < body || limit - body < 8) return S_OK;
  std::vector<uint8_t> bytes(static_cast<size_t>(std::min<uint64_t>(limit - body, kMaxTextValue)));
  const HRESULT hr = ReadAt(bytes.data(), static_cast<uint32_t>(bytes.size()), static_cast<int64_t>(body), 0);
  if (FAILED(hr)) return hr;
  const uint32_t count = Be32(bytes.data() + 4);
  // A second keys box in the same meta box replaces the first list.
  m_keys.clear();
  size_t at = 8;
  for (uint32_t i = 0; i < count && m_keys.size() < kMaxKeys && bytes.size() - at >= 8; ++i) {
    const uint32_t size = Be32(bytes.data() + at);
    // Stops at a damaged entry instead of skipping it, since a skipped key would shift the numbers
    // of those after it. The check also keeps `at` within the buffer, so the subtraction in the
    // loop condition cannot wrap.
    if (size < 8 || size > bytes.size() - at) break;
    // The size includes the 8 bytes before the name: an entry of 33 bytes holds a name of 25.
    m_keys.emplace_back(reinterpret_cast<const char*>(bytes.data() + at + 8), size - 8);
    at += size;
  }
  return S_OK;
}

HRESULT MxpMp4Parser::HandleKeyedItem(const std::string& key, uint64_t body, uint64_t limit) {
  std::string name = key;
  // sizeof counts the terminating zero, hence the - 1. A key without the prefix is matched by the
  // same names below.
  if (name.compare(0, sizeof(kQuickTimeKeyPrefix) - 1, kQuickTimeKeyPrefix) == 0) {
    name.erase(0, sizeof(kQuickTimeKeyPrefix) - 1);
  }
  if (name == "title") return ReadDataText(body, limit, &m_record->title);
  if (name == "artist") return ReadDataText(body, limit, &m_record->artist);
  if (name == "album") return ReadDataText(body, limit, &m_record->album);
  if (name == "comment") return ReadDataText(body, limit, &m_record->comment);
  if (name == "composer") return ReadDataText(body, limit, &m_record->composer);
  if (name == "genre") return ReadGenreName(body, limit);
  if (name != "track") return S_OK;
  // A number written as text ("3/12").
  wchar_t* text = nullptr;
  const HRESULT hr = ReadDataText(body, limit, &text);
  if (text != nullptr) {
    // The conversion stops at the first character that is not a digit, so "3/12" gives 3; text
    // without a leading number gives 0.
    m_record->track = static_cast<uint32_t>(static_cast<unsigned long>(std::wcstol(text, nullptr, 10)) & 0xFFFFu);
  }
  MxpParserUtils::FreeString(&text);
  return hr;
}

HRESULT MxpMp4Parser::ReadGenreName(uint64_t body, uint64_t limit) {
  wchar_t* name = nullptr;
  const HRESULT hr = ReadDataText(body, limit, &name);
  // A name outside the list leaves a genre read before.
  const uint32_t genre = name != nullptr ? MxpID3Parser::GenreIndexFromName(name) : kMxpGenreNone;
  // The result of the read is returned either way, so an unknown name does not end the walk.
  if (genre != kMxpGenreNone) m_record->genre = genre;
  MxpParserUtils::FreeString(&name);
  return hr;
}
