/*
 * Routes control calls to devices through one process-wide table that maps lower-cased names to
 * devices and numeric handles to the devices they were opened on. A device has to be registered
 * before Open finds it; IoControl then looks the handle up under the table's lock and calls the
 * device after releasing it. Open, IoControl and Close report failure through the last error. The
 * two simulated devices keep their state under a lock of their own, separate from the table's.
 */
#include "Platform/Devices/DeviceIo.h"

#include <cstring>
#include <map>

#include "Platform/Core/CharClass.h"
#include "Platform/Core/LastError.h"
#include "Platform/Core/Result.h"

namespace plat {
namespace {
struct Table {
  std::mutex lock;
  std::map<std::wstring, std::shared_ptr<Device>> devices;  // by folded name
  // Each handle shares ownership of its device, so a device that is unregistered or replaced still
  // answers on handles opened earlier, until they are closed.
  std::map<DeviceHandle, std::shared_ptr<Device>> handles;
  // Starts at 1 because Open returns 0 for failure. It only grows, so the number of a closed
  // handle is not given out again.
  DeviceHandle next = 1;
};
Table& GetTable() {
  // Built on first use, so a registration made during static initialisation finds the table ready.
  static Table table;
  return table;
}
}  // namespace

void DeviceIo::Register(const std::wstring& name, std::shared_ptr<Device> device) {
  Table& t = GetTable();
  std::lock_guard<std::mutex> lock(t.lock);
  t.devices[ToLower(name)] = std::move(device);
}

void DeviceIo::Unregister(const std::wstring& name) {
  Table& t = GetTable();
  std::lock_guard<std::mutex> lock(t.lock);
  t.devices.erase(ToLower(name));
}

std::shared_ptr<Device> DeviceIo::Find(const std::wstring& name) {
  Table& t = GetTable();
  std::lock_guard<std::mutex> lock(t.lock);
  auto it = t.devices.find(ToLower(name));
  return it == t.devices.end() ? nullptr : it->second;
}

DeviceHandle DeviceIo::Open(const std::wstring& name) {
  Table& t = GetTable();
  std::lock_guard<std::mutex> lock(t.lock);
  auto it = t.devices.find(ToLower(name));
  if (it == t.devices.end()) {
    SetLastError(kErrorFileNotFound);
    return 0;
  }
  // Every Open takes a new number, even for the same name: two opens on a fresh table give 1 and
  // 2, and each needs its own Close.
  const DeviceHandle handle = t.next++;
  t.handles[handle] = it->second;
  return handle;
}

bool DeviceIo::IoControl(DeviceHandle handle, uint32_t code, const void* input, size_t inputSize, void* output,
                         size_t outputSize, uint32_t* returned) {
  // This reference keeps the device alive if another thread closes the handle during the call.
  // Leaving the inner block first releases the table's lock, so a slow device does not hold up
  // other callers and a device may itself use DeviceIo.
  std::shared_ptr<Device> device;
  {
    Table& t = GetTable();
    std::lock_guard<std::mutex> lock(t.lock);
    auto it = t.handles.find(handle);
    if (it != t.handles.end()) device = it->second;
  }
  if (device == nullptr) {
    SetLastError(kErrorInvalidHandle);
    return false;
  }
  uint32_t error = 0;
  uint32_t count = 0;
  const bool ok = device->IoControl(code, static_cast<const uint8_t*>(input), inputSize,
                                    static_cast<uint8_t*>(output), outputSize, &count, &error);
  // Written on failure too, but left untouched when the handle is unknown.
  if (returned != nullptr) *returned = count;
  // A device that fails without giving a code still leaves a nonzero last error.
  if (!ok) SetLastError(error != 0 ? error : kErrorInvalidParameter);
  return ok;
}

bool DeviceIo::Close(DeviceHandle handle) {
  Table& t = GetTable();
  std::lock_guard<std::mutex> lock(t.lock);
  // The erased count is 0 for an unknown handle, so closing the same handle twice fails the second
  // time.
  if (t.handles.erase(handle) == 0) {
    SetLastError(kErrorInvalidHandle);
    return false;
  }
  return true;
}

size_t DeviceIo::OpenHandles() {
  Table& t = GetTable();
  std::lock_guard<std::mutex> lock(t.lock);
  return t.handles.size();
}

bool SimulatedJoystick::IoControl(uint32_t code, const uint8_t* input, size_t inputSize, uint8_t*, size_t,
                                  uint32_t* returned, uint32_t* error) {
  std::lock_guard<std::mutex> lock(m_lock);
  *returned = 0;
  // Recorded before any check, so failed and rejected calls appear in Calls() as well. A null
  // input is recorded as empty, whatever size was passed.
  m_calls.push_back({code, input != nullptr ? std::vector<uint8_t>(input, input + inputSize) : std::vector<uint8_t>()});
  if (m_failing) {
    *error = kErrorNotSupported;
    return false;
  }
  if (code != kControlEnable || input == nullptr || inputSize < 8) {
    *error = kErrorInvalidParameter;
    return false;
  }
  int32_t second = 0;
  // Only bytes 4 to 7 decide the state; the first four are ignored. Copying avoids an unaligned
  // read, since the input is a plain byte pointer.
  std::memcpy(&second, input + 4, 4);
  m_enabled = second == 0;
  return true;
}

bool SimulatedJoystick::IsEnabled() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_enabled;
}

std::vector<SimulatedJoystick::Call> SimulatedJoystick::Calls() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_calls;
}

void SimulatedJoystick::SetFailing(bool failing) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_failing = failing;
}

bool SimulatedBacklight::IoControl(uint32_t, const uint8_t*, size_t, uint8_t*, size_t, uint32_t* returned,
                                   uint32_t*) {
  std::lock_guard<std::mutex> lock(m_lock);
  ++m_calls;
  *returned = 0;
  return true;
}

size_t SimulatedBacklight::Calls() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_calls;
}

void SimulatedBacklight::SetRequiredPowerState(int32_t state) {
  // Copied under the lock but called outside it: the mutex is not recursive, so a listener that
  // asks for RequiredPowerState would otherwise deadlock.
  std::function<void()> listener;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    // Setting the same state again does not notify: from -1, the calls 0, 0, -1 reach the listener
    // twice.
    if (state == m_required) return;
    m_required = state;
    listener = m_changeListener;
  }
  if (listener) listener();
}

void SimulatedBacklight::SetChangeListener(std::function<void()> listener) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_changeListener = std::move(listener);
}

int32_t SimulatedBacklight::RequiredPowerState() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_required;
}

bool SimulatedBacklight::IsHeldOn() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_required == 0;
}

void RegisterSimulatedDevices() {
  // A device already registered under the name is kept, so calling this again does not lose its
  // recorded calls.
  if (DeviceIo::Find(L"OJR1:") == nullptr) DeviceIo::Register(L"OJR1:", std::make_shared<SimulatedJoystick>());
  if (DeviceIo::Find(L"BKL1:") == nullptr) DeviceIo::Register(L"BKL1:", std::make_shared<SimulatedBacklight>());
}

}  // namespace plat
