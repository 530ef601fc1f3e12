/*
 * Gives parsers positioned, all-or-nothing reads over either a file descriptor or a caller's
 * memory block. In file mode Open must succeed, or TakeSourceFrom must hand over an open file,
 * before ReadAt works; ReadAt turns offset and origin into an absolute position and ReadFromFile
 * serves it from the read-ahead block or the disk. In memory mode Open does nothing and ReadAt
 * copies straight from the buffer. The descriptor has one owner at a time, and Close, also run by
 * the destructor, releases it along with the block.
 */
#include "Source/Media/MxpParserImpl.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "Platform/Core/Paths.h"
#include "Platform/Core/RegularFile.h"
#include "Platform/Core/TextCodec.h"
#include "Source/Runtime/MxpLog.h"

MxpParserImpl::MxpParserImpl(const wchar_t* path) {
  if (path != nullptr) {
    m_path = path;
    m_hasPath = true;
  }
}

MxpParserImpl::MxpParserImpl(const uint8_t* buffer, uint32_t size)
    : m_buffer(buffer), m_bufferSize(size), m_bufferMode(true) {}

MxpParserImpl::~MxpParserImpl() { Close(); }

void MxpParserImpl::TakeSourceFrom(MxpParserImpl& from) {
  if (m_bufferMode || from.m_file < 0 || &from == this) return;
  // Releases this parser's own descriptor and block first; overwriting m_file while it is open
  // would leak it.
  Close();
  m_file = from.m_file;
  m_fileSize = from.m_fileSize;
  m_readAhead = std::move(from.m_readAhead);
  m_readAheadStart = from.m_readAheadStart;
  m_readAheadLength = from.m_readAheadLength;
  // From here the descriptor belongs to this parser. Without the -1, the destructor of `from`
  // would close it under the new owner.
  from.m_file = -1;
  from.DropReadAhead();
}

HRESULT MxpParserImpl::Open() {
  if (m_bufferMode) return S_OK;
  if (!m_hasPath) return E_INVALIDARG;
  if (m_file >= 0) return S_OK;
  // The path as it is first; the search for its letters in another case
  // only when no such file exists.
  std::string native = plat::WideToUtf8(m_path);
  std::replace(native.begin(), native.end(), '\\', '/');
  struct stat info {};
  int file = plat::OpenRegularFile(native, O_RDONLY, 0, &info);
  if (file < 0 && errno == ENOENT) {
    const std::string resolved = plat::ToNativePath(m_path);
    // An identical name would only fail the same way again, so it is not retried.
    if (resolved != native) file = plat::OpenRegularFile(resolved, O_RDONLY, 0, &info);
  }
  if (file < 0 || info.st_size < 0) {
    // Saved before close, which may change errno.
    const int error = errno;
    if (file >= 0) ::close(file);
    if (error == EIO) {
      MXP_LOG_WARNING("I/O error %d for file %ls\n", error, m_path.c_str());
      return MXP_E_PARSER_IO;
    }
    return E_INVALIDARG;
  }
  m_file = file;
  m_fileSize = static_cast<uint64_t>(info.st_size);
  return S_OK;
}

void MxpParserImpl::Close() {
  DropReadAhead();
  if (m_file < 0) return;
  if (::close(m_file) != 0) MXP_LOG_ERROR("failed to close %ls\n", m_path.c_str());
  // Cleared even when close reports an error, so the number is never closed twice; by then it
  // could belong to another file.
  m_file = -1;
}

void MxpParserImpl::DropReadAhead() {
  m_readAhead.reset();
  m_readAheadStart = 0;
  m_readAheadLength = 0;
}

HRESULT MxpParserImpl::GetSourceSize(uint64_t* size) {
  if (size == nullptr) return E_INVALIDARG;
  if (m_bufferMode) {
    *size = m_bufferSize;
    return S_OK;
  }
  // The size is a snapshot taken by Open, and Close does not reset it, so the descriptor decides
  // whether it still counts.
  if (m_file < 0) return E_FAIL;
  *size = m_fileSize;
  return S_OK;
}

