// Named devices ("OJR1:", "BKL1:") opened by name and driven by I/O control
// codes. The devices are simulated; each records what it was asked so the
// host and tests can see it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace plat {

using DeviceHandle = uint64_t;  // 0 is no handle

class Device {
 public:
  virtual ~Device() = default;
  // False (with a system error code in *error) when the control fails.
  virtual bool IoControl(uint32_t code, const uint8_t* input, size_t inputSize, uint8_t* output, size_t outputSize,
                         uint32_t* returned, uint32_t* error) = 0;
  // Told by the power management the best power state still required of
  // the device (0 is full power, D0), or -1 when no requirement is held.
  virtual void SetRequiredPowerState(int32_t state) {}
};

class DeviceIo {
 public:
  // Registers a device under its name (case-insensitive), replacing another.
  static void Register(const std::wstring& name, std::shared_ptr<Device> device);
  static void Unregister(const std::wstring& name);
  static std::shared_ptr<Device> Find(const std::wstring& name);

  // Opens an existing device; 0 with the last error set when there is none.
  static DeviceHandle Open(const std::wstring& name);
  static bool IoControl(DeviceHandle handle, uint32_t code, const void* input, size_t inputSize, void* output,
                        size_t outputSize, uint32_t* returned);
  static bool Close(DeviceHandle handle);
  static size_t OpenHandles();
};

// The optical joystick: I/O control 0xA12020 with an 8-byte block switches it
// off ({0, -1}) and on ({0, 0}).
class SimulatedJoystick : public Device {
 public:
  static constexpr uint32_t kControlEnable = 0xA12020u;

  bool IoControl(uint32_t code, const uint8_t* input, size_t inputSize, uint8_t* output, size_t outputSize,
                 uint32_t* returned, uint32_t* error) override;
  bool IsEnabled() const;
  struct Call {
    uint32_t code;
    std::vector<uint8_t> input;
  };
  std::vector<Call> Calls() const;
  void SetFailing(bool failing);

 private:
  mutable std::mutex m_lock;
  bool m_enabled = true;
  bool m_failing = false;
  std::vector<Call> m_calls;
};

// The backlight: kept on while a power requirement holds it; controls are
// recorded.
class SimulatedBacklight : public Device {
 public:
  bool IoControl(uint32_t code, const uint8_t* input, size_t inputSize, uint8_t* output, size_t outputSize,
                 uint32_t* returned, uint32_t* error) override;
  size_t Calls() const;
  void SetRequiredPowerState(int32_t state) override;
  // The best state required of the backlight, -1 when none is held.
  int32_t RequiredPowerState() const;
  // True while a requirement holds it at full power.
  bool IsHeldOn() const;
  // Called (on the changing thread) after the required state changed; the
  // host wakes its thread with it to report the change.
  void SetChangeListener(std::function<void()> listener);

 private:
  mutable std::mutex m_lock;
  size_t m_calls = 0;
  int32_t m_required = -1;
  std::function<void()> m_changeListener;
};

// Registers the simulated "OJR1:" and "BKL1:" when they are not there yet.
void RegisterSimulatedDevices();

}  // namespace plat
