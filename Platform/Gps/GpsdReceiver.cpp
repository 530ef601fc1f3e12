#include "Platform/Gps/GpsdReceiver.h"

#include <gps.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "Platform/Core/PlatformLog.h"
#include "Platform/Core/Result.h"
#include "Platform/Core/SystemThread.h"
#include "Platform/Core/TextCodec.h"
#include "Platform/Net/FdEvent.h"

namespace plat {
namespace {
constexpr double kKnotsPerMeterPerSecond = 3600.0 / 1852.0;
// What libgps sends to watch in JSON.
constexpr char kWatchCommand[] = "?WATCH={\"enable\":true,\"json\":true};\n";
// The longest report taken; a longer line is skipped whole.
constexpr size_t kLineLimit = 16384;

using SteadyClock = std::chrono::steady_clock;

// Milliseconds left until `deadline`, 0 once it has passed.
int MsUntil(SteadyClock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
  return left > 0 ? static_cast<int>(std::min<int64_t>(left, 1 << 30)) : 0;
}

int Resolve(const std::string& host, const std::string& port, struct addrinfo** result) {
  struct addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  return ::getaddrinfo(host.c_str(), port.c_str(), &hints, result);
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

class GpsdReceiver::Reader {
 public:
  Reader(GpsdReceiver* owner, std::string host, std::string port, Timing timing, Resolver resolver)
      : m_owner(owner),
        m_host(std::move(host)),
        m_port(std::move(port)),
        m_timing(timing),
        m_resolver(std::move(resolver)) {}

  bool Valid() const { return m_stop.Valid(); }
  void Stop() { m_stop.Set(); }
  // The receiver no longer waits for this reader: from here on it publishes
  // nothing (the receiver may be gone before the reader ends).
  void Disown() {
    std::lock_guard<std::mutex> lock(m_ownerLock);
    m_owner = nullptr;
  }

  uint32_t Run();

 private:
  enum class Wake { Stopped, Ready, TimedOut };

  // Waits until the descriptor (none when negative) has one of `events`
  // (or an error), the stop event is set or `timeoutMs` has passed.
  Wake WaitFor(int fd, short events, int timeoutMs);
  // A socket connected to gpsd, or -1 (with the cause in *failure, unless
  // the reader was stopped).
  int Connect(std::string* failure);
  // Reads gpsd's reports until the reader is stopped (true) or the
  // connection is lost or falls silent (false).
  bool ReadReports(int fd);
  void TakeReport(char* line, struct gps_data_t* data, SteadyClock::time_point* lastPosition);
  // Leaves no fix standing: gpsd is gone or silent.
  void DropFix();

  void Publish(const GpsPosition& position) {
    std::lock_guard<std::mutex> lock(m_ownerLock);
    if (m_owner != nullptr) m_owner->Publish(position);
  }
  void PublishStatus(GpsDeviceStatus status) {
    std::lock_guard<std::mutex> lock(m_ownerLock);
    if (m_owner != nullptr) m_owner->PublishStatus(status);
  }

  std::mutex m_ownerLock;
  GpsdReceiver* m_owner;
  const std::string m_host;
  const std::string m_port;
  const Timing m_timing;
  const Resolver m_resolver;
  FdEvent m_stop;
  // Reader thread only.
  bool m_fixStanding = false;      // the last position published holds a fix
  bool m_silenceReported = false;  // a silence is logged once until a position comes
};

GpsdReceiver::Reader::Wake GpsdReceiver::Reader::WaitFor(int fd, short events, int timeoutMs) {
  struct pollfd fds[2] = {{m_stop.Fd(), POLLIN, 0}, {fd, events, 0}};
  const nfds_t count = fd >= 0 ? 2 : 1;
  const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const int n = ::poll(fds, count, MsUntil(deadline));
    if (n < 0 && errno == EINTR) continue;
    if (m_stop.IsSet()) return Wake::Stopped;
    return n > 0 && count == 2 && fds[1].revents != 0 ? Wake::Ready : Wake::TimedOut;
  }
}

int GpsdReceiver::Reader::Connect(std::string* failure) {
  struct addrinfo* addresses = nullptr;
  // The name lookup is the one step that cannot wait on the stop event.
  const int looked = m_resolver ? m_resolver(m_host, m_port, &addresses) : Resolve(m_host, m_port, &addresses);
  if (looked != 0) {
    *failure = looked == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(looked);
    if (addresses != nullptr) ::freeaddrinfo(addresses);
    return -1;
  }
  const auto deadline = SteadyClock::now() + std::chrono::milliseconds(m_timing.connectMs);
  *failure = "no address";
  int connected = -1;
  for (struct addrinfo* address = addresses; address != nullptr && connected < 0 && !m_stop.IsSet();
       address = address->ai_next) {
    const int fd = ::socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                            address->ai_protocol);
    if (fd < 0) {
      *failure = std::strerror(errno);
      continue;
    }
    if (::connect(fd, address->ai_addr, address->ai_addrlen) == 0) {
      connected = fd;
      break;
    }
    if (errno != EINPROGRESS) {
      *failure = std::strerror(errno);
      ::close(fd);
      continue;
    }
    // The handshake, within what is left of the time limit: a gpsd whose
    // queue is full never completes it.
    const Wake wake = WaitFor(fd, POLLOUT, MsUntil(deadline));
    int error = 0;
    socklen_t size = sizeof error;
    if (wake == Wake::Ready && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0) {
      connected = fd;
      break;
    }
    ::close(fd);
    if (wake == Wake::Stopped) break;
    if (wake == Wake::TimedOut) {
      *failure = "no answer within " + std::to_string(m_timing.connectMs) + " ms";
      break;
    }
    *failure = std::strerror(error != 0 ? error : errno);
  }
  ::freeaddrinfo(addresses);
  return connected;
}

uint32_t GpsdReceiver::Reader::Run() {
  plat::SystemThread::SetCurrentName("vela-gpsd");
  PublishStatus(GpsDeviceStatus::Starting);
  bool reported = false;  // a failed connection is logged once until one succeeds
  for (;;) {
    std::string failure;
    const int fd = Connect(&failure);
    if (m_stop.IsSet()) {
      if (fd >= 0) ::close(fd);
      return 0;
    }
    if (fd < 0) {
      if (!reported) {
        PlatformLog("gpsd: cannot connect to %s:%s (%s); retrying every %u ms", m_host.c_str(), m_port.c_str(),
                    failure.c_str(), m_timing.retryMs);
        reported = true;
      }
    } else {
      reported = false;
      PublishStatus(GpsDeviceStatus::Starting);
      const bool stopped = ReadReports(fd);
      ::close(fd);
      if (stopped) return 0;
    }
    PublishStatus(GpsDeviceStatus::Failed);
    DropFix();
    if (WaitFor(-1, 0, static_cast<int>(m_timing.retryMs)) == Wake::Stopped) return 0;
  }
}

bool GpsdReceiver::Reader::ReadReports(int fd) {
  // A fresh socket takes the short command whole; MSG_NOSIGNAL keeps a gpsd
  // that hung up already from raising SIGPIPE.
  const ssize_t sent = ::send(fd, kWatchCommand, sizeof kWatchCommand - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
  if (sent != static_cast<ssize_t>(sizeof kWatchCommand - 1)) {
    PlatformLog("gpsd: connection to %s:%s lost", m_host.c_str(), m_port.c_str());
    return false;
  }
  struct gps_data_t data;
  std::memset(&data, 0, sizeof data);
  std::vector<char> buffer(kLineLimit);
  size_t used = 0;
  bool skipping = false;  // the rest of a line too long to take
  // The connection counts as lost once no position has come for the
  // silence limit, counted from its start.
  auto lastPosition = SteadyClock::now();
  for (;;) {
    const auto silentAt = lastPosition + std::chrono::milliseconds(m_timing.silenceMs);
    const Wake wake = WaitFor(fd, POLLIN, MsUntil(silentAt));
    if (wake == Wake::Stopped) return true;
    if (wake == Wake::TimedOut) {
      if (!m_silenceReported) {
        PlatformLog("gpsd: no report from %s:%s for %u ms; no fix; connecting again", m_host.c_str(),
                    m_port.c_str(), m_timing.silenceMs);
        m_silenceReported = true;
      }
      return false;
    }
    const ssize_t n = ::recv(fd, buffer.data() + used, kLineLimit - used, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
    if (n <= 0) {
      PlatformLog("gpsd: connection to %s:%s lost", m_host.c_str(), m_port.c_str());
      return false;
    }
    used += static_cast<size_t>(n);
    // Every whole report in hand is taken before the socket is waited for
    // again.
    size_t start = 0;
    for (;;) {
      char* end = static_cast<char*>(std::memchr(buffer.data() + start, '\n', used - start));
      if (end == nullptr) break;
      *end = '\0';
      if (!skipping) TakeReport(buffer.data() + start, &data, &lastPosition);
      skipping = false;
      start = static_cast<size_t>(end - buffer.data()) + 1;
    }
    std::memmove(buffer.data(), buffer.data() + start, used - start);
    used -= start;
    if (used == kLineLimit) {
      if (!skipping) {
        PlatformLog("gpsd: a report from %s:%s is longer than %zu bytes; skipped", m_host.c_str(), m_port.c_str(),
                    kLineLimit);
      }
      used = 0;
      skipping = true;
    }
  }
}

void GpsdReceiver::Reader::TakeReport(char* line, struct gps_data_t* data, SteadyClock::time_point* lastPosition) {
  const size_t length = std::strlen(line);
  if (length > 0 && line[length - 1] == '\r') line[length - 1] = '\0';
  data->set = 0;
  gps_unpack(line, data);
  if ((data->set & MODE_SET) == 0) return;
  *lastPosition = SteadyClock::now();
  m_silenceReported = false;
  PublishStatus(GpsDeviceStatus::On);
  const GpsPosition position = ToPosition(*data);
  m_fixStanding = position.HasFix();
  Publish(position);
}

void GpsdReceiver::Reader::DropFix() {
  if (!m_fixStanding) return;
  m_fixStanding = false;
  Publish(GpsPosition());
}

GpsdReceiver::GpsdReceiver(std::string host, std::string port, Timing timing, Resolver resolver)
    : m_host(std::move(host)),
      m_port(port.empty() ? std::string(DEFAULT_GPSD_PORT) : std::move(port)),
      m_timing(timing),
      m_resolver(std::move(resolver)) {
  SetDeviceName(Utf8ToWide("gpsd " + m_host + ":" + m_port));
  PublishStatus(GpsDeviceStatus::Off);
}

GpsdReceiver::~GpsdReceiver() { Deactivate(); }

bool GpsdReceiver::Activate(uint32_t* error) {
  auto reader = std::make_shared<Reader>(this, m_host, m_port, m_timing, m_resolver);
  if (!reader->Valid()) {
    if (error != nullptr) *error = kErrorNotEnoughMemory;
    return false;
  }
  uint32_t startError = 0;
  // The thread holds the reader: a reader that is let go lives until it ends.
  m_thread = SystemThread::Start([reader]() { return reader->Run(); }, &startError);
  if (m_thread == nullptr) {
    PlatformLog("gpsd: cannot start the reader thread (error %u)", startError);
    if (error != nullptr) *error = startError != 0 ? startError : kErrorNotEnoughMemory;
    return false;
  }
  m_reader = std::move(reader);
  if (error != nullptr) *error = kErrorSuccess;
  return true;
}

void GpsdReceiver::Deactivate() {
  if (m_thread == nullptr) return;
  m_reader->Stop();
  if (m_thread->Wait(kStopWaitMs) == SystemThread::WaitResult::TimedOut) {
    PlatformLog("gpsd: the reader of %s:%s did not end within %u ms; it ends on its own", m_host.c_str(),
                m_port.c_str(), kStopWaitMs);
    m_reader->Disown();
    m_thread->Detach();
  }
  m_thread.reset();
  m_reader.reset();
  PublishStatus(GpsDeviceStatus::Off);
}

}  // namespace plat
