/*
 * Keeps a cached picture of the Bluetooth link (status bits and the two default devices) and
 * passes changes and remote-control commands to registered listeners. State-change callbacks
 * re-read or decode the platform's values, compare them with the cache and notify only on a
 * difference, while a dedicated thread sleeps on the queues, the delayed initialisation and
 * shutdown. Both sides work on one reference-counted Shared object, whose lock is held during
 * listener calls. Setup registers the watchers, opens the queues, takes the first reading and only
 * then starts the thread; the destructor undoes this, starting with the listeners.
 */
#include "Source/Bluetooth/BluetoothManager.h"

#include <algorithm>
#include <new>
#include <vector>

#include "Platform/Bluetooth/BluetoothStack.h"
#include "Platform/Core/Sync.h"
#include "Platform/Core/SystemThread.h"
#include "Platform/MsgQueue/MessageQueue.h"
#include "Platform/Registry/RegistryStore.h"
#include "Platform/State/StateNotification.h"
#include "Source/Runtime/MxpLog.h"
#include "Source/Runtime/MxpThreadManager.h"

namespace {
// Counted in wchar_t units; longer names are cut to this length, not refused.
constexpr size_t kMaxDeviceNameLength = 256;

// Little-endian read: the bytes 78 56 34 12 (hex) give 0x12345678. There is no bounds check, so
// callers verify the size first and offset + 3 must lie inside the vector. The last byte is cast
// before its shift because, promoted to int, a value of 0x80 or more would reach the sign bit.
uint32_t ReadWord(const std::vector<uint8_t>& bytes, size_t offset) {
  return bytes[offset] | (bytes[offset + 1] << 8) | (bytes[offset + 2] << 16) |
         (static_cast<uint32_t>(bytes[offset + 3]) << 24);
}

// Status bits 1, 2 and 4 from the platform's state word.
uint32_t LinkBitsOf(uint32_t word) {
  uint32_t bits = 0;
  if ((word & plat::kBluetoothStateRadioOn) != 0) bits |= BluetoothManager::kStatusOn;
  if ((word & plat::kBluetoothStateA2dpConnected) != 0) bits |= BluetoothManager::kStatusA2dp;
  // Either hands-free flavour, control or audio, is enough, so listeners see no change when audio
  // starts on an existing control connection.
  if ((word & (plat::kBluetoothStateHandsFreeControl | plat::kBluetoothStateHandsFreeAudio)) != 0) {
    bits |= BluetoothManager::kStatusHandsFree;
  }
  return bits;
}
}  // namespace

// What the manager's thread and the state callbacks share with the manager.
// It stays alive as long as a thread that was left to end on its own runs.
struct BluetoothManager::Shared {
  plat::CriticalSection lock;  // over the listeners, the status and the default devices
  std::vector<IBluetoothListener*> listeners;
  uint32_t status = 0;
  uint64_t a2dpAddress = 0;
  std::wstring a2dpName;
  uint64_t gatewayAddress = 0;
  std::wstring gatewayName;
  // Both queues are opened before the thread starts, and the thread uses them without the lock, so
  // they must not be replaced or closed while it runs.
  std::unique_ptr<plat::MessageQueue> audioQueue;
  std::unique_ptr<plat::MessageQueue> eventQueue;
  plat::BluetoothNotificationHandle eventNotification = 0;
  plat::Event shutdown{true, false};
  plat::Event delayedInit{false, false};

  // Calls every listener still listed, over a snapshot of the list.
  template <class Call>
  void NotifyLocked(Call call) {
    // The copy keeps the iteration valid if a call changes the list. The lookup before each call
    // skips a listener that was removed earlier in the same round; one added during the round is
    // first called in the next.
    const std::vector<IBluetoothListener*> snapshot = listeners;
    for (IBluetoothListener* listener : snapshot) {
      if (std::find(listeners.begin(), listeners.end(), listener) != listeners.end()) call(listener);
    }
  }

  bool ReadStatusLocked() {
    // Cleared first, so a failed read leaves no bit set. The phonebook bit goes too and has to be
    // found again by UpdateServiceBitLocked.
    status = 0;
    uint32_t word = 0;
    if (!plat::StateNotification::ReadDword(plat::RegistryRoot::LocalMachine, plat::kBluetoothStatePath,
                                            plat::kBluetoothStateValue, &word)) {
      MXP_LOG_ERROR("Failed to get Bluetooth status in Bluetooth manager\n");
      return false;
    }
    status = LinkBitsOf(word);
    return true;
  }

