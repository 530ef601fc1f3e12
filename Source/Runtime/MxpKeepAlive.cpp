/*
 * Holds an add-only list of pointers behind a mutex, and a separate atomic count of work still
 * running, which is read without that lock.
 */
#include "Source/Runtime/MxpKeepAlive.h"

#include <atomic>
#include <mutex>
#include <vector>

#include "Source/Runtime/NeverDestroyed.h"

namespace {

struct Kept {
  std::mutex lock;
  std::vector<const void*> objects;
};

// Never destroyed: the objects stay reachable through exit-time destructors.
Kept& Objects() {
  static NeverDestroyed<Kept> kept;
  return kept.Get();
}

std::atomic<uint32_t> g_leftRunning{0};

}  // namespace

namespace MxpKeepAlive {

void Keep(const void* object) {
  if (object == nullptr) return;
  Kept& kept = Objects();
  std::lock_guard<std::mutex> lock(kept.lock);
  // Nothing is looked up or removed, so an object kept twice is stored twice and counts as two in
  // Count.
  kept.objects.push_back(object);
}

size_t Count() {
  Kept& kept = Objects();
  std::lock_guard<std::mutex> lock(kept.lock);
  return kept.objects.size();
}

void LeftRunningBegins() { g_leftRunning.fetch_add(1); }

void LeftRunningEnds() { g_leftRunning.fetch_sub(1); }

uint32_t LeftRunning() { return g_leftRunning.load(); }

}  // namespace MxpKeepAlive
