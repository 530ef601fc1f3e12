/*
 * Plays a scripted gpsd over loopback TCP for tests. The constructor opens the listening socket
 * and starts one thread, which accepts a connection, runs the session chosen for it to its end and
 * closes it before accepting the next. Sessions talk through Client, whose calls return false once
 * the server is stopping, so a session has to return on false for the destructor's join to finish.
 * An eventfd and a fixed deadline, shared by the serving loop and Client, carry that stop signal.
 * UnansweredGpsd uses no thread: it fills its own listen queue and leaves it full.
 */
#include "support/LoopbackGpsd.h"

#include "support/TestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

namespace testsupport {

bool LoopbackGpsd::Client::Send(const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    if (m_server.Stopping()) return false;
    struct pollfd out{m_fd, POLLOUT, 0};
    // Waits in slices of 100 ms, so that a client which has stopped reading cannot hold up a stop
    // for longer than that.
    if (poll(&out, 1, 100) <= 0) continue;
    const ssize_t n = send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) return false;
    // A non-blocking send may take only part of the bytes; the next round goes on from there.
    sent += static_cast<size_t>(n);
  }
  return true;
}

bool LoopbackGpsd::Client::Pause(int ms) {
  struct pollfd stop{m_server.m_stop, POLLIN, 0};
  for (;;) {
    // The stop event doubles as the timer: 0 means that the whole time passed without a stop. An
    // interrupted wait starts again with the full `ms`.
    const int n = poll(&stop, 1, ms);
    if (n < 0 && errno == EINTR) continue;
    return n == 0 && !m_server.Stopping();
  }
}

bool LoopbackGpsd::Client::WaitFor(const std::function<bool()>& condition) {
  while (!condition()) {
    if (!Pause(10)) return false;
  }
  return true;
}

LoopbackGpsd::LoopbackGpsd(std::vector<Session> sessions, int lifetimeMs)
    : m_sessions(std::move(sessions)),
      m_deadline(std::chrono::steady_clock::now() + std::chrono::milliseconds(lifetimeMs)) {
  m_stop = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  int port = 0;
  // On failure the port stays 0 and no thread starts, so Started() is false. Serve relies on the
  // list having at least one session.
  if (m_stop < 0 || m_sessions.empty() || (m_listen = ListenOnLoopback(&port)) < 0) return;
  m_port = port;
  m_thread = std::thread([this] { Serve(); });
}

LoopbackGpsd::~LoopbackGpsd() {
  // The order matters: the stop wakes the thread, and the descriptors it polls may be closed only
  // after it has been joined.
  Stop();
  if (m_thread.joinable()) m_thread.join();
  if (m_listen >= 0) close(m_listen);
  if (m_stop >= 0) close(m_stop);
}

void LoopbackGpsd::Stop() {
  if (m_stop < 0) return;
  const uint64_t one = 1;
  // Nobody reads the counter back, so the eventfd stays readable and every later poll sees the
  // stop, however often Stop is called.
  const ssize_t ignored = write(m_stop, &one, sizeof one);
  (void)ignored;
}

bool LoopbackGpsd::Stopping() const {
  struct pollfd stop{m_stop, POLLIN, 0};
  // A poll error also counts as stopping.
  return poll(&stop, 1, 0) != 0 || std::chrono::steady_clock::now() >= m_deadline;
}

