#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "Platform/Core/Sync.h"
#include "Platform/Core/SystemThread.h"
#include "Source/Jobs/BackgroundMgr.h"
#include "Source/Jobs/MxpUITaskManager.h"
#include "Source/Runtime/MxpKeepAlive.h"
#include "support/TestSupport.h"

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// Notes each task it runs as (parameter, id).
class Recorder : public IMxpTaskListener {
 public:
  HRESULT DoTask(uintptr_t parameter, uint16_t taskId) override {
    std::lock_guard<std::mutex> lock(m_lock);
    runs.emplace_back(parameter, taskId);
    return S_OK;
  }
  std::vector<std::pair<uintptr_t, uint16_t>> Take() {
    std::lock_guard<std::mutex> lock(m_lock);
    return std::exchange(runs, {});
  }
  std::vector<std::pair<uintptr_t, uint16_t>> runs;

 private:
  std::mutex m_lock;
};

class RecorderEx : public IMxpTaskListenerEx {
 public:
  RecorderEx(Recorder* into, HRESULT answer) : m_into(into), m_answer(answer) {}
  HRESULT DoTask(uintptr_t parameter, uint16_t taskId) override {
    m_into->DoTask(parameter, taskId);
    return m_answer;
  }

 private:
  Recorder* m_into;
  HRESULT m_answer;
};

using Runs = std::vector<std::pair<uintptr_t, uint16_t>>;

class MxpUITaskManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CaptureStdout();
    ASSERT_EQ(MxpUITaskManager::CreateInstanceWithoutWorker(&ring), S_OK);
  }
  void TearDown() override {
    if (ring != nullptr) MxpUITaskManager::Release(ring);
    const std::string output = GetCapturedStdout();
    if (HasFailure()) std::printf("%s", output.c_str());
  }
  MxpUITaskManager* ring = nullptr;
  Recorder recorder;
};

}  // namespace

TEST_F(MxpUITaskManagerTest, FullRingRunsTheOldestTaskAtOnceAndIdsWrap) {
  uint16_t id = 0xFFFF;
  for (uintptr_t i = 0; i < MxpUITaskManager::kRingSize; ++i) {
    ASSERT_EQ(ring->AddTask(&recorder, &id, i), S_OK);
    ASSERT_EQ(id, i);
  }
  EXPECT_TRUE(recorder.runs.empty());
  ASSERT_EQ(ring->AddTask(&recorder, &id, 1280), S_OK);
  EXPECT_EQ(recorder.Take(), (Runs{{0, 0}}));  // inside the call, on this thread
  EXPECT_EQ(id, 0);                            // the freed slot
  EXPECT_TRUE(ring->RunUntilIdle());
  const Runs runs = recorder.Take();
  ASSERT_EQ(runs.size(), 1280u);
  EXPECT_EQ(runs.front(), (std::pair<uintptr_t, uint16_t>{1, 1}));
  EXPECT_EQ(runs.back(), (std::pair<uintptr_t, uint16_t>{1280, 0}));
  EXPECT_TRUE(ring->IsEmpty());
  ring->AddTask(&recorder, &id, 0);
  EXPECT_EQ(id, 1);
  EXPECT_EQ(ring->AddTask(static_cast<IMxpTaskListener*>(nullptr), &id, 0), E_INVALIDARG);
  EXPECT_EQ(ring->AddTask(static_cast<IMxpTaskListenerEx*>(nullptr), &id, 0), E_INVALIDARG);
}

TEST_F(MxpUITaskManagerTest, RemovedTasksNeverRun) {
  RecorderEx extended(&recorder, 0);
  uint16_t a, b, c, d;
  ring->AddTask(&recorder, &a, 10);
  ring->AddTask(&recorder, &b, 11);
  ring->AddTask(&extended, &c, 12);
  ring->AddTask(&recorder, &d, 13);
  ring->RemoveTask(a);  // the head: the next task becomes the head
  ring->RemoveTask(c);  // a later task of the extended kind: passed over in its turn
  ring->RemoveTask(5000);
  EXPECT_FALSE(ring->IsEmpty());
  EXPECT_TRUE(ring->RunUntilIdle());
  EXPECT_EQ(recorder.Take(), (Runs{{11, b}, {13, d}}));
  EXPECT_TRUE(ring->IsEmpty());

  // Removing the only queued task empties the ring.
  ring->AddTask(&recorder, &a, 20);
  ring->RemoveTask(a);
  EXPECT_TRUE(ring->IsEmpty());
  EXPECT_TRUE(ring->RunUntilIdle());
  EXPECT_TRUE(recorder.Take().empty());
}

namespace {
// Removes its own task while it runs.
class SelfRemover : public IMxpTaskListener {
 public:
  SelfRemover(MxpUITaskManager** ring, Recorder* into) : m_ring(ring), m_into(into) {}
  HRESULT DoTask(uintptr_t parameter, uint16_t taskId) override {
    (*m_ring)->RemoveTask(taskId);
    return m_into->DoTask(parameter, taskId);
  }

 private:
  MxpUITaskManager** m_ring;
  Recorder* m_into;
};
}  // namespace

