/*
 * Runs a power thread that waits on a notification queue and a poll period, and turns both into
 * calls on the registered callbacks. A notification makes it read the system power state and put a
 * change to the callbacks, whose answers help decide whether lowPower follows. A period that runs
 * out makes it ask them whether the device must stay awake. The state shared with the thread lives
 * in Core, and its lock is held through the calls, so a slow callback holds up registration and
 * Release. Release clears running, which is never set again.
 */
#include "Source/Power/MxpPowerControl.h"

#include <atomic>
#include <new>
#include <vector>

#include "Platform/Core/Clock.h"
#include "Platform/Core/Sync.h"
#include "Platform/Core/SystemThread.h"
#include "Platform/MsgQueue/MessageQueue.h"
#include "Platform/Power/PowerService.h"
#include "Source/Runtime/MxpLog.h"
#include "Source/Runtime/MxpThreadManager.h"

namespace {
constexpr const wchar_t* kBacklightDevice = L"BKL1:";
constexpr uint32_t kPowerQueueMessages = 4;
constexpr uint32_t kNotificationKinds =
    plat::kPowerNotifyTransition | plat::kPowerNotifyResume | plat::kPowerNotifyInfoChange;
// Longest poll period: waits stay well below the "no limit" value.
constexpr uint64_t kMaxPollPeriodMs = 0x7FFFFFFFu;

// The whole flag word decides: these words alone mean a low-power state.
bool IsLowPowerWord(uint32_t flags) {
  // Compared for equality, not bit by bit: a low-power value with any further bit set does not
  // count as low power.
  return flags == plat::kPowerStateOff || flags == plat::kPowerStateIdle || flags == plat::kPowerStateSuspend ||
         flags == plat::kPowerStateUnattended || flags == plat::kPowerStateUserIdle;
}
}  // namespace

// What the power thread shares with the control. It stays alive as long as
// a thread that was left to end on its own still runs.
struct MxpPowerControl::Core {
  struct Entry {
    IMxpPowerControlCallback* callback;
    bool keepBacklight;
    uint64_t serial;  // tells entries apart while calls go over a snapshot
  };

  plat::CriticalSection lock;  // over the list, the requirement and the state change
  std::vector<Entry> callbacks;
  uint64_t nextSerial = 1;
  plat::PowerRequirementHandle requirement = 0;
  plat::PowerNotificationHandle notifications = 0;
  plat::Event wake{false, false};  // wakes the thread; count of at most one
  std::unique_ptr<plat::MessageQueue> queue;
  uint32_t pollPeriodMs = 0;
  uint32_t periodStart = 0;
  std::atomic<bool> running{true};
  // The state last accepted; it can lag behind the system's when a callback refuses a change.
  bool lowPower = false;
  std::atomic<bool> keptAwake{false};
  IPowerStateObserver* observer = nullptr;
  uint32_t observedFlags = 0;  // the flags last seen; an unreadable state is 0

  // Looks for the serial, not the pointer: a callback that unregisters and registers again during
  // a round gets a new serial, so its old snapshot entry is skipped and the new one waits for the
  // next round.
  bool StillListed(uint64_t serial) const {
    for (const Entry& entry : callbacks) {
      if (entry.serial == serial) return true;
    }
    return false;
  }

  // The caller holds the lock. On failure the requirement stays 0, which reads as not held, so the
  // next registration that wants the backlight tries again.
  void SetRequirementLocked() {
    uint32_t error = 0;
    requirement = plat::PowerService::Get().SetPowerRequirement(kBacklightDevice, plat::kDevicePowerD0, &error);
    if (requirement == 0) MXP_LOG_ERROR("SetPowerRequirement failed (0x%X)\n", error);
  }

  // The caller holds the lock. The handle is forgotten even when the service reports an error, so
  // its release is not tried twice.
  void ReleaseRequirementLocked() {
    if (requirement == 0) return;
    const uint32_t error = plat::PowerService::Get().ReleasePowerRequirement(requirement);
    if (error != 0) MXP_LOG_ERROR("ReleasePowerRequirement returned error (0x%X)\n", error);
    requirement = 0;
  }

