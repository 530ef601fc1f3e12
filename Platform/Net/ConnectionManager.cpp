/*
 * Plays a connection manager from settable state: one process-wide object hands out handles, keeps
 * the open ones in a list and answers status polls from a script. A caller establishes a
 * connection, polls QueryStatus with the handle and releases it, while the setters decide
 * beforehand what those calls return. A single mutex guards the state, so it may be changed from
 * another thread during the polling.
 */
#include "Platform/Net/ConnectionManager.h"

#include <algorithm>

namespace plat {

ConnectionManager& ConnectionManager::Get() {
  static ConnectionManager manager;
  return manager;
}

bool ConnectionManager::MapUrl(const std::wstring& url, uint32_t* destination) {
  if (destination == nullptr) return false;
  *destination = kDestinationInternet;
  return true;
}

bool ConnectionManager::IsReady() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_ready;
}

bool ConnectionManager::EstablishConnection(const ConnectionRequest& request, Handle* handle) {
  std::lock_guard<std::mutex> lock(m_lock);
  // Recorded before the failure check, so LastRequest also shows a request that was refused.
  m_lastRequest = request;
  if (handle == nullptr || m_establishFails) return false;
  *handle = m_nextHandle++;
  // 0 means no connection, so the counter steps from 0xFFFFFFFF past 0 to 1.
  if (m_nextHandle == 0) m_nextHandle = 1;
  m_open.push_back(*handle);
  return true;
}

bool ConnectionManager::QueryStatus(Handle handle, uint32_t* status) {
  std::lock_guard<std::mutex> lock(m_lock);
  // Counts failed queries too, but a failed one takes nothing from the script.
  ++m_statusQueries;
  if (status == nullptr || m_statusFails || std::find(m_open.begin(), m_open.end(), handle) == m_open.end()) {
    return false;
  }
  // After ScriptStatuses({0x40, 0x10}, 0x20) the first queries answer 0x40 and 0x10, and later
  // ones 0x20.
  if (!m_script.empty()) {
    *status = m_script.front();
    m_script.pop_front();
  } else {
    *status = m_settled;
  }
  return true;
}

void ConnectionManager::ReleaseConnection(Handle handle) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_open.erase(std::remove(m_open.begin(), m_open.end(), handle), m_open.end());
}

void ConnectionManager::SetReady(bool ready) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_ready = ready;
}

void ConnectionManager::ScriptStatuses(std::vector<uint32_t> statuses, uint32_t settled) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_script.assign(statuses.begin(), statuses.end());
  m_settled = settled;
}

void ConnectionManager::SetEstablishFails(bool fails) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_establishFails = fails;
}

void ConnectionManager::SetStatusQueryFails(bool fails) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_statusFails = fails;
}

// m_nextHandle is left as it is, so new connections do not start again at handle 1 and get mixed
// up with those from before the reset.
void ConnectionManager::ResetSimulation() {
  std::lock_guard<std::mutex> lock(m_lock);
  m_ready = true;
  m_establishFails = false;
  m_statusFails = false;
  m_script.clear();
  m_settled = kConnectionConnected;
  m_lastRequest = ConnectionRequest();
  m_open.clear();
  m_statusQueries = 0;
}

ConnectionRequest ConnectionManager::LastRequest() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_lastRequest;
}

int ConnectionManager::OpenConnections() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return static_cast<int>(m_open.size());
}

int ConnectionManager::StatusQueries() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_statusQueries;
}

}  // namespace plat
