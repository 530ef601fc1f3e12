// Walks the box tree of an ISO base media file (MP4, M4A, 3GP) for the
// duration, the video size, the audio format, the iTunes-style tags in ilst
// and the 3GPP user-data strings.
#pragma once

#include <cstdint>

#include "Source/Media/MxpParserImpl.h"

class MxpMp4Parser : public MxpParserImpl {
 public:
  explicit MxpMp4Parser(const wchar_t* path);

  // E_INVALIDARG for a null record or path. Kind 0 for an audio sample
  // entry, 1 for a video one (whichever comes first), else 5. Returns the
  // walk's result: a box of size 0 or a read that fails ends the walk.
  HRESULT Parse(MxpMetaData* record) override;

 protected:
  // The mp4-suffix variant: an ilst item without a 'data' box ends the walk,
  // and a genre name is looked up only when the 'data' box was read.
  MxpMp4Parser(const wchar_t* path, bool strictDataBoxes);

 private:
  // Walks the boxes that start from `start` while below start + length - 8,
  // none reaching past `limit` (the end of what contains them).
  HRESULT ParseBoxes(uint64_t start, uint64_t length, uint64_t limit, int depth);
  HRESULT HandleBox(uint32_t type, uint64_t offset, uint64_t size, int depth);
  HRESULT Walk(uint64_t start, int64_t length, uint64_t limit, int depth);
  HRESULT HandleMovieHeader(uint64_t offset, uint64_t size);
  HRESULT HandleTrackHeader(uint64_t offset, uint64_t size);
  HRESULT HandleAudioSampleEntry(uint64_t offset, uint64_t limit);
  // Reads the 'data' box at `offset`: its type and up to `maxValue` bytes of
  // its value. S_FALSE when there is no readable 'data' box there.
  HRESULT ReadDataBox(uint64_t offset, uint64_t limit, uint32_t maxValue, uint32_t* type, uint8_t* value,
                      uint32_t* valueSize);
  HRESULT ReadDataText(uint64_t offset, uint64_t limit, wchar_t** field);
  // A binary number of at most 2 bytes into the low 16 bits of `field`.
  HRESULT ReadDataNumber(uint64_t offset, uint64_t limit, uint32_t* field, bool* found);
  HRESULT ReadTrackNumber(uint64_t offset, uint64_t limit);
  HRESULT ReadGenre(uint64_t offset, uint64_t size);
  HRESULT Read3gppString(uint64_t offset, uint64_t size, wchar_t** field);
  HRESULT HandleCover(uint64_t offset, uint64_t limit);
  // A failed 'data' read: S_OK, or E_UNEXPECTED in the strict variant.
  HRESULT MissingDataBox() const;

  bool m_strictDataBoxes = false;
};
