/*
 * Keeps one last position and one device state and shares them among the open sessions. Open
 * starts the backend for the first session and Close stops it after the last. In between, the
 * backend stores data through Publish and PublishStatus, which set the sessions' events, and
 * clients read it back with their handle. Open and Close take m_activation before m_lock, and that
 * order must stay.
 */
#include "Platform/Gps/GpsReceiver.h"

#include <atomic>

#include "Platform/Core/Clock.h"
#include "Platform/Core/Result.h"
#include "Platform/Gps/SimulatedGps.h"

namespace plat {
namespace {
std::atomic<GpsReceiver*> g_installed{nullptr};
}  // namespace

GpsReceiver::GpsReceiver() = default;

GpsReceiver::~GpsReceiver() = default;

GpsReceiver& GpsReceiver::Get() {
  GpsReceiver* installed = g_installed.load();
  return installed != nullptr ? *installed : SimulatedGps::Instance();
}

void GpsReceiver::Install(GpsReceiver* receiver) { g_installed.store(receiver); }

bool GpsReceiver::Activate(uint32_t* error) {
  if (error != nullptr) *error = kErrorSuccess;
  return true;
}

void GpsReceiver::Deactivate() {}

GpsHandle GpsReceiver::Open(Event* newLocation, Event* deviceState, uint32_t* error) {
  std::lock_guard<std::mutex> activation(m_activation);
  bool first;
  {
    // Held just for this look at the map: Activate may call Publish, which takes m_lock itself and
    // would deadlock on it.
    std::lock_guard<std::mutex> lock(m_lock);
    first = m_sessions.empty();
  }
  uint32_t failure = kErrorSuccess;
  // A failed start adds no session, so the next Open finds the map empty and tries again.
  if (first && !Activate(&failure)) {
    if (error != nullptr) *error = failure != kErrorSuccess ? failure : kErrorNotSupported;
    return 0;
  }
  std::lock_guard<std::mutex> lock(m_lock);
  // Counting starts at 1 and a closed handle is not given out again, which keeps 0 free to mean
  // failure.
  const GpsHandle handle = m_nextHandle++;
  m_sessions[handle] = Session{newLocation, deviceState};
  // The new session reads the state the device is in.
  if (deviceState != nullptr) deviceState->Set();
  if (error != nullptr) *error = kErrorSuccess;
  return handle;
}

uint32_t GpsReceiver::Close(GpsHandle handle) {
  std::lock_guard<std::mutex> activation(m_activation);
  bool last;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_sessions.erase(handle) == 0) return kErrorInvalidHandle;
    last = m_sessions.empty();
  }
  if (last) Deactivate();
  return kErrorSuccess;
}

uint32_t GpsReceiver::GetPosition(GpsHandle handle, GpsPosition* position, uint32_t maximumAgeMs) {
  if (position == nullptr) return kErrorInvalidParameter;
  std::lock_guard<std::mutex> lock(m_lock);
  if (m_sessions.count(handle) == 0) return kErrorInvalidHandle;
  // A stale position is no error: with a limit of 5000, one 6000 ms old gives an empty GpsPosition
  // and kErrorSuccess.
  const bool fresh =
      m_hasPosition &&
      (maximumAgeMs == 0 || TicksSince(Clock::Get().TickCount(), m_positionTick) <= maximumAgeMs);
  *position = fresh ? m_position : GpsPosition();
  return kErrorSuccess;
}

uint32_t GpsReceiver::GetDeviceState(GpsHandle handle, GpsDeviceState* state) {
  if (state == nullptr) return kErrorInvalidParameter;
  std::lock_guard<std::mutex> lock(m_lock);
  if (m_sessions.count(handle) == 0) return kErrorInvalidHandle;
  *state = m_state;
  return kErrorSuccess;
}

size_t GpsReceiver::OpenSessions() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_sessions.size();
}

void GpsReceiver::Publish(const GpsPosition& position) {
  // The events are set under the lock that Close erases under, so none is touched after its
  // session has closed.
  std::lock_guard<std::mutex> lock(m_lock);
  m_position = position;
  m_positionTick = Clock::Get().TickCount();
  m_hasPosition = true;
  m_state.lastDataUnixMs = Clock::Get().UnixTimeMs();
  for (auto& entry : m_sessions) {
    if (entry.second.newLocation != nullptr) entry.second.newLocation->Set();
  }
}

void GpsReceiver::PublishStatus(GpsDeviceStatus status) {
  std::lock_guard<std::mutex> lock(m_lock);
  // A backend may repeat its status with every report without waking clients.
  if (m_state.status == status) return;
  m_state.status = status;
  for (auto& entry : m_sessions) {
    if (entry.second.deviceState != nullptr) entry.second.deviceState->Set();
  }
}

void GpsReceiver::SetDeviceName(const std::wstring& name) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_state.name = name;
}

}  // namespace plat
