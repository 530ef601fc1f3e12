// Walks the box tree of an ISO base media file (MP4, M4A, 3GP) for the
// duration, the video size, the audio format, the iTunes-style tags in ilst
// (and QuickTime metadata, whose list items are named by keys) and the 3GPP
// user-data strings. A fragmented file whose movie header gives no length
// takes it from the movie extends header or from its fragments' samples.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Source/Media/MxpParserImpl.h"

class MxpMp4Parser : public MxpParserImpl {
 public:
  explicit MxpMp4Parser(const wchar_t* path);

  // E_INVALIDARG for a null record or path. Kind 0 for an audio sample
  // entry, 1 for a video one (whichever comes first), else 5. Returns the
  // walk's result: a read that fails, or a box of size 0 inside another,
  // ends the walk (a top-level box of size 0 runs to the end of the file).
  HRESULT Parse(MxpMetaData* record) override;

 protected:
  // The mp4-suffix variant: an ilst item without a 'data' box ends the walk,
  // and a genre name is looked up only when the 'data' box was read.
  MxpMp4Parser(const wchar_t* path, bool strictDataBoxes);

 private:
  // Walks the boxes that start from `start` while below start + length - 8,
  // none reaching past `limit` (the end of what contains them).
  HRESULT ParseBoxes(uint64_t start, uint64_t length, uint64_t limit, int depth);
  struct BoxHeader {
    uint32_t type = 0;
    uint64_t size = 0;        // with the header; 0: to the end of the file
    uint32_t headerSize = 8;  // 16 with a 64-bit size
  };
  // The header at `position`: S_FALSE when it does not fit below `limit`.
  HRESULT ReadBoxHeader(uint64_t position, uint64_t limit, BoxHeader* box);
  // `size` counts the header of `headerSize` bytes.
  HRESULT HandleBox(uint32_t type, uint64_t offset, uint64_t size, uint32_t headerSize, int depth);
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
  // These take the box's body (what follows its header) and its end.
  HRESULT ReadGenre(uint64_t body, uint64_t limit);
  // A genre named in a text 'data' box (the ID3v1 list's names).
  HRESULT ReadGenreName(uint64_t body, uint64_t limit);
  HRESULT Read3gppString(uint64_t body, uint64_t limit, wchar_t** field);
  HRESULT HandleCover(uint64_t body, uint64_t limit);
  // A failed 'data' read: S_OK, or E_UNEXPECTED in the strict variant.
  HRESULT MissingDataBox() const;

  // Fragmented files: a track's time scale, its samples' default duration
  // and the duration of its samples in the fragments.
  struct FragmentedTrack {
    uint32_t timescale = 0;
    uint32_t defaultDuration = 0;
    uint64_t duration = 0;
  };
  // Null when too many tracks were met.
  FragmentedTrack* TrackById(uint32_t id);
  HRESULT HandleMediaHeader(uint64_t body, uint64_t limit);
  HRESULT HandleMovieExtendsHeader(uint64_t body, uint64_t limit);
  HRESULT HandleTrackExtends(uint64_t body, uint64_t limit);
  HRESULT HandleFragmentHeader(uint64_t body, uint64_t limit);
  HRESULT HandleTrackRun(uint64_t body, uint64_t limit);
  // The duration from the fragments when the movie header gives none.
  void TakeFragmentedDuration();
  // QuickTime metadata: the keys of a meta box, and an item of its list.
  HRESULT ReadKeys(uint64_t body, uint64_t limit);
  HRESULT HandleKeyedItem(const std::string& key, uint64_t body, uint64_t limit);

  bool m_strictDataBoxes = false;
  uint32_t m_movieTimescale = 0;
  uint64_t m_movieDuration = 0;
  uint64_t m_fragmentDuration = 0;  // of the movie extends header
  uint32_t m_trackId = 0;           // of the track being read
  uint32_t m_fragmentTrackId = 0;   // of the track fragment being read
  uint32_t m_fragmentDefaultDuration = 0;
  std::map<uint32_t, FragmentedTrack> m_fragmentedTracks;
  std::vector<std::string> m_keys;  // of the meta box being read
  int m_itemDepth = -1;             // of the items of the list being read
};
