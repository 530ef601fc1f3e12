/*
 * Keeps power state, idle time-outs, requirements and notification registrations in memory under
 * one mutex, and the battery word in the registry. State changes made by the host are stored first
 * and then posted as messages to the registered queues whose kinds match. Requirements are reduced
 * to one best state per device and handed to that device whenever one is added or released. The
 * mutex is not recursive, so the state setters let go of it before they post. Error codes set by a
 * test make the matching calls fail until they are set back to 0.
 */
#include "Platform/Power/SimulatedPower.h"

#include <algorithm>
#include <atomic>

#include "Platform/Core/ActionWords.h"
#include "Platform/Core/CharClass.h"
#include "Platform/Core/Result.h"
#include "Platform/Core/TextCodec.h"
#include "Platform/Devices/DeviceIo.h"
#include "Platform/MsgQueue/MessageQueue.h"
#include "Platform/Registry/RegistryStore.h"

namespace plat {
namespace {
std::atomic<PowerService*> g_installed{nullptr};

// Low byte first whatever the host's byte order: 0x00010000 is appended as 00 00 01 00.
void PutWord(std::vector<uint8_t>* bytes, uint32_t word) {
  for (int i = 0; i < 4; ++i) bytes->push_back(static_cast<uint8_t>(word >> (8 * i)));
}
}  // namespace

PowerService& PowerService::Get() {
  // Loaded once, so that the test and the dereference see the same pointer even if Install runs in
  // between.
  PowerService* installed = g_installed.load();
  return installed != nullptr ? *installed : SimulatedPower::Instance();
}

void PowerService::Install(PowerService* service) { g_installed.store(service); }

struct SimulatedPower::Registration {
  uint32_t kinds = 0;
  std::unique_ptr<MessageQueue> writer;
};

SimulatedPower::SimulatedPower() = default;

SimulatedPower::~SimulatedPower() = default;

SimulatedPower& SimulatedPower::Instance() {
  static SimulatedPower* instance = new SimulatedPower();  // lives as long as the process
  return *instance;
}

bool SimulatedPower::GetSystemPowerState(std::wstring* name, uint32_t* flags, uint32_t* error) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (error != nullptr) *error = m_stateError;
  // On failure the name and flags of the caller stay untouched; on success the error is set to 0.
  if (m_stateError != 0) return false;
  if (name != nullptr) *name = m_stateName;
  if (flags != nullptr) *flags = m_stateFlags;
  return true;
}

bool SimulatedPower::GetIdleTimeout(IdleTimeout which, uint32_t* seconds, uint32_t* error) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (error != nullptr) *error = m_timeoutError;
  if (m_timeoutError != 0) return false;
  if (seconds != nullptr) *seconds = m_timeouts[static_cast<int>(which)];
  return true;
}

void SimulatedPower::ResetIdleTimer() {
  std::lock_guard<std::mutex> lock(m_lock);
  ++m_idleResets;
}

PowerRequirementHandle SimulatedPower::SetPowerRequirement(const std::wstring& device, int32_t state, uint32_t* error) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (error != nullptr) *error = m_requirementError;
  if (m_requirementError != 0) return 0;
  // Negative states must be refused because UpdateDeviceLocked uses -1 for "nothing required".
  if (device.empty() || state < kDevicePowerD0 || state > kDevicePowerD4) {
    if (error != nullptr) *error = kErrorInvalidParameter;
    return 0;
  }
  // Counting starts at 1, which leaves 0 for failure. Notifications draw from the same counter, so
  // a handle of one kind is not found among the other.
  const PowerRequirementHandle handle = m_nextHandle++;
  m_requirements[handle] = Requirement{ToLower(device), device, state};
  UpdateDeviceLocked(device);
  return handle;
}

uint32_t SimulatedPower::ReleasePowerRequirement(PowerRequirementHandle handle) {
  std::lock_guard<std::mutex> lock(m_lock);
  // The requirement stays held in this case, and its handle can still be released once the error
  // is cleared.
  if (m_requirementError != 0) return m_requirementError;
  auto it = m_requirements.find(handle);
  if (it == m_requirements.end()) return kErrorInvalidHandle;
  // Copied because erasing the entry destroys the name that the update still needs.
  const std::wstring device = it->second.name;
  m_requirements.erase(it);
  UpdateDeviceLocked(device);
  return 0;
}

