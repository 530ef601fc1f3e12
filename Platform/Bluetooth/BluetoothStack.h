// The Bluetooth stack as the panel sees it. The radio and link state word
// and the default devices are published in the registry (the paths below)
// and watched like any state value; remote-control commands of a connected
// device (AVRCP pass-through) arrive in the named message queue
// "Avrcp10MsgQ"; connection events go into a queue the caller gives; a
// device's services are found by a service search.
#pragma once

#include <cstdint>
#include <string>

namespace plat {

class MessageQueue;

using BluetoothAddress = uint64_t;  // 0 is no device

// The state word: HKEY_LOCAL_MACHINE "System\State\Hardware", "Bluetooth".
constexpr const wchar_t* kBluetoothStatePath = L"System\\State\\Hardware";
constexpr const wchar_t* kBluetoothStateValue = L"Bluetooth";
constexpr uint32_t kBluetoothStateRadioOn = 0x1u;
constexpr uint32_t kBluetoothStateA2dpConnected = 0x4u;
constexpr uint32_t kBluetoothStateHandsFreeControl = 0x10u;
constexpr uint32_t kBluetoothStateHandsFreeAudio = 0x20u;

// The default devices: value "Address" (REG_BINARY, 8 bytes, little endian)
// under these keys; a device's name is the value "name" (REG_SZ) under
// kBluetoothDevicePath followed by the address in 12 lower-case hexadecimal
// digits.
constexpr const wchar_t* kBluetoothA2dpDevicePath = L"Software\\Microsoft\\Bluetooth\\A2DP\\Devices\\1";
constexpr const wchar_t* kBluetoothGatewayDevicePath = L"Software\\Microsoft\\Bluetooth\\AudioGateway\\Devices\\1";
constexpr const wchar_t* kBluetoothAddressValue = L"Address";
constexpr const wchar_t* kBluetoothDevicePath = L"Software\\Microsoft\\Bluetooth\\Device\\";
constexpr const wchar_t* kBluetoothNameValue = L"name";
// The key of a device's own values.
std::wstring BluetoothDeviceKey(BluetoothAddress address);

// Remote-control commands: 24-byte messages, a 32-bit message type (124 for
// a pass-through command) and a 32-bit word whose low 16 bits are the
// pass-through operation, little endian; the other bytes are not used.
constexpr const wchar_t* kAvrcpQueueName = L"Avrcp10MsgQ";
constexpr uint32_t kAvrcpMessageSize = 24;
constexpr uint32_t kAvrcpPassThrough = 124;

// Connection events: messages of kBluetoothEventSize bytes.
constexpr uint32_t kBluetoothEventClassConnections = 1;
constexpr uint32_t kBluetoothEventSize = 72;

// Service class: the phonebook-access client (a sign of a car kit).
constexpr uint16_t kBluetoothServicePhonebookClient = 0x112E;

using BluetoothNotificationHandle = uint64_t;  // 0 is none

class BluetoothStack {
 public:
  virtual ~BluetoothStack() = default;

  // Posts events of the classes asked for into the queue (through a writer
  // end of its own) until stopped; 0 (with the error) on failure.
  virtual BluetoothNotificationHandle RequestNotifications(uint32_t classes, const MessageQueue& queue,
                                                           uint32_t* error) = 0;
  virtual bool StopNotifications(BluetoothNotificationHandle handle) = 0;
  // Searches the device for the service with this 16-bit UUID of the
  // Bluetooth base UUID; false (with the error) when the search could not
  // begin, else *found tells.
  virtual bool FindService(BluetoothAddress device, uint16_t uuid16, bool* found, uint32_t* error) = 0;

  // The stack in force: the process's simulated stack unless a test
  // installed another.
  static BluetoothStack& Get();
  // Installs a stack (not owned); nullptr restores the process's own.
  static void Install(BluetoothStack* stack);
};

// Installs a Bluetooth stack for the lifetime of a scope.
class ScopedBluetoothStack {
 public:
  explicit ScopedBluetoothStack(BluetoothStack* stack) { BluetoothStack::Install(stack); }
  ~ScopedBluetoothStack() { BluetoothStack::Install(nullptr); }
  ScopedBluetoothStack(const ScopedBluetoothStack&) = delete;
  ScopedBluetoothStack& operator=(const ScopedBluetoothStack&) = delete;
};

}  // namespace plat
