#include "Source/Media/MxpMp3Parser.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <vector>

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

// A window holds at least one whole frame of the largest kind (2,881 bytes:
// MPEG-2.5 Layer II at 160 kbit/s and 8,000 Hz) and the next frame's header.
constexpr uint32_t kWindowSize = 4096;
constexpr uint64_t kMaxSampledFrames = 64;

bool LooksLikeFrameHeader(const uint8_t* b) {
  return b[0] == 0xFF && (b[1] & 0xE0) == 0xE0 && (b[1] & 0x06) != 0 && (b[2] & 0x0C) != 0x0C && (b[2] & 0xF0) != 0xF0;
}

uint32_t Be32At(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

MxpMp3Parser::MxpMp3Parser(const wchar_t* path) : MxpParserImpl(path) {}

HRESULT MxpMp3Parser::ReadHeader(const uint8_t* b, Header* header) {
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
  header->version = version;
  header->layer = layer;
  header->sampleRate = sampleRate;
  header->row = row;
  header->bitrate = bitrate;
  header->length = frameLength;
  header->channelMode = (b[3] >> 6) & 3;
  return S_OK;
}

bool MxpMp3Parser::SameStream(const Header& a, const Header& b) {
  return a.version == b.version && a.layer == b.layer && a.sampleRate == b.sampleRate;
}

HRESULT MxpMp3Parser::DecodeFrameHeader(const uint8_t* b, uint32_t* length) {
  Header header;
  const HRESULT hr = ReadHeader(b, &header);
  if (FAILED(hr)) return hr;
  *length = header.length;
  ++m_frameCount;
  m_frameBytes += header.length;
  m_byteRate = header.bitrate * 125;
  m_secondsPerFrame = static_cast<double>(kSamplesPerFrame[header.row]) / header.sampleRate;
  m_sampleRate = header.sampleRate;
  m_channelMode = header.channelMode;
  return S_OK;
}

bool MxpMp3Parser::NextFrameAgrees(const uint8_t* window, uint32_t size, uint32_t p, const Header& header) const {
  const uint64_t next = uint64_t{p} + header.length;
  if (next + 4 > size) return true;  // past the window: nothing to compare
  Header following;
  return LooksLikeFrameHeader(window + next) && SUCCEEDED(ReadHeader(window + next, &following)) &&
         SameStream(header, following);
}

uint32_t MxpMp3Parser::VbrFrameCount(const uint8_t* frame, uint32_t size, const Header& header) {
  if (header.layer != 2) return 0;
  // The Xing or Info header follows the side information of Layer III.
  const bool mono = header.channelMode == 3;
  const uint32_t sideInfo = header.version == 3 ? (mono ? 17 : 32) : (mono ? 9 : 17);
  const uint32_t xing = 4 + sideInfo;
  if (xing + 12 <= size && (std::memcmp(frame + xing, "Xing", 4) == 0 || std::memcmp(frame + xing, "Info", 4) == 0)) {
    const uint32_t flags = Be32At(frame + xing + 4);
    return (flags & 1) != 0 ? Be32At(frame + xing + 8) : 0;
  }
  // VBRI: version, delay and quality (2 bytes each), bytes, then frames.
  constexpr uint32_t kVbri = 36;
  if (kVbri + 18 <= size && std::memcmp(frame + kVbri, "VBRI", 4) == 0) return Be32At(frame + kVbri + 14);
  return 0;
}

void MxpMp3Parser::FindFirstFrame(const uint8_t* window, uint32_t size) {
  for (uint32_t p = 0; p + 4 < size; ++p) {
    Header header;
    if (!LooksLikeFrameHeader(window + p) || FAILED(ReadHeader(window + p, &header))) continue;
    // The next frame must be seen to agree.
    if (uint64_t{p} + header.length + 4 > size || !NextFrameAgrees(window, size, p, header)) continue;
    m_first = header;
    m_haveFirst = true;
    m_vbrFrames = VbrFrameCount(window + p, size - p, header);
    return;
  }
}

void MxpMp3Parser::ScanWindow(const uint8_t* window, uint32_t size) {
  uint32_t p = 0;
  // A header needs its four bytes inside the window.
  while (p + 4 < size) {
    Header header;
    bool counted = false;
    if (LooksLikeFrameHeader(window + p) && SUCCEEDED(ReadHeader(window + p, &header))) {
      if (m_haveFirst) {
        counted = SameStream(header, m_first) && NextFrameAgrees(window, size, p, header);
      } else if (uint64_t{p} + header.length + 4 <= size && NextFrameAgrees(window, size, p, header)) {
        // No first frame after the tag: the first pair of frames found sets
        // the stream.
        m_first = header;
        m_haveFirst = true;
        counted = true;
      }
    }
    uint32_t length = 0;
    if (counted && SUCCEEDED(DecodeFrameHeader(window + p, &length))) {
      p += length;
    } else {
      ++p;
    }
  }
}

uint64_t MxpMp3Parser::FindAudioEnd(uint64_t start) {
  uint64_t end = m_fileSize;
  if (start >= end) return end;
  // Reads `count` bytes that end `back` bytes before the current end, when
  // they lie after the audio's start.
  const auto tail = [&](uint8_t* out, uint32_t count, uint64_t back) {
    return end - start >= back && back >= count &&
           SUCCEEDED(ReadAt(out, count, static_cast<int64_t>(end - back), 0));
  };
  constexpr uint32_t kLyrics3v1MaxBytes = 5100 + 11;  // the lyrics and "LYRICSBEGIN"
  // Each pass takes one block off the end; a file holds a few at most.
  for (int pass = 0; pass < 16; ++pass) {
    uint8_t b[32];
    uint64_t block = 0;
    if (tail(b, 3, 128) && std::memcmp(b, "TAG", 3) == 0) {
      block = 128;
      // An extended tag of 227 bytes may stand before it.
      uint8_t extended[4];
      if (end - start >= 128 + 227 &&
          SUCCEEDED(ReadAt(extended, 4, static_cast<int64_t>(end - 128 - 227), 0)) &&
          std::memcmp(extended, "TAG+", 4) == 0) {
        block += 227;
      }
    } else if (tail(b, 32, 32) && std::memcmp(b, "APETAGEX", 8) == 0) {
      // The footer's size counts the items and the footer; a header, when
      // the flags say there is one, comes before them.
      const uint64_t size = Le32(b + 12);
      const uint32_t flags = Le32(b + 20);
      const uint64_t total = size + ((flags & 0x80000000u) != 0 ? 32 : 0);
      // A header alone (its flag 0x20000000) at the end is no tag's end.
      if ((flags & 0x20000000u) == 0 && size >= 32 && total <= end - start) block = total;
    } else if (tail(b, 15, 15) && std::memcmp(b + 6, "LYRICS200", 9) == 0) {
      // Six digits give the size from "LYRICSBEGIN" up to them.
      uint64_t size = 0;
      bool digits = true;
      for (int i = 0; i < 6; ++i) {
        digits = digits && b[i] >= '0' && b[i] <= '9';
        size = size * 10 + (b[i] - '0');
      }
      uint8_t begin[11];
      if (digits && size >= 11 && tail(begin, 11, size + 15) && std::memcmp(begin, "LYRICSBEGIN", 11) == 0) {
        block = size + 15;
      }
    } else if (tail(b, 9, 9) && std::memcmp(b, "LYRICSEND", 9) == 0) {
      // Version 1 has no size: its start is the last "LYRICSBEGIN" within
      // the 5,100 bytes of lyrics before the end mark.
      const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(kLyrics3v1MaxBytes, end - start - 9));
      std::vector<uint8_t> lyrics(n);
      if (n >= 11 && tail(lyrics.data(), n, n + 9)) {
        static const uint8_t kBegin[] = {'L', 'Y', 'R', 'I', 'C', 'S', 'B', 'E', 'G', 'I', 'N'};
        const auto found = std::find_end(lyrics.begin(), lyrics.end(), std::begin(kBegin), std::end(kBegin));
        if (found != lyrics.end()) block = n + 9 - static_cast<uint64_t>(found - lyrics.begin());
      }
    } else if (tail(b, 10, 10) && std::memcmp(b, "3DI", 3) == 0) {
      // An ID3v2.4 tag at the end, with its header and footer of 10 bytes.
      const uint64_t total = uint64_t{SyncSafe32(b + 6)} + 20;
      uint8_t header[3];
      if (tail(header, 3, total) && std::memcmp(header, "ID3", 3) == 0) block = total;
    }
    if (block == 0) break;
    end -= block;
  }
  return end;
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
  // Tags at the end hold no frames either: the audio lies between.
  const uint64_t audioEnd = FindAudioEnd(tagLength);
  if (tagLength < audioEnd) {
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(kWindowSize, audioEnd - tagLength));
    if (SUCCEEDED(ReadAt(window, n, static_cast<int64_t>(tagLength), 0))) FindFirstFrame(window, n);
  }

  const uint64_t stride = audioEnd / 8;
  uint64_t position = tagLength + stride;
  // A short file behind a large tag still gets one window, at the tag's end.
  if (position >= audioEnd && tagLength < audioEnd) position = tagLength;
  uint64_t bytesRead = 0;
  while (position < audioEnd) {
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(kWindowSize, audioEnd - position));
    bytesRead += n;
    hr = ReadAt(window, n, static_cast<int64_t>(position), 0);
    if (FAILED(hr)) break;
    ScanWindow(window, n);
    position += stride + kWindowSize - 3;
    if (m_frameCount >= kMaxSampledFrames) break;
  }
  // The tags hold no frames: only the audio that was not scanned counts.
  const uint64_t audioBytes = audioEnd > tagLength ? audioEnd - tagLength : 0;
  m_unscannedBytes = bytesRead <= audioBytes ? audioBytes - bytesRead : 0;
  // A count that the file cannot hold is no count.
  if (m_vbrFrames > m_fileSize / 4) m_vbrFrames = 0;
  // The file stays open for the tag (Parse).
  return hr;
}