  static void ReadDevice(const wchar_t* path, bool a2dp, uint64_t* address, std::wstring* name) {
    plat::RegistryStore& registry = plat::RegistryStore::Get();
    plat::RegistryValue value;
    // The address must be exactly eight binary bytes. Anything else counts as no device: the
    // address becomes 0 and the name empty, so no stale pair stays behind.
    if (!registry.QueryValue(plat::RegistryRoot::LocalMachine, path, plat::kBluetoothAddressValue, &value) ||
        value.type != plat::REG_BINARY || value.data.size() != 8) {
      if (a2dp) {
        MXP_LOG_WARNING("Failed to get address of default A2DP device in Bluetooth manager\n");
      } else {
        MXP_LOG_WARNING("Failed to get address of default AudioGateway device in Bluetooth manager\n");
      }
      *address = 0;
      name->clear();
      return;
    }
    uint64_t read = 0;
    // The lowest byte is stored first, so the loop starts at the highest index. Bytes 56 34 12
    // followed by five zeros give 0x12, then 0x1234, then 0x123456.
    for (int i = 7; i >= 0; --i) read = (read << 8) | value.data[static_cast<size_t>(i)];
    *address = read;
    name->clear();
    // Address 0 is a valid reading that means no default device, so it ends here without a warning
    // or a name lookup.
    if (read == 0) return;
    if (!registry.GetString(plat::RegistryRoot::LocalMachine, plat::BluetoothDeviceKey(read), plat::kBluetoothNameValue,
                            name)) {
      if (a2dp) {
        MXP_LOG_WARNING("Failed to get name of default A2DP device in Bluetooth manager\n");
      } else {
        MXP_LOG_WARNING("Failed to get name of default AudioGateway device in Bluetooth manager\n");
      }
      // A missing name does not discard the device: the address just read stays valid, with an
      // empty name.
      name->clear();
      return;
    }
    if (name->size() > kMaxDeviceNameLength) name->resize(kMaxDeviceNameLength);
  }

  void ReadDefaultDevicesLocked() {
    ReadDevice(plat::kBluetoothA2dpDevicePath, true, &a2dpAddress, &a2dpName);
    ReadDevice(plat::kBluetoothGatewayDevicePath, false, &gatewayAddress, &gatewayName);
  }

  // A failed lookup gives the same answer as a service that is absent; only the log tells them
  // apart.
  static bool DetectService(uint64_t address) {
    bool found = false;
    uint32_t error = 0;
    if (!plat::BluetoothStack::Get().FindService(address, plat::kBluetoothServicePhonebookClient, &found, &error)) {
      MXP_LOG_ERROR("%s: WSALookupServiceBegin failed with error code %d\n", "BluetoothManager::DetectService",
                    static_cast<int>(error));
      return false;
    }
    return found;
  }

  // Bit 8: the phonebook-access client on a connected default device.
  void UpdateServiceBitLocked() {
    // Works from the link bits and addresses already in the cache, so both must be up to date
    // before the call. The gateway device is queried only when the A2DP device did not offer the
    // service.
    bool found = false;
    if ((status & kStatusA2dp) != 0 && a2dpAddress != 0) found = DetectService(a2dpAddress);
    if (!found && (status & kStatusHandsFree) != 0 && gatewayAddress != 0) found = DetectService(gatewayAddress);
    status = found ? status | kStatusPhonebookClient : status & ~kStatusPhonebookClient;
  }

  void OnStateChanged(const plat::RegistryValue* value) {
    plat::Lock guard(lock);
    const uint32_t old = status;
    uint32_t word = 0;
    // A null value, another type or a wrong size leaves the word at 0, which reads as radio off
    // and nothing connected.
    if (value != nullptr && value->type == plat::REG_DWORD && value->data.size() == 4) word = ReadWord(value->data, 0);
    status = (status & kStatusPhonebookClient) | LinkBitsOf(word);
    // Must come after the link bits are replaced, since it tests them. If A2DP drops and
    // hands-free is off, no device is queried and the phonebook bit goes in the same update, so
    // listeners get one change instead of two.
    UpdateServiceBitLocked();
    if (status == old) return;
    const uint32_t now = status;
    NotifyLocked([old, now](IBluetoothListener* listener) { listener->OnStatusChanged(old, now); });
  }

