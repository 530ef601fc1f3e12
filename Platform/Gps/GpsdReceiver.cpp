#include "Platform/Gps/GpsdReceiver.h"

#include <gps.h>
#include <poll.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "Platform/Core/PlatformLog.h"
#include "Platform/Core/Result.h"
#include "Platform/Core/SigpipeGuard.h"
#include "Platform/Core/SystemThread.h"
#include "Platform/Core/TextCodec.h"

namespace plat {
namespace {
constexpr double kKnotsPerMeterPerSecond = 3600.0 / 1852.0;
constexpr uint32_t kReportsPerWake = 32;

// Waits until the descriptor is readable or the stop event is set, at most
// `timeoutMs` (-1: no limit). True when the stop event is set.
bool WaitReadable(int fd, const FdEvent& stop, int timeoutMs, bool* readable) {
  *readable = false;
  struct pollfd fds[2] = {{stop.Fd(), POLLIN, 0}, {fd, POLLIN, 0}};
  const nfds_t count = fd >= 0 ? 2 : 1;
  for (;;) {
    const int n = ::poll(fds, count, timeoutMs);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return stop.IsSet();
    if (fds[0].revents != 0) return true;
    *readable = count == 2 && fds[1].revents != 0;
    return false;
  }
}

GpsPosition ToPosition(const struct gps_data_t& data) {
  GpsPosition position;
  const struct gps_fix_t& fix = data.fix;
  if (fix.time.tv_sec != 0) {
    position.utcTimeMs = static_cast<int64_t>(fix.time.tv_sec) * 1000 + fix.time.tv_nsec / 1000000;
    position.validFields |= kGpsValidUtcTime;
  }
  position.fixType = fix.mode >= MODE_NO_FIX ? fix.mode : 0;
  if (fix.mode >= MODE_2D && std::isfinite(fix.latitude) && std::isfinite(fix.longitude)) {
    position.latitude = fix.latitude;
    position.longitude = fix.longitude;
    position.validFields |= kGpsValidLatitude | kGpsValidLongitude;
    position.fixQuality = fix.status > STATUS_NO_FIX ? fix.status : 1;
    if (std::isfinite(fix.speed)) {
      position.speedKnots = static_cast<float>(fix.speed * kKnotsPerMeterPerSecond);
      position.validFields |= kGpsValidSpeed;
    }
    if (std::isfinite(fix.track)) {
      position.headingDegrees = static_cast<float>(fix.track);
      position.validFields |= kGpsValidHeading;
    }
    if (fix.mode >= MODE_3D && std::isfinite(fix.altMSL)) {
      position.altitudeMeters = static_cast<float>(fix.altMSL);
      position.validFields |= kGpsValidAltitude;
    }
  }
  if (std::isfinite(data.dop.hdop) && data.dop.hdop > 0.0) {
    position.hdop = static_cast<float>(data.dop.hdop);
    position.validFields |= kGpsValidHdop;
  }
  if (std::isfinite(data.dop.pdop) && data.dop.pdop > 0.0) {
    position.pdop = static_cast<float>(data.dop.pdop);
    position.validFields |= kGpsValidPdop;
  }
  if (std::isfinite(data.dop.vdop) && data.dop.vdop > 0.0) {
    position.vdop = static_cast<float>(data.dop.vdop);
    position.validFields |= kGpsValidVdop;
  }
  if (data.satellites_used > 0) {
    position.satellitesUsed = data.satellites_used;
    position.validFields |= kGpsValidSatellitesUsed;
  }
  if (data.satellites_visible > 0) {
    position.satellitesInView = data.satellites_visible;
    position.validFields |= kGpsValidSatellitesInView;
  }
  return position;
}
}  // namespace

GpsdReceiver::GpsdReceiver(std::string host, std::string port, Timing timing)
    : m_host(std::move(host)),
      m_port(port.empty() ? std::string(DEFAULT_GPSD_PORT) : std::move(port)),
      m_timing(timing) {
  SetDeviceName(Utf8ToWide("gpsd " + m_host + ":" + m_port));
  PublishStatus(GpsDeviceStatus::Off);
}

GpsdReceiver::~GpsdReceiver() { Deactivate(); }

bool GpsdReceiver::Activate(uint32_t* error) {
  if (!m_stop.Valid()) {
    if (error != nullptr) *error = kErrorNotEnoughMemory;
    return false;
  }
  m_stop.Reset();
  uint32_t startError = 0;
  m_thread = SystemThread::Start([this]() { return Run(); }, &startError);
  if (m_thread == nullptr) {
    PlatformLog("gpsd: cannot start the reader thread (error %u)", startError);
    if (error != nullptr) *error = startError != 0 ? startError : kErrorNotEnoughMemory;
    return false;
  }
  if (error != nullptr) *error = kErrorSuccess;
  return true;
}

void GpsdReceiver::Deactivate() {
  if (m_thread == nullptr) return;
  m_stop.Set();
  m_thread->Wait(kInfinite);
  m_thread.reset();
  PublishStatus(GpsDeviceStatus::Off);
}

uint32_t GpsdReceiver::Run() {
  plat::SystemThread::SetCurrentName("vela-gpsd");
  // libgps writes its commands with a plain write(): to a gpsd that has hung
  // up, that raises SIGPIPE, which must not end the process.
  SigpipeGuard sigpipe;
  PublishStatus(GpsDeviceStatus::Starting);
  bool reported = false;  // a failed connection is logged once until one succeeds
  bool fixStanding = false;  // the last position published holds a fix
  // A fix stands only while reports come: once gpsd is gone or silent, the
  // receiver has no fix (not the last one, frozen).
  auto dropFix = [this, &fixStanding] {
    if (!fixStanding) return;
    fixStanding = false;
    Publish(GpsPosition());
  };
  for (;;) {
    struct gps_data_t data;
    std::memset(&data, 0, sizeof data);
    if (gps_open(m_host.c_str(), m_port.c_str(), &data) != 0) {
      if (!reported) {
        PlatformLog("gpsd: cannot connect to %s:%s (%s); retrying every %u ms", m_host.c_str(), m_port.c_str(),
                    gps_errstr(errno), m_timing.retryMs);
        reported = true;
      }
      PublishStatus(GpsDeviceStatus::Failed);
      bool readable = false;
      if (WaitReadable(-1, m_stop, static_cast<int>(m_timing.retryMs), &readable)) return 0;
      continue;
    }
    reported = false;
    gps_stream(&data, WATCH_ENABLE | WATCH_JSON, nullptr);
    sigpipe.Clear();
    PublishStatus(GpsDeviceStatus::Starting);
    bool stopped = false;
    // libgps hands over one report per read and keeps the rest of what it
    // received: the reports already in hand are read before the socket is
    // waited for again, a burst kReportsPerWake at a time (the stop event is
    // looked at in between).
    bool more = false;
    for (;;) {
      bool readable = false;
      const int limit = more ? 0 : fixStanding ? static_cast<int>(m_timing.silenceMs) : -1;
      if (WaitReadable(data.gps_fd, m_stop, limit, &readable)) {
        stopped = true;
        break;
      }
      if (!readable && !more) {
        PlatformLog("gpsd: no report from %s:%s for %u ms; no fix", m_host.c_str(), m_port.c_str(),
                    m_timing.silenceMs);
        dropFix();
        continue;
      }
      int read = 0;
      for (uint32_t reports = 0; reports < kReportsPerWake && (read = gps_read(&data, nullptr, 0)) > 0; ++reports) {
        if ((data.set & MODE_SET) != 0) {
          PublishStatus(GpsDeviceStatus::On);
          const GpsPosition position = ToPosition(data);
          fixStanding = position.HasFix();
          Publish(position);
        }
      }
      // The socket does not block: 0 is "no whole report in hand".
      if (read < 0) {
        PlatformLog("gpsd: connection to %s:%s lost", m_host.c_str(), m_port.c_str());
        break;
      }
      more = read > 0;
    }
    gps_stream(&data, WATCH_DISABLE, nullptr);
    gps_close(&data);
    sigpipe.Clear();
    if (stopped) return 0;
    PublishStatus(GpsDeviceStatus::Failed);
    dropFix();
    bool readable = false;
    if (WaitReadable(-1, m_stop, static_cast<int>(m_timing.retryMs), &readable)) return 0;
  }
}

}  // namespace plat
