// A read-only stream over a file. Belongs to one thread at a time.
#pragma once

#include <string>

#include "Source/Media/MxpStream.h"

class MxpFileStream : public MxpStream {
 public:
  MxpFileStream() = default;
  ~MxpFileStream() override;

  // Opens a device path for reading. E_FAIL when the stream is open already
  // or the path is not a readable regular file.
  HRESULT Open(const std::wstring& path);
  bool IsOpen() const { return m_opened; }

  // Reads up to `count` bytes; fewer only at the end of the file. A stream
  // that is not open reads 0 bytes.
  HRESULT Read(void* destination, uint32_t count, uint32_t* read) override;
  // Origins 0 begin, 1 current, 2 end. Positions past the end are allowed
  // (reads there give 0 bytes); a position before the start is E_FAIL and
  // leaves the position.
  HRESULT Seek(int64_t offset, uint32_t origin, uint64_t* newPosition) override;
  // The file size, and the current position in the last (reserved) word.
  HRESULT Stat(STATSTG* out, uint32_t flags) override;
  HRESULT Close() override;

 private:
  int m_file = -1;
  bool m_opened = false;
  uint64_t m_fileSize = 0;
};