  // The first callback to answer true settles the poll, and those after it are not asked. In low
  // power this returns before keptAwake is cleared, so the last answer stands.
  void IdlePoll() {
    plat::Lock guard(lock);
    if (lowPower) return;
    keptAwake = false;
    const std::vector<Entry> snapshot = callbacks;
    for (const Entry& entry : snapshot) {
      if (!StillListed(entry.serial)) continue;
      if (entry.callback->KeepAwake()) {
        keptAwake = true;
        plat::PowerService::Get().ResetIdleTimer();
        break;
      }
    }
  }

  // Works out the wanted state, tells the callbacks when it differs from lowPower, then settles
  // whether to accept it. A refused change leaves lowPower as it was, so the next call that finds
  // the same state asks every listed callback again, including those that agreed.
  uint32_t UpdatePowerState() {
    std::wstring name;
    uint32_t flags = 0;
    uint32_t error = 0;
    bool toLowPower;
    plat::Lock guard(lock);
    const bool read = plat::PowerService::Get().GetSystemPowerState(&name, &flags, &error);
    const uint32_t seen = read ? flags : 0;
    // Done before the early return below: the backlight going off alone does not change lowPower
    // but must still reach the observer.
    if (seen != observedFlags) {
      observedFlags = seen;
      if (observer != nullptr) observer->OnSystemPowerStateChanged();
    }
    if (!read) {
      MXP_LOG_WARNING("failed to GetSystemPowerState, error code %d\n", static_cast<int>(error));
      // A failed read counts as awake: if low power had been accepted, the callbacks are told to
      // wake.
      toLowPower = false;
    } else if (flags == plat::kPowerStatePassword) {
      // Keeps whatever was accepted last, so no callback is called for this state.
      toLowPower = lowPower;
    } else {
      toLowPower = IsLowPowerWord(flags);
    }
    if (toLowPower == lowPower) return 0;

    bool allAgreed = true;
    bool backlightWanted = false;
    const std::vector<Entry> snapshot = callbacks;
    for (const Entry& entry : snapshot) {
      if (!StillListed(entry.serial)) continue;
      const bool agreed = toLowPower ? entry.callback->OnPowerStateChanged() : entry.callback->OnWakeUp();
      // A refusal does not end the round; the callbacks still listed hear of the change as well.
      if (!agreed) allAgreed = false;
    }
    // Taken from the live list after the calls, since a callback may have registered or left
    // during them.
    for (const Entry& entry : callbacks) backlightWanted = backlightWanted || entry.keepBacklight;

    if (!backlightWanted) {
      if (allAgreed) lowPower = toLowPower;
    } else if (!toLowPower) {
      // The backlight is taken back even if a callback refuses to wake. lowPower then stays true
      // and a later call repeats the round, but the handle already held is not taken twice.
      if (requirement == 0) SetRequirementLocked();
      if (allAgreed) lowPower = false;
    } else if (requirement != 0) {
      // Giving the backlight up settles the matter: with one callback keeping the backlight and
      // another answering false, the handle is still released and lowPower becomes true.
      ReleaseRequirementLocked();
      lowPower = true;
    } else if (allAgreed) {
      lowPower = true;
    } else {
      MXP_LOG_ERROR("POWER: A listener failed to suspend.\n");
    }
    return 0;
  }
};

MxpPowerControl::MxpPowerControl() : m_core(std::make_shared<Core>()) {}

MxpPowerControl::~MxpPowerControl() { Release(); }

// A shorter external time-out other than 0 replaces the battery one; the wake-up time-out is
// looked at only when it did not. Battery 60 and external 30 give 30 / 3 * 1000 = 10000 ms;
// battery 60, external 0 and wake-up 15 give 5000 ms.
uint32_t MxpPowerControl::PollPeriodMs(uint32_t batterySeconds, uint32_t externalSeconds, uint32_t wakeUpSeconds) {
  uint32_t timeout = batterySeconds;
  if (externalSeconds > 0 && externalSeconds < batterySeconds) {
    timeout = externalSeconds;
  } else if (wakeUpSeconds > 0 && wakeUpSeconds < batterySeconds) {
    timeout = wakeUpSeconds;
  }
  // Keeps a time-out of 0 from giving a period of 0. Whole-number division makes 10 / 3 equal 3,
  // so the shortest period is 3000 ms.
  if (timeout < 10) timeout = 10;
  // The product needs 64 bits: 15000000 seconds give 5000000000 ms, more than 32 bits hold, and
  // are then cut to the longest period.
  const uint64_t period = static_cast<uint64_t>(timeout / 3) * 1000u;
  return static_cast<uint32_t>(period < kMaxPollPeriodMs ? period : kMaxPollPeriodMs);
}

