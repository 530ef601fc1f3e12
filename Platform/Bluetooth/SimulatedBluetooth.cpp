/*
 * Simulates a Bluetooth stack inside the process. The state word and default devices go into the
 * registry, button presses into the named remote-control queue, and connection events into the
 * queues callers have registered. Control turns a script line into calls of the same setters that
 * can be called directly, and SetStateWord is where a link change is both published and announced.
 * m_lock guards the services, the search results and the registrations; the state word is kept in
 * the registry alone.
 */
#include "Platform/Bluetooth/SimulatedBluetooth.h"

#include <atomic>
#include <cwchar>

#include "Platform/Core/ActionWords.h"
#include "Platform/Core/Result.h"
#include "Platform/MsgQueue/MessageQueue.h"
#include "Platform/Registry/RegistryStore.h"

namespace plat {
namespace {
// Null means that the process's own simulator is in force.
std::atomic<BluetoothStack*> g_installed{nullptr};

// Little endian whatever the machine: 124 becomes 7C 00 00 00.
void PutWord(uint8_t* bytes, uint32_t word) {
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(word >> (8 * i));
}
}  // namespace

std::wstring BluetoothDeviceKey(BluetoothAddress address) {
  wchar_t digits[32];
  // Zero-padded to 12 digits, so kCarKit gives "0012f3a4b5c6". An address above 48 bits would take
  // up to 16 digits, which the buffer still holds.
  std::swprintf(digits, sizeof digits / sizeof digits[0], L"%012llx", static_cast<unsigned long long>(address));
  return std::wstring(kBluetoothDevicePath) + digits;
}

BluetoothStack& BluetoothStack::Get() {
  // Loaded once, so that the null test and the returned reference use the same pointer even if
  // another thread installs a stack in between.
  BluetoothStack* installed = g_installed.load();
  return installed != nullptr ? *installed : SimulatedBluetooth::Instance();
}

void BluetoothStack::Install(BluetoothStack* stack) { g_installed.store(stack); }

// One caller's subscription. It owns its writer end, which goes away when the registration is
// erased.
struct SimulatedBluetooth::Registration {
  uint32_t classes = 0;
  std::unique_ptr<MessageQueue> writer;
};

SimulatedBluetooth::SimulatedBluetooth() = default;

SimulatedBluetooth::~SimulatedBluetooth() = default;

SimulatedBluetooth& SimulatedBluetooth::Instance() {
  static SimulatedBluetooth* instance = new SimulatedBluetooth();  // lives as long as the process
  return *instance;
}

BluetoothNotificationHandle SimulatedBluetooth::RequestNotifications(uint32_t classes, const MessageQueue& queue,
                                                                     uint32_t* error) {
  if (error != nullptr) *error = 0;
  // The caller must pass a readable queue that takes messages of at least 72 bytes, since each
  // event is written at that full size.
  if (classes == 0 || !queue.CanRead() || queue.MaxMessageSize() < kBluetoothEventSize) {
    if (error != nullptr) *error = kErrorInvalidParameter;
    return 0;
  }
  auto registration = std::make_shared<Registration>();
  registration->classes = classes;
  // Events go through this separate end, so no reference to the caller's queue object is kept.
  registration->writer = queue.OpenPeer(false, true);
  std::lock_guard<std::mutex> lock(m_lock);
  // Handles count up from 1, which leaves 0 free to report failure.
  const BluetoothNotificationHandle handle = m_nextHandle++;
  m_registrations[handle] = std::move(registration);
  return handle;
}

bool SimulatedBluetooth::StopNotifications(BluetoothNotificationHandle handle) {
  std::lock_guard<std::mutex> lock(m_lock);
  // False for a handle that was never given out or is already stopped.
  return m_registrations.erase(handle) != 0;
}

bool SimulatedBluetooth::FindService(BluetoothAddress device, uint16_t uuid16, bool* found, uint32_t* error) {
  std::lock_guard<std::mutex> lock(m_lock);
  // Searches that are set to fail are counted too.
  ++m_searches;
  if (error != nullptr) *error = m_searchError;
  // On failure *found is left untouched; callers must look at the return value first.
  if (m_searchError != 0) return false;
  auto it = m_services.find(device);
  // An unknown device is a successful search that finds nothing. Using find instead of the index
  // operator keeps the search from adding an empty entry for it.
  if (found != nullptr) *found = it != m_services.end() && it->second.count(uuid16) != 0;
  return true;
}

// The registry is written before the event is posted, so a reader woken by the event finds the new
// word there.
void SimulatedBluetooth::SetStateWord(uint32_t word) {
  RegistryStore::Get().SetDword(RegistryRoot::LocalMachine, kBluetoothStatePath, kBluetoothStateValue, word);
  PostConnectionEvent(word);
}

void SimulatedBluetooth::SetDefaultDevice(DefaultDevice kind, BluetoothAddress address, const std::wstring& name) {
  RegistryStore& registry = RegistryStore::Get();
  // Without a device there is no key to hold a name, but the zero address is still written below,
  // replacing the former default.
  if (address != 0) {
    registry.SetString(RegistryRoot::LocalMachine, BluetoothDeviceKey(address), kBluetoothNameValue, name);
  }
  RegistryValue value;
  value.type = REG_BINARY;
  value.data.resize(8);
  // Lowest byte first: kCarKit is stored as C6 B5 A4 F3 12 00 00 00.
  for (int i = 0; i < 8; ++i) value.data[static_cast<size_t>(i)] = static_cast<uint8_t>(address >> (8 * i));
  registry.SetValue(RegistryRoot::LocalMachine,
                    kind == DefaultDevice::A2dp ? kBluetoothA2dpDevicePath : kBluetoothGatewayDevicePath,
                    kBluetoothAddressValue, value);
}

void SimulatedBluetooth::AddService(BluetoothAddress device, uint16_t uuid16) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_services[device].insert(uuid16);
}