bool MxpParserImpl::ReadFromFile(uint8_t* destination, uint32_t count, int64_t position) {
  const auto readWhole = [this](uint8_t* to, uint32_t wanted, int64_t at, uint32_t* got) {
    *got = 0;
    // pread may return fewer bytes than asked for, so it is repeated until the request is full or
    // the file ends. A true result with *got below `wanted` means end of file.
    while (*got < wanted) {
      const ssize_t n = ::pread(m_file, to + *got, wanted - *got, static_cast<off_t>(at + *got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      if (n == 0) break;
      *got += static_cast<uint32_t>(n);
    }
    return true;
  };
  const int64_t aheadEnd = m_readAheadStart + m_readAheadLength;
  // The whole request must lie in the block. With a block of 8192 bytes from 1000, 10 bytes at
  // 9180 end at 9190 and are copied; at 9185 they would end at 9195, past 9192, so a new block is
  // read from 9185. The sum cannot overflow because ReadAt has checked it.
  if (m_readAhead && position >= m_readAheadStart && position + count <= aheadEnd) {
    std::memcpy(destination, m_readAhead.get() + (position - m_readAheadStart), count);
    return true;
  }
  uint32_t got = 0;
  // From 4096 bytes up the block is bypassed and keeps its contents for later small reads.
  if (count >= kReadAheadSize / 2) {
    // A large read goes straight to the caller.
    if (!readWhole(destination, count, position, &got)) {
      MXP_LOG_ERROR("failed to read file %ls, error code %d\n", m_path.c_str(), errno);
      return false;
    }
  } else {
    if (!m_readAhead) m_readAhead.reset(new uint8_t[kReadAheadSize]);
    // The read below overwrites the block, so its old range is made empty first; if the read
    // fails, later calls cannot match stale bytes.
    m_readAheadLength = 0;
    if (!readWhole(m_readAhead.get(), kReadAheadSize, position, &got)) {
      MXP_LOG_ERROR("failed to read file %ls, error code %d\n", m_path.c_str(), errno);
      return false;
    }
    m_readAheadStart = position;
    // Near the end of the file the block is shorter than 8192 bytes, which is fine as long as it
    // covers the request.
    m_readAheadLength = got;
    if (got >= count) {
      std::memcpy(destination, m_readAhead.get(), count);
      got = count;
    }
  }
  // The file ended before the request was full. No system call failed, hence error code 0 in the
  // log.
  if (got < count) {
    MXP_LOG_ERROR("failed to read file %ls, error code %d\n", m_path.c_str(), 0);
    return false;
  }
  return true;
}

HRESULT MxpParserImpl::ReadAt(void* destination, uint32_t count, int64_t offset, uint32_t origin) {
  if (destination == nullptr) return E_INVALIDARG;
  if (m_bufferMode) {
    if (m_buffer == nullptr) return E_INVALIDARG;
    uint64_t start;
    if (origin == 0) {
      if (offset < 0) return E_INVALIDARG;
      start = static_cast<uint64_t>(offset);
    } else if (origin == 2 && offset == -static_cast<int64_t>(count) && count <= m_bufferSize) {
      // For a buffer of 1000 bytes, count 128 with offset -128 starts at 872.
      start = m_bufferSize - count;
    } else {
      return E_INVALIDARG;
    }
    // The sum is 64-bit and `start` comes from a non-negative int64_t, so it cannot wrap around.
    if (start + count > m_bufferSize) return E_INVALIDARG;
    if (count != 0) std::memcpy(destination, m_buffer + start, count);
    return S_OK;
  }

  if (m_file < 0 || !m_hasPath) return E_INVALIDARG;
  // -1 marks an unusable origin or size, so every bad position ends in the one check below. With
  // origin 2, a file of 1000 bytes and offset -128 give 872, while offset -1001 gives -1 and is
  // refused.
  int64_t position = offset;
  if (origin == 2) {
    uint64_t size = 0;
    if (FAILED(GetSourceSize(&size)))
      position = -1;
    else
      position = static_cast<int64_t>(size) + offset;
  } else if (origin != 0) {
    position = -1;
  }
  // The second test keeps position + count within int64_t, which ReadFromFile relies on.
  if (position < 0 || position > INT64_MAX - static_cast<int64_t>(count)) {
    MXP_LOG_ERROR("failed to set file pointer with 0x%x (method = %d) in file %ls, error code %d\n",
                  static_cast<unsigned>(offset), static_cast<int>(origin), m_path.c_str(), EINVAL);
    return E_INVALIDARG;
  }
  if (count == 0) return S_OK;
  return ReadFromFile(static_cast<uint8_t*>(destination), count, position) ? S_OK : E_INVALIDARG;
}
