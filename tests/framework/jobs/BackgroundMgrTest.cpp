#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Core/FakeClock.h"
#include "Platform/Core/Sync.h"
#include "Platform/Core/SystemThread.h"
#include "Source/Jobs/BackgroundMgr.h"
#include "Source/Jobs/BackgroundMgrRegistry.h"
#include "Source/Jobs/IBackgroundJob.h"
#include "Source/Runtime/MxpKeepAlive.h"
#include "support/TestSupport.h"

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// Steps and releases go into one shared log.
struct Log {
  std::mutex lock;
  std::vector<std::string> entries;
  void Add(const std::string& entry) {
    std::lock_guard<std::mutex> guard(lock);
    entries.push_back(entry);
  }
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> guard(lock);
    return std::exchange(entries, {});
  }
};

class StepJob : public IBackgroundJob {
 public:
  StepJob(Log* log, std::string name, bool touch = true) : m_log(log), m_name(std::move(name)), m_touch(touch) {}
  HRESULT executeJob(bool* touch, BackgroundMgr::JobHelper*) override {
    m_log->Add(m_name);
    if (!m_touch) *touch = false;
    return S_OK;
  }
  void releaseJob() override { m_log->Add("release " + m_name); }

 private:
  Log* m_log;
  std::string m_name;
  bool m_touch;
};

class BackgroundMgrTest : public ::testing::Test {
 protected:
  void SetUp() override { CaptureStdout(); }
  void TearDown() override {
    mgr.Release();
    const std::string output = GetCapturedStdout();
    if (HasFailure()) std::printf("%s", output.c_str());
  }
  // Jobs that live until the manager has told them of its end.
  StepJob* Job(const char* name, bool touch = true) {
    jobs.push_back(std::make_unique<StepJob>(&log, name, touch));
    return jobs.back().get();
  }

  Log log;
  std::vector<std::unique_ptr<StepJob>> jobs;
  // A manager without its worker: the test runs its passes.
  RefPtr<BackgroundMgr> mgr{new BackgroundMgr(0, false)};
};

}  // namespace

TEST_F(BackgroundMgrTest, DueJobsTakeTurnsStartingAfterTheOneThatRanLast) {
  plat::FakeClock clock;
  plat::ScopedClock scoped(&clock);
  for (const char* name : {"a", "b", "c"}) EXPECT_EQ(mgr->AddJob(Job(name), 0, 0), 1);
  EXPECT_EQ(mgr->RunUntilIdle(nullptr, 7), 7u);
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"a", "b", "c", "a", "b", "c", "a"}));
  // A job added now waits for its turn after the one that ran last.
  mgr->AddJob(Job("d"), 0, 0);
  mgr->RunUntilIdle(nullptr, 4);
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"b", "c", "d", "a"}));
}

TEST_F(BackgroundMgrTest, WorkerWaitsUntilTheNearestJobIsDueAndAtMostTenSeconds) {
  // Starts 4 s before the tick count wraps: the waits cross the wrap.
  plat::FakeClock clock(0xFFFFF000u);
  plat::ScopedClock scoped(&clock);
  mgr->AddJob(Job("slow"), 0, 30000);
  uint32_t wait = 0;
  EXPECT_EQ(mgr->RunUntilIdle(&wait), 1u);
  EXPECT_EQ(wait, 10000u);  // 30000 ms away, but never more than 10 s
  clock.Advance(25000);
  EXPECT_EQ(mgr->RunUntilIdle(&wait), 0u);
  EXPECT_EQ(wait, 5000u);
  mgr->AddJob(Job("fast"), 0, 1000);
  EXPECT_EQ(mgr->RunUntilIdle(&wait), 1u);  // new: due at once
  EXPECT_EQ(wait, 1000u);
  clock.Advance(4999);
  EXPECT_EQ(mgr->RunUntilIdle(&wait), 1u);
  EXPECT_EQ(wait, 1u);
  clock.Advance(1);
  EXPECT_EQ(mgr->RunUntilIdle(&wait), 1u);  // the fast job is not due yet, the slow one is
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"slow", "fast", "fast", "slow"}));

  // A job that clears its touch flag keeps its last-run time (0) and stays due.
  mgr->AddJob(Job("untouched", false), 0, 1000);
  EXPECT_EQ(mgr->RunUntilIdle(nullptr, 3), 3u);
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"untouched", "untouched", "untouched"}));
}

TEST_F(BackgroundMgrTest, NewJobWaitsWhenItsIntervalExceedsTheTicksSinceStart) {
  plat::FakeClock clock(1000);
  plat::ScopedClock scoped(&clock);
  mgr->AddJob(Job("job"), 0, 5000);
  uint32_t wait = 0;
  EXPECT_EQ(mgr->RunUntilIdle(&wait), 0u);
  EXPECT_EQ(wait, 4000u);
}