void SimulatedBluetooth::RemoveServices(BluetoothAddress device) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_services.erase(device);
}

void SimulatedBluetooth::SetServiceSearchError(uint32_t error) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_searchError = error;
}

// The message type sits at offset 0 and the operation at offset 4; the remaining 16 bytes stay
// zero.
bool SimulatedBluetooth::SendAvrcp(uint16_t operation) {
  std::vector<uint8_t> message(kAvrcpMessageSize, 0);
  PutWord(message.data(), kAvrcpPassThrough);
  PutWord(message.data() + 4, operation);
  return SendAvrcpMessage(message);
}

bool SimulatedBluetooth::SendAvrcpMessage(const std::vector<uint8_t>& message) {
  MessageQueueOptions options;
  options.maxMessageSize = kAvrcpMessageSize;
  options.readAccess = false;
  // The writer is opened for this one message and released on return. A failed open and a refused
  // write both come back as false.
  std::unique_ptr<MessageQueue> writer = MessageQueue::Open(kAvrcpQueueName, options, nullptr);
  return writer != nullptr && writer->Write(message.data(), message.size());
}

uint32_t SimulatedBluetooth::StateWord() const {
  uint32_t word = 0;
  RegistryStore::Get().GetDword(RegistryRoot::LocalMachine, kBluetoothStatePath, kBluetoothStateValue, &word);
  return word;
}

// Reads the state word once, works out the new word from it and publishes that through
// SetStateWord. A known verb with a wrong argument matches no branch and ends at the last refusal.
bool SimulatedBluetooth::Control(const std::string& line, std::string* error) {
  const ActionWords words(line);
  const std::string& verb = words.Verb();
  const std::string& argument = words.Argument();
  auto fail = [error](const std::string& message) { return ActionWords::Refuse(error, message); };
  if (words.TooMany()) return fail("too many words");
  const uint32_t word = StateWord();
  constexpr uint32_t kHandsFree = kBluetoothStateHandsFreeControl | kBluetoothStateHandsFreeAudio;
  if (verb == "radio" && (argument == "on" || argument == "off")) {
    // Switched off, the radio drops every link.
    SetStateWord(argument == "on" ? word | kBluetoothStateRadioOn : 0);
    return true;
  }
  if ((verb == "connect" || verb == "disconnect") && (argument == "handsfree" || argument == "audio")) {
    const bool audio = argument == "audio";
    // Needs neither the radio nor an existing link; the event is posted even if the word stays the
    // same. Hands-free clears both of its bits, so 0x31 becomes 0x01.
    if (verb == "disconnect") {
      SetStateWord(word & ~(audio ? kBluetoothStateA2dpConnected : kHandsFree));
      return true;
    }
    if ((word & kBluetoothStateRadioOn) == 0) return fail("the Bluetooth radio is off");
    // The service and the default device are in place before the state word announces the link, so
    // whoever reacts to the connection event can already look them up.
    AddService(kCarKit, kBluetoothServicePhonebookClient);
    SetDefaultDevice(audio ? DefaultDevice::A2dp : DefaultDevice::AudioGateway, kCarKit, kCarKitName);
    // A hands-free link sets the control bit but not the audio bit: 0x01 becomes 0x11. An audio
    // link makes it 0x05.
    SetStateWord(word | (audio ? kBluetoothStateA2dpConnected : kBluetoothStateHandsFreeControl));
    return true;
  }
  static const struct {
    const char* name;
    uint16_t operation;
  } kButtons[] = {{"play", 0x44}, {"pause", 0x46}, {"next", 0x4B}, {"previous", 0x4C}};
  for (const auto& button : kButtons) {
    // Buttons take no argument, so "play now" is refused as an unknown action.
    if (verb != button.name || !argument.empty()) continue;
    // A hands-free link alone is not enough for the buttons.
    if ((word & kBluetoothStateA2dpConnected) == 0) return fail("no device is connected for audio");
    if (!SendAvrcp(button.operation)) return fail("nobody hears the remote control");
    return true;
  }
  return fail("unknown Bluetooth action");
}

void SimulatedBluetooth::PostConnectionEvent(uint32_t code) {
  uint8_t event[kBluetoothEventSize] = {};
  PutWord(event, code);
  // Held during the writes, so a registration cannot be erased while its writer is in use, and no
  // event is written for it once StopNotifications has returned.
  std::lock_guard<std::mutex> lock(m_lock);
  for (const auto& [handle, registration] : m_registrations) {
    if ((registration->classes & kBluetoothEventClassConnections) != 0) {
      registration->writer->Write(event, sizeof event);  // a full queue drops the event
    }
  }
}

int SimulatedBluetooth::ServiceSearches() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_searches;
}

size_t SimulatedBluetooth::NotificationQueues() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_registrations.size();
}

}  // namespace plat
