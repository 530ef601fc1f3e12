// The demo device's map service: an HTTP server on 127.0.0.1 that answers
// the two requests the panel sends to a map service.
//
//   GET /maps/geo?...&q=<lat>,<lon>  the reverse geocoder: XML with
//       kml/Response/Placemark/address holding the address of the nearest
//       place of a small table of invented addresses along the demo drive
//       (status 602 and no placemark farther than kMaxDistanceKm).
//   GET /staticmap?size=WxH&path=rgb:0xRRGGBB|lat,lon|...&markers=lat,lon,blue|lat,lon,red
//       a PNG: the route drawn on a plain street grid with the markers.
//
// Anything else gets 404, a malformed query 400. One thread serves one
// connection at a time; every wait includes the stop event, and a client
// that stalls is dropped after kClientTimeoutMs. The host starts it and puts
// HostAndPort() where the panel looks for the map service's host.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace plat {

class FdEvent;
class SystemThread;

class SimulatedMapService {
 public:
  struct Place {
    double latitude;
    double longitude;
    const char* address;  // UTF-8
  };
  struct Reply {
    int status = 404;
    std::string contentType;
    std::string body;
  };

  static constexpr double kMaxDistanceKm = 30.0;
  static constexpr uint32_t kMaxSide = 1024;
  static constexpr size_t kMaxPathPoints = 256;
  static constexpr size_t kMaxRequestBytes = 16 * 1024;
  static constexpr int kClientTimeoutMs = 5000;

  SimulatedMapService();
  ~SimulatedMapService();
  SimulatedMapService(const SimulatedMapService&) = delete;
  SimulatedMapService& operator=(const SimulatedMapService&) = delete;

  // Listens on 127.0.0.1 at the port (0: a free one) and starts serving.
  // False with a message on standard error; true when already running.
  bool Start(uint16_t port = 0);
  // Stops serving and waits for the thread.
  void Stop();
  bool IsRunning() const { return m_port.load() != 0; }
  uint16_t Port() const { return m_port.load(); }
  // "127.0.0.1:<port>": the map service host for the panel.
  std::string HostAndPort() const;
  // Requests answered so far.
  uint32_t RequestCount() const { return m_requests.load(); }

  // The answer to a request target ("/maps/geo?..."), without the network.
  static Reply Answer(const std::string& target);
  static const std::vector<Place>& Places();
  // The nearest place and its distance in km.
  static const Place& NearestPlace(double latitude, double longitude, double* distanceKm);

 private:
  void Serve();
  void ServeClient(int fd);

  int m_listen = -1;
  std::unique_ptr<FdEvent> m_stop;
  std::shared_ptr<SystemThread> m_thread;
  std::atomic<uint16_t> m_port{0};
  std::atomic<uint32_t> m_requests{0};
  std::mutex m_control;  // Start and Stop
};

}  // namespace plat
