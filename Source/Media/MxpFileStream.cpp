/*
 * Implements a read-only stream directly on a POSIX file descriptor. Open stores the descriptor,
 * the open flag and the size found at that moment. Read and Seek share the descriptor's own file
 * offset, so each call continues from where the last one left it. Close gives the descriptor back
 * and the stream can then be opened again; the destructor closes what is still open.
 */
#include "Source/Media/MxpFileStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Platform/Core/Paths.h"
#include "Platform/Core/RegularFile.h"
#include "Source/Runtime/MxpLog.h"

MxpFileStream::~MxpFileStream() {
  if (m_file >= 0) ::close(m_file);
}

HRESULT MxpFileStream::Open(const std::wstring& path) {
  if (m_opened) {
    MXP_LOG_ERROR("Tried to open an already opened stream\n");
    return E_FAIL;
  }
  const std::string native = plat::ToNativePath(path);
  const int file = plat::OpenRegularFile(native, O_RDONLY);
  struct stat info {};
  // A descriptor whose size cannot be read is closed again here. The members change only after
  // both steps worked, so a failed Open leaves the stream closed.
  if (file < 0 || ::fstat(file, &info) != 0) {
    MXP_LOG_ERROR("Error %x from CreateFile() for file %ls\n", static_cast<unsigned>(errno), path.c_str());
    if (file >= 0) ::close(file);
    return E_FAIL;
  }
  m_file = file;
  m_opened = true;
  m_fileSize = static_cast<uint64_t>(info.st_size);
  return S_OK;
}

HRESULT MxpFileStream::Read(void* destination, uint32_t count, uint32_t* read) {
  if (read != nullptr) *read = 0;
  if (!m_opened) {
    MXP_LOG_ERROR("Stream is not open!\n");
    return S_OK;
  }
  if (destination == nullptr && count != 0) return E_INVALIDARG;
  uint32_t total = 0;
  auto* bytes = static_cast<uint8_t*>(destination);
  // read() may deliver less than was asked or be interrupted by a signal, so the loop goes on
  // until the count is reached or 0 marks the end of the file.
  while (total < count) {
    const ssize_t n = ::read(m_file, bytes + total, count - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      MXP_LOG_ERROR("Could not read from file, error = %d\n", errno);
      // Bytes that arrived before the error are still reported, as the file offset has already
      // moved past them.
      if (read != nullptr) *read = total;
      return E_FAIL;
    }
    if (n == 0) break;
    total += static_cast<uint32_t>(n);
  }
  if (read != nullptr) *read = total;
  return S_OK;
}

HRESULT MxpFileStream::Seek(int64_t offset, uint32_t origin, uint64_t* newPosition) {
  if (!m_opened) {
    MXP_LOG_ERROR("Stream is not open!\n");
    return E_FAIL;
  }
  int whence;
  switch (origin) {
    case STREAM_SEEK_SET:
      whence = SEEK_SET;
      break;
    case STREAM_SEEK_CUR:
      whence = SEEK_CUR;
      break;
    case STREAM_SEEK_END:
      whence = SEEK_END;
      break;
    default:
      return E_FAIL;
  }
  const off_t position = ::lseek(m_file, static_cast<off_t>(offset), whence);
  if (position < 0) return E_FAIL;
  if (newPosition != nullptr) *newPosition = static_cast<uint64_t>(position);
  return S_OK;
}

HRESULT MxpFileStream::Stat(STATSTG* out, uint32_t flags) {
  if (out == nullptr) return E_INVALIDARG;
  std::memset(out, 0, sizeof(*out));
  // This is the size Open saw; it does not follow a file that grows later.
  out->cbSize = m_fileSize;
  if (m_opened) {
    const off_t position = ::lseek(m_file, 0, SEEK_CUR);
    out->reserved = position > 0 ? static_cast<uint32_t>(position) : 0;
  }
  return S_OK;
}

HRESULT MxpFileStream::Close() {
  HRESULT hr = S_OK;
  if (m_file >= 0) {
    if (::close(m_file) != 0) hr = E_FAIL;
    // The descriptor is forgotten even when close() failed, so the destructor cannot close the
    // same number again.
    m_file = -1;
  }
  m_opened = false;
  return hr;
}
