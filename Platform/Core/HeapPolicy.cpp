#include "Platform/Core/HeapPolicy.h"

#include <malloc.h>

#include <climits>

namespace plat {

bool HeapPolicy::KeepFreedMemory(size_t bytes, size_t largeBlockBytes) {
  if (bytes > INT_MAX || largeBlockBytes > INT_MAX) return false;
  // Either setting also stops glibc from moving both thresholds by itself
  // as blocks are freed, which is what made the cost of a frame depend on
  // what had been freed before it.
  return mallopt(M_MMAP_THRESHOLD, static_cast<int>(largeBlockBytes)) == 1 &&
         mallopt(M_TRIM_THRESHOLD, static_cast<int>(bytes)) == 1;
}

void HeapPolicy::GiveBackFreedMemory() { malloc_trim(0); }

}  // namespace plat
