// Watches the phone state (the calling, incoming and talking bits of the
// status word and the missed-call count) and turns its changes into calls
// of IPhoneCallListener: missed, incoming, outgoing, and call ended.
//
// One instance at a time. GetInstance hands out a shared reference: the
// monitor lives while anyone holds one or while it has listeners, so a
// listener added through a reference never meets a monitor that the last
// RemoveListener on another thread is destroying. Once the last listener
// is gone and the last reference dropped, the monitor goes, and the next
// GetInstance makes a fresh one. The listeners are called in registration
// order under the monitor's lock, on the thread that changed the state.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "Platform/Core/Sync.h"
#include "Platform/State/StateNotification.h"
#include "VelaPanel/Phone/IPhoneCallListener.h"

class PhoneStateMonitor : public std::enable_shared_from_this<PhoneStateMonitor> {
 public:
  static std::shared_ptr<PhoneStateMonitor> GetInstance();
  static bool HasInstance();

  ~PhoneStateMonitor();
  PhoneStateMonitor(const PhoneStateMonitor&) = delete;
  PhoneStateMonitor& operator=(const PhoneStateMonitor&) = delete;

  // A null listener or one already added is ignored.
  void AddListener(IPhoneCallListener* listener);
  // A null listener or one not added is ignored. After the last one the
  // monitor stays only as long as references to it are held.
  void RemoveListener(IPhoneCallListener* listener);
  size_t GetListenerCount();

 private:
  enum class CallEvent { Missed, Incoming, Calling, Talking };

  PhoneStateMonitor();

  void OnCallingChanged(uint32_t status);
  void OnIncomingChanged(uint32_t status);
  void OnMissedCountChanged(uint32_t count);
  void OnTalkingChanged(uint32_t status);
  void Dispatch(CallEvent event, uint32_t value);

  // Calling, incoming, missed-call count, talking; null when not registered.
  std::unique_ptr<plat::StateNotification> m_notifications[4];
  plat::CriticalSection m_lock;
  std::vector<IPhoneCallListener*> m_listeners;
  // 1 while a call is in progress, from the status word read at
  // construction on. Written under the lock; read by the calling callback
  // without it.
  std::atomic<uint32_t> m_talking{0};
  // Touched only by its own notification's callback, whose calls never
  // overlap.
  uint32_t m_lastMissedCount = 0;
  // The last bit of each status watch: under the lock (the read at
  // construction, after the watches are set, and the callbacks).
  uint32_t m_lastBits[4] = {};
};
