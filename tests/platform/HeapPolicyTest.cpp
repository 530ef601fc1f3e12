#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "Platform/Core/HeapPolicy.h"

using namespace plat;

namespace {

long ThreadPageFaults() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_minflt;
}

// A frame's worth of small blocks (a megabyte in 16 KB pieces), written and
// freed, then the same again: the page faults of the second round, taken on
// a thread of its own so that its heap holds nothing else.
long FaultsOfSecondRound() {
  long faults = -1;
  std::thread([&] {
    constexpr size_t kBlock = 16 * 1024;
    constexpr int kBlocks = 64;
    std::vector<void*> blocks(kBlocks);
    auto round = [&] {
      for (void*& block : blocks) {
        block = std::malloc(kBlock);
        std::memset(block, 0x5A, kBlock);
      }
      for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) std::free(*it);
    };
    round();
    const long before = ThreadPageFaults();
    round();
    faults = ThreadPageFaults() - before;
  }).join();
  return faults;
}

}  // namespace

TEST(HeapPolicy, FreedFrameMemoryIsReusedWithoutFaultingItInAgain) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's allocator replaces the C library's";
#endif
  // The allocator's own policy gives the megabyte back when it is freed and
  // faults its 256 pages in again; kept, they are used as they are.
  EXPECT_GT(FaultsOfSecondRound(), 128);
  ASSERT_TRUE(HeapPolicy::KeepFreedMemory(4u << 20, 1u << 20));
  EXPECT_LT(FaultsOfSecondRound(), 8);
}
