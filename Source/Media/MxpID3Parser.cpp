/*
 * Finds an ID3 tag in a file or memory buffer and copies its texts, track, genre, collection id
 * and the place of its cover picture into the caller's record. Parse opens the source if it is a
 * file, and ParseTag chooses the tag version from the first bytes or else from the last 128.
 * ParseVersion2 loads the tag body and walks its frames, and HandleFrame passes each known one to
 * a handler by its id. The handlers write through m_record, so Parse has to set it first. The
 * genre table and its lookups need no parser object.
 */
#include "Source/Media/MxpID3Parser.h"

#include <bitset>
#include <cstring>
#include <cwchar>
#include <vector>

#include "Platform/Core/TextCodec.h"
#include "Source/Media/MxpParserUtils.h"
#include "Source/Runtime/MxpLog.h"
#include "Source/Util/MxpStringUtils.h"

namespace {

// The published ID3v1 genre list; the last row is "no genre".
const MxpGenreEntry kGenres[] = {
    {L"Blues", 0},
    {L"Classic Rock", 1},
    {L"Country", 2},
    {L"Dance", 3},
    {L"Disco", 4},
    {L"Funk", 5},
    {L"Grunge", 6},
    {L"Hip-Hop", 7},
    {L"Jazz", 8},
    {L"Metal", 9},
    {L"New Age", 10},
    {L"Oldies", 11},
    {L"Other", 12},
    {L"Pop", 13},
    {L"R&B", 14},
    {L"Rap", 15},
    {L"Reggae", 16},
    {L"Rock", 17},
    {L"Techno", 18},
    {L"Industrial", 19},
    {L"Alternative", 20},
    {L"Ska", 21},
    {L"Death Metal", 22},
    {L"Pranks", 23},
    {L"Soundtrack", 24},
    {L"Euro-Techno", 25},
    {L"Ambient", 26},
    {L"Trip-Hop", 27},
    {L"Vocal", 28},
    {L"Jazz+Funk", 29},
    {L"Fusion", 30},
    {L"Trance", 31},
    {L"Classical", 32},
    {L"Instrumental", 33},
    {L"Acid", 34},
    {L"House", 35},
    {L"Game", 36},
    {L"Sound Clip", 37},
    {L"Gospel", 38},
    {L"Noise", 39},
    {L"AlternRock", 40},
    {L"Bass", 41},
    {L"Soul", 42},
    {L"Punk", 43},
    {L"Space", 44},
    {L"Meditative", 45},
    {L"Instrumental Pop", 46},
    {L"Instrumental Rock", 47},
    {L"Ethnic", 48},
    {L"Gothic", 49},
    {L"Darkwave", 50},
    {L"Techno-Industrial", 51},
    {L"Electronic", 52},
    {L"Pop-Folk", 53},
    {L"Eurodance", 54},
    {L"Dream", 55},
    {L"Southern Rock", 56},
    {L"Comedy", 57},
    {L"Cult", 58},
    {L"Gangsta", 59},
    {L"Top 40", 60},
    {L"Christian Rap", 61},
    {L"Pop/Funk", 62},
    {L"Jungle", 63},
    {L"Native American", 64},
    {L"Cabaret", 65},
    {L"New Wave", 66},
    {L"Psychadelic", 67},
    {L"Rave", 68},
    {L"Showtunes", 69},
    {L"Trailer", 70},
    {L"Lo-Fi", 71},
    {L"Tribal", 72},
    {L"Acid Punk", 73},
    {L"Acid Jazz", 74},
    {L"Polka", 75},
    {L"Retro", 76},
    {L"Musical", 77},
    {L"Rock & Roll", 78},
    {L"Hard Rock", 79},
    {L"Folk", 80},
    {L"Folk-Rock", 81},
    {L"National Folk", 82},
    {L"Swing", 83},
    {L"Fast Fusion", 84},
    {L"Bebob", 85},
    {L"Latin", 86},
    {L"Revival", 87},
    {L"Celtic", 88},
    {L"Bluegrass", 89},
    {L"Avantgarde", 90},
    {L"Gothic Rock", 91},
    {L"Progressive Rock", 92},
    {L"Psychedelic Rock", 93},
    {L"Symphonic Rock", 94},
    {L"Slow Rock", 95},
    {L"Big Band", 96},
    {L"Chorus", 97},
    {L"Easy Listening", 98},
    {L"Acoustic", 99},
    {L"Humour", 100},
    {L"Speech", 101},
    {L"Chanson", 102},
    {L"Opera", 103},
    {L"Chamber Music", 104},
    {L"Sonata", 105},
    {L"Symphony", 106},
    {L"Booty Bass", 107},
    {L"Primus", 108},
    {L"Porn Groove", 109},
    {L"Satire", 110},
    {L"Slow Jam", 111},
    {L"Club", 112},
    {L"Tango", 113},
    {L"Samba", 114},
    {L"Folklore", 115},
    {L"Ballad", 116},
    {L"Power Ballad", 117},
    {L"Rhythmic Soul", 118},
    {L"Freestyle", 119},
    {L"Duet", 120},
    {L"Punk Rock", 121},
    {L"Drum Solo", 122},
    {L"A capella", 123},
    {L"Euro-House", 124},
    {L"Dance Hall", 125},
    {L"Goa", 126},
    {L"Drum & Bass", 127},
    {L"Club-House", 128},
    {L"Hardcore", 129},
    {L"Terror", 130},
    {L"Indie", 131},
    {L"BritPop", 132},
    {L"Negerpunk", 133},
    {L"Polsk Punk", 134},
    {L"Beat", 135},
    {L"Christian Gangsta Rap", 136},
    {L"Heavy Metal", 137},
    {L"Black Metal", 138},
    {L"Crossover", 139},
    {L"Contemporary Christian", 140},
    {L"Christian Rock", 141},
    {L"Merengue", 142},
    {L"Salsa", 143},
    {L"Thrash Metal", 144},
    {L"Anime", 145},
    {L"JPop", 146},
    {L"Synthpop", 147},
    {L"", 148},
};
// GetGenreEntry uses the genre number directly as the row number, so a row that is moved, added or
// dropped would give wrong names. This check catches a changed count, not a changed order.
static_assert(sizeof(kGenres) / sizeof(kGenres[0]) == 149, "the genre list has 148 genres and a none row");

// The largest tag body read into memory; frames past it are not read.
constexpr uint32_t kMaxTagBody = 16u * 1024 * 1024;

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\n' || c == L'\v' || c == L'\f' || c == L'\r'; }

std::wstring Trimmed(const std::wstring& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  // Text made only of blanks has moved begin up to end by now and gives an empty string.
  return text.substr(begin, end - begin);
}

// 8-bit text up to its first NUL, in the system code page.
std::wstring NarrowText(const uint8_t* bytes, size_t count) {
  const void* nul = std::memchr(bytes, 0, count);
  // A fixed-width ID3v1 field may fill its whole width without a NUL; the count then stays as it
  // was passed.
  if (nul != nullptr) count = static_cast<size_t>(static_cast<const uint8_t*>(nul) - bytes);
  return plat::Utf8ToWide(reinterpret_cast<const char*>(bytes), count);
}

// The decoder takes little-endian text, so big-endian input is copied and the two bytes of each
// character are swapped first: 00 41 becomes 41 00, the letter A.
std::wstring Utf16Text(const uint8_t* bytes, size_t count, bool bigEndian) {
  // A byte left over after the last whole character is no character.
  count &= ~size_t{1};
  if (!bigEndian) return plat::Utf16LeToWide(bytes, count, true);
  std::vector<uint8_t> swapped(bytes, bytes + count);
  for (size_t i = 0; i + 1 < swapped.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
  return plat::Utf16LeToWide(swapped.data(), swapped.size(), true);
}

// The byte order of UTF-16 text that has no byte-order mark, told from the
// text: Latin and most other text has its zero bytes (the high bytes of
// ASCII and Latin-1 letters, blanks and digits) on one side; text without
// them, in one script, repeats its high byte (Cyrillic 04, Greek 03...)
// more than its low one. Little-endian, as Windows writes it, when nothing
// tells.
bool LooksBigEndian(const uint8_t* bytes, size_t count) {
  count &= ~size_t{1};
  // Index 0 stands for the first byte of each character and index 1 for the second.
  size_t zeros[2] = {0, 0};
  std::bitset<256> values[2];
  for (size_t i = 0; i < count; i += 2) {
    // The text ends at its terminator (what may follow is not read).
    if (bytes[i] == 0 && bytes[i + 1] == 0) break;
    for (size_t side = 0; side < 2; ++side) {
      if (bytes[i + side] == 0) ++zeros[side];
      values[side].set(bytes[i + side]);
    }
  }
  // The side with more zero bytes holds the high bytes: 00 41 00 42 has two zeros in front and
  // none behind, so it is big-endian. With equal zeros the side with fewer different values is
  // taken as the high one: 04 1F 04 40 has one value in front and two behind, big-endian again. A
  // tie, as with empty text, answers little-endian.
  if (zeros[0] != zeros[1]) return zeros[0] > zeros[1];
  return values[0].count() < values[1].count();
}

// Undoes unsynchronisation: every FF 00 becomes FF.
std::vector<uint8_t> Resynchronised(const uint8_t* data, uint32_t size) {
  std::vector<uint8_t> out;
  out.reserve(size);
  for (uint32_t i = 0; i < size; ++i) {
    out.push_back(data[i]);
    // Only the one zero after an FF is stepped over, so FF 00 00 becomes FF 00. The bound on i
    // keeps an FF in the last place from reading past the data.
    if (data[i] == 0xFF && i + 1 < size && data[i + 1] == 0x00) ++i;
  }
  return out;
}

bool FrameIs(const char* id, const char* name) { return std::strcmp(id, name) == 0; }

}  // namespace

MxpID3Parser::MxpID3Parser(const wchar_t* path) : MxpParserImpl(path) {}

MxpID3Parser::MxpID3Parser(const uint8_t* buffer, uint32_t size) : MxpParserImpl(buffer, size) {}

uint32_t MxpID3Parser::GenreIndexFromName(const wchar_t* name) {
  if (name == nullptr) return kMxpGenreNone;
  for (const MxpGenreEntry& row : kGenres) {
    if (row.index == kMxpGenreNone) break;
    // The comparison includes the terminator when it comes within the 22 characters, so "Rock"
    // does not match "Rock & Roll". The longest name, "Contemporary Christian", is exactly 22
    // long, so a longer text that begins with it matches as well.
    if (std::wcsncmp(row.name, name, 22) == 0) return row.index;
  }
  return kMxpGenreNone;
}

const MxpGenreEntry& MxpID3Parser::GetGenreEntry(uint32_t index) {
  return kGenres[index <= kMxpGenreNone ? index : kMxpGenreNone];
}

HRESULT MxpID3Parser::Parse(MxpMetaData* record) {
  if (record == nullptr) return E_FAIL;
  // The frame handlers and the ID3v1 reader write through this pointer, so it must be set before
  // ParseTag runs.
  m_record = record;
  // No genre until a tag names one (0 would read as the first genre).
  record->genre = kMxpGenreNone;
  HRESULT hr;
  if (IsBufferMode()) {
    hr = ParseTag();
  } else {
    hr = Open();
    if (FAILED(hr)) {
      record->kind = kMxpMetaKindFailed;
      return hr;
    }
    hr = ParseTag();
    // The file is closed whether or not a tag was found; a buffer needs neither Open nor Close.
    Close();
  }
  record->kind = SUCCEEDED(hr) ? kMxpMetaKindAudio : kMxpMetaKindFailed;
  return hr;
}

HRESULT MxpID3Parser::ParseTag() {
  uint8_t probe[4];
  HRESULT hr = ReadAt(probe, 4, 0, 0);
  if (FAILED(hr)) return hr;
  // Major versions other than 2 to 4 are treated as if no ID3v2 tag stood here. Once a supported
  // one is recognised its result is final: a broken ID3v2 tag does not lead to a try at the ID3v1
  // tag.
  if (std::memcmp(probe, "ID3", 3) == 0 && probe[3] >= 2 && probe[3] <= 4) {
    m_major = probe[3];
    return ParseVersion2(probe[3]);
  }
  // An ID3v1 tag is the last 128 bytes of a file, hence the negative offset counted from the end
  // (origin 2).
  hr = ReadAt(probe, 4, -128, 2);
  if (FAILED(hr)) return hr;
  if (std::memcmp(probe, "TAG", 3) == 0) {
    m_major = 1;
    return ParseVersion1();
  }
  m_major = 0;
  return E_FAIL;
}

// Reads the header, loads the tag body and hands each readable frame to HandleFrame. Trouble with
// the header, the extended header or a read fails the call before any frame is handled. A broken
// frame only ends the walk: what earlier frames gave is kept and the result is S_OK.
HRESULT MxpID3Parser::ParseVersion2(uint8_t major) {
  uint8_t header[10];
  HRESULT hr = ReadAt(header, sizeof(header), 0, 0);
  if (FAILED(hr)) return hr;
  const uint8_t flags = header[5];
  // A syncsafe number has 7 bits in each byte: 00 00 02 01 is 2 * 128 + 1 = 257. The size leaves
  // out the 10 header bytes.
  const uint32_t tagSize = SyncSafe32(header + 6);
  m_headerLength = 10;
  if (flags & 0x40) {
    if (major == 2) {
      m_headerLength = 20;
    } else {
      // The extended header's own size: without itself in 2.3, with it in 2.4.
      uint8_t size[4];
      hr = ReadAt(size, sizeof(size), 10, 0);
      if (FAILED(hr)) return hr;
      // A stored size of 6 means 10 bytes in 2.3, with the frames starting at 20, but 6 bytes in
      // 2.4, with the frames starting at 16. The sum is made in 64 bits so that a huge 2.3 size
      // cannot wrap to a small one and pass the check below.
      const uint64_t extended = major == 3 ? uint64_t{Be32(size)} + 4 : SyncSafe32(size);
      if (extended < 6 || extended > tagSize) {
        MXP_LOG_WARNING("Invalid extended header of %u bytes in ID3 tag\n", static_cast<unsigned>(extended));
        return E_FAIL;
      }
      m_headerLength = 10 + static_cast<uint32_t>(extended);
    }
  }
  // The frames are what the tag size leaves after the extended header, and
  // no more than the source holds.
  uint64_t bodySize = tagSize > m_headerLength - 10 ? tagSize - (m_headerLength - 10) : 0;
  uint64_t sourceSize = 0;
  hr = GetSourceSize(&sourceSize);
  if (FAILED(hr)) return hr;
  // The guard keeps the unsigned difference from wrapping when the source ends within the headers.
  // A tag that claims 1000 bytes after a 10-byte header in a source of 500 is cut to 490.
  const uint64_t available = sourceSize > m_headerLength ? sourceSize - m_headerLength : 0;
  if (bodySize > available) {
    MXP_LOG_WARNING("ID3 tag of %u bytes is cut off after %u bytes\n", static_cast<unsigned>(bodySize),
                    static_cast<unsigned>(available));
    bodySize = available;
  }
  if (bodySize > kMaxTagBody) {
    MXP_LOG_WARNING("ID3 tag of %u bytes: only the first %u bytes are read\n", static_cast<unsigned>(bodySize),
                    kMaxTagBody);
    bodySize = kMaxTagBody;
  }
  m_tag.assign(static_cast<size_t>(bodySize), 0);
  if (bodySize != 0) {
    // Index 0 of m_tag is the first frame, so an index plus m_headerLength is an offset in the
    // source. HandlePicture depends on this.
    hr = ReadAt(m_tag.data(), static_cast<uint32_t>(bodySize), m_headerLength, 0);
    if (FAILED(hr)) {
      m_tag.clear();
      return hr;
    }
  }
  // Up to 2.3 a whole tag may be unsynchronised; in 2.4 each frame says so.
  const bool tagUnsynchronised = (flags & 0x80) != 0 && major < 4;
  // This shortens the body, so the size used by the walk is taken afterwards, and indices no
  // longer match offsets in the source.
  if (tagUnsynchronised) m_tag = Resynchronised(m_tag.data(), static_cast<uint32_t>(m_tag.size()));

  // A 2.2 frame starts with a 3-byte id and a 3-byte size; later versions have a 4-byte id, a
  // 4-byte size and two flag bytes.
  const uint32_t frameHeader = major == 2 ? 6 : 10;
  const uint32_t size = static_cast<uint32_t>(m_tag.size());
  uint32_t position = 0;
  while (position < size) {
    if (m_tag[position] == 0) break;  // padding
    if (size - position < frameHeader) {
      MXP_LOG_WARNING("ID3 frame header cut off at %u\n", position);
      break;
    }
    const uint8_t* frame = m_tag.data() + position;
    // Zero-filled, so that ids of three and of four letters both end in a NUL for the string
    // comparisons in HandleFrame.
    char id[5] = {};
    uint32_t frameSize;
    uint8_t formatFlags = 0;
    if (major == 2) {
      std::memcpy(id, frame, 3);
      frameSize = Be24(frame + 3);
    } else {
      std::memcpy(id, frame, 4);
      // 2.4 sizes are syncsafe; a size with a top bit set was written plainly.
      const bool plain = major == 3 || ((frame[4] | frame[5] | frame[6] | frame[7]) & 0x80) != 0;
      // The same bytes differ by version: 00 00 01 00 is 256 when plain and 128 when syncsafe.
      // Reading one as the other would put the next frame at the wrong place.
      frameSize = plain ? Be32(frame + 4) : SyncSafe32(frame + 4);
      formatFlags = frame[9];
    }
    // The header is known to fit, so this subtraction cannot wrap, while adding a frame size near
    // the 32-bit limit to the position could. Passing this check keeps the handler's data and the
    // next position within the body.
    if (frameSize > size - position - frameHeader) {
      MXP_LOG_WARNING("ID3 frame %s of %u bytes runs past the tag\n", id, frameSize);
      break;
    }
    uint32_t dataOffset = position + frameHeader;
    uint32_t dataSize = frameSize;
    bool skip = false;
    bool unsynchronised = tagUnsynchronised;
    // Additions to the frame header that the size includes; compressed and
    // encrypted frames cannot be read.
    uint32_t added = 0;
    if (major == 3) {
      skip = (formatFlags & 0xC0) != 0;
      if (formatFlags & 0x20) added += 1;  // group id
    } else if (major == 4) {
      skip = (formatFlags & 0x0C) != 0;
      if (formatFlags & 0x40) added += 1;  // group id
      if (formatFlags & 0x01) added += 4;  // data length indicator
      if (formatFlags & 0x02) unsynchronised = true;
    }
    // A frame too short for the additions its flags announce is passed over like a compressed one;
    // the walk goes on behind it.
    if (!skip && added <= dataSize) {
      dataOffset += added;
      dataSize -= added;
      if (unsynchronised && !tagUnsynchronised) {
        // Reached only for a 2.4 frame that is unsynchronised by itself. The decoded copy lives
        // just for this call, so a handler must not keep a pointer into it.
        const std::vector<uint8_t> data = Resynchronised(m_tag.data() + dataOffset, dataSize);
        HandleFrame(id, data.data(), static_cast<uint32_t>(data.size()), dataOffset, true);
      } else {
        HandleFrame(id, m_tag.data() + dataOffset, dataSize, dataOffset, unsynchronised);
      }
    }
    // The step uses the stored size, not the decoded one, and is taken for skipped frames too. It
    // is at least the header's length, so even empty frames move the walk on.
    position += frameHeader + frameSize;
  }
  m_tag.clear();
  // Clearing alone would keep the memory, which can be up to 16 MB, for as long as the parser
  // lives.
  m_tag.shrink_to_fit();
  return S_OK;
}

// Ids of three letters come from 2.2 tags and share the handlers of their four-letter successors.
// A frame with an id not listed here is ignored. The data offset and the unsynchronised flag
// matter only to pictures, which are recorded by place instead of being copied.
void MxpID3Parser::HandleFrame(const char* id, const uint8_t* data, uint32_t size, uint32_t dataOffset,
                               bool unsynchronised) {
  if (FrameIs(id, "TIT2") || FrameIs(id, "TT2")) {
    HandleTextFrame(data, size, &m_record->title);
  } else if (FrameIs(id, "TPE1") || FrameIs(id, "TPE2") || FrameIs(id, "TP1") || FrameIs(id, "TP2")) {
    HandleTextFrame(data, size, &m_record->artist);
  } else if (FrameIs(id, "TALB") || FrameIs(id, "TAL")) {
    HandleTextFrame(data, size, &m_record->album);
  } else if (FrameIs(id, "TYER") || FrameIs(id, "TYE") || FrameIs(id, "TDRC")) {
    HandleTextFrame(data, size, &m_record->year);
  } else if (FrameIs(id, "TCOM") || FrameIs(id, "TCM")) {
    HandleTextFrame(data, size, &m_record->composer);
  } else if (FrameIs(id, "TRCK") || FrameIs(id, "TRK")) {
    HandleTrack(data, size);
  } else if (FrameIs(id, "TCON")) {
    HandleGenre(data, size, true);
  } else if (FrameIs(id, "TCO")) {
    HandleGenre(data, size, false);
  } else if (FrameIs(id, "APIC")) {
    HandlePicture(data, size, dataOffset, unsynchronised);
  } else if (FrameIs(id, "PRIV")) {
    HandlePrivate(data, size);
  }
}

bool MxpID3Parser::DecodeText(const uint8_t* data, uint32_t size, std::wstring* text) {
  // A frame without even an encoding byte fails, but one with nothing after that byte gives an
  // empty text and true.
  if (size == 0) return false;
  const uint8_t encoding = data[0];
  const uint8_t* bytes = data + 1;
  uint32_t count = size - 1;
  switch (encoding) {
    case 0:  // ISO-8859-1, read in the system code page
    case 3:  // UTF-8
      *text = NarrowText(bytes, count);
      break;
    case 1:    // UTF-16 with a byte-order mark; without one, as the text shows
    case 2: {  // UTF-16BE
      bool bigEndian = encoding == 2;
      // A byte-order mark is obeyed and removed for encoding 2 as well, so FF FE makes even text
      // declared big-endian little-endian.
      if (count >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        bigEndian = false;
        bytes += 2;
        count -= 2;
      } else if (count >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
        bigEndian = true;
        bytes += 2;
        count -= 2;
      } else if (encoding == 1) {
        bigEndian = LooksBigEndian(bytes, count);
      }
      *text = Utf16Text(bytes, count, bigEndian);
      break;
    }
    default:
      MXP_LOG_WARNING("Failed to interpret encoding, %x\n", encoding);
      return false;
  }
  *text = Trimmed(*text);
  return true;
}

void MxpID3Parser::HandleTextFrame(const uint8_t* data, uint32_t size, wchar_t** field) {
  std::wstring text;
  // The last frame with a text for a field wins (TPE2 after TPE1 replaces
  // the artist; an empty one leaves it).
  if (DecodeText(data, size, &text)) MxpParserUtils::SetText(text, field);
}

void MxpID3Parser::HandleTrack(const uint8_t* data, uint32_t size) {
  std::wstring text;
  if (!DecodeText(data, size, &text)) return;
  // "3/12" is track 3.
  const long value = std::wcstol(text.c_str(), nullptr, 10);
  // Text that does not begin with a number stores 0. The mask keeps the low 16 bits, so 65537
  // would be stored as 1.
  m_record->track = static_cast<uint32_t>(static_cast<unsigned long>(value) & 0xFFFFu);
}

// With nameOrNumber set, a name from the list is tried first, then a number in brackets, then a
// bare number of up to three digits. Without it only the bracketed form is accepted, and other
// text leaves the record's genre as it was.
void MxpID3Parser::HandleGenre(const uint8_t* data, uint32_t size, bool nameOrNumber) {
  std::wstring text;
  if (!DecodeText(data, size, &text)) return;
  // "(17)" or "(17)Rock": a reference into the list.
  unsigned number = 0;
  const bool reference = std::swscanf(text.c_str(), L"(%u)", &number) == 1;
  if (!nameOrNumber) {
    if (!reference) {
      MXP_LOG_WARNING("failed to convert genre %ls\n", text.c_str());
      return;
    }
    m_record->genre = ClampGenre(number);
    return;
  }
  // "Rock" is found by name. "(17)Rock" is no name in the list, so its 17 is used, and "17" is
  // taken by the digits test below. "200" passes that test too but is clamped to 148.
  uint32_t genre = GenreIndexFromName(text.c_str());
  if (genre == kMxpGenreNone && reference) genre = ClampGenre(number);
  if (genre == kMxpGenreNone && !text.empty() && text.size() <= 3 &&
      text.find_first_not_of(L"0123456789") == std::wstring::npos) {
    genre = ClampGenre(static_cast<uint32_t>(std::wcstoul(text.c_str(), nullptr, 10)));
  }
  // Text that fits none of the forms stores "no genre" here, even over a genre that an earlier
  // frame gave.
  m_record->genre = genre;
}

// The data is an encoding byte, a MIME type ended by a NUL, a picture type byte, a description
// ended by a NUL in its own encoding, and then the picture up to the end of the frame. A frame
// that ends before the picture begins changes nothing.
void MxpID3Parser::HandlePicture(const uint8_t* data, uint32_t size, uint32_t dataOffset, bool unsynchronised) {
  if (size < 2) return;
  const uint8_t encoding = data[0];
  const void* mimeEnd = std::memchr(data + 1, 0, size - 1);
  if (mimeEnd == nullptr) {
    MXP_LOG_WARNING("Picture frame without a MIME type end\n");
    return;
  }
  const uint32_t mimeLength = static_cast<uint32_t>(static_cast<const uint8_t*>(mimeEnd) - (data + 1));
  // Counts the encoding byte, the MIME text and its NUL: for "image/png" that is 1 + 9 + 1 = 11,
  // the index of the picture type.
  uint32_t position = 1 + mimeLength + 1;
  if (position >= size) return;
  const uint8_t pictureType = data[position++];
  uint32_t descriptionBytes = 0;
  if (encoding == 0 || encoding == 3) {
    const void* end = std::memchr(data + position, 0, size - position);
    if (end == nullptr) return;
    descriptionBytes = static_cast<uint32_t>(static_cast<const uint8_t*>(end) - (data + position)) + 1;
  } else if (encoding == 1 || encoding == 2) {
    // The search moves by whole characters from the start of the description. Going byte by byte,
    // it could take the zero halves of two neighbouring characters for the terminator.
    uint32_t i = position;
    while (i + 1 < size && (data[i] != 0 || data[i + 1] != 0)) i += 2;
    if (i + 1 >= size) return;
    descriptionBytes = i - position + 2;
  } else {
    MXP_LOG_ERROR("Failed to interpret encoding, %x\n", encoding);
    return;
  }
  position += descriptionBytes;
  if (position >= size) return;
  // Only types 3 and 0 are used. A later type 0 picture replaces an earlier type 0 one, and a type
  // 3 picture replaces either.
  if (pictureType != 3 && pictureType != 0) return;
  // A front cover, once taken, is not replaced by another picture.
  if (m_pictureType == 3) return;
  // An unsynchronised picture is not the bytes that lie in the file.
  if (unsynchronised) return;
  m_pictureType = pictureType;
  m_record->pictureSize = size - position;
  // Adds the bytes before the frames, the data's place among the frames and the picture's place in
  // the data. For a first frame with "image/png" and an empty 8-bit description after a plain
  // header this is 10 + 10 + 13 = 33.
  m_record->pictureOffset = m_headerLength + dataOffset + position;
}

void MxpID3Parser::HandlePrivate(const uint8_t* data, uint32_t size) {
  static const char kOwner[] = "WM/WMCollectionID";
  // The size of kOwner includes its NUL, so the frame needs at least 18 + 16 = 34 bytes, and the
  // comparison also demands that the owner text ends there.
  if (size < sizeof(kOwner) + 16) return;
  if (std::memcmp(data, kOwner, sizeof(kOwner)) != 0) return;
  std::memcpy(m_record->collectionId, data + sizeof(kOwner), 16);
}

// The fields of an ID3v1 tag lie at fixed places: title 3, artist 33, album 63, year 93, comment
// 97 and genre 127.
HRESULT MxpID3Parser::ParseVersion1() {
  uint8_t tag[128];
  HRESULT hr = ReadAt(tag, sizeof(tag), -128, 2);
  if (FAILED(hr)) return hr;
  const auto field = [&](size_t offset, size_t count, wchar_t** target) {
    const std::wstring text = Trimmed(NarrowText(tag + offset, count));
    return MxpParserUtils::CopyString(text.c_str(), target);
  };
  field(3, 30, &m_record->title);
  field(33, 30, &m_record->artist);
  field(63, 30, &m_record->album);
  // With a zero at byte 125 the text stops there at the latest, so a track number in byte 126 does
  // not end up in the comment.
  field(97, 30, &m_record->comment);
  hr = field(93, 4, &m_record->year);
  // ID3v1.1: a zero byte before the last comment byte marks a track number;
  // otherwise both bytes are comment text.
  if (tag[125] == 0 && tag[126] != 0) m_record->track = tag[126];
  // A byte outside the list, such as 255, becomes 148, "no genre".
  m_record->genre = ClampGenre(tag[127]);
  return hr;
}
