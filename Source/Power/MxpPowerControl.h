// Follows the system power state on a thread of its own. Registered
// callbacks keep the device from idling into sleep while they work, hear
// when it goes to a low-power state and when it wakes, and may ask for the
// backlight "BKL1:" to be held at full power while the device is awake.
//
// A state observer hears of every new system power state the notifications
// bring (the backlight going off while the device stays on, too).
//
// Callbacks are called on the power thread with the control's lock held;
// they may register and unregister from inside a call (the calls go over a
// snapshot of the list). No callback is called once Release has returned.
#pragma once

#include <cstdint>
#include <memory>

#include "Platform/Core/Result.h"
#include "Source/Power/IMxpPowerControlCallback.h"
#include "Source/Power/IPowerStateObserver.h"
#include "Source/Runtime/RefObject.h"

class IMxpThread;

class MxpPowerControl : public RefObject {
 public:
  // How long Release waits for the power thread before leaving it to end
  // on its own.
  static constexpr uint32_t kStopWaitMs = 5000;

  MxpPowerControl();
  ~MxpPowerControl() override;

  // Reads the idle time-outs, asks for power notifications and starts the
  // power thread: S_OK, the thread creation's result, or E_FAIL.
  HRESULT Init();
  void RegisterCallback(bool keepBacklight, IMxpPowerControlCallback* callback);
  void UnregisterCallback(IMxpPowerControlCallback* callback);
  // The observer (not owned; null detaches it) is told on the power thread,
  // with the control's lock held, when a notification brings power-state
  // flags other than the last ones seen, and once at once, for a change
  // before it was set. Not called once this (with null) or Release returned.
  void SetStateObserver(IPowerStateObserver* observer);
  // Reads the system power state, tells the state observer when its flags
  // changed and the callbacks when it differs from the accepted one.
  // Returns 0.
  uint32_t UpdatePowerState();
  // Stops the thread, forgets the callbacks and lets the backlight go.
  // Returns 0.
  uint32_t Release();
  // Wakes the power thread to look at the clock and its running flag again
  // (a fake clock moves without waking it).
  void Wake();

  // The idle poll's period: the time-out in force (seconds) divided by
  // three, in milliseconds.
  static uint32_t PollPeriodMs(uint32_t batterySeconds, uint32_t externalSeconds, uint32_t wakeUpSeconds);
  uint32_t PollPeriodMs() const;
  bool IsLowPower() const;
  // The result of the last idle poll.
  bool IsKeptAwake() const;
  bool HoldsBacklight() const;

 private:
  struct Core;
  static uint32_t PowerThread(void* parameter);

  std::shared_ptr<Core> m_core;
  IMxpThread* m_thread = nullptr;
};
