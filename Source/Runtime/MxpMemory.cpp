#include "Source/Runtime/MxpMemory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "Source/Runtime/MxpLog.h"

namespace {

constexpr uint32_t kMagic = 0x4D585048u;  // "MXPH"
constexpr uint32_t kFreedMagic = 0x46524545u;
constexpr uint64_t kCanary = 0xC0DEFACEFEEDBEEFull;

enum Allocator : uint32_t { kStandard = 1, kHeap = 2 };

struct alignas(16) BlockHeader {
  uint32_t magic;
  uint32_t allocator;
  size_t size;
  BlockHeader* prev;
  BlockHeader* next;
};

std::mutex g_heapLock;  // never destroyed: heap blocks may be freed after shutdown
bool g_initialized = false;
BlockHeader* g_blocks = nullptr;  // heap blocks, guarded by g_heapLock
size_t g_blockCount = 0;
// Blocks freed since MxpMemoryInit whose guard after the end had been
// written over: the shutdown's validation reports them.
size_t g_overrunFrees = 0;
uint32_t g_failNextInit = 0;

void* UserPointer(BlockHeader* header) { return header + 1; }
BlockHeader* HeaderOf(void* block) { return static_cast<BlockHeader*>(block) - 1; }

void WriteCanary(BlockHeader* header) {
  std::memcpy(static_cast<char*>(UserPointer(header)) + header->size, &kCanary, sizeof kCanary);
}
bool CanaryIntact(const BlockHeader* header) {
  uint64_t value = 0;
  std::memcpy(&value, reinterpret_cast<const char*>(header + 1) + header->size, sizeof value);
  return value == kCanary;
}

// Ends the process; the caller has let go of the heap lock, so exit
// handlers that log or free do not wait for it forever.
[[noreturn]] void OutOfMemory() {
  MxpPrint("mxp_malloc::exit(-1)\n");
  std::exit(-1);
}

BlockHeader* Allocate(size_t size, Allocator allocator) {
  if (size > SIZE_MAX - sizeof(BlockHeader) - sizeof(kCanary)) return nullptr;
  auto* header = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + size + sizeof(kCanary)));
  if (header == nullptr) return nullptr;
  header->magic = kMagic;
  header->allocator = allocator;
  header->size = size;
  header->prev = nullptr;
  header->next = nullptr;
  WriteCanary(header);
  return header;
}

}  // namespace

uint32_t MxpMemoryInit() {
  std::lock_guard<std::mutex> lock(g_heapLock);
  if (g_initialized) return 0;
  MxpPrint("MxpMemoryInit start\n");
  uint32_t result = 0;
  if (g_failNextInit != 0) {
    result = g_failNextInit;
    g_failNextInit = 0;
    MxpPrint("[UMB ERROR] Error getting heap 0x%X\n", result);
  } else {
    g_initialized = true;
    g_overrunFrees = 0;
  }
  MxpPrint("MxpMemoryInit done\n");
  return result;
}

void* mxp_malloc(size_t size) {
  // A zero-size request still gets a distinct, valid block.
  std::unique_lock<std::mutex> lock(g_heapLock);
  BlockHeader* header = Allocate(size, g_initialized ? kHeap : kStandard);
  if (header == nullptr) {
    lock.unlock();
    OutOfMemory();
  }
  if (header->allocator == kStandard) return UserPointer(header);
  header->next = g_blocks;
  if (g_blocks != nullptr) g_blocks->prev = header;
  g_blocks = header;
  ++g_blockCount;
  return UserPointer(header);
}

void mxp_free(void* block) {
  if (block == nullptr) return;
  BlockHeader* header = HeaderOf(block);
  if (header->magic != kMagic) {
    // A double free or a foreign pointer: leaking it is safer than freeing it.
    MxpLog("[FB ERROR](%s, (%d)) mxp_free: %p is not a live block; left alone\n", MXP_FILE, __LINE__, block);
    return;
  }
  // The log line allocates: it is written before the lock is taken.
  const bool overrun = !CanaryIntact(header);
  if (overrun) {
    MxpLog("[FB ERROR](%s, (%d)) mxp_free: %p (%zu bytes) was written past its end\n", MXP_FILE, __LINE__, block,
           header->size);
  }
  std::lock_guard<std::mutex> lock(g_heapLock);
  if (overrun && g_initialized) ++g_overrunFrees;
  if (header->allocator == kHeap) {
    if (header->prev != nullptr) header->prev->next = header->next;
    if (header->next != nullptr) header->next->prev = header->prev;
    if (g_blocks == header) g_blocks = header->next;
    --g_blockCount;
  }
  header->magic = kFreedMagic;
  std::free(header);
}

void MxpMemoryShutdown() {
  MxpPrint("MxpMemoryShutdown start\n");
  size_t overrunFrees = 0;
  bool sound = true;
  {
    std::lock_guard<std::mutex> lock(g_heapLock);
    if (!g_initialized) {
      MxpPrint("MxpMemoryShutdown done\n");
      return;
    }
    for (BlockHeader* h = g_blocks; h != nullptr; h = h->next) {
      if (h->magic != kMagic || h->allocator != kHeap || !CanaryIntact(h) ||
          (h->next != nullptr && h->next->prev != h)) {
        sound = false;
        break;
      }
    }
    overrunFrees = g_overrunFrees;
    g_initialized = false;
  }
  // Freed blocks were checked as they went; the log line allocates, so it
  // waits until the lock is let go.
  if (overrunFrees > 0) {
    MxpLog("[FB ERROR](%s, (%d)) %zu freed blocks had been written past their end\n", MXP_FILE, __LINE__,
           overrunFrees);
  }
  MxpPrint(sound && overrunFrees == 0 ? "Heap validated OK\n" : "Heap validate error!\n");
  MxpPrint("MxpMemoryShutdown done\n");
}

bool MxpMemoryIsInitialized() {
  std::lock_guard<std::mutex> lock(g_heapLock);
  return g_initialized;
}

size_t MxpMemoryHeapBlocks() {
  std::lock_guard<std::mutex> lock(g_heapLock);
  return g_blockCount;
}

void MxpMemoryFailNextInit(uint32_t error) {
  std::lock_guard<std::mutex> lock(g_heapLock);
  g_failNextInit = error;
}