  // Runs for either device's watcher and re-reads both. If both devices change close together, the
  // first call may pick up both, and the second then finds an empty mask and returns.
  void OnDevicesChanged() {
    plat::Lock guard(lock);
    const uint64_t oldA2dp = a2dpAddress;
    const uint64_t oldGateway = gatewayAddress;
    const std::wstring oldA2dpName = a2dpName;
    const std::wstring oldGatewayName = gatewayName;
    ReadDefaultDevicesLocked();
    uint32_t mask = 0;
    if (a2dpAddress != oldA2dp || a2dpName != oldA2dpName) mask |= kDeviceA2dp;
    if (gatewayAddress != oldGateway || gatewayName != oldGatewayName) mask |= kDeviceAudioGateway;
    if (mask == 0) return;
    const uint32_t old = status;
    UpdateServiceBitLocked();
    const uint32_t now = status;
    // A different device may offer different services, so the status can change here too. It is
    // reported before the device change, and listeners that query the status during either call
    // already get the new value.
    if (now != old) NotifyLocked([old, now](IBluetoothListener* listener) { listener->OnStatusChanged(old, now); });
    NotifyLocked([mask](IBluetoothListener* listener) { listener->OnDefaultDevicesChanged(mask); });
  }

  void OnDelayedInit() {
    plat::Lock guard(lock);
    const uint32_t old = status;
    UpdateServiceBitLocked();
    const uint32_t now = status;
    // Unlike the other handlers this reports even when nothing changed, so old and now may be
    // equal; listeners must accept that.
    NotifyLocked([old, now](IBluetoothListener* listener) { listener->OnStatusChanged(old, now); });
  }

  void DrainAudioCommands() {
    std::vector<uint8_t> message;
    // Runs until the queue is empty, since one wake can stand for several messages. The lock is
    // taken per command, not around the reads, so listeners can be added or removed between two
    // commands.
    while (audioQueue->Read(&message)) {
      if (message.size() != plat::kAvrcpMessageSize) {
        // Whatever else waits is read on the next wake.
        MXP_LOG_WARNING("Remote-control message of %u bytes refused in Bluetooth manager\n",
                        static_cast<unsigned>(message.size()));
        return;
      }
      // The message type is in the first word, and other types are dropped without a log entry.
      if (ReadWord(message, 0) != plat::kAvrcpPassThrough) continue;
      // Only the low 16 bits of the second word name the operation: 0x00010044 becomes 0x44, which
      // CommandOf maps to kPlay.
      const uint32_t operation = ReadWord(message, 4) & 0xFFFFu;
      uint32_t command = 0;
      if (!CommandOf(operation, &command)) {
        MXP_LOG_WARNING("Unhandled PassThruOpId in Bluetooth manager: 0x%x\n", operation);
        continue;
      }
      plat::Lock guard(lock);
      NotifyLocked([command](IBluetoothListener* listener) { listener->OnBluetoothCommand(command); });
    }
  }

  void DrainEvents() {
    std::vector<uint8_t> message;
    // The read in the condition is all the work; the contents are dropped because status and
    // devices come from the registry watchers instead.
    while (eventQueue->Read(&message)) {
    }
  }
};

// Returns false and leaves the output untouched for an operation outside the table, such as 0x47
// or 0x4A. A null command pointer is accepted and only asks whether the operation is known.
bool BluetoothManager::CommandOf(uint32_t operation, uint32_t* command) {
  static const struct {
    uint32_t operation;
    Command command;
  } kTable[] = {
      {0x41, kVolumeUp}, {0x42, kVolumeDown}, {0x43, kMute},        {0x44, kPlay},     {0x45, kStop},
      {0x46, kPause},    {0x48, kRewind},     {0x49, kFastForward}, {0x4C, kBackward}, {0x4B, kForward},
  };
  for (const auto& entry : kTable) {
    if (entry.operation == operation) {
      if (command != nullptr) *command = entry.command;
      return true;
    }
  }
  return false;
}

// The result of Setup is not kept. After a failure the object still exists with whatever steps
// succeeded, so the destructor has to cope with null notifications, queues and thread.
BluetoothManager::BluetoothManager() : m_shared(std::make_shared<Shared>()) { Setup(); }

