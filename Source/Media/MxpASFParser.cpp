/*
 * Loads the whole ASF header into m_header with one read and walks it through a memory stream.
 * ParseHeader checks the 30-byte start and fills the buffer; WalkObjects gives each known object
 * to its handler with the offset where that object ends, and ReadIn refuses reads past it.
 * Handlers write straight into m_record, except for the picture, which is kept as a place in
 * m_header and becomes a file offset at the end. Stream positions and m_header indexes are the
 * same numbers, and several handlers depend on that.
 */
#include "Source/Media/MxpASFParser.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <memory>
#include <string>

#include "Platform/Core/CharClass.h"
#include "Platform/Core/TextCodec.h"
#include "Source/Media/MxpID3Parser.h"
#include "Source/Media/MxpParserFactory.h"
#include "Source/Media/MxpParserUtils.h"
#include "Source/Media/MxpStreamFactory.h"
#include "Source/Runtime/MxpLog.h"

namespace {

constexpr GUID kHeaderObject = {0x75B22630, 0x668E, 0x11CF, {0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C}};
constexpr GUID kFilePropertiesObject = {0x8CABDCA1, 0xA947, 0x11CF, {0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65}};
constexpr GUID kStreamPropertiesObject = {0xB7DC0791, 0xA9B7, 0x11CF, {0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65}};
constexpr GUID kHeaderExtensionObject = {0x5FBF03B5, 0xA92E, 0x11CF, {0x8E, 0xE3, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65}};
constexpr GUID kContentDescriptionObject = {
    0x75B22633, 0x668E, 0x11CF, {0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C}};
constexpr GUID kContentBrandingObject = {0x2211B3FA, 0xBD23, 0x11D2, {0xB4, 0xB7, 0x00, 0xA0, 0xC9, 0x55, 0xFC, 0x6E}};
constexpr GUID kExtendedContentDescriptionObject = {
    0xD2D0A440, 0xE307, 0x11D2, {0x97, 0xF0, 0x00, 0xA0, 0xC9, 0x5E, 0xA8, 0x50}};
constexpr GUID kAudioMedia = {0xF8699E40, 0x5B4D, 0x11CF, {0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B}};
constexpr GUID kVideoMedia = {0xBC19EFC0, 0x5B4D, 0x11CF, {0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B}};

struct Attribute {
  const wchar_t* name;
  int id;
};
// Several names can share an id, as WM/YEAR, YEAR and DATE do. The ids are the case labels of
// HandleStringDescriptor, and HandleExtendedContentDescription tests for 8, so they change
// together.
const Attribute kAttributes[] = {
    {L"WM/ALBUMTITLE", 0},  {L"ALBUMTITLE", 0},  {L"WM/ALBUMARTIST", 1}, {L"ALBUMARTIST", 1},
    {L"WM/TRACKNUMBER", 2}, {L"TRACKNUMBER", 2}, {L"WM/TRACK", 3},       {L"TRACK", 3},
    {L"WM/YEAR", 4},        {L"YEAR", 4},        {L"DATE", 4},           {L"WM/COMPOSER", 5},
    {L"COMPOSER", 5},       {L"WM/GENRE", 6},    {L"GENRE", 6},          {L"ID3", 8},
};
constexpr int kAttributeNone = 9;

GUID GuidAt(const uint8_t* p) {
  GUID guid{};
  // The first three fields are little-endian in the file and the last eight bytes are copied as
  // they stand. The Header Object's id starts with the bytes 30 26 B2 75, which give 0x75B22630.
  guid.Data1 = uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
  guid.Data2 = static_cast<uint16_t>(p[4] | (p[5] << 8));
  guid.Data3 = static_cast<uint16_t>(p[6] | (p[7] << 8));
  std::memcpy(guid.Data4, p + 8, 8);
  return guid;
}

// The stream's position; UINT64_MAX (where nothing can be read) when the
// stream cannot tell.
uint64_t Tell(IStream* stream) {
  uint64_t position = 0;
  return SUCCEEDED(stream->Seek(0, STREAM_SEEK_CUR, &position)) ? position : UINT64_MAX;
}

// Reads exactly `count` bytes that lie before `end`.
HRESULT ReadIn(IStream* stream, uint64_t end, void* destination, uint32_t count) {
  const uint64_t position = Tell(stream);
  // The first test keeps end - position from wrapping, and also catches the UINT64_MAX of a failed
  // Tell. With position 90 and end 100, 10 bytes can be read and 11 give E_UNEXPECTED.
  if (position > end || count > end - position) return E_UNEXPECTED;
  // An empty field succeeds without touching destination, so callers may pass the data() of an
  // empty vector, which can be null.
  if (count == 0) return S_OK;
  uint32_t read = 0;
  const HRESULT hr = stream->Read(destination, count, &read);
  if (FAILED(hr)) return hr;
  return read == count ? S_OK : E_UNEXPECTED;
}

// UTF-16LE text of `size` bytes up to its first NUL.
// A byte left over after the last whole character is no character.
std::wstring Utf16Value(const uint8_t* bytes, uint32_t size) { return plat::Utf16LeToWide(bytes, size & ~1u, true); }

}  // namespace

