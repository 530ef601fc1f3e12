#include "Source/Media/MxpWaveParser.h"

#include <algorithm>
#include <cstring>

#include "Source/Media/MxpParserUtils.h"
#include "Source/Runtime/MxpLog.h"

MxpWaveParser::MxpWaveParser(const wchar_t* path) : MxpParserImpl(path) {}

HRESULT MxpWaveParser::Parse(MxpMetaData* record) {
  if (record == nullptr || !HasPath()) return E_INVALIDARG;
  HRESULT hr = Open();
  if (FAILED(hr)) {
    record->kind = kMxpMetaKindFailed;
    return hr;
  }
  m_record = record;
  hr = WalkChunks();
  Close();
  return hr;
}

HRESULT MxpWaveParser::WalkChunks() {
  MxpParserUtils::FreeMetaData(m_record);
  *m_record = MxpMetaData{};
  m_record->kind = kMxpMetaKindFailed;
  m_record->genre = kMxpGenreNone;

  uint8_t riff[12];
  if (FAILED(ReadAt(riff, sizeof(riff), 0, 0))) return S_FALSE;
  // RF64 (and BW64) is the form of WAVE for more than 4 GiB: a 'ds64' chunk
  // holds the 64-bit sizes of the chunks whose 32-bit size is 0xFFFFFFFF.
  const bool large = std::memcmp(riff, "RF64", 4) == 0 || std::memcmp(riff, "BW64", 4) == 0;
  if ((!large && std::memcmp(riff, "RIFF", 4) != 0) || std::memcmp(riff + 8, "WAVE", 4) != 0) {
    MXP_LOG_WARNING("%ls is not a RIFF/WAVE file\n", PathName().c_str());
    return S_FALSE;
  }
  uint64_t fileSize = 0;
  if (FAILED(GetSourceSize(&fileSize))) return S_FALSE;

  uint64_t position = sizeof(riff);
  for (;;) {
    uint8_t header[8];
    // The walk ends where no whole chunk header is left.
    if (position + sizeof(header) > fileSize ||
        FAILED(ReadAt(header, sizeof(header), static_cast<int64_t>(position), 0))) {
      m_record->kind = kMxpMetaKindAudio;
      m_record->duration = static_cast<uint32_t>(std::min<uint64_t>(m_seconds, 0xFFFFFFFFu));
      return S_OK;
    }
    const uint32_t size = Le32(header + 4);
    const uint64_t body = position + sizeof(header);
    uint64_t length = size;
    if (large && std::memcmp(header, "ds64", 4) == 0 && size >= 16) {
      // The RIFF size, then the data chunk's size.
      uint8_t sizes[16];
      if (SUCCEEDED(ReadAt(sizes, sizeof(sizes), static_cast<int64_t>(body), 0))) m_largeDataSize = Le64(sizes + 8);
    } else if (large && size == 0xFFFFFFFFu && std::memcmp(header, "data", 4) == 0) {
      length = m_largeDataSize;
    }
    if (std::memcmp(header, "fmt ", 4) == 0) {
      uint64_t consumed = 0;
      if (FAILED(HandleFormatChunk(body, size, &consumed))) {
        MXP_LOG_ERROR("Error handling format chunk in Wave file %ls\n", PathName().c_str());
        return S_FALSE;
      }
      // The declared size tells where the next chunk starts (an 18-byte PCM
      // format is common); a declared size too small for what was read is not
      // believed.
      length = std::max<uint64_t>(size, consumed);
    } else if (std::memcmp(header, "data", 4) == 0) {
      // A size beyond the end of the file (a stream that never set it) counts
      // only the bytes that are there.
      const uint64_t present = std::min<uint64_t>(length, fileSize - std::min(fileSize, body));
      if (m_averageBytesPerSecond != 0) m_seconds += present / m_averageBytesPerSecond;
    }
    // Chunks are padded to an even length.
    if (length >= fileSize) length = fileSize;
    position = body + length + (length & 1);
  }
}

HRESULT MxpWaveParser::HandleFormatChunk(uint64_t body, uint32_t size, uint64_t* consumed) {
  uint8_t format[16];
  HRESULT hr = ReadAt(format, sizeof(format), static_cast<int64_t>(body), 0);
  if (FAILED(hr)) return hr;
  const uint16_t tag = Le16(format);
  const uint32_t channels = Le16(format + 2);
  const uint32_t sampleRate = Le32(format + 4);
  const uint32_t bitsPerSample = Le16(format + 14);
  m_averageBytesPerSecond = Le32(format + 8);
  m_record->bitrate =
      static_cast<uint32_t>(std::min<uint64_t>(uint64_t{channels} * bitsPerSample * sampleRate, 0xFFFFFFFFu));
  m_record->sampleRate = sampleRate;
  m_record->channelCode = MxpChannelCode(channels);
  *consumed = sizeof(format);
  if (tag == 0) return E_FAIL;
  if (tag == 1) return S_OK;
  uint8_t extra[2];
  hr = ReadAt(extra, sizeof(extra), static_cast<int64_t>(body + sizeof(format)), 0);
  if (FAILED(hr)) return hr;
  *consumed = sizeof(format) + sizeof(extra) + Le16(extra);
  return S_OK;
}
