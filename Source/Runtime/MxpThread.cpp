/*
 * Runs a procedure on a system thread and stops it by waiting, without signalling it; the caller
 * must have told the procedure to end. start creates the thread, and Stop drops it either ended or
 * detached, after which a further Stop returns S_OK at once.
 */
#include "Source/Runtime/MxpThread.h"

#include <chrono>
#include <thread>

#include "Platform/Core/SystemThread.h"
#include "Source/Runtime/MxpLog.h"

MxpThread::MxpThread(MxpThreadProc procedure) : m_procedure(procedure) {}

MxpThread::~MxpThread() = default;

HRESULT MxpThread::start(void* parameter) {
  if (m_procedure == nullptr) return E_POINTER;
  MxpPrint("MxpThread::start CreateThread\n");
  uint32_t error = 0;
  MxpThreadProc procedure = m_procedure;
  // The procedure and parameter are captured by value, not through this object, since a detached
  // thread can outlive it. What parameter points to must live as long as the thread.
  m_thread = plat::SystemThread::Start([procedure, parameter]() { return procedure(parameter); }, &error);
  if (m_thread == nullptr) {
    // A failure without a system code must never read as success.
    return error == 0 ? E_FAIL : HResultFromSystemError(error);
  }
  m_threadId = m_thread->Id();
  return S_OK;
}

HRESULT MxpThread::Stop(uint32_t timeoutMs) {
  if (m_thread == nullptr) return S_OK;
  constexpr uint32_t kNoLimit = 0xFFFFFFFFu;
  uint32_t remaining = timeoutMs;
  bool ended = false;
  for (;;) {
    if (remaining != kNoLimit && remaining == 0) break;
    MxpPrint("MxpThread::Stop 1\n");
    const uint32_t slice = (remaining != kNoLimit && remaining <= 1000) ? remaining : 1000;
    const auto result = m_thread->Wait(slice);
    MxpPrint("MxpThread::Stop 2\n");
    if (result == plat::SystemThread::WaitResult::Ended) {
      ended = true;
      break;
    }
    if (remaining != kNoLimit) remaining -= slice;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The pause is charged too, unless that would use up the rest. From 2500: wait 1000, 1400
    // left; wait 1000, 300 left; wait 300, none left.
    if (remaining != kNoLimit && remaining >= 101) remaining -= 100;
  }
  // Catches a thread that ended during the last pause, and is the only check when the time-out is
  // 0.
  if (!ended) ended = m_thread->HasEnded() && m_thread->Wait(0) == plat::SystemThread::WaitResult::Ended;
  MxpPrint("MxpThread::Stop 2\n");
  if (ended) {
    MxpPrint("MxpThread::Stop 5\n");
    m_thread.reset();
    MxpPrint("MxpThread::Stop 6\n");
    return S_OK;
  }
  MxpPrint("MxpThread::Stop 3\n");
  MXP_LOG_WARNING("thread 0x%x did not end within %u ms; detached, left to finish on its own\n", m_threadId,
                  timeoutMs);
  m_thread->Detach();
  m_thread.reset();
  MxpPrint("MxpThread::Stop 4\n");
  MxpPrint("MxpThread::Stop 5\n");
  MxpPrint("MxpThread::Stop 6\n");
  return kStopTimedOut;
}

uint32_t MxpThread::ThreadId() { return m_threadId; }

// Also true when no thread is held, even after a Stop that timed out; only Stop's result tells
// that case apart.
bool MxpThread::HasEnded() { return m_thread == nullptr || m_thread->HasEnded(); }