HRESULT MxpMp3Parser::Parse(MxpMetaData* record) {
  if (record == nullptr || !HasPath()) return E_INVALIDARG;
  m_record = record;
  record->genre = kMxpGenreNone;
  const HRESULT hr = ScanFile();
  const bool sampled = m_frameCount != 0 && m_frameBytes != 0;
  const bool found = SUCCEEDED(hr) && (sampled || (m_haveFirst && m_vbrFrames != 0));
  if (found) {
    double seconds;
    if (m_haveFirst && m_vbrFrames != 0) {
      // The encoder's own count of the frames.
      seconds = static_cast<double>(m_vbrFrames) * kSamplesPerFrame[m_first.row] / m_first.sampleRate;
    } else {
      const uint64_t averageLength = (m_frameBytes + m_frameCount - 1) / m_frameCount;
      const uint64_t frames = m_frameCount + (m_unscannedBytes + averageLength - 1) / averageLength;
      seconds = static_cast<double>(frames) * m_secondsPerFrame;
    }
    seconds += 0.5;
    record->duration = seconds >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(seconds);
    record->sampleRate = m_haveFirst ? m_first.sampleRate : m_sampleRate;
    record->bitrate = sampled ? m_byteRate : m_first.bitrate * 125;
    record->fileSize = static_cast<uint32_t>(std::min<uint64_t>(m_fileSize, 0xFFFFFFFFu));
  } else if (SUCCEEDED(hr)) {
    MXP_LOG_WARNING("no MPEG audio frame found in %ls\n", PathName().c_str());
  }
  // The tag is read into the same record in every case: a file whose frames
  // cannot be sampled keeps its title and artist.
  MxpID3Parser tag(PathName().c_str());
  // The tag is read through the file already open, and what was read ahead
  // at its start.
  tag.TakeSourceFrom(*this);
  tag.Parse(record);
  Close();
  if (!found) {
    record->kind = kMxpMetaKindFailed;
    return E_FAIL;
  }
  record->kind = kMxpMetaKindAudio;
  return hr;
}
