// Reads ID3 tags: an ID3v2 tag (versions 2.2, 2.3 and 2.4) at the start of a
// file or buffer, else the 128-byte ID3v1 tag at the end of a file. Also
// holds the ID3v1 genre list that the MP4 and ASF parsers share.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Source/Media/MxpParserImpl.h"

struct MxpGenreEntry {
  wchar_t name[24];
  uint32_t index;
};

class MxpID3Parser : public MxpParserImpl {
 public:
  explicit MxpID3Parser(const wchar_t* path);
  // Reads only an ID3v2 tag at the buffer's start.
  MxpID3Parser(const uint8_t* buffer, uint32_t size);

  // E_FAIL for a null record or when the source holds no tag. Sets the kind
  // to 0 when a tag was read, else 5. The picture offset is that of the
  // picture in the file (in the buffer for a memory source).
  HRESULT Parse(MxpMetaData* record) override;

  // The index of the first genre whose name equals `name` over at most 22
  // characters (case-sensitive); 148 when none or when `name` is null.
  static uint32_t GenreIndexFromName(const wchar_t* name);
  // The row of `index`; indices above 148 give row 148 (no genre).
  static const MxpGenreEntry& GetGenreEntry(uint32_t index);
  // A genre number as the record keeps it: 0-147, anything else 148.
  static uint32_t ClampGenre(uint32_t index) { return index <= 147 ? index : 148; }

 private:
  HRESULT ParseTag();
  HRESULT ParseVersion2(uint8_t major);
  HRESULT ParseVersion1();
  void HandleFrame(const char* id, const uint8_t* data, uint32_t size, uint32_t dataOffset, bool unsynchronised);
  void HandleTextFrame(const uint8_t* data, uint32_t size, wchar_t** field);
  void HandleTrack(const uint8_t* data, uint32_t size);
  void HandleGenre(const uint8_t* data, uint32_t size, bool nameOrNumber);
  void HandlePicture(const uint8_t* data, uint32_t size, uint32_t dataOffset, bool unsynchronised);
  void HandlePrivate(const uint8_t* data, uint32_t size);
  // The text of a text frame (encoding byte first), trimmed; false when the
  // encoding is unknown or there is no text.
  bool DecodeText(const uint8_t* data, uint32_t size, std::wstring* text);

  std::vector<uint8_t> m_tag;    // the ID3v2 tag body while its frames are walked
  uint32_t m_headerLength = 10;  // bytes before the frames: 10 plus an extended header
  uint8_t m_major = 0;           // 2, 3 or 4; 1 for an ID3v1 tag; 0 before a tag is found
  int m_pictureType = -1;        // the type of the picture taken, -1 none
};
