#include "Source/Jobs/MxpUITaskManager.h"

#include <chrono>
#include <new>

#include "Platform/Core/SystemThread.h"
#include "Source/Jobs/BackgroundMgr.h"
#include "Source/Runtime/IMxpThread.h"
#include "Source/Runtime/MxpFrameScheduler.h"
#include "Source/Runtime/MxpKeepAlive.h"
#include "Source/Runtime/MxpLog.h"
#include "Source/Runtime/MxpThread.h"
#include "Source/Runtime/MxpThreadManager.h"

namespace {
// The system's code for a semaphore released past its maximum.
constexpr unsigned kErrorTooManyPosts = 298;
}  // namespace

MxpUITaskManager::MxpUITaskManager() = default;
MxpUITaskManager::~MxpUITaskManager() = default;

HRESULT MxpUITaskManager::CreateInstance(MxpUITaskManager** out) { return Create(out, true); }

HRESULT MxpUITaskManager::CreateInstanceWithoutWorker(MxpUITaskManager** out) { return Create(out, false); }

HRESULT MxpUITaskManager::Create(MxpUITaskManager** out, bool startWorker) {
  if (out == nullptr) return E_POINTER;
  MxpUITaskManager* manager = new (std::nothrow) MxpUITaskManager();
  if (manager == nullptr) return E_OUTOFMEMORY;
  manager->m_running = 1;
  if (startWorker) {
    // The worker begins with a pass before its first wait.
    manager->m_inPass = true;
    MxpPrint("MxpUITaskManager::CreateInstance CreateThread\n");
    const HRESULT hr = MxpThreadManager::GetInstance()->CreateThread(&MxpUITaskManager::TaskFunction,
                                                                    &manager->m_taskThread, manager);
    if (FAILED(hr)) {
      MXP_LOG_ERROR("Couldn't create UI task manager thread (0x%X)", static_cast<unsigned>(hr));
      delete manager;
      return E_OUTOFMEMORY;
    }
    MXP_LOG_INFO("Task thread created with id 0x%x\n", manager->m_taskThread->ThreadId());
  }
  *out = manager;
  return S_OK;
}

bool MxpUITaskManager::Stop(MxpUITaskManager* manager) {
  if (manager == nullptr) return true;
  if (manager->m_running.exchange(0) != 0) {
    manager->m_stopEvent.Set();
    if (!manager->ReleaseWake()) {
      MXP_LOG_ERROR("ReleaseSemaphore failed with error 0x%X\n", kErrorTooManyPosts);
      // The worker's wait also ends on the cleared running flag.
      std::lock_guard<std::mutex> lock(manager->m_wakeLock);
      manager->m_wakeCondition.notify_all();
    }
  }
  if (manager->m_taskThread == nullptr) {
    return !manager->m_workerLeft || manager->m_workerState.load() == kWorkerEnded;
  }
  // A task is never cut short: a pass that outlasts the bound is left to
  // finish on the detached thread (which MxpThread::Stop logs).
  bool left = manager->m_taskThread->Stop(BackgroundMgr::StopWaitMs()) == MxpThread::kStopTimedOut;
  const HRESULT hr = MxpThreadManager::GetInstance()->ReleaseThread(&manager->m_taskThread);
  if (FAILED(hr)) MXP_LOG_WARNING("Failed to stop the task manager thread (0x%X)", static_cast<unsigned>(hr));
  manager->m_taskThread = nullptr;
  if (left) {
    MxpKeepAlive::LeftRunningBegins();
    // The worker may have ended just now.
    if (manager->m_workerState.exchange(kWorkerLeft) == kWorkerEnded) {
      MxpKeepAlive::LeftRunningEnds();
      left = false;
    }
  }
  manager->m_workerLeft = left;
  return !left;
}

HRESULT MxpUITaskManager::Release(MxpUITaskManager* manager) {
  if (manager == nullptr) return E_POINTER;
  MxpPrint("MxpUITaskManager::Release\n");
  const bool ended = Stop(manager);
  MxpPrint("MxpUITaskManager::Release 2\n");
  MxpPrint("MxpUITaskManager::Release 3\n");
  MxpPrint("MxpUITaskManager::Release 4\n");
  MxpPrint("MxpUITaskManager::Release 5\n");
  MxpPrint("MxpUITaskManager::Release 6\n");
  MxpPrint("MxpUITaskManager::Release 7\n");
  // The ring of a pass still running is that pass's to the end of the
  // process.
  if (ended) {
    delete manager;
  } else {
    MxpKeepAlive::Keep(manager);
  }
  MxpPrint("MxpUITaskManager::Release 8\n");
  return S_OK;
}

HRESULT MxpUITaskManager::AddTask(IMxpTaskListener* listener, uint16_t* taskId, uintptr_t parameter) {
  MxpPrint("MxpUITaskManager::AddTask start\n");
  return Queue(listener, nullptr, taskId, parameter);
}

HRESULT MxpUITaskManager::AddTask(IMxpTaskListenerEx* listener, uint16_t* taskId, uintptr_t parameter) {
  MxpPrint("MxpUITaskManager::AddTask start\n");
  return Queue(nullptr, listener, taskId, parameter);
}