HRESULT MxpPowerControl::Init() {
  Core& core = *m_core;
  // A failure after the queue is opened leaves it in the core for Release to clear, and until then
  // a further Init is turned away here.
  if (m_thread != nullptr || core.queue != nullptr) {
    MXP_LOG_ERROR("MxpPowerControl::Init called again\n");
    return E_UNEXPECTED;
  }
  plat::PowerService& power = plat::PowerService::Get();
  uint32_t timeouts[3] = {};
  const plat::IdleTimeout kinds[3] = {plat::IdleTimeout::Battery, plat::IdleTimeout::External,
                                      plat::IdleTimeout::WakeUp};
  for (int i = 0; i < 3; ++i) {
    uint32_t error = 0;
    if (!power.GetIdleTimeout(kinds[i], &timeouts[i], &error)) {
      MXP_LOG_ERROR("failed to query SystemParameterInfo, error code = %d", static_cast<int>(error));
      return E_FAIL;
    }
  }
  core.pollPeriodMs = PollPeriodMs(timeouts[0], timeouts[1], timeouts[2]);

  plat::MessageQueueOptions options;
  options.maxMessages = kPowerQueueMessages;
  options.maxMessageSize = plat::kPowerNotificationMaxSize;
  options.readAccess = true;
  uint32_t error = 0;
  core.queue = plat::MessageQueue::Open(L"", options, &error);
  if (core.queue == nullptr) {
    MXP_LOG_ERROR("CreateMsgQueue failed (0x%X)\n", error);
    return E_FAIL;
  }
  core.notifications = power.RequestPowerNotifications(*core.queue, kNotificationKinds, &error);
  if (core.notifications == 0) {
    MXP_LOG_ERROR("RequestPowerNotifications failed (0x%X)\n", error);
    return E_FAIL;
  }

  {
    // Read after asking for the notifications: a later change brings one.
    uint32_t flags = 0;
    const bool read = power.GetSystemPowerState(nullptr, &flags, nullptr);
    plat::Lock guard(core.lock);
    core.observedFlags = read ? flags : 0;
  }

  // Set before the thread exists, so the first period counts from here however late the thread
  // starts.
  core.periodStart = plat::Clock::Get().TickCount();
  // The thread takes its own reference to the core through a raw pointer, so the reference sits on
  // the heap. PowerThread deletes it; when creation fails it is deleted below.
  auto* parameter = new (std::nothrow) std::shared_ptr<Core>(m_core);
  if (parameter == nullptr) return E_OUTOFMEMORY;
  const HRESULT hr = MxpThreadManager::GetInstance()->CreateThread(PowerThread, &m_thread, parameter);
  if (FAILED(hr)) {
    delete parameter;
    m_thread = nullptr;
    return hr;
  }
  MXP_LOG_INFO("PowerThread created with id 0x%x\n", m_thread->ThreadId());
  return hr;
}

uint32_t MxpPowerControl::PowerThread(void* parameter) {
  plat::SystemThread::SetCurrentName("vela-power");
  const std::shared_ptr<Core> core = *static_cast<std::shared_ptr<Core>*>(parameter);
  delete static_cast<std::shared_ptr<Core>*>(parameter);
  if (!core->running) return 0;
  const uint32_t period = core->pollPeriodMs;
  uint32_t start = core->periodStart;
  std::vector<uint8_t> message;
  for (;;) {
    // The period is measured on the injectable clock; a wake or a real
    // time-out before it has passed there only leads to a new wait.
    const uint32_t elapsed = plat::TicksSince(plat::Clock::Get().TickCount(), start);
    // With a period of 5000 and 3000 elapsed the wait is 2000. Past the period it is 0, as the
    // unsigned subtraction would wrap.
    const uint32_t waitMs = elapsed >= period ? 0 : period - elapsed;
    const int signalled = plat::Event::WaitForAny({&core->wake, &core->queue->Readable()}, waitMs);
    if (!core->running) break;
    // Index 1 is the queue. The messages' contents are not used: each one only prompts a fresh
    // read of the state. The idle period then starts over.
    if (signalled == 1) {
      while (core->queue->Read(&message)) core->UpdatePowerState();
      start = plat::Clock::Get().TickCount();
      continue;
    }
    const uint32_t now = plat::Clock::Get().TickCount();
    if (plat::TicksSince(now, start) < period) continue;
    core->IdlePoll();
    // Uses the time taken before the poll, so time spent in the callbacks counts towards the next
    // period.
    start = now;
  }
  return 0;
}

