// Estimates an MPEG audio file's duration, sample rate and byte rate from a
// sample of frame headers spread over the file (about eight 4 KB reads
// however long the file is), then reads its ID3 tag.
//
// The stream's first frame sets what a sampled header must agree with
// (version, layer, sample rate), and a header counts only when the next
// frame starts where it ends (where the window holds that). When the first
// frame carries a Xing, Info or VBRI header with the frame count, the
// duration comes from that count.
#pragma once

#include <cstdint>

#include "Source/Media/MxpParserImpl.h"

class MxpMp3Parser : public MxpParserImpl {
 public:
  explicit MxpMp3Parser(const wchar_t* path);

  // E_INVALIDARG for a null record or path. The ID3 tag is read in every
  // case. When no frame is found: kind 0 and S_OK when the tag could be
  // read, else kind 5 and E_FAIL. Otherwise duration, sample rate, bitrate
  // (bytes per second of the last sampled frame), file size and the tag's
  // fields, kind 0.
  HRESULT Parse(MxpMetaData* record) override;

  // Decodes the frame header at `header` (4 bytes): its length in bytes,
  // counted as a sampled frame. E_INVALIDARG for a reserved version, E_FAIL
  // for a length of 0.
  HRESULT DecodeFrameHeader(const uint8_t* header, uint32_t* length);

 private:
  // One decoded frame header.
  struct Header {
    uint32_t version = 0;     // the version bits: 0 MPEG-2.5, 2 MPEG-2, 3 MPEG-1
    uint32_t layer = 0;       // 0 Layer I, 1 Layer II, 2 Layer III
    uint32_t sampleRate = 0;  // Hz
    uint32_t row = 0;         // of the tables
    uint32_t bitrate = 0;     // kbit/s
    uint32_t length = 0;      // bytes
    uint32_t channelMode = 0;
  };
  static HRESULT ReadHeader(const uint8_t* bytes, Header* header);
  static bool SameStream(const Header& a, const Header& b);

  HRESULT ScanFile();
  // Where the audio that starts at `start` ends: before the tags kept at
  // the file's end (ID3v1 with an extended block, APE, Lyrics3, an ID3v2
  // tag with a footer), in any order and each taken only where its sizes
  // fit. The file's size when there are none.
  uint64_t FindAudioEnd(uint64_t start);
  // Finds the stream's first frame in the window at the tag's end.
  void FindFirstFrame(const uint8_t* window, uint32_t size);
  void ScanWindow(const uint8_t* window, uint32_t size);
  // Whether a frame of `header` at `p` is followed, where the window shows
  // it, by a frame of the same stream.
  bool NextFrameAgrees(const uint8_t* window, uint32_t size, uint32_t p, const Header& header) const;
  // The frame count of a Xing, Info or VBRI header in the frame at `frame`
  // (`size` bytes of it readable); 0 when it has none.
  static uint32_t VbrFrameCount(const uint8_t* frame, uint32_t size, const Header& header);

  double m_secondsPerFrame = 0;  // of the last decoded frame
  uint32_t m_sampleRate = 0;
  uint32_t m_byteRate = 0;     // last frame's bitrate in kbit/s x 125
  uint32_t m_channelMode = 4;  // the header's mode bits of the last frame
  uint64_t m_frameCount = 0;
  uint64_t m_frameBytes = 0;
  uint64_t m_unscannedBytes = 0;
  uint64_t m_fileSize = 0;
  bool m_haveFirst = false;  // the stream's first header is known
  Header m_first;
  uint32_t m_vbrFrames = 0;  // from the first frame's Xing, Info or VBRI header
};
