#include "Source/Net/InternetConnectionListener.h"

#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "Platform/Core/SystemThread.h"
#include "Platform/Net/AddressSource.h"
#include "Platform/Net/FdEvent.h"
#include "Source/Net/HTTPConnection.h"
#include "Source/Runtime/MxpLog.h"

namespace {

std::mutex g_instanceLock;
std::shared_ptr<InternetConnectionListener> g_instance;

constexpr uint32_t kIpv4Loopback = 0x0100007Fu;  // 127.0.0.1 as stored

bool IsUsable(const plat::IpAddress& address) {
  if (address.family == AF_INET) {
    const uint32_t word = address.V4Word();
    return word != 0 && word != kIpv4Loopback;
  }
  if (address.family == AF_INET6) {  // not unspecified, loopback or link-local
    static const uint8_t kLoopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    static const uint8_t kUnspecified[16] = {};
    if (std::memcmp(address.bytes, kLoopback, 16) == 0 || std::memcmp(address.bytes, kUnspecified, 16) == 0) {
      return false;
    }
    return !(address.bytes[0] == 0xFE && (address.bytes[1] & 0xC0) == 0x80);
  }
  return false;
}

}  // namespace

InternetConnectionListener::InternetConnectionListener() : m_shared(std::make_shared<Shared>()) {}

InternetConnectionListener::~InternetConnectionListener() = default;

InternetConnectionListener* InternetConnectionListener::GetInstance() { return Acquire().get(); }

std::shared_ptr<InternetConnectionListener> InternetConnectionListener::Acquire() {
  std::lock_guard<std::mutex> lock(g_instanceLock);
  if (g_instance == nullptr) {
    InternetConnectionListener* created = new (std::nothrow) InternetConnectionListener();
    if (created == nullptr) return nullptr;
    try {
      g_instance.reset(created, [](InternetConnectionListener* listener) { delete listener; });
    } catch (const std::bad_alloc&) {  // the deleter has already freed it
      return nullptr;
    }
  }
  return g_instance;
}

void InternetConnectionListener::Release() {
  // The singleton's reference is dropped at the end of this call; the
  // monitor goes with it unless an open connection still holds it.
  std::shared_ptr<InternetConnectionListener> self;
  {
    std::lock_guard<std::mutex> lock(g_instanceLock);
    if (g_instance.get() == this) self.swap(g_instance);
  }
  m_released = true;
  StopMonitor();
}

void InternetConnectionListener::SetConnection(HTTPConnection* connection) {
  plat::Lock lock(m_shared->lock);
  std::vector<HTTPConnection*>& connections = m_shared->connections;
  if (std::find(connections.begin(), connections.end(), connection) == connections.end()) {
    connections.push_back(connection);
  }
}

void InternetConnectionListener::ClearConnection(HTTPConnection* connection) {
  plat::Lock lock(m_shared->lock);
  std::vector<HTTPConnection*>& connections = m_shared->connections;
  connections.erase(std::remove(connections.begin(), connections.end(), connection), connections.end());
}

uint32_t InternetConnectionListener::Watch(HTTPConnection* connection) {
  std::lock_guard<std::mutex> control(m_controlLock);
  m_watchers.insert(connection);
  SetConnection(connection);
  return MonitorLocked();
}

void InternetConnectionListener::Unwatch(HTTPConnection* connection) {
  {
    std::lock_guard<std::mutex> control(m_controlLock);
    // Another connection still open keeps the monitor running for itself.
    if (m_watchers.erase(connection) != 0 && m_watchers.empty()) StopMonitorLocked();
  }
  // Outside the control lock: a change report in progress holds the
  // connections' lock, and a Release must not wait for it behind this close.
  ClearConnection(connection);
}

uint32_t InternetConnectionListener::Monitor() {
  std::lock_guard<std::mutex> control(m_controlLock);
  return MonitorLocked();
}

uint32_t InternetConnectionListener::MonitorLocked() {
  if (m_thread != nullptr) return kErrorAlreadyRunning;
  // A released monitor watches nothing: its connections give up anyway.
  if (m_released.load()) return kErrorReleased;
  if (m_stop == nullptr) {
    auto stop = std::make_shared<plat::FdEvent>();
    // Without a stop event the thread could never be stopped.
    if (!stop->Valid()) {
      MXP_LOG_ERROR("InternetConnectionListener::Monitor CreateThread error!\n");
      return plat::kErrorNotEnoughMemory;
    }
    m_stop = std::move(stop);
  }
  uint32_t error = 0;
  std::shared_ptr<Shared> shared = m_shared;
  std::shared_ptr<plat::FdEvent> stop = m_stop;
  m_thread = plat::SystemThread::Start([shared, stop]() { return NetworkMonitorThread(shared, stop); }, &error);
  if (m_thread == nullptr) {
    MXP_LOG_ERROR("InternetConnectionListener::Monitor CreateThread error!\n");
    return error != 0 ? error : plat::kErrorNotEnoughMemory;
  }
  return 0;
}

int InternetConnectionListener::StopMonitor() {
  std::lock_guard<std::mutex> control(m_controlLock);
  StopMonitorLocked();
  return 1;
}

void InternetConnectionListener::StopMonitorLocked() {
  if (m_thread == nullptr || m_stop == nullptr) return;
  m_stop->Set();
  if (m_thread->Wait(kStopWaitMs) == plat::SystemThread::WaitResult::Ended) {
    m_stop->Reset();
  } else {
    // Never killed: the thread keeps its own reference to the set stop event
    // and the shared state, and ends on its own; the next Monitor gets a
    // fresh stop event.
    MXP_LOG_ERROR("InternetConnectionListener::StopMonitor WaitForSingleObject error!\n");
    m_thread->Detach();
    m_stop.reset();
  }
  m_thread.reset();
}

uint32_t InternetConnectionListener::HasIpAddress() {
  std::vector<plat::IpAddress> table;
  if (!plat::AddressSource::Get().ReadAddresses(&table) || table.empty()) return 1;
  for (const plat::IpAddress& address : table) {
    if (IsUsable(address)) return 0;
  }
  return 1;
}

uint32_t InternetConnectionListener::NetworkMonitorThread(const std::shared_ptr<Shared>& shared,
                                                          const std::shared_ptr<plat::FdEvent>& stop) {
  plat::SystemThread::SetCurrentName("vela-netmon");
  uint32_t error = 0;
  std::unique_ptr<plat::AddressWatch> watch = plat::AddressSource::Get().WatchChanges(&error);
  if (watch == nullptr) {
    MXP_LOG_ERROR("InternetConnectionListener::NetworkMonitorThread  NotifyAddrChange error!\n");
    return error != 0 ? error : 1;
  }
  for (;;) {
    switch (watch->Wait(*stop)) {
      case plat::AddressWatch::WaitResult::Changed: {
        plat::Lock lock(shared->lock);
        if (stop->IsSet()) return 0;
        for (HTTPConnection* connection : shared->connections) connection->OnAddressChanged();
        break;
      }
      case plat::AddressWatch::WaitResult::Stopped:
        return 0;
      case plat::AddressWatch::WaitResult::Failed:
        MXP_LOG_ERROR("InternetConnectionListener::NetworkMonitorThread  WaitForMultipleObjects error!\n");
        return 1;
    }
  }
}