void MxpPowerControl::RegisterCallback(bool keepBacklight, IMxpPowerControlCallback* callback) {
  if (callback == nullptr) {
    MXP_LOG_ERROR("MxpPowerControl::RegisterCallback without a callback\n");
    return;
  }
  Core& core = *m_core;
  // The requirement is taken under the lock: a register racing an
  // unregister could otherwise leave it held for nobody, or not held for a
  // callback that wants it.
  plat::Lock guard(core.lock);
  if (keepBacklight && core.requirement == 0) core.SetRequirementLocked();
  // Duplicates are not filtered: a callback registered twice has two entries and needs two
  // unregistrations.
  core.callbacks.push_back(Core::Entry{callback, keepBacklight, core.nextSerial++});
}

void MxpPowerControl::UnregisterCallback(IMxpPowerControlCallback* callback) {
  Core& core = *m_core;
  plat::Lock guard(core.lock);
  // Searches from the newest entry, so one call undoes the latest registration. The base of the
  // next reverse iterator is the forward iterator to the entry found.
  for (auto it = core.callbacks.rbegin(); it != core.callbacks.rend(); ++it) {
    if (it->callback == callback) {
      core.callbacks.erase(std::next(it).base());
      break;
    }
  }
  for (const Core::Entry& entry : core.callbacks) {
    if (entry.keepBacklight) return;
  }
  core.ReleaseRequirementLocked();
}

void MxpPowerControl::SetStateObserver(IPowerStateObserver* observer) {
  Core& core = *m_core;
  plat::Lock guard(core.lock);
  // Once Release has cleared running, a new observer is dropped, so none can be attached after it.
  core.observer = core.running ? observer : nullptr;
  if (core.observer != nullptr) core.observer->OnSystemPowerStateChanged();
}

uint32_t MxpPowerControl::UpdatePowerState() { return m_core->UpdatePowerState(); }

uint32_t MxpPowerControl::Release() {
  Core& core = *m_core;
  {
    // Waits for a round of calls in progress on another thread; a later round finds an empty list.
    // The lock is let go before the wait for the thread, which may need it to finish.
    plat::Lock guard(core.lock);
    core.running = false;
    core.callbacks.clear();
    core.observer = nullptr;
  }
  core.wake.Set();
  bool threadEnded = true;
  if (m_thread != nullptr) {
    // Bounded: a thread that does not end in time is left to end on its
    // own, with the core kept alive by its own reference.
    threadEnded = m_thread->Stop(kStopWaitMs) == S_OK;
    if (FAILED(MxpThreadManager::GetInstance()->ReleaseThread(&m_thread))) {
      MXP_LOG_ERROR("Release thread returned error\n");
    }
    m_thread = nullptr;
  }
  {
    plat::Lock guard(core.lock);
    core.ReleaseRequirementLocked();
  }
  if (core.notifications != 0) {
    if (!plat::PowerService::Get().StopPowerNotifications(core.notifications)) {
      MXP_LOG_WARNING("failed to close msg queue\n");
    }
    core.notifications = 0;
  }
  if (threadEnded) core.queue.reset();
  return 0;
}

void MxpPowerControl::Wake() { m_core->wake.Set(); }

uint32_t MxpPowerControl::PollPeriodMs() const { return m_core->pollPeriodMs; }

bool MxpPowerControl::IsLowPower() const {
  plat::Lock guard(m_core->lock);
  return m_core->lowPower;
}

bool MxpPowerControl::IsKeptAwake() const { return m_core->keptAwake.load(); }

bool MxpPowerControl::HoldsBacklight() const {
  plat::Lock guard(m_core->lock);
  return m_core->requirement != 0;
}
