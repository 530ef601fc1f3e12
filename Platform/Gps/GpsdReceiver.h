// The GPS receiver behind gpsd. Its reader thread runs while a session is
// open: it connects to gpsd, asks for reports and turns every position
// report into a published position (libgps parses the reports); when gpsd
// is not there, does not answer, goes away or falls silent it says so in the
// device state, leaves no fix standing and tries again every few seconds.
// Every step of the reader is bounded and waits on its stop event as well:
// the connection is made on a non-blocking socket within a time limit, and
// its writes never raise SIGPIPE. Closing the last session waits for the
// reader a bounded time; a reader that has not ended by then (stuck in the
// system's name lookup) is let go and ends on its own, publishing nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Platform/Gps/GpsReceiver.h"

struct addrinfo;

namespace plat {

class SystemThread;

class GpsdReceiver : public GpsReceiver {
 public:
  struct Timing {
    uint32_t retryMs;            // between two connection attempts
    uint32_t silenceMs;          // without a position report, the connection counts as lost
    uint32_t connectMs = 5000;   // for gpsd to take the connection
  };
  static constexpr Timing kDefaultTiming{5000, 5000, 5000};
  // How long closing the last session waits for the reader to end.
  static constexpr uint32_t kStopWaitMs = 2000;

  // Looks the host and port up as getaddrinfo does for a stream socket; the
  // list is freed with freeaddrinfo. Tests put one of their own in its place.
  using Resolver = std::function<int(const std::string& host, const std::string& port, struct addrinfo** result)>;

  // gpsd on the given host and port (its default port when empty).
  explicit GpsdReceiver(std::string host = "localhost", std::string port = std::string(),
                        Timing timing = kDefaultTiming, Resolver resolver = nullptr);
  ~GpsdReceiver() override;

 protected:
  bool Activate(uint32_t* error) override;
  void Deactivate() override;

 private:
  // The reader thread's state, shared with the thread so that it outlives a
  // receiver that let the thread go.
  class Reader;

  std::string m_host;
  std::string m_port;
  Timing m_timing;
  Resolver m_resolver;
  std::shared_ptr<Reader> m_reader;
  std::shared_ptr<SystemThread> m_thread;
};

}  // namespace plat
