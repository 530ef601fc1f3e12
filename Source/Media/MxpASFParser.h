// Reads the Header Object of an ASF file (WMA, WMV) into memory and walks
// its objects for the duration, the stream format, the content description,
// the extended content descriptors and the banner image.
#pragma once

#include <cstdint>
#include <vector>

#include "Source/Media/IStream.h"
#include "Source/Media/MxpParserImpl.h"

class MxpASFParser : public MxpParserImpl {
 public:
  explicit MxpASFParser(const wchar_t* path);

  // E_INVALIDARG for a null record or path. Kind 1 with a video stream, 0
  // with an audio stream, else 5; genre 148 unless a descriptor names one.
  HRESULT Parse(MxpMetaData* record) override;

  // The attribute id of an extended content descriptor's name (compared
  // without case): 0 album, 1 album artist, 2 track number, 3 track, 4 year,
  // 5 composer, 6 genre, 8 an embedded ID3 block, 9 anything else.
  static int GetAttributeId(const wchar_t* name);

  // Header Objects this large or larger are not read.
  static constexpr uint32_t kHeaderSizeLimit = 500000;

 private:
  HRESULT ParseHeader();
  HRESULT WalkObjects(IStream* stream);
  HRESULT HandleFileProperties(IStream* stream, uint64_t end);
  HRESULT HandleStreamProperties(IStream* stream, uint64_t end);
  HRESULT HandleAudioStream(IStream* stream, uint64_t end);
  HRESULT HandleContentDescription(IStream* stream, uint64_t end);
  HRESULT HandleContentBranding(IStream* stream, uint64_t end);
  HRESULT HandleExtendedContentDescription(IStream* stream, uint64_t end);
  HRESULT HandleStringDescriptor(int attribute, const uint8_t* value, uint32_t size);
  HRESULT HandleEmbeddedId3(uint64_t position, uint32_t size);

  std::vector<uint8_t> m_header;   // the header's objects and the 6 bytes after them
  uint64_t m_picturePosition = 0;  // of the picture in m_header
  uint32_t m_objectCount = 0;
  uint32_t m_headerDataOffset = 30;  // file offset of m_header's first byte
  uint32_t m_pictureSize = 0;
  bool m_trackNumberRead = false;  // "WM/TrackNumber" gave the track
};
