#include "Source/Media/MxpMp3Parser.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "Source/Media/MxpID3Parser.h"
#include "Source/Runtime/MxpLog.h"

namespace {

// Rows 0-2: MPEG-1 Layers I, II, III; rows 3-5: MPEG-2 and 2.5 Layers I,
// II, III. Bitrates in kbit/s by the header's bitrate index.
constexpr uint16_t kBitrates[6][16] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
};
constexpr uint32_t kSamplesPerFrame[6] = {384, 1152, 1152, 384, 1152, 576};
constexpr uint32_t kLengthCoefficient[6] = {12, 144, 144, 12, 144, 72};
constexpr uint32_t kSlotSize[3] = {4, 1, 1};
// By the version bits (0 MPEG-2.5, 1 reserved, 2 MPEG-2, 3 MPEG-1) and the
// sample-rate index.
constexpr uint32_t kSampleRates[4][3] = {
    {11025, 12000, 8000},
    {0, 0, 0},
    {22050, 24000, 16000},
    {44100, 48000, 32000},
};

constexpr uint32_t kWindowSize = 1024;
constexpr uint64_t kMaxSampledFrames = 64;

bool LooksLikeFrameHeader(const uint8_t* b) {
  return b[0] == 0xFF && (b[1] & 0xE0) == 0xE0 && (b[1] & 0x06) != 0 && (b[2] & 0x0C) != 0x0C && (b[2] & 0xF0) != 0xF0;
}

}  // namespace

MxpMp3Parser::MxpMp3Parser(const wchar_t* path) : MxpParserImpl(path) {}

HRESULT MxpMp3Parser::DecodeFrameHeader(const uint8_t* b, uint32_t* length) {
  const uint32_t version = (b[1] >> 3) & 3;
  const uint32_t layer = 3 - ((b[1] >> 1) & 3);
  const uint32_t rateIndex = (b[2] >> 2) & 3;
  if (layer > 2 || rateIndex > 2) return E_INVALIDARG;
  const uint32_t sampleRate = kSampleRates[version][rateIndex];
  if (sampleRate == 0) return E_INVALIDARG;
  const uint32_t row = version == 3 ? layer : layer + 3;
  const uint32_t bitrate = kBitrates[row][b[2] >> 4];
  const uint32_t padding = (b[2] >> 1) & 1;
  const uint16_t frameLength =
      static_cast<uint16_t>((kLengthCoefficient[row] * bitrate * 1000 / sampleRate + padding) * kSlotSize[layer]);
  if (frameLength == 0) return E_FAIL;
  *length = frameLength;
  ++m_frameCount;
  m_frameBytes += frameLength;
  m_byteRate = bitrate * 125;
  m_secondsPerFrame = static_cast<double>(kSamplesPerFrame[row]) / sampleRate;
  m_sampleRate = sampleRate;
  m_channelMode = (b[3] >> 6) & 3;
  return S_OK;
}

void MxpMp3Parser::ScanWindow(const uint8_t* window, uint32_t size) {
  uint32_t p = 0;
  // A header needs its four bytes inside the window.
  while (p + 4 < size) {
    uint32_t length = 0;
    if (LooksLikeFrameHeader(window + p) && SUCCEEDED(DecodeFrameHeader(window + p, &length))) {
      p += length;
    } else {
      ++p;
    }
  }
}

HRESULT MxpMp3Parser::ScanFile() {
  HRESULT hr = Open();
  if (FAILED(hr)) return hr;
  if (FAILED(GetSourceSize(&m_fileSize))) {
    MXP_LOG_WARNING("failed to GetFileSize for %ls, error code %d\n", PathName().c_str(), errno);
    Close();
    return E_FAIL;
  }
  uint8_t window[kWindowSize];
  hr = ReadAt(window, 10, 0, 0);
  if (FAILED(hr)) {
    Close();
    return hr;
  }
  const uint64_t tagLength = std::memcmp(window, "ID3", 3) == 0 ? uint64_t{SyncSafe32(window + 6)} + 10 : 0;

  const uint64_t stride = m_fileSize / 8;
  uint64_t position = tagLength + stride;
  // A short file behind a large tag still gets one window, at the tag's end.
  if (position >= m_fileSize && tagLength < m_fileSize) position = tagLength;
  uint64_t bytesRead = 0;
  while (position < m_fileSize) {
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(kWindowSize, m_fileSize - position));
    bytesRead += n;
    hr = ReadAt(window, n, static_cast<int64_t>(position), 0);
    if (FAILED(hr)) break;
    ScanWindow(window, n);
    position += stride + kWindowSize - 3;
    if (m_frameCount >= kMaxSampledFrames) break;
  }
  // The tag holds no frames: only the audio that was not scanned counts.
  const uint64_t audioBytes = m_fileSize > tagLength ? m_fileSize - tagLength : 0;
  m_unscannedBytes = bytesRead <= audioBytes ? audioBytes - bytesRead : 0;
  Close();
  return hr;
}

HRESULT MxpMp3Parser::Parse(MxpMetaData* record) {
  if (record == nullptr || !HasPath()) return E_INVALIDARG;
  m_record = record;
  record->genre = kMxpGenreNone;
  const HRESULT hr = ScanFile();
  if (FAILED(hr) || m_frameCount == 0 || m_frameBytes == 0) {
    record->kind = kMxpMetaKindFailed;
    return E_FAIL;
  }
  const uint64_t averageLength = (m_frameBytes + m_frameCount - 1) / m_frameCount;
  const uint64_t frames = m_frameCount + (m_unscannedBytes + averageLength - 1) / averageLength;
  const double seconds = static_cast<double>(frames) * m_secondsPerFrame + 0.5;
  record->duration = seconds >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(seconds);
  record->sampleRate = m_sampleRate;
  record->bitrate = m_byteRate;
  record->fileSize = static_cast<uint32_t>(std::min<uint64_t>(m_fileSize, 0xFFFFFFFFu));
  // The tag is read into the same record; a file without one keeps its
  // frame data.
  MxpID3Parser tag(PathName().c_str());
  tag.Parse(record);
  record->kind = kMxpMetaKindAudio;
  return hr;
}