MxpASFParser::MxpASFParser(const wchar_t* path) : MxpParserImpl(path) {}

int MxpASFParser::GetAttributeId(const wchar_t* name) {
  if (name == nullptr) return kAttributeNone;
  for (const Attribute& attribute : kAttributes) {
    if (plat::EqualsNoCase(name, attribute.name)) return attribute.id;
  }
  return kAttributeNone;
}

HRESULT MxpASFParser::Parse(MxpMetaData* record) {
  if (record == nullptr || !HasPath()) return E_INVALIDARG;
  m_record = record;
  // Set first, so a file that does not open keeps the failed kind. If an object fails after
  // HandleStreamProperties has replaced it, the record keeps what was filled in, and only the
  // result code tells of the failure.
  record->kind = kMxpMetaKindFailed;
  HRESULT hr = Open();
  if (FAILED(hr)) return hr;
  record->genre = kMxpGenreNone;
  hr = ParseHeader();
  Close();
  // ParseHeader has already released the stream over this buffer. clear alone would keep the
  // capacity, up to nearly 500000 bytes.
  m_header.clear();
  m_header.shrink_to_fit();
  if (SUCCEEDED(hr) && record->kind == kMxpMetaKindFailed) {
    MXP_LOG_WARNING("no audio or video stream found in ASF file %ls\n", PathName().c_str());
  }
  return hr;
}

