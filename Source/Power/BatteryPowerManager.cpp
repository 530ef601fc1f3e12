#include "Source/Power/BatteryPowerManager.h"

#include "Platform/Power/PowerService.h"
#include "Platform/State/StateNotification.h"
#include "Source/Runtime/MxpLog.h"

namespace {
// Changes of the low 16 bits of the state word are reported.
constexpr uint32_t kBatteryChangeMask = 0xFFFF;

uint32_t WordOf(const plat::RegistryValue* value) {
  if (value == nullptr || value->type != plat::REG_DWORD || value->data.size() != 4) return 0;
  return value->data[0] | (value->data[1] << 8) | (value->data[2] << 16) |
         (static_cast<uint32_t>(value->data[3]) << 24);
}
}  // namespace

BatteryPowerManager::BatteryPowerManager(IACPowerListener* listener) : m_listener(listener) {
  // Watched before the state is read: a change after the read is told. The
  // read is made under the lock a change report takes, so one told
  // meanwhile is never overwritten by an older read.
  m_notification = plat::StateNotification::Register(
      plat::RegistryRoot::LocalMachine, plat::kBatteryStatePath, plat::kBatteryStateValue,
      [this](const plat::RegistryValue* value) { OnStateChanged(WordOf(value)); }, kBatteryChangeMask);
  if (m_notification == nullptr) MXP_LOG_ERROR("Failed to register for battery state notifications\n");
  plat::Lock guard(m_lock);
  uint32_t word = 0;
  plat::StateNotification::ReadDword(plat::RegistryRoot::LocalMachine, plat::kBatteryStatePath,
                                     plat::kBatteryStateValue, &word);
  m_externalPower = (word & plat::kBatteryStateExternalPower) != 0;
}

BatteryPowerManager::~BatteryPowerManager() {
  // Waits for a change being reported on another thread.
  if (m_notification != nullptr) m_notification->Close();
}

bool BatteryPowerManager::IsExternalPower() const {
  plat::Lock guard(m_lock);
  return m_externalPower;
}

void BatteryPowerManager::SetListener(IACPowerListener* listener) {
  plat::Lock guard(m_lock);
  m_listener = listener;
}

void BatteryPowerManager::OnStateChanged(uint32_t word) {
  plat::Lock guard(m_lock);
  const bool external = (word & plat::kBatteryStateExternalPower) != 0;
  if (external == m_externalPower) return;
  m_externalPower = external;
  if (m_listener != nullptr) m_listener->OnACPowerChanged(external);
}
