// Walks the chunks of a RIFF/WAVE file for the format and the playing time.
#pragma once

#include <cstdint>

#include "Source/Media/MxpParserImpl.h"

class MxpWaveParser : public MxpParserImpl {
 public:
  explicit MxpWaveParser(const wchar_t* path);

  // E_INVALIDARG for a null record or path. Clears the record; S_FALSE with
  // kind 5 for a file that is not RIFF/WAVE (or RF64/WAVE) or whose format chunk cannot be
  // read; otherwise S_OK, kind 0, the format and the duration (each data
  // chunk's time in whole seconds, summed).
  HRESULT Parse(MxpMetaData* record) override;

 private:
  HRESULT WalkChunks();
  HRESULT HandleFormatChunk(uint64_t body, uint32_t size, uint64_t* consumed);

  uint64_t m_seconds = 0;
  uint64_t m_largeDataSize = 0;  // of an RF64 file's 'ds64' chunk
  uint32_t m_averageBytesPerSecond = 0;
};