HRESULT MxpASFParser::ParseHeader() {
  uint8_t start[30];
  HRESULT hr = ReadAt(start, 24, 0, 0);
  if (FAILED(hr)) {
    MXP_LOG_ERROR("Error reading from ASF file. Error 0x%x\n", static_cast<unsigned>(hr));
    return E_FAIL;
  }
  if (FAILED(ReadAt(start + 24, 6, 24, 0))) return E_FAIL;
  const uint64_t objectSize = Le64(start + 16);
  // The size has to cover these 30 bytes. That keeps the subtraction below from wrapping and gives
  // a buffer of at least 6 bytes, which WalkObjects needs when it takes 6 off.
  if (!(GuidAt(start) == kHeaderObject) || start[29] != 2 || objectSize < sizeof(start)) {
    MXP_LOG_WARNING("Invalid header in ASF file\n");
    return E_FAIL;
  }
  // The contents are objectSize - 30 bytes, and 6 more are read after them. A Header Object of
  // 5000 bytes gives a buffer of 4976, of which 4970 are objects.
  const uint64_t bufferSize = objectSize - 24;
  if (bufferSize >= kHeaderSizeLimit) {
    MXP_LOG_WARNING("Header size in ASF file larger than allocation threshold value %d\n",
                    static_cast<int>(kHeaderSizeLimit));
    return E_OUTOFMEMORY;
  }
  m_objectCount = Le32(start + 24);
  m_headerDataOffset = sizeof(start);
  // The header's objects and the first 6 bytes after them: a skip to the end
  // of the last object then stays inside the buffer.
  uint64_t fileSize = 0;
  hr = GetSourceSize(&fileSize);
  if (FAILED(hr)) return hr;
  // Compared before allocating, so a cut-off file costs no buffer. A 3000-byte file has 2970 bytes
  // after the start, too few for a 4976-byte buffer.
  const uint64_t available = fileSize > m_headerDataOffset ? fileSize - m_headerDataOffset : 0;
  if (available < bufferSize) {
    MXP_LOG_ERROR("Read bytes (%d) from file is not the number of requested bytes (%d)\n", static_cast<int>(available),
                  static_cast<int>(bufferSize));
    return E_UNEXPECTED;
  }
  m_header.assign(static_cast<size_t>(bufferSize), 0);
  hr = ReadAt(m_header.data(), static_cast<uint32_t>(bufferSize), m_headerDataOffset, 0);
  if (FAILED(hr)) return E_UNEXPECTED;

  IStream* stream = nullptr;
  hr = MxpStreamFactory::CreateMemoryStream(m_header.data(), static_cast<uint32_t>(m_header.size()), &stream, false);
  if (FAILED(hr)) return hr;
  hr = WalkObjects(stream);
  stream->Release();
  // Positions in m_header become file offsets here: a picture at 100 lies at 130 in the file. With
  // no picture the size is 0 and the offset is 30, so readers have to look at the size first.
  if (SUCCEEDED(hr)) {
    m_record->pictureSize = m_pictureSize;
    m_record->pictureOffset = static_cast<uint32_t>(m_headerDataOffset + m_picturePosition);
  }
  return hr;
}

HRESULT MxpASFParser::WalkObjects(IStream* stream) {
  // The objects lie in the header's contents, before the 6 extra bytes.
  const uint64_t contentEnd = m_header.size() - 6;
  HRESULT hr = S_OK;
  // The count comes from the file and is not what bounds the loop: each object moves the stream on
  // by at least 24 bytes, and a count higher than the objects present ends in a failed read, which
  // fails the parse.
  for (uint32_t i = 0; i < m_objectCount && SUCCEEDED(hr); ++i) {
    const uint64_t objectStart = Tell(stream);
    uint8_t objectHeader[24];
    hr = ReadIn(stream, contentEnd, objectHeader, sizeof(objectHeader));
    if (FAILED(hr)) {
      MXP_LOG_WARNING("Header object %u of %u is missing in ASF file\n", i + 1, m_objectCount);
      break;
    }
    const GUID guid = GuidAt(objectHeader);
    // The size includes the 24-byte object header. ReadIn succeeded, so objectStart is not past
    // contentEnd and the subtraction below cannot wrap. With contentEnd 4970 and an object at
    // 4900, sizes 24 to 70 are accepted.
    const uint64_t size = Le64(objectHeader + 16);
    // Every object must hold its own header and end inside the header.
    if (size < sizeof(objectHeader) || size > contentEnd - objectStart) {
      MXP_LOG_WARNING("Invalid size %llu of header object %u in ASF file\n", static_cast<unsigned long long>(size),
                      i + 1);
      hr = E_UNEXPECTED;
      break;
    }
    const uint64_t end = objectStart + size;
    if (guid == kFilePropertiesObject) {
      hr = HandleFileProperties(stream, end);
      if (FAILED(hr)) MXP_LOG_ERROR("Error when parsing HandleFilePropertiesObject: 0x%x\n", static_cast<unsigned>(hr));
    } else if (guid == kStreamPropertiesObject) {
      hr = HandleStreamProperties(stream, end);
      if (FAILED(hr)) {
        MXP_LOG_ERROR("Error when parsing HandleStreamPropertiesObject: 0x%x\n", static_cast<unsigned>(hr));
      }
    } else if (guid == kContentDescriptionObject) {
      hr = HandleContentDescription(stream, end);
      if (FAILED(hr)) MXP_LOG_ERROR("Error when parsing ContentDescriptionObject: 0x%x\n", static_cast<unsigned>(hr));
    } else if (guid == kContentBrandingObject) {
      hr = HandleContentBranding(stream, end);
      if (FAILED(hr)) MXP_LOG_ERROR("Error when parsing ContentBrandingObject: 0x%x\n", static_cast<unsigned>(hr));
    } else if (guid == kExtendedContentDescriptionObject) {
      hr = HandleExtendedContentDescription(stream, end);
      if (FAILED(hr)) {
        MXP_LOG_ERROR("Error when parsing ExtendedContentDescriptionObject: 0x%x\n", static_cast<unsigned>(hr));
      }
    }
    if (FAILED(hr)) break;
    // The next object starts where this one ends, whatever its handler read
    // (the Header Extension Object and unknown objects are skipped whole).
    hr = stream->Seek(static_cast<int64_t>(end), STREAM_SEEK_SET, nullptr);
    if (FAILED(hr)) MXP_LOG_ERROR("Error when skipping unknown header 0x%x\n", static_cast<unsigned>(hr));
  }
  return hr;
}