namespace {
// Finished from its second step on; notes which queue entry ran it.
class FinishingJob : public IBackgroundJob {
 public:
  HRESULT executeJob(bool*, BackgroundMgr::JobHelper* helper) override {
    parameters.push_back(helper->GetParameter());
    return parameters.size() == 1 ? S_OK : MXP_E_JOB_FINISHED;
  }
  void releaseJob() override {}
  std::vector<int32_t> parameters;
};

class SelfDeletingJob : public IBackgroundJob {
 public:
  explicit SelfDeletingJob(int* steps) : m_steps(steps) {}
  HRESULT executeJob(bool*, BackgroundMgr::JobHelper*) override {
    ++*m_steps;
    delete this;
    return MXP_E_JOB_FINISHED;
  }
  void releaseJob() override {}

 private:
  int* m_steps;
};
}  // namespace

TEST_F(BackgroundMgrTest, FinishedStepRemovesExactlyTheEntryThatRan) {
  // Queued twice: the second entry finishes first, and it is that entry that
  // goes, not the first entry of the same job.
  FinishingJob twice;
  mgr->AddJob(&twice, 1, 0);
  mgr->AddJob(&twice, 2, 0);
  EXPECT_EQ(mgr->RunUntilIdle(nullptr, 10), 3u);
  EXPECT_EQ(twice.parameters, (std::vector<int32_t>{1, 2, 1}));
  EXPECT_EQ(mgr->JobCount(), 0u);

  // A job that deletes itself in its finishing step is never touched again.
  int steps = 0;
  mgr->AddJob(new SelfDeletingJob(&steps), 0, 0);
  EXPECT_EQ(mgr->RunUntilIdle(nullptr, 10), 1u);
  EXPECT_EQ(steps, 1);
  EXPECT_EQ(mgr->JobCount(), 0u);
}

namespace {
// Removes itself from its manager when told of the manager's end.
class RemovingOnRelease : public IBackgroundJob {
 public:
  RemovingOnRelease(Log* log, BackgroundMgr* mgr) : m_log(log), m_mgr(mgr) {}
  HRESULT executeJob(bool*, BackgroundMgr::JobHelper*) override { return S_OK; }
  void releaseJob() override {
    m_log->Add("release self-removing");
    m_mgr->RemoveJob(this);
  }

 private:
  Log* m_log;
  BackgroundMgr* m_mgr;
};
}  // namespace

TEST_F(BackgroundMgrTest, RemovalAndDestructionTellQueuedJobsInOrder) {
  StepJob first(&log, "first"), second(&log, "second"), never(&log, "never");
  RemovingOnRelease removing(&log, mgr.Get());
  EXPECT_EQ(mgr->AddJob(nullptr, 0, 0), 0);
  mgr->AddJob(&first, 0, 0);
  mgr->AddJob(&removing, 0, 0);
  mgr->AddJob(&second, 0, 0);
  mgr->RemoveJob(&never);  // not queued: nothing happens
  EXPECT_EQ(mgr->JobCount(), 3u);
  mgr->AddJob(&never, 0, 0);
  mgr->RemoveJob(&never);
  EXPECT_EQ(mgr->JobCount(), 3u);
  EXPECT_EQ(mgr->IsJobRunning(&first), 0);
  mgr.Release();
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"release first", "release self-removing", "release second"}));
}

namespace {
// Holds its step until released.
class BlockingJob : public IBackgroundJob {
 public:
  HRESULT executeJob(bool*, BackgroundMgr::JobHelper*) override {
    ++steps;
    entered.Set();
    release.Wait(20000);
    stepEnded = true;
    return S_OK;
  }
  void releaseJob() override {}
  plat::Event entered{true, false};
  plat::Event release{true, false};
  std::atomic<int> steps{0};
  std::atomic<bool> stepEnded{false};
};
}  // namespace

TEST_F(BackgroundMgrTest, RemoversOfTheRunningJobAllWaitForItsStep) {
  RefPtr<BackgroundMgr> worker(new BackgroundMgr(7));
  ASSERT_TRUE(worker->HasThread());
  BlockingJob job;
  StepJob other(&log, "other");
  for (int i = 0; i < 3; ++i) worker->AddJob(&job, i, 0);
  ASSERT_TRUE(job.entered.Wait(10000));
  EXPECT_EQ(worker->IsJobRunning(&job), 1);
  EXPECT_EQ(worker->AddJob(&other, 0, 60000), 1);  // never waits for a step
  worker->RemoveJob(&other);

  std::atomic<int> sawStepEnded{0};
  std::vector<std::thread> removers;
  for (int i = 0; i < 3; ++i) {
    removers.emplace_back([&] {
      worker->RemoveJob(&job);
      if (job.stepEnded) ++sawStepEnded;
    });
  }
  ASSERT_TRUE(testsupport::WaitUntil([&] { return worker->RemoversWaiting() == 3; }));
  job.release.Set();
  for (auto& t : removers) t.join();
  EXPECT_EQ(sawStepEnded, 3);
  EXPECT_EQ(worker->JobCount(), 0u);
  ASSERT_TRUE(worker->WaitUntilIdle());
  EXPECT_EQ(job.steps, 1);  // the worker held still until every entry was out
  EXPECT_EQ(worker->IsJobRunning(&job), 0);
}

