// The system's power management: the power state and its notifications,
// the idle time-outs and the idle timer, and power requirements that keep a
// device (the backlight "BKL1:") at a power state. The battery state is
// published in the registry (kBatteryStatePath, value "Main"), where its
// changes are watched like any state value.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace plat {

class MessageQueue;

// System power-state flags, as GetSystemPowerState reports them.
constexpr uint32_t kPowerStateOn = 0x00010000u;
constexpr uint32_t kPowerStateOff = 0x00020000u;
constexpr uint32_t kPowerStateCritical = 0x00040000u;
constexpr uint32_t kPowerStateBoot = 0x00080000u;
constexpr uint32_t kPowerStateIdle = 0x00100000u;
constexpr uint32_t kPowerStateSuspend = 0x00200000u;
constexpr uint32_t kPowerStateUnattended = 0x00400000u;
constexpr uint32_t kPowerStateReset = 0x00800000u;
constexpr uint32_t kPowerStateUserIdle = 0x01000000u;
constexpr uint32_t kPowerStateBacklightOn = 0x02000000u;
constexpr uint32_t kPowerStatePassword = 0x10000000u;

// Kinds of power notification a queue can ask for, and the message kinds.
constexpr uint32_t kPowerNotifyTransition = 0x1u;
constexpr uint32_t kPowerNotifyResume = 0x2u;
constexpr uint32_t kPowerNotifyStatusChange = 0x4u;
constexpr uint32_t kPowerNotifyInfoChange = 0x8u;
// A notification message: kind, flags and the name's size in bytes (32-bit
// little endian each), then the state's name in UTF-16LE with its NUL, at
// most kPowerNotificationMaxSize bytes in all.
constexpr uint32_t kPowerNotificationMaxSize = 536;

// Device power states of a requirement: D0 is full power.
constexpr int32_t kDevicePowerD0 = 0;
constexpr int32_t kDevicePowerD4 = 4;

// The idle time-outs in seconds (system parameters 252, 254 and 256).
enum class IdleTimeout { Battery, External, WakeUp };

// Where the battery state word is published, its external-power bit, and
// the battery's charge in percent in its high 16 bits (outside the 16 bits
// of state whose changes are worth telling).
constexpr const wchar_t* kBatteryStatePath = L"System\\State\\Battery";
constexpr const wchar_t* kBatteryStateValue = L"Main";
constexpr uint32_t kBatteryStateExternalPower = 0x2u;
constexpr uint32_t kBatteryStateLevelShift = 16;

using PowerRequirementHandle = uint64_t;   // 0 is none
using PowerNotificationHandle = uint64_t;  // 0 is none

class PowerService {
 public:
  virtual ~PowerService() = default;

  // The state's name and flags; false with a system error code on failure.
  virtual bool GetSystemPowerState(std::wstring* name, uint32_t* flags, uint32_t* error) = 0;
  virtual bool GetIdleTimeout(IdleTimeout which, uint32_t* seconds, uint32_t* error) = 0;
  // Restarts the count towards idling, as user activity would.
  virtual void ResetIdleTimer() = 0;
  // Keeps the named device at `state` or better until released; 0 (with
  // the error) on failure.
  virtual PowerRequirementHandle SetPowerRequirement(const std::wstring& device, int32_t state, uint32_t* error) = 0;
  // 0, or the system error code.
  virtual uint32_t ReleasePowerRequirement(PowerRequirementHandle handle) = 0;
  // Posts notifications of the kinds asked for into the queue (through a
  // writer end of its own) until stopped; 0 (with the error) on failure.
  virtual PowerNotificationHandle RequestPowerNotifications(const MessageQueue& queue, uint32_t kinds,
                                                            uint32_t* error) = 0;
  virtual bool StopPowerNotifications(PowerNotificationHandle handle) = 0;

  // The service in force: the process's simulated power unless a test
  // installed another.
  static PowerService& Get();
  // Installs a service (not owned); nullptr restores the process's own.
  static void Install(PowerService* service);
};

// Installs a power service for the lifetime of a scope.
class ScopedPowerService {
 public:
  explicit ScopedPowerService(PowerService* service) { PowerService::Install(service); }
  ~ScopedPowerService() { PowerService::Install(nullptr); }
  ScopedPowerService(const ScopedPowerService&) = delete;
  ScopedPowerService& operator=(const ScopedPowerService&) = delete;
};

}  // namespace plat
