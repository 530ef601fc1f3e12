// The phone's connection manager, simulated: it maps a URL to the network
// that serves it, reports when it is ready, and establishes a data
// connection whose status a caller polls. By default it is ready and every
// connection is connected at once; the host and tests can script its states.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace plat {

// Connection states. The waiting ones keep a caller polling.
constexpr uint32_t kConnectionConnected = 0x10;
constexpr uint32_t kConnectionDisconnected = 0x20;
constexpr uint32_t kConnectionWaitingForPath = 0x25;
constexpr uint32_t kConnectionWaitingForResource = 0x26;
constexpr uint32_t kConnectionWaitingForPhone = 0x28;
constexpr uint32_t kConnectionWaitingConnection = 0x40;
constexpr uint32_t kConnectionWaitingForResourceAbort = 0x41;
constexpr uint32_t kConnectionWaitingReconnect = 0x42;
constexpr uint32_t kConnectionWaitingDisconnection = 0x80;
constexpr uint32_t kConnectionWaitingConnectionAbort = 0x81;

// The destination network of ordinary internet URLs.
constexpr uint32_t kDestinationInternet = 1;

struct ConnectionRequest {
  uint32_t size = 64;
  uint32_t parameters = 0;  // 1: destination network given
  uint32_t flags = 0;       // 1: HTTP proxy
  uint32_t priority = 0;    // 0x8000: user interactive
  bool exclusive = false;
  bool disabled = false;
  uint32_t destination = 0;
  uintptr_t window = 0;
  uint32_t message = 0;
  uintptr_t parameter = 0;
  uint32_t maxCost = 0;
  uint32_t minReceiveBandwidth = 0;
  uint32_t maxLatency = 0;
};

class ConnectionManager {
 public:
  using Handle = uint32_t;  // 0 is no connection

  static ConnectionManager& Get();

  // The destination network that serves the URL.
  bool MapUrl(const std::wstring& url, uint32_t* destination);
  bool IsReady() const;
  bool EstablishConnection(const ConnectionRequest& request, Handle* handle);
  bool QueryStatus(Handle handle, uint32_t* status);
  void ReleaseConnection(Handle handle);

  // Control for the host and tests.
  void SetReady(bool ready);
  // Statuses answered by the next status queries, one each; after them
  // every query answers `settled`.
  void ScriptStatuses(std::vector<uint32_t> statuses, uint32_t settled = kConnectionConnected);
  void SetEstablishFails(bool fails);
  void SetStatusQueryFails(bool fails);
  // Back to the default: ready, connected at once, nothing recorded.
  void ResetSimulation();
  ConnectionRequest LastRequest() const;
  int OpenConnections() const;
  int StatusQueries() const;

 private:
  mutable std::mutex m_lock;
  bool m_ready = true;
  bool m_establishFails = false;
  bool m_statusFails = false;
  std::deque<uint32_t> m_script;
  uint32_t m_settled = kConnectionConnected;
  ConnectionRequest m_lastRequest;
  std::vector<Handle> m_open;
  Handle m_nextHandle = 1;
  int m_statusQueries = 0;
};

}  // namespace plat