namespace {
size_t Occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}
}  // namespace

TEST_F(BackgroundMgrTest, ShutdownLeavesAStuckStepAfterABoundedWaitAndSaysSoOnce) {
  BackgroundMgr::SetStopWaitForTests(300);
  // Outlives the test: the step goes on after the manager is gone.
  static BlockingJob stuck;
  StepJob queued(&log, "queued");
  RefPtr<BackgroundMgr> held;
  BackgroundMgrRegistry::GetInstance()->GetMgr(held, 44);
  ASSERT_TRUE(held);
  held->AddJob(&stuck, 0, 0);
  ASSERT_TRUE(stuck.entered.Wait(10000));
  // The queued job is not due before the end. The fake clock goes before the
  // stuck step ends: the worker reads the clock once the step is over, when
  // this test may have returned.
  auto clock = std::make_unique<plat::FakeClock>(1000);
  auto scoped = std::make_unique<plat::ScopedClock>(clock.get());
  held->AddJob(&queued, 0, 0x7FFFFFFF);
  const uint32_t leftBefore = MxpKeepAlive::LeftRunning();

  // The registry's release stops the worker within the bound and leaves the
  // step to finish. A holder that removes the stuck job later is told at
  // once that its step still runs; the last holder's release waits no more.
  BackgroundMgrRegistry::Release();
  EXPECT_FALSE(stuck.stepEnded);
  EXPECT_EQ(MxpKeepAlive::LeftRunning(), leftBefore + 1);
  EXPECT_EQ(held->AddJob(&queued, 0, 0), 0);  // stopped: nothing more is queued
  EXPECT_FALSE(held->RemoveJob(&stuck));
  EXPECT_FALSE(held->RemoveJob(&stuck));
  StepJob never(&log, "never");
  EXPECT_TRUE(held->RemoveJob(&never));  // no step of it runs: its owner may free it
  EXPECT_EQ(held->JobCount(), 1u);
  // The last holder's release tells the queued job, not the running one.
  held.Release();
  EXPECT_FALSE(stuck.stepEnded);
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"release queued"}));
  const std::string output = GetCapturedStdout();
  CaptureStdout();
  EXPECT_EQ(Occurrences(output, "did not end within 300 ms"), 1u) << output;
  EXPECT_NE(output.find("it is left to finish, and the job and what it uses are kept to the end of the process"),
            std::string::npos)
      << output;

  // The step ends later on the queue its worker kept, and is counted no more.
  scoped.reset();
  clock.reset();
  stuck.release.Set();
  EXPECT_TRUE(testsupport::WaitUntil([&] { return MxpKeepAlive::LeftRunning() == leftBefore; }));
  EXPECT_TRUE(stuck.stepEnded);
  EXPECT_EQ(stuck.steps, 1);
  BackgroundMgr::SetStopWaitForTests(BackgroundMgr::kStopWaitMs);
}

// A step that drops the last reference to its own manager: the manager goes
// at once, queued jobs are told, and the worker ends after the step instead
// of the destructor waiting for the very thread it runs on.
TEST_F(BackgroundMgrTest, ALastReferenceDroppedInsideAStepEndsTheManagerWithoutWaitingForItself) {
  struct DroppingJob : IBackgroundJob {
    HRESULT executeJob(bool*, BackgroundMgr::JobHelper*) override {
      worker = plat::SystemThread::CurrentId();
      holder.Release();
      done.Set();
      return MXP_E_JOB_FINISHED;
    }
    void releaseJob() override { ++released; }
    RefPtr<BackgroundMgr> holder;
    plat::Event done{true, false};
    std::atomic<uint32_t> worker{0};
    std::atomic<int> released{0};
  } job;
  StepJob queued(&log, "queued");
  plat::FakeClock clock(1000);  // the queued job is not due before the end
  plat::ScopedClock scoped(&clock);
  job.holder = new BackgroundMgr(45);
  ASSERT_TRUE(job.holder->HasThread());
  job.holder->AddJob(&queued, 0, 0x7FFFFFFF);
  job.holder->AddJob(&job, 0, 0);
  ASSERT_TRUE(job.done.Wait(20000));
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"release queued"}));
  EXPECT_EQ(job.released, 0);  // its step was running: it is not told
  const std::string task = "/proc/self/task/" + std::to_string(job.worker.load());
  EXPECT_TRUE(testsupport::WaitUntil([&] { return ::access(task.c_str(), F_OK) != 0; })) << "the worker ended";
  const std::string output = GetCapturedStdout();
  CaptureStdout();
  EXPECT_EQ(output.find("did not end within"), std::string::npos) << output;
  EXPECT_NE(output.find("BackgroundMgr::~BackgroundMgr done"), std::string::npos) << output;
}

