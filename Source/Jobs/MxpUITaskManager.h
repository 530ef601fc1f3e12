// The UI task ring: 1280 queued tasks served by one worker, the UI task
// thread. The worker runs one task per wake-up (more while extended listeners
// ask for it), with the manager's lock held, and pauses 50 ms after each pass.
// A full ring never refuses a task: the oldest runs at once on the adding
// thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "Platform/Core/Result.h"
#include "Platform/Core/Sync.h"
#include "Source/Jobs/IMxpTaskListener.h"
#include "Source/Jobs/IMxpTaskListenerEx.h"

class IMxpThread;

class MxpUITaskManager {
 public:
  static constexpr uint16_t kRingSize = 1280;
  static constexpr uint32_t kPauseMs = 50;

  static HRESULT CreateInstance(MxpUITaskManager** out);
  // Stops the worker: it finishes its pass and ends; tasks added from now on
  // are ignored. A pass that outlasts the shutdown bound
  // (BackgroundMgr::StopWaitMs) is left to finish on its detached thread and
  // counted by MxpKeepAlive::LeftRunning until it ends: false then, and the
  // manager must stay alive.
  static bool Stop(MxpUITaskManager* manager);
  // Stops the worker and frees the manager; tasks still queued are dropped
  // without being told. A manager whose pass was left running is kept to the
  // end of the process instead.
  static HRESULT Release(MxpUITaskManager* manager);

  // The task id is its slot, 0-1279. After Release has begun a task is
  // accepted (S_OK) and ignored; a null listener is E_INVALIDARG.
  virtual HRESULT AddTask(IMxpTaskListener* listener, uint16_t* taskId, uintptr_t parameter);
  virtual HRESULT AddTask(IMxpTaskListenerEx* listener, uint16_t* taskId, uintptr_t parameter);
  // Cancels a queued task of either kind.
  virtual void RemoveTask(uint16_t taskId);
  virtual bool IsEmpty();
  // Tasks wait or a pass of them runs: lists on screen may still be filling.
  bool IsBusy();

  // The UI task thread's body; its parameter is the manager.
  static uint32_t TaskFunction(void* parameter);

  bool IsRunning() const { return m_running.load() != 0; }

  // A manager without a worker thread, driven by RunOnePass (tests).
  static HRESULT CreateInstanceWithoutWorker(MxpUITaskManager** out);
  // Without a worker: one wake-up's pass on the calling thread; false when no
  // wake-up is pending.
  bool RunOnePass();
  // Without a worker: passes until no wake-up is pending. With a worker: waits
  // until it has served every wake-up (false after timeoutMs of real time).
  bool RunUntilIdle(uint32_t timeoutMs = 10000);

 protected:
  MxpUITaskManager();
  virtual ~MxpUITaskManager();

 private:
  struct Slot {
    IMxpTaskListener* listener = nullptr;
    IMxpTaskListenerEx* listenerEx = nullptr;
    uintptr_t parameter = 0;
  };

  static HRESULT Create(MxpUITaskManager** out, bool startWorker);
  HRESULT Queue(IMxpTaskListener* listener, IMxpTaskListenerEx* listenerEx, uint16_t* taskId, uintptr_t parameter);
  // Runs the task at head (under the lock); true when the worker is to run
  // the next one in the same pass.
  bool RunOneTask();
  void AdvanceHead();
  // The pass the worker makes per wake-up.
  void ProcessPass();
  // Counting wake-ups, at most one per slot.
  bool ReleaseWake();
  // Waits for a wake-up or the stop; true with a wake-up taken.
  bool TakeWake(bool wait);

  plat::CriticalSection m_lock;
  IMxpThread* m_taskThread = nullptr;
  std::atomic<uint8_t> m_running{0};
  uint16_t m_tail = 0;
  uint16_t m_count = 0;
  int16_t m_head = -1;
  Slot m_slots[kRingSize];

  std::mutex m_wakeLock;
  std::condition_variable m_wakeCondition;
  uint32_t m_wakeCount = 0;
  bool m_inPass = false;  // the worker is between taking a wake-up and its pause
  plat::Event m_stopEvent{true, false};

  // Whether the worker has ended, or a stop stopped waiting for it.
  static constexpr int kWorkerRunning = 0;
  static constexpr int kWorkerEnded = 1;
  static constexpr int kWorkerLeft = 2;
  std::atomic<int> m_workerState{kWorkerRunning};
  bool m_workerLeft = false;  // set by Stop, read by its later calls
};
