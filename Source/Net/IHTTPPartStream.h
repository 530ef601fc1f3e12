// A readable stream sent as one binary part of a multipart form.
#pragma once

#include <cstdint>

#include "Platform/Core/Result.h"

class IHTTPPartStream {
 public:
  virtual ~IHTTPPartStream() = default;
  // The stream's size in bytes.
  virtual HRESULT Stat(uint64_t* size) = 0;
  // Reads up to `size` bytes; *read tells how many came.
  virtual HRESULT Read(void* buffer, uint32_t size, uint32_t* read) = 0;
};