HRESULT MxpASFParser::HandleFileProperties(IStream* stream, uint64_t end) {
  uint8_t data[80];
  const HRESULT hr = ReadIn(stream, end, data, sizeof(data));
  if (FAILED(hr)) {
    MXP_LOG_ERROR("Error 0x%x when seeking stream\n", static_cast<unsigned>(hr));
    return hr;
  }
  const uint32_t flags = Le32(data + 64);
  if (flags & 1) return S_OK;  // a broadcast has no known duration
  // The play duration (100 ns) includes the preroll (ms) before the first
  // sample is heard.
  const uint64_t playDuration = Le64(data + 40);
  const uint64_t preroll = Le64(data + 56);
  // Milliseconds times 10000 give 100 ns units. A preroll too large for that becomes UINT64_MAX,
  // which makes the heard time 0 instead of using a wrapped product.
  const uint64_t prerollUnits = preroll <= UINT64_MAX / 10000 ? preroll * 10000 : UINT64_MAX;
  const uint64_t heard = playDuration > prerollUnits ? playDuration - prerollUnits : 0;
  // Whole seconds, rounded down. A play duration of 2135000000 with a preroll of 3000 ms leaves
  // 2105000000 units, stored as 210.
  m_record->duration = static_cast<uint32_t>(std::min<uint64_t>(heard / 10000000, 0xFFFFFFFFu));
  return S_OK;
}

HRESULT MxpASFParser::HandleStreamProperties(IStream* stream, uint64_t end) {
  uint8_t properties[54];
  HRESULT hr = ReadIn(stream, end, properties, sizeof(properties));
  if (FAILED(hr)) {
    MXP_LOG_ERROR("Error when parsing ASF file 0x%x\n", static_cast<unsigned>(hr));
    return hr;
  }
  const GUID type = GuidAt(properties);
  if (type == kVideoMedia) {
    m_record->kind = kMxpMetaKindVideo;
    uint8_t video[11];
    hr = ReadIn(stream, end, video, sizeof(video));
    if (FAILED(hr)) return hr;
    m_record->width = Le32(video);
    m_record->height = Le32(video + 4);
    return S_OK;
  }
  const bool audio = type == kAudioMedia;
  // Video wins in either order: a video stream replaces an audio kind, and an audio stream after a
  // video stream leaves the kind alone. Its format is still read below, so a video file also gets
  // channels and sample rate.
  if (audio && m_record->kind != kMxpMetaKindVideo) {
    m_record->kind = kMxpMetaKindAudio;
  } else {
    MXP_LOG_WARNING("Unsupported stream type detected: 0x%x 0x%x 0x%x\n", type.Data1, type.Data2, type.Data3);
  }
  // Only an audio stream's type-specific data is an audio format.
  if (!audio) return S_OK;
  hr = HandleAudioStream(stream, end);
  if (FAILED(hr)) MXP_LOG_ERROR("Error returned from HandleAudioMediaStreamProp() 0x%x\n", static_cast<unsigned>(hr));
  return hr;
}