bool BluetoothManager::Setup() {
  // The callbacks capture this reference rather than the manager, so the state they use lives as
  // long as they do.
  const std::shared_ptr<Shared> shared = m_shared;

  // 1. The state word and the default devices, watched on the platform.
  m_stateNotification = plat::StateNotification::Register(
      plat::RegistryRoot::LocalMachine, plat::kBluetoothStatePath, plat::kBluetoothStateValue,
      [shared](const plat::RegistryValue* value) { shared->OnStateChanged(value); });
  if (m_stateNotification == nullptr) {
    MXP_LOG_ERROR("Failed to register for Bluetooth status notifications in Bluetooth manager\n");
  } else {
    m_a2dpNotification = plat::StateNotification::Register(
        plat::RegistryRoot::LocalMachine, plat::kBluetoothA2dpDevicePath, plat::kBluetoothAddressValue,
        [shared](const plat::RegistryValue*) { shared->OnDevicesChanged(); });
    if (m_a2dpNotification == nullptr) {
      MXP_LOG_ERROR("Failed to register for A2DP device notifications in Bluetooth manager\n");
    } else {
      m_gatewayNotification = plat::StateNotification::Register(
          plat::RegistryRoot::LocalMachine, plat::kBluetoothGatewayDevicePath, plat::kBluetoothAddressValue,
          [shared](const plat::RegistryValue*) { shared->OnDevicesChanged(); });
      if (m_gatewayNotification == nullptr) {
        MXP_LOG_ERROR("Failed to register for AudioGateway device notifications in Bluetooth manager\n");
      }
    }
  }
  // Each registration is tried only after the one before it succeeded, so this one test covers a
  // failure of any of the three.
  if (m_gatewayNotification == nullptr) {
    MXP_LOG_ERROR("Failed to register to get Bluetooth status notifications\n");
    return false;
  }

  // 2. The remote-control commands.
  plat::MessageQueueOptions options;
  options.maxMessages = 0;
  options.maxMessageSize = plat::kAvrcpMessageSize;
  options.readAccess = true;
  options.allowBroken = true;
  shared->audioQueue = plat::MessageQueue::Open(plat::kAvrcpQueueName, options, nullptr);
  if (shared->audioQueue == nullptr) {
    MXP_LOG_ERROR("Failed to create message queue for audio commands in Bluetooth manager\n");
    MXP_LOG_ERROR("Failed to register to get Bluetooth audio events\n");
    return false;
  }

  // 3. Connection events, read only to keep their queue empty.
  options.maxMessageSize = plat::kBluetoothEventSize;
  // Uses the options of the command queue again, with only the message size changed.
  shared->eventQueue = plat::MessageQueue::Open(L"", options, nullptr);
  if (shared->eventQueue == nullptr) {
    MXP_LOG_ERROR("Failed to create message queue for Bluetooth manager\n");
    MXP_LOG_ERROR("Failed to register to get Bluetooth connection notifications\n");
    return false;
  }
  shared->eventNotification = plat::BluetoothStack::Get().RequestNotifications(plat::kBluetoothEventClassConnections,
                                                                               *shared->eventQueue, nullptr);
  if (shared->eventNotification == 0) {
    MXP_LOG_ERROR("Failed to register for Bluetooth connection notifications in Bluetooth manager\n");
    MXP_LOG_ERROR("Failed to register to get Bluetooth connection notifications\n");
    return false;
  }

  // 4. and 5. The default devices and the status (bit 8 comes with the
  // delayed initialisation or the first change).
  {
    plat::Lock guard(shared->lock);
    shared->ReadDefaultDevicesLocked();
    // The first reading comes after the watchers are registered, so a later change still arrives
    // as a callback; reading first would leave a gap in which a change is lost.
    if (!shared->ReadStatusLocked()) {
      MXP_LOG_ERROR("Failed to get current Bluetooth status\n");
      return false;
    }
  }

  // 6. The manager's thread.
  auto* parameter = new (std::nothrow) std::shared_ptr<Shared>(shared);
  // The thread entry takes a plain pointer, so the reference travels in a heap-allocated
  // shared_ptr. Once the thread is created it owns that box and deletes it; on failure it is
  // deleted below, where null is harmless.
  const HRESULT hr = parameter == nullptr
                         ? E_OUTOFMEMORY
                         : MxpThreadManager::GetInstance()->CreateThread(ManagerThread, &m_thread, parameter);
  if (FAILED(hr)) {
    delete parameter;
    m_thread = nullptr;
    MXP_LOG_ERROR("Failed to create thread in Bluetooth manager\n");
    MXP_LOG_ERROR("Failed to start thread to handle Bluetooth events\n");
    return false;
  }
  return true;
}