TEST_F(MxpUITaskManagerTest, ExtendedTasksChainInOnePassAndSelfRemovalCountsOnce) {
  RecorderEx goOn(&recorder, 1), stop(&recorder, 0);
  uint16_t id;
  ring->AddTask(&goOn, &id, 1);
  ring->AddTask(&stop, &id, 2);
  ring->AddTask(&recorder, &id, 3);
  ASSERT_TRUE(ring->RunOnePass());
  EXPECT_EQ(recorder.Take(), (Runs{{1, 0}, {2, 1}}));
  ASSERT_TRUE(ring->RunOnePass());
  EXPECT_EQ(recorder.Take(), (Runs{{3, 2}}));
  EXPECT_TRUE(ring->IsEmpty());
  // The task consumed by the chain left its wake-up behind: an empty pass.
  EXPECT_TRUE(ring->RunOnePass());
  EXPECT_TRUE(recorder.Take().empty());
  EXPECT_FALSE(ring->RunOnePass());

  SelfRemover self(&ring, &recorder);
  ring->AddTask(&self, &id, 4);
  ring->AddTask(&recorder, &id, 5);
  ASSERT_TRUE(ring->RunOnePass());
  EXPECT_FALSE(ring->IsEmpty());  // the next task is still queued
  ASSERT_TRUE(ring->RunOnePass());
  EXPECT_EQ(recorder.Take(), (Runs{{4, 3}, {5, 4}}));
  EXPECT_TRUE(ring->IsEmpty());
}

namespace {
// Runs on the UI task thread; once the manager has stopped running, queues
// another task and notes what came of it.
class AddsAfterStop : public IMxpTaskListener {
 public:
  HRESULT DoTask(uintptr_t parameter, uint16_t) override {
    auto* ring = reinterpret_cast<MxpUITaskManager*>(parameter);
    threadId = plat::SystemThread::CurrentId();
    entered = true;
    if (!testsupport::WaitUntil([ring] { return !ring->IsRunning(); })) return S_OK;
    Recorder never;
    uint16_t id = 0xFFFF;
    addResult = ring->AddTask(&never, &id, 0);
    emptyAfterAdd = ring->IsEmpty();
    idUntouched = id == 0xFFFF;
    return S_OK;
  }
  std::atomic<uint32_t> threadId{0};
  std::atomic<bool> entered{false};
  std::atomic<HRESULT> addResult{E_FAIL};
  std::atomic<bool> emptyAfterAdd{false};
  std::atomic<bool> idUntouched{false};
};
}  // namespace

TEST_F(MxpUITaskManagerTest, WorkerRunsTasksAndIgnoresAddsAfterReleaseBegan) {
  MxpUITaskManager* worker = nullptr;
  ASSERT_EQ(MxpUITaskManager::CreateInstance(&worker), S_OK);
  uint16_t id;
  for (uintptr_t i = 0; i < 3; ++i) worker->AddTask(&recorder, &id, i);
  ASSERT_TRUE(worker->RunUntilIdle());
  EXPECT_EQ(recorder.Take(), (Runs{{0, 0}, {1, 1}, {2, 2}}));
  EXPECT_TRUE(worker->IsEmpty());

  AddsAfterStop task;
  worker->AddTask(&task, &id, reinterpret_cast<uintptr_t>(worker));
  ASSERT_TRUE(testsupport::WaitUntil([&] { return task.entered.load(); }));
  EXPECT_NE(task.threadId.load(), plat::SystemThread::CurrentId());
  // Release waits for the running task, so it runs on its own thread here.
  std::thread releaser([worker] { MxpUITaskManager::Release(worker); });
  releaser.join();
  EXPECT_EQ(task.addResult.load(), S_OK);
  EXPECT_TRUE(task.emptyAfterAdd);
  EXPECT_TRUE(task.idUntouched);
}

namespace {
// A task that holds the UI task thread until released.
class HeldTask : public IMxpTaskListener {
 public:
  HRESULT DoTask(uintptr_t, uint16_t) override {
    entered.Set();
    release.Wait(20000);
    ended = true;
    return S_OK;
  }
  plat::Event entered{true, false};
  plat::Event release{true, false};
  std::atomic<bool> ended{false};
};
}  // namespace

// A task that outlasts the shutdown's bound is left to finish on its thread:
// the release returns, and keeps the ring that pass still works on.
TEST_F(MxpUITaskManagerTest, ATaskLeftRunningAtReleaseKeepsItsRing) {
  BackgroundMgr::SetStopWaitForTests(300);
  MxpUITaskManager* worker = nullptr;
  ASSERT_EQ(MxpUITaskManager::CreateInstance(&worker), S_OK);
  HeldTask held;
  uint16_t id;
  worker->AddTask(&held, &id, 0);
  ASSERT_TRUE(held.entered.Wait(10000));
  const uint32_t leftBefore = MxpKeepAlive::LeftRunning();
  const size_t keptBefore = MxpKeepAlive::Count();
  EXPECT_EQ(MxpUITaskManager::Release(worker), S_OK);
  EXPECT_FALSE(held.ended);
  EXPECT_EQ(MxpKeepAlive::LeftRunning(), leftBefore + 1);
  EXPECT_EQ(MxpKeepAlive::Count(), keptBefore + 1);
  const std::string output = GetCapturedStdout();
  CaptureStdout();
  EXPECT_NE(output.find("did not end within 300 ms; detached, left to finish on its own"), std::string::npos)
      << output;

  // The pass ends on the ring that was kept, and is counted no more.
  held.release.Set();
  EXPECT_TRUE(testsupport::WaitUntil([&] { return MxpKeepAlive::LeftRunning() == leftBefore; }));
  EXPECT_TRUE(held.ended);
  BackgroundMgr::SetStopWaitForTests(BackgroundMgr::kStopWaitMs);
}
