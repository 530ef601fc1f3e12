// Told the result of each contacts filter request, on the background worker.
#pragma once

#include <cstdint>

class IContactsCacheListener {
 public:
  // The number of contacts now in the result, and the request's cookie.
  virtual void OnFilterResult(uint32_t count, uint32_t cookie) = 0;

 protected:
  ~IContactsCacheListener() = default;
};
