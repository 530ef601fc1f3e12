// A stand-in for gpsd on 127.0.0.1 for tests: an ephemeral port and one
// thread that takes one client at a time. Connection n is served by session
// n of the list (the last session serves every later connection); when the
// session returns, the connection is closed. It stops when destroyed, when
// Stop is called, or by itself once its lifetime has run out.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class LoopbackGpsd {
 public:
  // One client connection as a session sees it.
  class Client {
   public:
    // Sends the bytes (never raising SIGPIPE); false when the client has
    // gone or the server stops.
    bool Send(const std::string& bytes);
    // Waits `ms`; false when the server stops first.
    bool Pause(int ms);
    // Polls `condition` every 10 ms; false when the server stops first.
    bool WaitFor(const std::function<bool()>& condition);

   private:
    friend class LoopbackGpsd;
    Client(LoopbackGpsd& server, int fd) : m_server(server), m_fd(fd) {}
    LoopbackGpsd& m_server;
    int m_fd;
  };
  using Session = std::function<void(Client&)>;

  explicit LoopbackGpsd(std::vector<Session> sessions, int lifetimeMs = 60000);
  ~LoopbackGpsd();
  LoopbackGpsd(const LoopbackGpsd&) = delete;
  LoopbackGpsd& operator=(const LoopbackGpsd&) = delete;

  bool Started() const { return m_port > 0; }
  int Port() const { return m_port; }
  // Connections accepted so far.
  int Connections() const { return m_connections.load(); }
  void Stop();

  // What gpsd says to a client that asks to watch: its version, its device
  // and the watch it granted, one JSON object a line.
  static std::string Greeting();
  // A three-dimensional fix: position in degrees, speed in m/s.
  static std::string Tpv(double latitude, double longitude, double speed);
  // The sky view with its horizontal dilution of precision.
  static std::string Sky(double hdop);
  // Sessions: hangs up at once; sends a fix and, once `cutNow` holds (when
  // given; else 200 ms later), half a line before it hangs up; streams a fix
  // every `periodMs` while `more` (when given) holds, then stays silent until
  // the client or the server goes.
  static Session HangUp();
  static Session CutMidStream(std::function<bool()> cutNow = nullptr);
  static Session Stream(int periodMs, std::function<bool()> more = nullptr);

 private:
  void Serve();
  bool Stopping() const;

  std::vector<Session> m_sessions;
  int m_listen = -1;
  int m_stop = -1;  // eventfd
  int m_port = 0;
  std::chrono::steady_clock::time_point m_deadline;
  std::atomic<int> m_connections{0};
  std::thread m_thread;
};

// A gpsd that never takes a connection, as one that hangs: a port on
// 127.0.0.1 whose listen queue is kept full by connections nobody accepts,
// so that the handshake of every further connect never completes (the
// kernel drops its SYNs).
class UnansweredGpsd {
 public:
  UnansweredGpsd();
  ~UnansweredGpsd();
  UnansweredGpsd(const UnansweredGpsd&) = delete;
  UnansweredGpsd& operator=(const UnansweredGpsd&) = delete;

  // True once the queue is full.
  bool Started() const { return m_port > 0; }
  int Port() const { return m_port; }

 private:
  int m_listen = -1;
  std::vector<int> m_fillers;
  int m_port = 0;
};

}  // namespace testsupport