void LoopbackGpsd::Serve() {
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(m_deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return;
    struct pollfd fds[2] = {{m_stop, POLLIN, 0}, {m_listen, POLLIN, 0}};
    // Sleeps until a stop, a connection or the end of the lifetime; a timeout ends the thread.
    const int n = poll(fds, 2, static_cast<int>(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || fds[0].revents != 0) return;
    const int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Counted before the session runs, so Connections() already includes the client being served.
    const int index = m_connections.fetch_add(1);
    Client client(*this, fd);
    // With two sessions, connections 0, 1 and 2 get sessions 0, 1 and 1.
    m_sessions[std::min<size_t>(static_cast<size_t>(index), m_sessions.size() - 1)](client);
    close(fd);
  }
}

std::string LoopbackGpsd::Greeting() {
  return "{\"class\":\"VERSION\",\"release\":\"3.22\",\"rev\":\"3.22\",\"proto_major\":3,\"proto_minor\":14}\n"
         "{\"class\":\"DEVICES\",\"devices\":[{\"class\":\"DEVICE\",\"path\":\"/dev/ttyUSB0\",\"activated\":"
         "\"2024-05-01T10:00:00.000Z\",\"native\":0,\"bps\":9600,\"parity\":\"N\",\"stopbits\":1,\"cycle\":1.00}]}\n"
         "{\"class\":\"WATCH\",\"enable\":true,\"json\":true,\"nmea\":false,\"raw\":0,\"scaled\":false,"
         "\"timing\":false,\"split24\":false,\"pps\":false}\n";
}

std::string LoopbackGpsd::Tpv(double latitude, double longitude, double speed) {
  char line[512];
  std::snprintf(line, sizeof line,
                "{\"class\":\"TPV\",\"device\":\"/dev/ttyUSB0\",\"mode\":3,\"time\":\"2024-05-01T10:00:01.000Z\","
                "\"lat\":%.7f,\"lon\":%.7f,\"altMSL\":545.4,\"track\":84.4,\"speed\":%.3f}\n",
                latitude, longitude, speed);
  return line;
}

std::string LoopbackGpsd::Sky(double hdop) {
  char line[256];
  std::snprintf(line, sizeof line,
                "{\"class\":\"SKY\",\"device\":\"/dev/ttyUSB0\",\"hdop\":%.2f,\"pdop\":1.80,\"vdop\":1.50}\n", hdop);
  return line;
}

LoopbackGpsd::Session LoopbackGpsd::HangUp() {
  return [](Client&) {};
}

LoopbackGpsd::Session LoopbackGpsd::CutMidStream(std::function<bool()> cutNow) {
  return [cutNow](Client& client) {
    const std::string fix = Tpv(48.1173, 11.5167, 11.5);
    if (!client.Send(Greeting() + Sky(0.9) + fix)) return;
    if (cutNow ? !client.WaitFor(cutNow) : !client.Pause(200)) return;
    // The half line has no newline, so the client is left with an unfinished JSON object when the
    // connection closes.
    client.Send(fix.substr(0, fix.size() / 2));
  };
}

LoopbackGpsd::Session LoopbackGpsd::Stream(int periodMs, std::function<bool()> more) {
  return [periodMs, more](Client& client) {
    if (!client.Send(Greeting())) return;
    while (!more || more()) {
      if (!client.Send(Sky(0.9) + Tpv(48.1173, 11.5167, 11.5)) || !client.Pause(periodMs)) return;
    }
    // Silent from here on, until the client leaves or the server stops.
    char buffer[256];
    for (;;) {
      // A pause of 0 ms only asks whether the server is stopping.
      if (!client.Pause(0)) return;
      const ssize_t n = recv(client.m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
      // What the client sends is read and dropped. 0 means that it closed the connection; EAGAIN
      // only that it has nothing to say.
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return;
      client.Pause(20);
    }
  };
}

UnansweredGpsd::UnansweredGpsd() {
  int port = 0;
  if ((m_listen = ListenOnLoopback(&port, false, 0)) < 0) return;
  struct sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  // Connections fill the queue until the kernel counts it full (for a
  // listening socket TCP_INFO tells the queue's length and its limit; with a
  // backlog of 0 Linux queues one). Each is taken in while there is room.
  for (int i = 0; i < 8; ++i) {
    struct tcp_info info{};
    socklen_t size = sizeof info;
    if (getsockopt(m_listen, IPPROTO_TCP, TCP_INFO, &info, &size) != 0) return;
    // With the backlog of 0 the first round reads 0 > 0 and adds a connection; the next reads 1 >
    // 0 and publishes the port. Leaving the loop in any other way keeps Started() false.
    if (info.tcpi_unacked > info.tcpi_sacked) {
      m_port = port;
      return;
    }
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return;
    m_fillers.push_back(fd);
    if (connect(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof address) != 0 && errno != EINPROGRESS) return;
    struct pollfd out{fd, POLLOUT, 0};
    // A non-blocking connect becomes writable when its handshake is done, so the connection is in
    // the queue before the next round measures it.
    if (poll(&out, 1, 10000) != 1) return;
  }
}

UnansweredGpsd::~UnansweredGpsd() {
  for (int fd : m_fillers) close(fd);
  if (m_listen >= 0) close(m_listen);
}

}  // namespace testsupport
