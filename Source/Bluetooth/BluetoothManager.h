// Tells the rest of the panel what the phone's Bluetooth is doing: whether
// it is on, whether a stereo-audio (A2DP) or hands-free link is up, the
// default A2DP device and audio gateway with their names, whether such a
// device offers the phonebook-access client service (a car kit), and which
// remote-control buttons a connected device sends.
//
// State and device changes are read on the thread that changed them; the
// manager's own thread takes the remote-control commands and the delayed
// initialisation. Listeners are called with the manager's lock held, over a
// snapshot of the list: a listener may add or remove listeners from inside
// a call, and one removed is not called again.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Source/Bluetooth/IBluetoothListener.h"

class IMxpThread;

namespace plat {
class StateNotification;
}

class BluetoothManager {
 public:
  // Status bits.
  static constexpr uint32_t kStatusOn = 0x1;
  static constexpr uint32_t kStatusA2dp = 0x2;
  static constexpr uint32_t kStatusHandsFree = 0x4;
  static constexpr uint32_t kStatusPhonebookClient = 0x8;
  // Default-device kinds.
  static constexpr uint32_t kDeviceA2dp = 1;
  static constexpr uint32_t kDeviceAudioGateway = 2;
  // Remote-control commands.
  enum Command : uint32_t {
    kVolumeUp = 0,
    kVolumeDown = 1,
    kMute = 2,
    kPlay = 3,
    kStop = 4,
    kPause = 5,
    kRewind = 6,
    kFastForward = 7,
    kBackward = 8,
    kForward = 9,
  };
  // How long the destructor waits for the manager's thread before leaving
  // it to end on its own.
  static constexpr uint32_t kStopWaitMs = 5000;

  // Sets everything up; a failed step is logged and the rest skipped,
  // leaving a manager that reports what it has.
  BluetoothManager();
  ~BluetoothManager();
  BluetoothManager(const BluetoothManager&) = delete;
  BluetoothManager& operator=(const BluetoothManager&) = delete;

  void AddListener(IBluetoothListener* listener);
  void RemoveListener(IBluetoothListener* listener);
  uint32_t GetStatus();
  // The kind's address and name; 0 and empty for any other kind.
  void GetDefaultDevice(uint32_t kind, uint64_t* address, std::wstring* name);
  bool SetDelayedInitEvent();

  // The command of an AVRCP pass-through operation; false for the others.
  static bool CommandOf(uint32_t operation, uint32_t* command);
  // True while the manager's thread runs.
  bool HasThread() const { return m_thread != nullptr; }

 private:
  struct Shared;
  static uint32_t ManagerThread(void* parameter);
  bool Setup();

  std::shared_ptr<Shared> m_shared;
  std::unique_ptr<plat::StateNotification> m_stateNotification;
  std::unique_ptr<plat::StateNotification> m_a2dpNotification;
  std::unique_ptr<plat::StateNotification> m_gatewayNotification;
  IMxpThread* m_thread = nullptr;
};
