// The power management of the simulated device. The host and tests move
// the power state, plug and unplug external power, set the idle time-outs
// and read back what the panel asked for (idle-timer resets, power
// requirements); requirements are passed on to the named device, so the
// simulated backlight "BKL1:" knows when it is held on.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/Power/PowerService.h"

namespace plat {

class SimulatedPower : public PowerService {
 public:
  SimulatedPower();
  ~SimulatedPower() override;

  // The process's own simulator: in force unless a test installed another.
  static SimulatedPower& Instance();

  bool GetSystemPowerState(std::wstring* name, uint32_t* flags, uint32_t* error) override;
  bool GetIdleTimeout(IdleTimeout which, uint32_t* seconds, uint32_t* error) override;
  void ResetIdleTimer() override;
  PowerRequirementHandle SetPowerRequirement(const std::wstring& device, int32_t state, uint32_t* error) override;
  uint32_t ReleasePowerRequirement(PowerRequirementHandle handle) override;
  PowerNotificationHandle RequestPowerNotifications(const MessageQueue& queue, uint32_t kinds,
                                                    uint32_t* error) override;
  bool StopPowerNotifications(PowerNotificationHandle handle) override;

  // Control. Moves to a power state ("on" with on and backlight-on at
  // start); queues asking for transitions are told, and those asking for
  // resumes when the state leaves suspend.
  void SetPowerState(const std::wstring& name, uint32_t flags);
  // While nonzero, reading the power state fails with this error code.
  void SetPowerStateError(uint32_t error);
  // Sets or clears the external-power bit of the battery state word in the
  // registry; queues asking for power-information changes are told.
  void SetAcPower(bool on);
  // Replaces the whole battery state word.
  void SetBatteryState(uint32_t word);
  // Sets the charge (0-100 %) in the battery state word, the rest kept.
  void SetBatteryLevel(uint32_t percent);
  uint32_t BatteryState() const;
  // An action of the host's script or window: "ac on|off", "suspend",
  // "resume", "battery PERCENT". False with a message for anything else.
  bool Control(const std::string& line, std::string* error);
  // Seconds; 180, 0 and 60 at start.
  void SetIdleTimeouts(uint32_t battery, uint32_t external, uint32_t wakeUp);
  // While nonzero, reading an idle time-out fails with this error code.
  void SetIdleTimeoutError(uint32_t error);
  // While nonzero, setting and releasing requirements fail with this code.
  void SetRequirementError(uint32_t error);

  uint32_t PowerStateFlags() const;
  uint32_t IdleTimerResets() const;
  // Requirements held now on the device (any power state).
  size_t HeldRequirements(const std::wstring& device) const;
  size_t NotificationQueues() const;

 private:
  struct Requirement {
    std::wstring device;  // folded
    std::wstring name;    // as given
    int32_t state;
  };
  struct Registration;

  void Post(uint32_t kind, const std::wstring& name, uint32_t flags);
  // Tells the device the best state still required of it (-1: none).
  void UpdateDeviceLocked(const std::wstring& device);

  mutable std::mutex m_lock;
  std::wstring m_stateName = L"on";
  uint32_t m_stateFlags = kPowerStateOn | kPowerStateBacklightOn;
  uint32_t m_stateError = 0;
  uint32_t m_timeouts[3] = {180, 0, 60};
  uint32_t m_timeoutError = 0;
  uint32_t m_requirementError = 0;
  uint32_t m_idleResets = 0;
  std::map<PowerRequirementHandle, Requirement> m_requirements;
  std::map<PowerNotificationHandle, std::shared_ptr<Registration>> m_registrations;
  uint64_t m_nextHandle = 1;
};

}  // namespace plat