namespace {
class CountingJob : public IBackgroundJob {
 public:
  HRESULT executeJob(bool*, BackgroundMgr::JobHelper*) override {
    ++steps;
    return S_OK;
  }
  void releaseJob() override {}
  std::atomic<int> steps{0};
};
}  // namespace

TEST_F(BackgroundMgrTest, WorkerFollowsTheFakeClock) {
  plat::FakeClock clock;
  plat::ScopedClock scoped(&clock);
  RefPtr<BackgroundMgr> worker(new BackgroundMgr(8));
  CountingJob job;
  worker->AddJob(&job, 0, 1000);
  ASSERT_TRUE(worker->WaitUntilIdle());
  EXPECT_EQ(job.steps, 1);
  ASSERT_TRUE(worker->WaitUntilIdle());
  EXPECT_EQ(job.steps, 1);
  clock.Advance(1000);
  ASSERT_TRUE(worker->WaitUntilIdle());
  EXPECT_EQ(job.steps, 2);
  // A job's own step may remove it without waiting for itself.
  class SelfRemoving : public IBackgroundJob {
   public:
    explicit SelfRemoving(BackgroundMgr* m) : mgr(m) {}
    HRESULT executeJob(bool*, BackgroundMgr::JobHelper*) override {
      ++steps;
      mgr->RemoveJob(this);
      return S_OK;
    }
    void releaseJob() override {}
    BackgroundMgr* mgr;
    std::atomic<int> steps{0};
  } self(worker.Get());
  worker->AddJob(&self, 0, 0);
  ASSERT_TRUE(worker->WaitUntilIdle());
  EXPECT_EQ(self.steps, 1);
  EXPECT_EQ(worker->JobCount(), 1u);  // only the counting job is left
  worker.Release();
}

TEST_F(BackgroundMgrTest, RegistryKeepsOneManagerPerKeyUntilRelease) {
  constexpr int kThreads = 8;
  std::vector<BackgroundMgr*> seen(kThreads, nullptr);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&seen, i] {
      RefPtr<BackgroundMgr> m;
      BackgroundMgrRegistry::GetInstance()->GetMgr(m, 40 + i % 2);
      seen[static_cast<size_t>(i)] = m.Get();
    });
  }
  for (auto& t : threads) t.join();
  for (int i = 2; i < kThreads; ++i) EXPECT_EQ(seen[static_cast<size_t>(i)], seen[static_cast<size_t>(i % 2)]);
  EXPECT_NE(seen[0], seen[1]);
  EXPECT_NE(seen[0], nullptr);

  // Release stops every manager: queued jobs are told, held references stay valid.
  plat::FakeClock clock(1000);  // the queued job is not due before the end
  plat::ScopedClock scoped(&clock);
  RefPtr<BackgroundMgr> held;
  BackgroundMgrRegistry::GetInstance()->GetMgr(held, 40);
  StepJob queued(&log, "queued");
  held->AddJob(&queued, 0, 0x7FFFFFFF);
  BackgroundMgrRegistry::Release();
  EXPECT_EQ(BackgroundMgrRegistry::GetInstance()->MgrCount(), 0u);
  EXPECT_TRUE(log.Take().empty());  // still held here
  held.Release();
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"release queued"}));

  // A manager whose worker cannot start is neither handed out nor kept.
  plat::SystemThread::FailNextStart(11);
  RefPtr<BackgroundMgr> none;
  BackgroundMgrRegistry::GetInstance()->GetMgr(none, 42);
  EXPECT_FALSE(none);
  EXPECT_EQ(BackgroundMgrRegistry::GetInstance()->MgrCount(), 0u);
}

TEST_F(BackgroundMgrTest, GeneralQueueWorkerRunsBelowNormalPriority) {
  errno = 0;
  const int base = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
  ASSERT_EQ(errno, 0);
  struct Case {
    int32_t key;
    int nice;
  } cases[] = {{0, std::min(base + plat::SystemThread::kPriorityStep, 19)}, {1, base}, {9, base}};
  for (const auto& c : cases) {
    RefPtr<BackgroundMgr> worker(new BackgroundMgr(c.key));
    ASSERT_TRUE(worker->HasThread());
    errno = 0;
    EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(worker->ThreadId())), c.nice) << "key " << c.key;
    EXPECT_EQ(errno, 0);
  }
}
