// Watches the phone state (the calling, incoming and talking bits of the
// status word and the missed-call count) and turns its changes into calls
// of IPhoneCallListener: missed, incoming, outgoing, and call ended.
//
// One instance, made by the first GetInstance and destroyed when its last
// listener is removed; the next GetInstance makes a fresh one. Making and
// destroying it take a process-wide lock. The listeners are called in
// registration order under the monitor's lock, on the thread that changed
// the state.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "Platform/Core/Sync.h"
#include "Platform/State/StateNotification.h"
#include "VelaPanel/Phone/IPhoneCallListener.h"

class PhoneStateMonitor {
 public:
  static PhoneStateMonitor* GetInstance();
  static bool HasInstance();

  // A null listener or one already added is ignored.
  void AddListener(IPhoneCallListener* listener);
  // A null listener or one not added is ignored. Removing the last one
  // destroys the monitor.
  void RemoveListener(IPhoneCallListener* listener);
  size_t GetListenerCount();

 private:
  enum class CallEvent { Missed, Incoming, Calling, Talking };

  PhoneStateMonitor();
  ~PhoneStateMonitor();
  PhoneStateMonitor(const PhoneStateMonitor&) = delete;
  PhoneStateMonitor& operator=(const PhoneStateMonitor&) = delete;

  void OnCallingChanged(uint32_t status);
  void OnIncomingChanged(uint32_t status);
  void OnMissedCountChanged(uint32_t count);
  void OnTalkingChanged(uint32_t status);
  void Dispatch(CallEvent event, uint32_t value);

  // Calling, incoming, missed-call count, talking; null when not registered.
  std::unique_ptr<plat::StateNotification> m_notifications[4];
  plat::CriticalSection m_lock;
  std::vector<IPhoneCallListener*> m_listeners;
  // Written under the lock; read by the calling callback without it.
  std::atomic<uint32_t> m_talking{0};
  // Each touched only by its own notification's callback, whose calls never
  // overlap: the last missed-call count, and the last bit of each status
  // watch.
  uint32_t m_lastMissedCount = 0;
  uint32_t m_lastBits[4] = {};
};
