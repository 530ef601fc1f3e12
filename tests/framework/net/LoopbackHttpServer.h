// A small HTTP server on 127.0.0.1 for tests: an ephemeral port, one thread
// that serves one connection at a time, the request recorded and answered
// with the raw bytes a handler gives. It stops when destroyed, when Stop is
// called, or by itself once its lifetime has run out.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

struct LoopbackRequest {
  std::string method;
  std::string target;
  std::string head;  // request line and header lines, CRLF-separated
  std::string body;
  // The first header of that name (case-insensitive), trimmed; empty when absent.
  std::string Header(const std::string& name) const;
};

class LoopbackHttpServer {
 public:
  struct Reply {
    std::string bytes;  // sent as they are, then the connection is closed
    // Sends nothing and keeps the connection open until the client leaves or
    // the server stops.
    bool hold = false;
    // Above 0: the bytes go one at a time, this many ms apart (a server that
    // trickles), until they are all sent, the client leaves or the server
    // stops.
    int trickleMs = 0;
  };
  using Handler = std::function<Reply(const LoopbackRequest&)>;

  // On 127.0.0.1, or on ::1 with `ipv6` (not Started where the machine has
  // no IPv6 loopback).
  explicit LoopbackHttpServer(Handler handler, int lifetimeMs = 60000, bool ipv6 = false);
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  bool Started() const { return m_port > 0; }
  int Port() const { return m_port; }
  // "http://127.0.0.1:<port>" (or "http://[::1]:<port>") + path.
  std::string Url(const std::string& path) const;
  // "127.0.0.1:<port>" or "[::1]:<port>".
  std::string HostAndPort() const;
  std::vector<LoopbackRequest> Requests() const;
  size_t RequestCount() const;
  void Stop();

  // A complete reply: status line, the header lines, Content-Length unless
  // `withLength` is false, a blank line and the body.
  static std::string Response(int status, const std::string& reason, const std::vector<std::string>& headers,
                              const std::string& body, bool withLength = true);

 private:
  void Serve();
  void ServeConnection(int fd);
  bool ReadRequest(int fd, LoopbackRequest* request);
  bool WriteAll(int fd, const std::string& bytes);
  // Waits `ms` unless the server stops first; false when it stopped.
  bool Pause(int ms);
  // Waits until `fd` is ready for `events`; false on stop, error or the end
  // of the server's lifetime.
  bool WaitFor(int fd, short events);

  Handler m_handler;
  int m_listen = -1;
  int m_stop = -1;  // eventfd
  int m_port = 0;
  bool m_ipv6 = false;
  std::chrono::steady_clock::time_point m_deadline;
  mutable std::mutex m_lock;
  std::vector<LoopbackRequest> m_requests;
  std::thread m_thread;
};

}  // namespace testsupport
