// Creates the read-only file and memory streams. The caller releases a
// stream with Release.
#pragma once

#include <string>

#include "Source/Media/IStream.h"

class MxpStreamFactory {
 public:
  // Opens a device path (backslashes allowed) for reading; every open
  // variant reads (callers pass 0). E_INVALIDARG for a null out, E_FAIL when
  // the stream cannot be made; when the open fails, out is set to null and
  // the open's error is returned.
  static HRESULT CreateFileStream(const std::wstring& path, int openVariant, IStream** out);

  // A stream over `size` bytes at `buffer`, read from position 0. With
  // `ownsBuffer` the stream frees the buffer (from mxp_malloc) when it is
  // released; otherwise the buffer stays the caller's and must outlive the
  // stream. E_INVALIDARG for a null out, E_FAIL when the stream cannot be
  // made or the buffer is null; out is written only on success.
  static HRESULT CreateMemoryStream(const void* buffer, uint32_t size, IStream** out, bool ownsBuffer);
};