HRESULT MxpUITaskManager::Queue(IMxpTaskListener* listener, IMxpTaskListenerEx* listenerEx, uint16_t* taskId,
                                uintptr_t parameter) {
  if (m_running.load() == 0) {
    MxpPrint("MxpUITaskManager::AddTask !running\n");
    return S_OK;
  }
  if (listener == nullptr && listenerEx == nullptr) {
    MxpPrint("MxpUITaskManager::AddTask invalid\n");
    return E_INVALIDARG;
  }
  plat::Lock lock(m_lock);
  // A full ring makes room by running its oldest task here; that task may
  // queue more itself, hence the loop.
  bool ranOldest = false;
  while (m_count >= kRingSize) {
    RunOneTask();
    ranOldest = true;
  }
  if (m_head == -1) m_head = static_cast<int16_t>(m_tail);
  const uint16_t id = m_tail;
  m_tail = static_cast<uint16_t>((m_tail + 1) % kRingSize);
  m_slots[id] = Slot{listener, listenerEx, parameter};
  ++m_count;
  if (taskId != nullptr) *taskId = id;
  // The task that ran leaves its wake-up to the new one.
  if (!ranOldest && !ReleaseWake()) MXP_LOG_ERROR("ReleaseSemaphore failed with error 0x%X\n", kErrorTooManyPosts);
  MxpPrint("MxpUITaskManager::AddTask done\n");
  return S_OK;
}

void MxpUITaskManager::RemoveTask(uint16_t taskId) {
  MxpPrint("MxpUITaskManager::RemoveTask start\n");
  {
    plat::Lock lock(m_lock);
    if (taskId < kRingSize) {
      // Both kinds of listener: the task is cancelled whichever way it came.
      m_slots[taskId] = Slot{};
      // Any other queued slot stays counted and is passed over in its turn.
      if (m_count > 0 && m_head == static_cast<int16_t>(taskId)) AdvanceHead();
    }
  }
  MxpPrint("MxpUITaskManager::RemoveTask done\n");
}

bool MxpUITaskManager::IsEmpty() {
  plat::Lock lock(m_lock);
  return m_count == 0;
}

bool MxpUITaskManager::IsBusy() {
  {
    std::lock_guard<std::mutex> wake(m_wakeLock);
    if (m_wakeCount > 0 || m_inPass) return true;
  }
  return !IsEmpty();
}

void MxpUITaskManager::AdvanceHead() {
  --m_count;
  m_head = m_count == 0 ? static_cast<int16_t>(-1) : static_cast<int16_t>((m_head + 1) % kRingSize);
}

bool MxpUITaskManager::RunOneTask() {
  if (m_count == 0 || m_head < 0) return false;
  const uint16_t id = static_cast<uint16_t>(m_head);
  // The slot leaves the ring before its listener runs, so the ring is whole
  // while the task works: it may add tasks or remove itself.
  const Slot slot = m_slots[id];
  m_slots[id] = Slot{};
  AdvanceHead();
  if (slot.listener != nullptr) {
    slot.listener->DoTask(slot.parameter, id);
    return false;
  }
  if (slot.listenerEx != nullptr) return slot.listenerEx->DoTask(slot.parameter, id) != 0;
  return false;  // a removed task: its turn passes
}

void MxpUITaskManager::ProcessPass() {
  MxpPrint("MxpUITaskManager::TaskFunction lock\n");
  {
    plat::Lock lock(m_lock);
    bool goOn;
    do {
      MxpPrint("MxpUITaskManager::TaskFunction process start\n");
      goOn = RunOneTask();
      MxpPrint("MxpUITaskManager::TaskFunction process done\n");
    } while (goOn);
  }
  MxpPrint("MxpUITaskManager::TaskFunction unlocked\n");
  {
    std::lock_guard<std::mutex> wake(m_wakeLock);
    m_inPass = false;
    m_wakeCondition.notify_all();
  }
  // What the tasks made is for the frame loop to show; woken once the pass
  // is over, so that the frame loop's pass finds the ring idle.
  MxpFrameScheduler::Wake();
}

bool MxpUITaskManager::ReleaseWake() {
  std::lock_guard<std::mutex> lock(m_wakeLock);
  if (m_wakeCount >= kRingSize) return false;
  ++m_wakeCount;
  m_wakeCondition.notify_all();
  return true;
}

bool MxpUITaskManager::TakeWake(bool wait) {
  std::unique_lock<std::mutex> lock(m_wakeLock);
  if (wait) m_wakeCondition.wait(lock, [this] { return m_wakeCount > 0 || m_running.load() == 0; });
  if (m_wakeCount == 0) return false;
  --m_wakeCount;
  m_inPass = true;
  return true;
}

uint32_t MxpUITaskManager::TaskFunction(void* parameter) {
  plat::SystemThread::SetCurrentName("vela-uitask");
  auto* self = static_cast<MxpUITaskManager*>(parameter);
  if (self == nullptr) return 0;
  while (self->m_running.load() != 0) {
    self->ProcessPass();
    // The pause keeps the task thread from competing with the frame loop;
    // a stop cuts it short.
    self->m_stopEvent.Wait(kPauseMs);
    self->TakeWake(true);
  }
  // The manager is not touched after this: a stop that stopped waiting for
  // this worker kept it, and hears here that the pass is over.
  if (self->m_workerState.exchange(kWorkerEnded) == kWorkerLeft) MxpKeepAlive::LeftRunningEnds();
  return 0;
}

bool MxpUITaskManager::RunOnePass() {
  if (m_taskThread != nullptr) {
    MXP_LOG_ERROR("RunOnePass on a manager with a worker\n");
    return false;
  }
  if (!TakeWake(false)) return false;
  ProcessPass();
  return true;
}

bool MxpUITaskManager::RunUntilIdle(uint32_t timeoutMs) {
  if (m_taskThread == nullptr) {
    while (RunOnePass()) {
    }
    return true;
  }
  std::unique_lock<std::mutex> lock(m_wakeLock);
  return m_wakeCondition.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [this] { return (m_wakeCount == 0 && !m_inPass) || m_running.load() == 0; });
}