// The device is told under the lock, so that it always ends with the state
// of the last change.
void SimulatedPower::UpdateDeviceLocked(const std::wstring& device) {
  const std::wstring folded = ToLower(device);
  // A lower number means more power, so the smallest wins. With D0 and D4 held the device gets 0;
  // after D0 is released it gets 4, and after both it gets -1.
  int32_t best = -1;
  for (const auto& [handle, requirement] : m_requirements) {
    if (requirement.device == folded && (best < 0 || requirement.state < best)) best = requirement.state;
  }
  // Runs with m_lock held, so a device must not call back into this service from
  // SetRequiredPowerState. If no device is found, the requirement stays recorded all the same.
  if (std::shared_ptr<Device> target = DeviceIo::Find(device)) target->SetRequiredPowerState(best);
}

PowerNotificationHandle SimulatedPower::RequestPowerNotifications(const MessageQueue& queue, uint32_t kinds,
                                                                  uint32_t* error) {
  if (error != nullptr) *error = 0;
  // 12 bytes are the three header words; a smaller queue would make the subtraction of 12 in Post
  // wrap around.
  if (!queue.CanRead() || kinds == 0 || queue.MaxMessageSize() < 12) {
    if (error != nullptr) *error = kErrorInvalidParameter;
    return 0;
  }
  auto registration = std::make_shared<Registration>();
  registration->kinds = kinds;
  registration->writer = queue.OpenPeer(false, true);
  std::lock_guard<std::mutex> lock(m_lock);
  const PowerNotificationHandle handle = m_nextHandle++;
  m_registrations[handle] = std::move(registration);
  return handle;
}

bool SimulatedPower::StopPowerNotifications(PowerNotificationHandle handle) {
  std::lock_guard<std::mutex> lock(m_lock);
  // Erasing drops the writer end too. Post writes under the same lock, so nothing more reaches the
  // queue through this handle after the return. An unknown or already stopped handle gives false.
  return m_registrations.erase(handle) != 0;
}

// Takes m_lock itself, so callers must not hold it.
void SimulatedPower::Post(uint32_t kind, const std::wstring& name, uint32_t flags) {
  std::lock_guard<std::mutex> lock(m_lock);
  for (const auto& [handle, registration] : m_registrations) {
    if ((registration->kinds & kind) == 0) continue;
    const size_t limit = std::min<size_t>(registration->writer->MaxMessageSize(), kPowerNotificationMaxSize);
    std::vector<uint8_t> text = WideToUtf16Le(name, true);
    if (12 + text.size() > limit) {  // cut whole units, keep the NUL
      // With a limit of 20, "suspend" and its NUL (16 bytes) are cut to 8, and the last unit is
      // zeroed, leaving "sus". An odd limit is rounded down to a whole unit; a limit of 12 or 13
      // leaves no text at all, hence the size check.
      text.resize((limit - 12) & ~size_t{1});
      if (text.size() >= 2) text[text.size() - 2] = text[text.size() - 1] = 0;
    }
    std::vector<uint8_t> message;
    PutWord(&message, kind);
    PutWord(&message, flags);
    // Written after the cut, so the size matches the bytes that follow.
    PutWord(&message, static_cast<uint32_t>(text.size()));
    message.insert(message.end(), text.begin(), text.end());
    // A full queue drops the message: its reader reads the state anyway.
    registration->writer->Write(message.data(), message.size());
  }
}

void SimulatedPower::SetPowerState(const std::wstring& name, uint32_t flags) {
  bool resumed;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    // Must be worked out before m_stateFlags is overwritten. Going from suspend to suspend is no
    // resume.
    resumed = (m_stateFlags & kPowerStateSuspend) != 0 && (flags & kPowerStateSuspend) == 0;
    m_stateName = name;
    m_stateFlags = flags;
  }
  // A queue that asked for both kinds gets the resume ahead of the transition. The transition is
  // posted even when the state is the same as before.
  if (resumed) Post(kPowerNotifyResume, name, flags);
  Post(kPowerNotifyTransition, name, flags);
}

