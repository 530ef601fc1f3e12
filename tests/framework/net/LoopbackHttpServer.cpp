/*
 * Runs a small HTTP/1.1 responder on the loopback interface, with a single thread that handles one
 * connection at a time. The constructor opens the sockets and starts Serve, which accepts a
 * connection, reads one request, records it under m_lock, asks the handler for a reply, sends it
 * and closes. Socket waits go through WaitFor, which also watches the m_stop eventfd and the
 * deadline, so a silent client cannot hold the thread past either. The handler runs on the server
 * thread, so data it shares with the test needs its own synchronisation.
 */
#include "framework/net/LoopbackHttpServer.h"

#include "support/TestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace testsupport {
namespace {

// Tested before each read, so the collected data can pass this limit by up to one receive buffer.
constexpr size_t kMaxHead = 64 * 1024;
constexpr size_t kMaxBody = 64u << 20;

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::string Trim(const std::string& text) {
  const size_t begin = text.find_first_not_of(" \t");
  // Text of blanks only must return here, because substr with a begin of npos throws.
  if (begin == std::string::npos) return std::string();
  return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

}  // namespace

std::string LoopbackRequest::Header(const std::string& name) const {
  const std::string wanted = Lower(name);
  // Starting after the first CRLF skips the request line, so a colon in the target is not taken
  // for a header.
  size_t start = head.find("\r\n");
  while (start != std::string::npos) {
    start += 2;
    const size_t end = head.find("\r\n", start);
    const std::string line = head.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const size_t colon = line.find(':');
    if (colon != std::string::npos && Lower(Trim(line.substr(0, colon))) == wanted) {
      return Trim(line.substr(colon + 1));
    }
    start = end;
  }
  return std::string();
}

LoopbackHttpServer::LoopbackHttpServer(Handler handler, int lifetimeMs, bool ipv6)
    : m_handler(std::move(handler)),
      m_ipv6(ipv6),
      m_deadline(std::chrono::steady_clock::now() + std::chrono::milliseconds(lifetimeMs)) {
  // The eventfd is written but not read back, so after one Stop it stays readable and each later
  // wait ends at once.
  m_stop = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  int port = 0;
  // On failure m_port stays 0, which makes Started() false, and no thread runs; the destructor
  // closes whatever was opened.
  if (m_stop < 0 || (m_listen = ListenOnLoopback(&port, ipv6)) < 0) return;
  m_port = port;
  m_thread = std::thread([this] { Serve(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
  Stop();
  // The join comes before the closes, as the thread still polls both descriptors until it ends.
  if (m_thread.joinable()) m_thread.join();
  if (m_listen >= 0) close(m_listen);
  if (m_stop >= 0) close(m_stop);
}

void LoopbackHttpServer::Stop() {
  if (m_stop < 0) return;
  const uint64_t one = 1;
  ssize_t ignored = write(m_stop, &one, sizeof one);
  (void)ignored;
}

std::string LoopbackHttpServer::Url(const std::string& path) const {
  return "http://" + HostAndPort() + path;
}

std::string LoopbackHttpServer::HostAndPort() const {
  return (m_ipv6 ? "[::1]:" : "127.0.0.1:") + std::to_string(m_port);
}

std::vector<LoopbackRequest> LoopbackHttpServer::Requests() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_requests;
}

size_t LoopbackHttpServer::RequestCount() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_requests.size();
}

std::string LoopbackHttpServer::Response(int status, const std::string& reason,
                                         const std::vector<std::string>& headers, const std::string& body,
                                         bool withLength) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
  for (const std::string& header : headers) out += header + "\r\n";
  if (withLength) out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  // One request is served per connection; without a Content-Length, the close is what marks the
  // end of the body.
  out += "Connection: close\r\n\r\n";
  out += body;
  return out;
}

bool LoopbackHttpServer::WaitFor(int fd, short events) {
  for (;;) {
    // Recomputed on each pass, so an interrupted poll does not extend the lifetime.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_deadline -
                                                                            std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    struct pollfd fds[2] = {{m_stop, POLLIN, 0}, {fd, events, 0}};
    const int n = poll(fds, 2, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    // A stop wins even when the socket is ready at the same moment.
    if (n <= 0 || fds[0].revents != 0) return false;
    // Hang-up and error flags count as ready too; the recv or send that follows then reports them.
    if (fds[1].revents != 0) return true;
  }
}

void LoopbackHttpServer::Serve() {
  while (WaitFor(m_listen, POLLIN)) {
    const int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ServeConnection(fd);
    close(fd);
  }
}

bool LoopbackHttpServer::ReadRequest(int fd, LoopbackRequest* request) {
  std::string data;
  char buffer[65536];
  size_t headEnd;
  while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
    if (data.size() > kMaxHead || !WaitFor(fd, POLLIN)) return false;
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    data.append(buffer, static_cast<size_t>(n));
  }
  request->head = data.substr(0, headEnd);
  const size_t lineEnd = request->head.find("\r\n");
  const std::string line = request->head.substr(0, lineEnd);
  const size_t space = line.find(' ');
  // Without a first space, npos + 1 wraps to 0 and the search is still valid; the next line
  // refuses the request. For "GET /a HTTP/1.1" the spaces are at 3 and 6, which gives the target
  // "/a".
  const size_t space2 = line.find(' ', space + 1);
  if (space == std::string::npos || space2 == std::string::npos) return false;
  request->method = line.substr(0, space);
  request->target = line.substr(space + 1, space2 - space - 1);
  const std::string lengthText = request->Header("Content-Length");
  char* end = nullptr;
  const unsigned long length = lengthText.empty() ? 0 : std::strtoul(lengthText.c_str(), &end, 10);
  // A number with trailing text, such as "12x", leaves end on the "x" and is refused.
  if (!lengthText.empty() && *end != '\0') return false;
  if (length > kMaxBody) return false;
  // The last read may already have brought part of the body; it starts after the four bytes of the
  // blank line.
  request->body = data.substr(headEnd + 4);
  while (request->body.size() < length) {
    if (!WaitFor(fd, POLLIN)) return false;
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    request->body.append(buffer, static_cast<size_t>(n));
  }
  return true;
}

bool LoopbackHttpServer::WriteAll(int fd, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    if (!WaitFor(fd, POLLOUT)) return false;
    // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE that would end the
    // process. MSG_DONTWAIT keeps a full send buffer from blocking where m_stop is not watched.
    const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

void LoopbackHttpServer::ServeConnection(int fd) {
  LoopbackRequest request;
  if (!ReadRequest(fd, &request)) return;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    // Recorded before the reply goes out, so a client that has its answer can rely on the request
    // being listed.
    m_requests.push_back(request);
  }
  const Reply reply = m_handler ? m_handler(request) : Reply{};
  if (reply.hold) {
    // Until the client gives up (end of stream) or the server stops.
    char buffer[256];
    while (WaitFor(fd, POLLIN) && recv(fd, buffer, sizeof buffer, 0) > 0) {
    }
    return;
  }
  if (reply.trickleMs > 0) {
    for (size_t i = 0; i < reply.bytes.size(); ++i) {
      // There is no pause before the first byte: five bytes at 100 ms take about 400 ms.
      if ((i > 0 && !Pause(reply.trickleMs)) || !WriteAll(fd, reply.bytes.substr(i, 1))) return;
    }
  } else {
    WriteAll(fd, reply.bytes);
  }
  shutdown(fd, SHUT_WR);
}

bool LoopbackHttpServer::Pause(int ms) {
  struct pollfd stop{m_stop, POLLIN, 0};
  for (;;) {
    // Here the timeout is the good result; an interrupted wait starts again with the full time.
    const int n = poll(&stop, 1, ms);
    if (n < 0 && errno == EINTR) continue;
    return n == 0;
  }
}

}  // namespace testsupport