HRESULT MxpASFParser::HandleAudioStream(IStream* stream, uint64_t end) {
  uint8_t format[18];
  const HRESULT hr = ReadIn(stream, end, format, sizeof(format));
  if (FAILED(hr)) return hr;
  m_record->channelCode = MxpChannelCode(Le16(format + 2));
  m_record->sampleRate = Le32(format + 4);
  m_record->bitrate = Le32(format + 8) / 8;
  return S_OK;
}

HRESULT MxpASFParser::HandleContentDescription(IStream* stream, uint64_t end) {
  uint8_t lengths[10];
  HRESULT hr = ReadIn(stream, end, lengths, sizeof(lengths));
  if (FAILED(hr)) return hr;
  // Five 16-bit lengths in bytes come first, then the texts in the same order. Only the first two
  // texts are read; WalkObjects seeks past the rest.
  const uint32_t titleLength = Le16(lengths);
  const uint32_t authorLength = Le16(lengths + 2);
  std::vector<uint8_t> text(std::max(titleLength, authorLength));
  hr = ReadIn(stream, end, text.data(), titleLength);
  if (FAILED(hr)) return hr;
  MxpParserUtils::SetText(Utf16Value(text.data(), titleLength), &m_record->title);
  hr = ReadIn(stream, end, text.data(), authorLength);
  if (FAILED(hr)) return hr;
  MxpParserUtils::SetText(Utf16Value(text.data(), authorLength), &m_record->artist);
  // Copyright, description and rating are not used.
  return S_OK;
}

HRESULT MxpASFParser::HandleContentBranding(IStream* stream, uint64_t end) {
  uint8_t banner[8];
  const HRESULT hr = ReadIn(stream, end, banner, sizeof(banner));
  if (FAILED(hr)) {
    MXP_LOG_ERROR("Error 0x%x when parsing ASF file\n", static_cast<unsigned>(hr));
    return hr;
  }
  const uint32_t size = Le32(banner + 4);
  const uint64_t position = Tell(stream);
  // A size past the object's end loses only the picture: S_OK lets the walk go on to the other
  // objects.
  if (size > end - position) {
    MXP_LOG_WARNING("Banner image of %u bytes runs past its object in ASF file\n", size);
    return S_OK;
  }
  m_pictureSize = size;
  m_picturePosition = position;
  return S_OK;
}

HRESULT MxpASFParser::HandleExtendedContentDescription(IStream* stream, uint64_t end) {
  uint8_t field[2];
  HRESULT hr = ReadIn(stream, end, field, sizeof(field));
  if (FAILED(hr)) return hr;
  const uint32_t count = Le16(field);
  std::vector<uint8_t> bytes;
  for (uint32_t i = 0; i < count; ++i) {
    hr = ReadIn(stream, end, field, sizeof(field));
    if (FAILED(hr)) return hr;
    bytes.resize(Le16(field));
    hr = ReadIn(stream, end, bytes.data(), static_cast<uint32_t>(bytes.size()));
    if (FAILED(hr)) return hr;
    const std::wstring name = Utf16Value(bytes.data(), static_cast<uint32_t>(bytes.size()));
    uint8_t typeAndLength[4];
    hr = ReadIn(stream, end, typeAndLength, sizeof(typeAndLength));
    if (FAILED(hr)) return hr;
    const uint32_t type = Le16(typeAndLength);
    const uint32_t length = Le16(typeAndLength + 2);
    const uint64_t position = Tell(stream);
    // HandleStringDescriptor and HandleEmbeddedId3 read from m_header directly and not through
    // ReadIn, so this test is what keeps them inside the object.
    if (length > end - position) return E_UNEXPECTED;
    const int attribute = GetAttributeId(name.c_str());
    // Type 0 is text and type 1 is raw bytes. Types 2 to 5 match no branch, so a known name such
    // as WM/TrackNumber stored under one of them is skipped.
    if (type == 0 && attribute != kAttributeNone) {
      hr = HandleStringDescriptor(attribute, m_header.data() + position, length);
      if (FAILED(hr)) return hr;
    } else if (type == 1 && attribute == 8) {
      // The result is not used: a broken ID3 block costs its picture, not the rest of the parse.
      HandleEmbeddedId3(position, length);
    } else if (type > 5) {
      MXP_LOG_WARNING("Got unknown Descriptor type when parsing ASF-file\n");
    }
    // Every value is skipped by its stated length.
    hr = stream->Seek(static_cast<int64_t>(position + length), STREAM_SEEK_SET, nullptr);
    if (FAILED(hr)) {
      MXP_LOG_ERROR("Error 0x%x when seeking in ASF file\n", static_cast<unsigned>(hr));
      return hr;
    }
  }
  return S_OK;
}

