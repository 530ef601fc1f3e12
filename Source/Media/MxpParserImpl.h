// Base of the metadata parsers: the source a parser reads (a file by path, or
// a memory buffer) and the record it fills. Reads are positioned, whole or
// failing: a parser never sees part of what it asked for.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Source/Media/IMxpParser.h"

// The result of an open that failed with an I/O error.
constexpr HRESULT MXP_E_PARSER_IO = static_cast<HRESULT>(0x80040200u);

class MxpParserImpl : public IMxpParser {
 public:
  ~MxpParserImpl() override;
  MxpParserImpl(const MxpParserImpl&) = delete;
  MxpParserImpl& operator=(const MxpParserImpl&) = delete;

  // Takes over the open file of `from` (a parser of the same path), with
  // what it has read ahead: this parser's Open then uses it instead of
  // opening the file again. Nothing happens when `from` has no open file.
  void TakeSourceFrom(MxpParserImpl& from);

 protected:
  // Reads the file at a device path (backslashes allowed).
  explicit MxpParserImpl(const wchar_t* path);
  // Reads `size` bytes at `buffer`, which stays the caller's and must outlive
  // the parser.
  MxpParserImpl(const uint8_t* buffer, uint32_t size);

  // Opens the file for reading (a file already open stays in use). An I/O
  // error gives MXP_E_PARSER_IO (with a log line), any other failure
  // E_INVALIDARG. S_OK at once in memory mode.
  HRESULT Open();
  // Closes the file when one is open.
  void Close();

  // Reads exactly `count` bytes: origin 0 at `offset` from the start,
  // origin 2 at `offset` (negative) from the end. In memory mode origin 2
  // serves only the last `count` bytes (offset == -count). Anything that
  // cannot be read whole is E_INVALIDARG.
  HRESULT ReadAt(void* destination, uint32_t count, int64_t offset, uint32_t origin);
  // The size of the file or the buffer. E_FAIL when it cannot be read.
  HRESULT GetSourceSize(uint64_t* size);

  bool IsBufferMode() const { return m_bufferMode; }
  bool HasPath() const { return !m_bufferMode && m_hasPath; }
  const std::wstring& PathName() const { return m_path; }

  // Big- and little-endian fields.
  static uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
  static uint32_t Be24(const uint8_t* p) { return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2]; }
  static uint32_t Be32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
  }
  static uint64_t Be64(const uint8_t* p) { return (uint64_t{Be32(p)} << 32) | Be32(p + 4); }
  static uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
  static uint32_t Le32(const uint8_t* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
  }
  static uint64_t Le64(const uint8_t* p) { return uint64_t{Le32(p)} | (uint64_t{Le32(p + 4)} << 32); }
  // The 28-bit value of four 7-bit bytes, most significant first.
  static uint32_t SyncSafe32(const uint8_t* p) {
    return (uint32_t{p[0] & 0x7Fu} << 21) | (uint32_t{p[1] & 0x7Fu} << 14) | (uint32_t{p[2] & 0x7Fu} << 7) |
           (p[3] & 0x7Fu);
  }

  MxpMetaData* m_record = nullptr;

 private:
  // Small reads are served from a block read ahead: the parsers walk
  // headers a few bytes at a time, often close together.
  static constexpr uint32_t kReadAheadSize = 8192;
  bool ReadFromFile(uint8_t* destination, uint32_t count, int64_t position);
  void DropReadAhead();

  int m_file = -1;
  uint64_t m_fileSize = 0;  // read when the file is opened
  std::unique_ptr<uint8_t[]> m_readAhead;
  int64_t m_readAheadStart = 0;
  uint32_t m_readAheadLength = 0;
  std::wstring m_path;
  bool m_hasPath = false;
  const uint8_t* m_buffer = nullptr;
  uint32_t m_bufferSize = 0;
  bool m_bufferMode = false;
};