// The listeners go first: taking the lock waits for a notification round in progress, and later
// rounds find an empty list. Nobody is called back while the rest is torn down.
BluetoothManager::~BluetoothManager() {
  {
    plat::Lock guard(m_shared->lock);
    m_shared->listeners.clear();
  }
  m_shared->shutdown.Set();
  bool threadEnded = true;
  // Null when Setup stopped before or at thread creation; threadEnded then stays true, and the
  // queues can be closed below.
  if (m_thread != nullptr) {
    // Bounded: a thread that does not end in time is left to end on its
    // own, with the shared state kept alive by its own reference.
    threadEnded = m_thread->Stop(kStopWaitMs) == S_OK;
    if (FAILED(MxpThreadManager::GetInstance()->ReleaseThread(&m_thread))) {
      MXP_LOG_ERROR("Failed to set release thread in Bluetooth manager\n");
      MXP_LOG_ERROR("Failed to terminate thread to handle Bluetooth events\n");
    }
    m_thread = nullptr;
  }
  // Closing waits for a change being reported on another thread.
  m_stateNotification.reset();
  m_a2dpNotification.reset();
  m_gatewayNotification.reset();
  // The stack was given the event queue to write to, so the subscription ends before that queue is
  // closed.
  if (m_shared->eventNotification != 0 && !plat::BluetoothStack::Get().StopNotifications(m_shared->eventNotification)) {
    MXP_LOG_ERROR("Failed to unregister for Bluetooth notifications in Bluetooth manager\n");
    MXP_LOG_ERROR("Failed to unregister to get Bluetooth connection notifications\n");
  }
  m_shared->eventNotification = 0;
  // A thread still running may be waiting on the queues' events, so they are closed here only
  // after it has ended. Otherwise they go with the last reference to Shared.
  if (threadEnded) {
    m_shared->audioQueue.reset();
    m_shared->eventQueue.reset();
  }
}

uint32_t BluetoothManager::ManagerThread(void* parameter) {
  plat::SystemThread::SetCurrentName("vela-bt");
  // Takes its own reference before deleting the box, so Shared outlives the manager if the
  // destructor stops waiting.
  const std::shared_ptr<Shared> shared = *static_cast<std::shared_ptr<Shared>*>(parameter);
  delete static_cast<std::shared_ptr<Shared>*>(parameter);
  for (;;) {
    // The case numbers below are positions in this list, so the two must be changed together. Both
    // queues are dereferenced without a test, which holds because Setup starts the thread only
    // after opening them.
    const int signalled = plat::Event::WaitForAny(
        {&shared->shutdown, &shared->audioQueue->Readable(), &shared->eventQueue->Readable(), &shared->delayedInit},
        plat::kInfinite);
    switch (signalled) {
      case 0:
        return 0;
      case 1:
        shared->DrainAudioCommands();
        break;
      case 2:
        shared->DrainEvents();
        break;
      case 3:
        shared->OnDelayedInit();
        break;
      default:
        MXP_LOG_ERROR("WaitForMultipleObjects failed in Bluetooth manager: 0x%x\n", static_cast<unsigned>(signalled));
        return 1;
    }
  }
}

// Null and duplicates are ignored, so a listener is called once per change. The pointer is not
// owned: the listener must be removed before it is destroyed. Adding reports nothing by itself;
// the current state comes from GetStatus and GetDefaultDevice.
void BluetoothManager::AddListener(IBluetoothListener* listener) {
  if (listener == nullptr) return;
  plat::Lock guard(m_shared->lock);
  auto& listeners = m_shared->listeners;
  if (std::find(listeners.begin(), listeners.end(), listener) == listeners.end()) listeners.push_back(listener);
}

void BluetoothManager::RemoveListener(IBluetoothListener* listener) {
  if (listener == nullptr) return;
  // Rounds hold this lock, so removal from another thread waits for a running round, and the
  // listener is not called after this returns.
  plat::Lock guard(m_shared->lock);
  auto& listeners = m_shared->listeners;
  auto it = std::find(listeners.begin(), listeners.end(), listener);
  if (it != listeners.end()) listeners.erase(it);
}

// Returns the cached bits without asking the platform. The phonebook bit can be missing until the
// delayed initialisation or a change has looked for it.
uint32_t BluetoothManager::GetStatus() {
  plat::Lock guard(m_shared->lock);
  return m_shared->status;
}

void BluetoothManager::GetDefaultDevice(uint32_t kind, uint64_t* address, std::wstring* name) {
  // Under the lock: a change rewrites the name while this copies it.
  plat::Lock guard(m_shared->lock);
  uint64_t found = 0;
  std::wstring text;
  // The kind is compared as a whole, not as a mask: both device bits together match neither branch
  // and give address 0 and an empty name. Either output pointer may be null.
  if (kind == kDeviceA2dp) {
    found = m_shared->a2dpAddress;
    text = m_shared->a2dpName;
  } else if (kind == kDeviceAudioGateway) {
    found = m_shared->gatewayAddress;
    text = m_shared->gatewayName;
  }
  if (address != nullptr) *address = found;
  if (name != nullptr) *name = std::move(text);
}

// Only wakes the manager's thread, which does the service lookup and the notification there. The
// caller does not wait, and the return value says nothing about the lookup's outcome.
bool BluetoothManager::SetDelayedInitEvent() {
  m_shared->delayedInit.Set();
  return true;
}
