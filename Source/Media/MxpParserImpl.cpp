#include "Source/Media/MxpParserImpl.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "Platform/Core/Paths.h"
#include "Platform/Core/RegularFile.h"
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

HRESULT MxpParserImpl::Open() {
  if (m_bufferMode) return S_OK;
  if (!m_hasPath) return E_INVALIDARG;
  Close();
  const std::string native = plat::ToNativePath(m_path);
  const int file = plat::OpenRegularFile(native, O_RDONLY);
  if (file < 0) {
    const int error = errno;
    if (error == EIO) {
      MXP_LOG_WARNING("I/O error %d for file %ls\n", error, m_path.c_str());
      return MXP_E_PARSER_IO;
    }
    return E_INVALIDARG;
  }
  m_file = file;
  return S_OK;
}

void MxpParserImpl::Close() {
  if (m_file < 0) return;
  if (::close(m_file) != 0) MXP_LOG_ERROR("failed to close %ls\n", m_path.c_str());
  m_file = -1;
}

HRESULT MxpParserImpl::GetSourceSize(uint64_t* size) {
  if (size == nullptr) return E_INVALIDARG;
  if (m_bufferMode) {
    *size = m_bufferSize;
    return S_OK;
  }
  struct stat info {};
  if (m_file < 0 || ::fstat(m_file, &info) != 0 || info.st_size < 0) return E_FAIL;
  *size = static_cast<uint64_t>(info.st_size);
  return S_OK;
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
      start = m_bufferSize - count;
    } else {
      return E_INVALIDARG;
    }
    if (start + count > m_bufferSize) return E_INVALIDARG;
    if (count != 0) std::memcpy(destination, m_buffer + start, count);
    return S_OK;
  }

  if (m_file < 0 || !m_hasPath) return E_INVALIDARG;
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
  if (position < 0 || position > INT64_MAX - static_cast<int64_t>(count)) {
    MXP_LOG_ERROR("failed to set file pointer with 0x%x (method = %d) in file %ls, error code %d\n",
                  static_cast<unsigned>(offset), static_cast<int>(origin), m_path.c_str(), EINVAL);
    return E_INVALIDARG;
  }
  uint32_t total = 0;
  auto* bytes = static_cast<uint8_t*>(destination);
  while (total < count) {
    const ssize_t n = ::pread(m_file, bytes + total, count - total, static_cast<off_t>(position + total));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      MXP_LOG_ERROR("failed to read file %ls, error code %d\n", m_path.c_str(), n < 0 ? errno : 0);
      return E_INVALIDARG;
    }
    total += static_cast<uint32_t>(n);
  }
  return S_OK;
}
