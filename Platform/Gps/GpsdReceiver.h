// The GPS receiver behind gpsd, read through libgps. Its reader thread runs
// while a session is open: it connects to gpsd, asks for reports and turns
// every position report into a published position; when gpsd is not there
// or goes away it says so in the device state and tries again every few
// seconds. The reader waits on gpsd's socket and its stop event at once.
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
  // Time between two connection attempts.
  static constexpr uint32_t kRetryMs = 5000;

  // gpsd on the given host and port (its default port when empty).
  explicit GpsdReceiver(std::string host = "localhost", std::string port = std::string());
  ~GpsdReceiver() override;

 protected:
  bool Activate(uint32_t* error) override;
  void Deactivate() override;

 private:
  uint32_t Run();

  std::string m_host;
  std::string m_port;
  FdEvent m_stop;
  std::shared_ptr<SystemThread> m_thread;
};

}  // namespace plat
