/*
 * Exercises reference counting through RefPtr and the life of a thread, from creation to its stop
 * or release, both through MxpThreadManager and on a bare MxpThread. Thread functions that must
 * stay busy block on the event behind a shared global pointer, so a test sets that pointer before
 * it starts a thread and decides itself when the thread may end. Outcomes that return values don't
 * show are read from captured standard output, where numbered trace texts tell which path a stop
 * or release took.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>

#include "Platform/Core/Sync.h"
#include "Platform/Core/SystemThread.h"
#include "Source/Runtime/MxpThread.h"
#include "Source/Runtime/MxpThreadManager.h"
#include "Source/Runtime/RefPtr.h"

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {
// Counts destructions in an int owned by the test, which can still be read once the object is
// gone.
struct Counted : RefObject {
  explicit Counted(int* deleted) : deleted(deleted) {}
  ~Counted() override { ++*deleted; }
  int* deleted;
};

plat::Event* g_release = nullptr;
uint32_t WaitForRelease(void*) {
  g_release->Wait();
  return 0;
}
uint32_t ReturnAtOnce(void*) { return 0; }
}  // namespace

TEST(RefPtr, CountsCopiesAndSurvivesSelfAssignment) {
  int deleted = 0;
  auto* object = new Counted(&deleted);
  {
    RefPtr<Counted> a(object);
    EXPECT_EQ(object->ReferenceCount(), 1);
    // The count is 1 here, so an assignment that released the old object before taking the new one
    // would delete it.
    a = a;
    a = object;
    EXPECT_EQ(object->ReferenceCount(), 1);
    RefPtr<Counted> b(a);
    RefPtr<Counted> c;
    c = b;
    EXPECT_EQ(object->ReferenceCount(), 3);
    b.Release();
    EXPECT_EQ(object->ReferenceCount(), 2);
  }
  EXPECT_EQ(deleted, 1);
  EXPECT_EQ(RefObject().getObjectInfoStr(), L"No additional info!(getObjectInfoStr not overridden by the class)");
}

TEST(MxpThreadManager, RejectsBadArgumentsAndFailedStartsLeaveNoRecord) {
  CaptureStdout();
  MxpThreadManager* manager = MxpThreadManager::GetInstance();
  // A marker that is never dereferenced: if it is unchanged after a failed CreateThread, the
  // output pointer was not written.
  IMxpThread* thread = reinterpret_cast<IMxpThread*>(0x1);
  EXPECT_EQ(manager->CreateThread(nullptr, &thread, nullptr), E_INVALIDARG);
  EXPECT_EQ(manager->CreateThread(&ReturnAtOnce, nullptr, nullptr), E_POINTER);
  const size_t before = manager->ThreadCount();
  struct Case {
    uint32_t systemError;
    // A system error of 0 still has to give a failure code; 11 is 0x0B, which goes into the low
    // bits of 0x80070000.
    HRESULT expected;
  } cases[] = {{0, E_FAIL}, {11, static_cast<HRESULT>(0x8007000Bu)}};
  for (const auto& c : cases) {
    plat::SystemThread::FailNextStart(c.systemError);
    EXPECT_EQ(manager->CreateThread(&ReturnAtOnce, &thread, nullptr), c.expected);
    EXPECT_EQ(thread, reinterpret_cast<IMxpThread*>(0x1));
    EXPECT_EQ(manager->ThreadCount(), before);
  }
  // Built without the manager, which therefore has no record of it and must leave the caller's
  // pointer alone.
  MxpThread foreign(&ReturnAtOnce);
  IMxpThread* foreignPointer = &foreign;
  EXPECT_EQ(manager->ReleaseThread(&foreignPointer), E_FAIL);
  EXPECT_EQ(foreignPointer, &foreign);
  IMxpThread* none = nullptr;
  EXPECT_EQ(manager->ReleaseThread(&none), E_INVALIDARG);
  GetCapturedStdout();
}

TEST(MxpThread, StopThatTimesOutReturnsWithinItsBoundAndDetachesInsteadOfKilling) {
  // Outlives the test: the detached threads may still be waking up on it.
  static plat::Event release(true, false);
  g_release = &release;
  struct Case {
    uint32_t timeoutMs;
    size_t slices;  // waits of at most 1000 ms on the thread
  } cases[] = {{0, 0}, {250, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.timeoutMs);
    CaptureStdout();
    auto* thread = new MxpThread(&WaitForRelease);
    ASSERT_EQ(thread->start(nullptr), S_OK);
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(thread->Stop(c.timeoutMs), MxpThread::kStopTimedOut);
    const auto waited = std::chrono::steady_clock::now() - begin;
    // The thread function is still blocked on the event here, so the object goes away before its
    // thread ends.
    delete thread;
    const std::string out = GetCapturedStdout();
    // It waited the whole time-out, in one slice, and gave up.
    EXPECT_GE(waited, std::chrono::milliseconds(c.timeoutMs));
    size_t slices = 0;
    // Searching on from at + 1 keeps the same match from being counted twice.
    for (size_t at = out.find("MxpThread::Stop 1"); at != std::string::npos; at = out.find("MxpThread::Stop 1", at + 1)) {
      ++slices;
    }
    EXPECT_EQ(slices, c.slices) << out;
    EXPECT_NE(out.find("MxpThread::Stop 3"), std::string::npos);
    EXPECT_NE(out.find("did not end within " + std::to_string(c.timeoutMs) + " ms"), std::string::npos) << out;
  }
  // The detached threads still run and end normally once released.
  release.Set();
}

TEST(MxpThreadManager, ReleaseWaitsForTheThreadAndClearsThePointer) {
  plat::Event release(true, false);
  g_release = &release;
  CaptureStdout();
  MxpThreadManager* manager = MxpThreadManager::GetInstance();
  IMxpThread* thread = nullptr;
  ASSERT_EQ(manager->CreateThread(&WaitForRelease, &thread, nullptr), S_OK);
  ASSERT_NE(thread, nullptr);
  EXPECT_FALSE(thread->HasEnded());
  // Must precede ReleaseThread, which waits for a thread that can't end before this.
  release.Set();
  EXPECT_EQ(manager->ReleaseThread(&thread), S_OK);
  EXPECT_EQ(thread, nullptr);
  const std::string out = GetCapturedStdout();
  EXPECT_NE(out.find("MxpThreadManager::ReleaseThread 7"), std::string::npos);
  // This text marks a stop that timed out, so its absence shows that the thread ended in time.
  EXPECT_EQ(out.find("MxpThread::Stop 3"), std::string::npos);
}
