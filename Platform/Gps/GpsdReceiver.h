// The GPS receiver behind gpsd, read through libgps. Its reader thread runs
// while a session is open: it connects to gpsd, asks for reports and turns
// every position report into a published position; when gpsd is not there
// or goes away it says so in the device state and tries again every few
// seconds. A fix stands only while reports come: when gpsd hangs up, or
// falls silent for a while, the receiver publishes a report of no fix. The
// reader waits on gpsd's socket and its stop event at once; a gpsd that
// hangs up never ends the process (SIGPIPE stays blocked on the reader).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Platform/Gps/GpsReceiver.h"
#include "Platform/Net/FdEvent.h"

namespace plat {

class SystemThread;

class GpsdReceiver : public GpsReceiver {
 public:
  struct Timing {
    uint32_t retryMs;    // between two connection attempts
    uint32_t silenceMs;  // without a report, a standing fix is dropped
  };
  static constexpr Timing kDefaultTiming{5000, 5000};

  // gpsd on the given host and port (its default port when empty).
  explicit GpsdReceiver(std::string host = "localhost", std::string port = std::string(),
                        Timing timing = kDefaultTiming);
  ~GpsdReceiver() override;

 protected:
  bool Activate(uint32_t* error) override;
  void Deactivate() override;

 private:
  uint32_t Run();

  std::string m_host;
  std::string m_port;
  Timing m_timing;
  FdEvent m_stop;
  std::shared_ptr<SystemThread> m_thread;
};

}  // namespace plat
