// Estimates an MPEG audio file's duration, sample rate and byte rate from a
// sample of frame headers spread over the file (about eight 1 KB reads
// however long the file is), then reads its ID3 tag.
#pragma once

#include <cstdint>

#include "Source/Media/MxpParserImpl.h"

class MxpMp3Parser : public MxpParserImpl {
 public:
  explicit MxpMp3Parser(const wchar_t* path);

  // E_INVALIDARG for a null record or path. When no frame header is found:
  // kind 5, E_FAIL and the tag is not read. Otherwise duration, sample rate,
  // bitrate (bytes per second of the last sampled frame), file size and the
  // ID3 tag's fields, kind 0.
  HRESULT Parse(MxpMetaData* record) override;

  // Decodes the frame header at `header` (4 bytes): its length in bytes.
  // E_INVALIDARG for a reserved version, E_FAIL for a length of 0.
  HRESULT DecodeFrameHeader(const uint8_t* header, uint32_t* length);

 private:
  HRESULT ScanFile();
  void ScanWindow(const uint8_t* window, uint32_t size);

  double m_secondsPerFrame = 0;  // of the last decoded frame
  uint32_t m_sampleRate = 0;
  uint32_t m_byteRate = 0;     // last frame's bitrate in kbit/s x 125
  uint32_t m_channelMode = 4;  // the header's mode bits of the last frame
  uint64_t m_frameCount = 0;
  uint64_t m_frameBytes = 0;
  uint64_t m_unscannedBytes = 0;
  uint64_t m_fileSize = 0;
};