void SimulatedPower::SetPowerStateError(uint32_t error) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_stateError = error;
}

void SimulatedPower::SetAcPower(bool on) {
  const uint32_t word = BatteryState();
  // The other bits, charge included, are kept: 0x00500000 (80 %) becomes 0x00500002 when power is
  // plugged in.
  SetBatteryState(on ? word | kBatteryStateExternalPower : word & ~kBatteryStateExternalPower);
}

void SimulatedPower::SetBatteryState(uint32_t word) {
  // Stored before the post, so a reader woken by the message finds the new word. The message
  // itself carries only the power state's name and flags.
  RegistryStore::Get().SetDword(RegistryRoot::LocalMachine, kBatteryStatePath, kBatteryStateValue, word);
  std::wstring name;
  uint32_t flags;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    name = m_stateName;
    flags = m_stateFlags;
  }
  Post(kPowerNotifyInfoChange, name, flags);
}

void SimulatedPower::SetBatteryLevel(uint32_t percent) {
  constexpr uint32_t kLowBits = (1u << kBatteryStateLevelShift) - 1;
  // Values above 100 count as 100. Setting 75 on external power turns the word into 0x004B0002.
  SetBatteryState((BatteryState() & kLowBits) | (std::min(percent, 100u) << kBatteryStateLevelShift));
}

uint32_t SimulatedPower::BatteryState() const {
  uint32_t word = 0;
  RegistryStore::Get().GetDword(RegistryRoot::LocalMachine, kBatteryStatePath, kBatteryStateValue, &word);
  return word;
}

bool SimulatedPower::Control(const std::string& line, std::string* error) {
  const ActionWords words(line);
  const std::string& verb = words.Verb();
  const std::string& argument = words.Argument();
  if (words.TooMany()) return ActionWords::Refuse(error, "too many words");
  if (verb == "ac" && (argument == "on" || argument == "off")) {
    SetAcPower(argument == "on");
  } else if ((verb == "suspend" || verb == "resume") && argument.empty()) {
    if (verb == "suspend") {
      SetPowerState(L"suspend", kPowerStateSuspend);
    } else {
      SetPowerState(L"on", kPowerStateOn | kPowerStateBacklightOn);
    }
  } else if (verb == "battery" && !argument.empty() && argument.size() <= 3 &&
             argument.find_first_not_of("0123456789") == std::string::npos && std::stoul(argument) <= 100) {
    SetBatteryLevel(static_cast<uint32_t>(std::stoul(argument)));
  } else {
    return ActionWords::Refuse(error, "unknown power action");
  }
  return true;
}

void SimulatedPower::SetIdleTimeouts(uint32_t battery, uint32_t external, uint32_t wakeUp) {
  std::lock_guard<std::mutex> lock(m_lock);
  // The slots follow the order of IdleTimeout, whose value GetIdleTimeout uses as the index.
  m_timeouts[0] = battery;
  m_timeouts[1] = external;
  m_timeouts[2] = wakeUp;
}

void SimulatedPower::SetIdleTimeoutError(uint32_t error) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_timeoutError = error;
}

void SimulatedPower::SetRequirementError(uint32_t error) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_requirementError = error;
}

uint32_t SimulatedPower::PowerStateFlags() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_stateFlags;
}

uint32_t SimulatedPower::IdleTimerResets() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_idleResets;
}

size_t SimulatedPower::HeldRequirements(const std::wstring& device) const {
  const std::wstring folded = ToLower(device);
  std::lock_guard<std::mutex> lock(m_lock);
  // Compares folded names, so the case of the letters does not matter. Two requirements on one
  // device count as two.
  return static_cast<size_t>(std::count_if(m_requirements.begin(), m_requirements.end(),
                                           [&folded](const auto& entry) { return entry.second.device == folded; }));
}

size_t SimulatedPower::NotificationQueues() const {
  std::lock_guard<std::mutex> lock(m_lock);
  // Counts registrations: a queue registered twice counts twice and is sent matching messages
  // twice.
  return m_registrations.size();
}

}  // namespace plat