HRESULT MxpASFParser::HandleStringDescriptor(int attribute, const uint8_t* value, uint32_t size) {
  switch (attribute) {
    case 0:
      MxpParserUtils::SetText(Utf16Value(value, size), &m_record->album);
      return S_OK;
    case 1:
      MxpParserUtils::SetText(Utf16Value(value, size), &m_record->artist);
      return S_OK;
    case 2: {
      // Up to 8 bytes of text.
      const std::wstring text = Utf16Value(value, std::min<uint32_t>(size, 8));
      // 8 bytes are 4 characters and wcstol stops at the first character that is no digit, so
      // "12/15" is cut to "12/1" and gives 12.
      const long number = std::wcstol(text.c_str(), nullptr, 10);
      // Only the low 16 bits are replaced: 0x000A0005 with track 7 becomes 0x000A0007.
      m_record->track = (m_record->track & 0xFFFF0000u) | (static_cast<unsigned long>(number) & 0xFFFFu);
      m_trackNumberRead = true;
      return S_OK;
    }
    case 3: {
      // "WM/Track", the older form of the track number, never the title:
      // taken when it is a number and "WM/TrackNumber" gave none.
      const std::wstring text = Utf16Value(value, std::min<uint32_t>(size, 8));
      wchar_t* end = nullptr;
      const long number = std::wcstol(text.c_str(), &end, 10);
      // A WM/Track met first is stored here and then overwritten by WM/TrackNumber, so the latter
      // wins in either order.
      if (end != text.c_str() && !m_trackNumberRead) {
        m_record->track = (m_record->track & 0xFFFF0000u) | (static_cast<unsigned long>(number) & 0xFFFFu);
      }
      return S_OK;
    }
    case 4:
      MxpParserUtils::SetText(Utf16Value(value, size), &m_record->year);
      return S_OK;
    case 5:
      MxpParserUtils::SetText(Utf16Value(value, size), &m_record->composer);
      return S_OK;
    case 6: {
      // Up to 44 bytes of text.
      const std::wstring text = Utf16Value(value, std::min<uint32_t>(size, 44));
      m_record->genre = MxpID3Parser::GenreIndexFromName(text.c_str());
      return S_OK;
    }
    default:
      return S_OK;
  }
}

HRESULT MxpASFParser::HandleEmbeddedId3(uint64_t position, uint32_t size) {
  std::unique_ptr<IMxpParser> parser;
  HRESULT hr = MxpParserFactory::CreateParserForBuffer(&parser, m_header.data() + position, size, kMxpParserId3);
  if (SUCCEEDED(hr)) {
    // The block is parsed into a record of its own, so its title, artist and other tags cannot
    // replace those from the ASF objects.
    MxpMetaData scratch;
    hr = parser->Parse(&scratch);
    // Only the picture is taken from the block.
    if (SUCCEEDED(hr) && scratch.pictureSize != 0) {
      // The parser's offset counts from the start of the block. A block at 400 with its picture at
      // 50 gives 450 in m_header, and ParseHeader makes that 480 in the file.
      m_picturePosition = position + scratch.pictureOffset;
      m_pictureSize = scratch.pictureSize;
    }
    MxpParserUtils::FreeMetaData(&scratch);
  }
  if (FAILED(hr)) MXP_LOG_ERROR("Error 0x%x when parsing ID3 tags in ASF file\n", static_cast<unsigned>(hr));
  return hr;
}
