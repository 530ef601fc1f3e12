// The Bluetooth stack of the simulated device. The host and tests switch
// the radio and links (the state word), pair default devices, give devices
// services, and press a connected device's remote-control buttons.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Platform/Bluetooth/BluetoothStack.h"

namespace plat {

class SimulatedBluetooth : public BluetoothStack {
 public:
  enum class DefaultDevice { A2dp, AudioGateway };

  SimulatedBluetooth();
  ~SimulatedBluetooth() override;

  // The process's own simulator: in force unless a test installed another.
  static SimulatedBluetooth& Instance();

  BluetoothNotificationHandle RequestNotifications(uint32_t classes, const MessageQueue& queue,
                                                   uint32_t* error) override;
  bool StopNotifications(BluetoothNotificationHandle handle) override;
  bool FindService(BluetoothAddress device, uint16_t uuid16, bool* found, uint32_t* error) override;

  // Control. Writes the state word into the registry and posts a
  // connection event.
  void SetStateWord(uint32_t word);
  // Makes the device the default of its kind: its name first, then the
  // address (written again even when unchanged, which is how a rename of
  // the default device is announced). Address 0 leaves no default device.
  void SetDefaultDevice(DefaultDevice kind, BluetoothAddress address, const std::wstring& name);
  void AddService(BluetoothAddress device, uint16_t uuid16);
  void RemoveServices(BluetoothAddress device);
  // While nonzero, service searches fail with this error code.
  void SetServiceSearchError(uint32_t error);
  // Presses a remote-control button: one pass-through message with this
  // operation. False when nobody has the queue open.
  bool SendAvrcp(uint16_t operation);
  // Puts raw bytes into the remote-control queue (at most 24).
  bool SendAvrcpMessage(const std::vector<uint8_t>& message);
  // Posts one connection event to the queues that asked for them.
  void PostConnectionEvent(uint32_t code);

  // The state word as published (0 when none is).
  uint32_t StateWord() const;
  // An action of the host's script or window: "radio on|off"; "connect
  // handsfree|audio" and "disconnect handsfree|audio" for the car kit
  // (kCarKit, which offers the phonebook-access client); and the car kit's
  // remote-control buttons "play", "pause", "next", "previous" while it is
  // connected for audio. False with a message when the action is unknown
  // or not possible now (a link with the radio off, a button nobody hears).
  bool Control(const std::string& line, std::string* error);
  static constexpr BluetoothAddress kCarKit = 0x0012F3A4B5C6ull;
  static constexpr const wchar_t* kCarKitName = L"Car kit";

  int ServiceSearches() const;
  size_t NotificationQueues() const;

 private:
  struct Registration;

  mutable std::mutex m_lock;
  std::map<BluetoothAddress, std::set<uint16_t>> m_services;
  uint32_t m_searchError = 0;
  int m_searches = 0;
  std::map<BluetoothNotificationHandle, std::shared_ptr<Registration>> m_registrations;
  uint64_t m_nextHandle = 1;
};

}  // namespace plat
