// How the process's allocator hands freed memory back to the kernel.
#pragma once

#include <cstddef>

namespace plat {

class HeapPolicy {
 public:
  // Free memory at the top of a heap is kept, up to `bytes`, instead of
  // being given back to the kernel as soon as it is freed; blocks up to
  // `largeBlockBytes` come from the heap rather than a mapping of their own.
  // The software rasterizer allocates its per-frame command memory in small
  // blocks and frees them when the frame is done: given back every frame,
  // the next frame faults every page in again, zeroed, which cost more than
  // drawing it. Process-wide; false when the allocator refused.
  static bool KeepFreedMemory(size_t bytes, size_t largeBlockBytes);
  // Gives the free memory of every heap back to the kernel now. Threads that
  // come and go (the media framework's streaming threads, one set a track)
  // each allocate from a heap of their own, and what they freed would stay
  // resident up to the kept amount in each: called when a pipeline has been
  // freed, so a long drive's memory stays as after its first tracks.
  static void GiveBackFreedMemory();
};

}  // namespace plat
