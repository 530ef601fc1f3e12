#include "VelaPanel/Phone/PhoneStateMonitor.h"

#include <algorithm>

#include "Platform/Phone/PhoneService.h"
#include "Source/Runtime/MxpLog.h"

namespace {
// Made on first use and never destroyed.
plat::CriticalSection& InstanceLock() {
  static plat::CriticalSection lock;  // lives as long as the library
  return lock;
}
// Under the instance lock: the monitor there is (empty once it is gone),
// and the reference that keeps it while it has listeners.
std::weak_ptr<PhoneStateMonitor>& Current() {
  static std::weak_ptr<PhoneStateMonitor> current;
  return current;
}
std::shared_ptr<PhoneStateMonitor>& Kept() {
  static std::shared_ptr<PhoneStateMonitor> kept;
  return kept;
}

// A deleted or malformed value counts as 0.
uint32_t WordOf(const plat::RegistryValue* value) {
  if (value == nullptr || value->type != plat::REG_DWORD || value->data.size() != 4) return 0;
  return value->data[0] | (value->data[1] << 8) | (value->data[2] << 16) |
         (static_cast<uint32_t>(value->data[3]) << 24);
}
}  // namespace

std::shared_ptr<PhoneStateMonitor> PhoneStateMonitor::GetInstance() {
  plat::Lock lock(InstanceLock());
  std::shared_ptr<PhoneStateMonitor> monitor = Current().lock();
  if (!monitor) {
    monitor.reset(new PhoneStateMonitor());
    Current() = monitor;
  }
  return monitor;
}

bool PhoneStateMonitor::HasInstance() {
  plat::Lock lock(InstanceLock());
  return !Current().expired();
}

PhoneStateMonitor::PhoneStateMonitor() {
  using plat::RegistryRoot;
  using plat::RegistryValue;
  const struct {
    RegistryRoot root;
    const wchar_t* name;
    uint32_t mask;
    void (PhoneStateMonitor::*handler)(uint32_t);
  } watches[] = {
      {RegistryRoot::LocalMachine, plat::kPhoneStatusValue, plat::kPhoneStatusCalling,
       &PhoneStateMonitor::OnCallingChanged},
      {RegistryRoot::LocalMachine, plat::kPhoneStatusValue, plat::kPhoneStatusIncoming,
       &PhoneStateMonitor::OnIncomingChanged},
      {RegistryRoot::CurrentUser, plat::kMissedCallCountValue, 0, &PhoneStateMonitor::OnMissedCountChanged},
      {RegistryRoot::LocalMachine, plat::kPhoneStatusValue, plat::kPhoneStatusTalking,
       &PhoneStateMonitor::OnTalkingChanged},
  };
  for (size_t i = 0; i < 4; ++i) {
    auto handler = watches[i].handler;
    const uint32_t mask = watches[i].mask;
    // A status bit is acted on only when it changed: the value appearing
    // or going away with the bit clear is no call.
    m_notifications[i] = plat::StateNotification::Register(
        watches[i].root, plat::kPhoneStatePath, watches[i].name,
        [this, handler, mask, i](const RegistryValue* value) {
          const uint32_t word = WordOf(value);
          if (mask != 0) {
            plat::Lock lock(m_lock);
            if ((word & mask) == m_lastBits[i]) return;
            m_lastBits[i] = word & mask;
          }
          (this->*handler)(word);
        },
        mask);
    if (!m_notifications[i]) MXP_LOG_ERROR("Could not watch the phone state value %ls\n", watches[i].name);
  }
  // Read once every value is watched, so that a change after the read is
  // told; under the lock the changes take their bits under, so that one
  // told meanwhile is not overwritten by an older read.
  plat::Lock lock(m_lock);
  uint32_t status = 0;
  plat::StateNotification::ReadDword(RegistryRoot::LocalMachine, plat::kPhoneStatePath, plat::kPhoneStatusValue,
                                     &status);
  // A call already going on is one: its end is told when the talking bit
  // clears, and a second call given up meanwhile does not end it.
  m_talking = (status & plat::kPhoneStatusTalking) != 0 ? 1 : 0;
  for (size_t i = 0; i < 4; ++i) m_lastBits[i] = status & watches[i].mask;
}

PhoneStateMonitor::~PhoneStateMonitor() {
  // Closing waits for a callback in progress, which still uses the lock and
  // the listeners.
  for (auto& notification : m_notifications) {
    if (notification) notification->Close();
    notification.reset();
  }
}

void PhoneStateMonitor::AddListener(IPhoneCallListener* listener) {
  if (listener == nullptr) return;
  plat::Lock instanceLock(InstanceLock());
  plat::Lock lock(m_lock);
  if (std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end()) {
    m_listeners.push_back(listener);
  }
  // The caller holds a reference, so this is the monitor there is.
  Kept() = shared_from_this();
}

void PhoneStateMonitor::RemoveListener(IPhoneCallListener* listener) {
  if (listener == nullptr) return;
  // Dropped after the locks are let go: it may be the last reference, and
  // the destructor waits for a callback under way, which takes m_lock.
  std::shared_ptr<PhoneStateMonitor> released;
  plat::Lock instanceLock(InstanceLock());
  plat::Lock lock(m_lock);
  auto it = std::find(m_listeners.begin(), m_listeners.end(), listener);
  if (it == m_listeners.end()) return;
  m_listeners.erase(it);
  if (m_listeners.empty() && Kept().get() == this) released = std::move(Kept());
}

size_t PhoneStateMonitor::GetListenerCount() {
  plat::Lock lock(m_lock);
  return m_listeners.size();
}

void PhoneStateMonitor::OnCallingChanged(uint32_t status) {
  if (status & plat::kPhoneStatusCalling) {
    Dispatch(CallEvent::Calling, 1);
  } else if ((status & plat::kPhoneStatusTalking) == 0 && m_talking.load() == 0) {
    // Placing the call stopped before it was answered. An answer seen in the
    // same look (the talking bit set in this word, its own watch not yet
    // told) is no end.
    Dispatch(CallEvent::Talking, 0);
  }
}

void PhoneStateMonitor::OnIncomingChanged(uint32_t status) {
  if (status & plat::kPhoneStatusIncoming) Dispatch(CallEvent::Incoming, 1);
}

void PhoneStateMonitor::OnMissedCountChanged(uint32_t count) {
  const bool rose = count > m_lastMissedCount;
  m_lastMissedCount = count;
  if (rose) Dispatch(CallEvent::Missed, 1);
}

void PhoneStateMonitor::OnTalkingChanged(uint32_t status) {
  Dispatch(CallEvent::Talking, (status & plat::kPhoneStatusTalking) ? 1 : 0);
}

void PhoneStateMonitor::Dispatch(CallEvent event, uint32_t value) {
  plat::Lock lock(m_lock);
  if (event == CallEvent::Talking) {
    m_talking = value;
    if (value != 0) return;
    for (IPhoneCallListener* listener : m_listeners) listener->OnCallEnded();
    return;
  }
  if (value == 0) return;
  for (IPhoneCallListener* listener : m_listeners) {
    switch (event) {
      case CallEvent::Missed: listener->OnMissedCall(); break;
      case CallEvent::Incoming: listener->OnIncomingCall(); break;
      case CallEvent::Calling: listener->OnOutgoingCall(); break;
      case CallEvent::Talking: break;
    }
  }
}
