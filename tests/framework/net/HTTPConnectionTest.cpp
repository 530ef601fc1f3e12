/*
 * Runs the HTTP client against real sockets on this machine and checks what went over the wire,
 * what reply came back and what was logged. Most tests start a loopback server with a handler,
 * open a connection to its URL, download, and compare the response with the requests the server
 * recorded. The fixture swaps in a fake clock and a simulated address table, so network waits pass
 * without real time, while stalls and timeouts of the transfer itself run in real time. The log is
 * captured from standard output and can be read once per test, which is why log checks come after
 * the requests they cover. Settings held statically by the connection class are put back in
 * TearDown, or they would reach the next test.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "Platform/Core/FakeClock.h"
#include "Platform/Net/ConnectionManager.h"
#include "Platform/Net/SimulatedAddressSource.h"
#include "Source/Net/HTTPConnection.h"
#include "Source/Net/HTTPReplyHead.h"
#include "Source/Net/HTTPUrl.h"
#include "Source/Net/InternetConnectionListener.h"
#include "framework/net/LoopbackHttpServer.h"
#include "framework/net/ScopedHttpLimits.h"
#include "support/TestSupport.h"

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;
using testsupport::LoopbackHttpServer;
using testsupport::LoopbackRequest;

namespace {

// Widens char by char without decoding, so it fits ASCII text only; the bytes of a UTF-8 sequence
// would become separate wide characters.
std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// Makes letters whose order shifts every 251 bytes, so a block that is lost, doubled or swapped in
// transit shows up in a comparison. Bytes 0, 1 and 2 are 'a', 'h' and 'o'; at i = 251 the value is
// (1757 + 1) % 26 = 16, 'q', where the plain step of 7 would give 'p'.
std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return bytes;
}

// An upload source over a string it owns. Reads move m_offset forward and nothing rewinds it, so
// one object can supply its bytes once.
class MemoryStream : public IHTTPPartStream {
 public:
  explicit MemoryStream(std::string bytes, bool statFails = false)
      : m_bytes(std::move(bytes)), m_statFails(statFails) {}
  HRESULT Stat(uint64_t* size) override {
    // On failure *size stays unset, so a caller has to look at the result before using it.
    if (m_statFails) return E_FAIL;
    *size = m_bytes.size();
    return S_OK;
  }
  HRESULT Read(void* buffer, uint32_t size, uint32_t* read) override {
    // Cut to what is left, so the copy cannot run past the string. "PNGDATA" read through a 4-byte
    // buffer gives 4, then 3, then 0 bytes; the end is reported as S_OK with a count of zero, not
    // as an error.
    const size_t n = std::min<size_t>(size, m_bytes.size() - m_offset);
    std::memcpy(buffer, m_bytes.data() + m_offset, n);
    m_offset += n;
    *read = static_cast<uint32_t>(n);
    return S_OK;
  }

 private:
  std::string m_bytes;
  size_t m_offset = 0;
  bool m_statFails;
};

// A TLS server on 127.0.0.1 run by the openssl command with a certificate
// for "localhost" only; it answers "-www" requests with 200 and ends by
// itself after `connections` connections.
class TlsServerProcess {
 public:
  // Makes the certificate, picks a port, starts the server and waits for it to listen. A step that
  // fails returns or falls through with m_ready still false, so a test has to check Ready() before
  // it connects.
  TlsServerProcess(const testsupport::TempDir& dir, int connections) {
    m_cert = dir.File("cert.pem");
    const std::string key = dir.File("key.pem");
    const std::string command = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
                                "-subj /CN=localhost -addext subjectAltName=DNS:localhost -keyout " +
                                key + " -out " + m_cert + " 2>&1";
    std::string output;
    if (testsupport::RunCommand(command, &output) != 0) return;
    // The number is needed before the start because it goes on the server's command line; -1 means
    // that none could be had.
    m_port = FreePort();
    int out[2];
    // With O_CLOEXEC the child keeps only the copies made by the dup2 actions below, which do not
    // carry the flag. Without it the child would also inherit the read end of its own output pipe.
    if (m_port <= 0 || pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // Both streams go into one pipe, so the ready message is found whichever of the two it is
    // written to.
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    const std::string accept = "127.0.0.1:" + std::to_string(m_port);
    const std::string count = std::to_string(connections);
    // The list must end in a null pointer. Its entries point into accept, count, key and m_cert,
    // all of which outlive the spawn call.
    const char* argv[] = {"openssl", "s_server", "-accept", accept.c_str(), "-cert", m_cert.c_str(), "-key",
                          key.c_str(), "-www", "-naccept", count.c_str(), nullptr};
    // posix_spawnp returns an error number and leaves the pid unspecified on failure; -1 keeps the
    // destructor from waiting for or signalling a process that is not ours.
    if (posix_spawnp(&m_pid, "openssl", &actions, nullptr, const_cast<char* const*>(argv), environ) != 0) m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to give up its write end, or a server that died at once would never show as
    // end of file and the loop below would run to its deadline.
    close(out[1]);
    // Kept open until the destructor: a server writing to a pipe with no reader would be killed by
    // SIGPIPE.
    m_output = out[0];
    // Ready once it says ACCEPT.
    std::string said;
    // Real time, since the other process knows nothing of the fixture's fake clock.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The text is gathered in `said` and searched as a whole, because the word may arrive split
    // over two reads.
    while (m_pid > 0 && said.find("ACCEPT") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      struct pollfd p{m_output, POLLIN, 0};
      // Waits in slices of 100 ms so that the deadline is looked at even when the server stays
      // silent; a timeout and an interrupted poll both just go round again.
      if (poll(&p, 1, 100) <= 0) continue;
      char buffer[256];
      const ssize_t n = read(m_output, buffer, sizeof buffer);
      // End of file means the server has exited or closed its output, so no ready message can
      // follow.
      if (n <= 0) break;
      said.append(buffer, static_cast<size_t>(n));
    }
    m_ready = said.find("ACCEPT") != std::string::npos;
  }
  // Collects the child on either path, so no zombie is left. The wait is at most about 100 x 20 ms
  // = 2 seconds before the server is told to end.
  ~TlsServerProcess() {
    if (m_pid > 0) {
      // It ends by itself after its connections; one that does not (a
      // connection never made) is ended here.
      bool ended = false;
      for (int i = 0; i < 100 && !ended; ++i) {
        // WNOHANG gives 0 while the child runs and its pid once it has been collected. After that
        // the pid may belong to another process, so it must not be signalled any more.
        ended = waitpid(m_pid, nullptr, WNOHANG) == m_pid;
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      if (!ended) {
        kill(m_pid, SIGTERM);
        // Blocks until the signal has taken effect; the exit status is of no interest.
        waitpid(m_pid, nullptr, 0);
      }
    }
    if (m_output >= 0) close(m_output);
  }
  bool Ready() const { return m_ready; }
  int Port() const { return m_port; }
  const std::string& Certificate() const { return m_cert; }

 private:
  // Binds to port 0, for which the kernel chooses a free port, and reads the choice back with
  // getsockname. Returns -1 if any of the calls fails.
  static int FreePort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Zeroed, which leaves sin_port at 0, the request for a port of the kernel's choosing.
    struct sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = -1;
    if (fd >= 0 && bind(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<struct sockaddr*>(&address), &length) == 0) {
      port = ntohs(address.sin_port);
    }
    // The socket has to go before the server starts, or the server could not bind the same port.
    if (fd >= 0) close(fd);
    return port;
  }

  std::string m_cert;
  int m_port = -1;
  // -1 until a child has been started; the wait loop and the destructor both take a positive value
  // as the sign that there is one.
  pid_t m_pid = -1;
  // Read end of the server's output pipe, owned by this object.
  int m_output = -1;
  bool m_ready = false;
};

// Fake clock, an address table with a usable address, a connection manager
// that settles at once, and the output captured.
class HTTPConnectionTest : public testing::Test {
 protected:
  // The second address is the one that counts as a network; tests that take the network away leave
  // loopback alone in the table. The capture begins last, so the setup's own output stays out of
  // the log.
  void SetUp() override {
    m_source.SetAddresses({plat::IpAddress::V4(127, 0, 0, 1), plat::IpAddress::V4(192, 168, 1, 5)});
    plat::ConnectionManager::Get().ResetSimulation();
    CaptureStdout();
  }
  // Runs before the fixture's members are destroyed, so the monitor is released while the address
  // source it watches still exists.
  void TearDown() override {
    if (InternetConnectionListener* listener = InternetConnectionListener::GetInstance()) listener->Release();
    plat::ConnectionManager::Get().ResetSimulation();
    // This setting and the next are static and would otherwise outlive the test that made them.
    HTTPConnection::SetCertificateAuthorityFile("");
    HTTPConnection::ConnectHostForTests("", "");
    // Called even when the test passed, because a capture left open would make the next
    // CaptureStdout fail.
    const std::string out = Log();
    if (HasFailure()) std::printf("%s", out.c_str());
  }
  // The first call ends the capture and keeps the text; later calls return the same text again.
  // Whatever is printed after the first call is missing from it, so call it once the requests of
  // interest are over.
  std::string Log() {
    if (!m_captured) {
      m_log = GetCapturedStdout();
      m_captured = true;
    }
    return m_log;
  }
  // Returns null only when Open refuses the URL; a request that was opened and then failed gives a
  // response with status -1. The response is owned by the caller and outlives the connection,
  // which goes at the return.
  static std::unique_ptr<HTTPResponse> Fetch(const std::string& url, uint32_t type = HTTPConnection::kGet) {
    HTTPConnection connection;
    if (!connection.Open(Wide(url), type)) return nullptr;
    return connection.DownloadData();
  }
  struct HeldRequest {
    bool ended;      // the client ended before the server was stopped
    int32_t status;  // of the reply the client got
  };
  // A GET on a thread of its own that the server never answers: `onSent`
  // runs once it is under way, then `eachPoll` until the client has ended
  // or `limitMs` of real time have passed; the server is then stopped, so
  // that the client ends in any case. The URL names `host`, which the
  // request reaches on 127.0.0.1.
  static HeldRequest RunHeldRequest(const std::function<void()>& onSent, const std::function<void()>& eachPoll,
                                    int limitMs, const std::string& host = "127.0.0.1") {
    LoopbackHttpServer server([](const LoopbackRequest&) { return LoopbackHttpServer::Reply{"", true}; });
    if (host != "127.0.0.1") HTTPConnection::ConnectHostForTests(host, "127.0.0.1");
    // Written by the client thread and read by the test thread, hence atomic. `status` is stored
    // before `done`, so once `done` is seen the status is final.
    std::atomic<bool> done{false};
    std::atomic<int32_t> status{0};
    std::thread client([&] {
      HTTPConnection connection;
      const std::string url = "http://" + host + ":" + std::to_string(server.Port()) + "/hang";
      // If Open refuses the URL the status stays 0, which neither passes for a reply nor for the
      // -1 of a request given up.
      if (connection.Open(Wide(url), HTTPConnection::kGet)) {
        status = connection.DownloadData()->GetStatus();
      }
      done = true;
    });
    // Waits for the server to have seen the request, so `onSent` acts on one in flight. A client
    // that ended early also ends the wait.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return server.RequestCount() == 1 || done; }));
    onSent();
    // Taken before the server is stopped: stopping ends the client too, and the result must tell a
    // request that gave up by itself from one that was cut off.
    const bool ended = testsupport::WaitUntil([&] {
      eachPoll();
      return done.load();
    }, limitMs);
    // Has to come before the join, which would otherwise wait for a client still blocked on a
    // silent server.
    server.Stop();
    client.join();
    return HeldRequest{ended, status.load()};
  }

  // Each object is declared before the scoped guard that points to it. Members are destroyed in
  // reverse, so the guard goes while its object is still alive.
  plat::FakeClock m_clock;
  plat::ScopedClock m_scopedClock{&m_clock};
  plat::SimulatedAddressSource m_source;
  plat::ScopedAddressSource m_scopedSource{&m_source};

 private:
  // True once the capture has been ended; ending it a second time is an error in the test library.
  bool m_captured = false;
  std::string m_log;
};

}  // namespace

// A URL without a port gives -1, not the default port of its scheme, and the query stays part of
// the path. 65535 is the highest port taken; 70000, a number too long for 32 bits and negative
// ones are refused.
TEST(HTTPUrl, SplitsSchemeHostPortAndPath) {
  const struct {
    const wchar_t* url;
    bool ok;
    const wchar_t *scheme, *host, *path;
    int32_t port;
  } cases[] = {
      {L"http://h:8080/a/b?c=1", true, L"http", L"h", L"/a/b?c=1", 8080},
      {L"HTTP://h", true, L"http", L"h", L"", -1},
      {L"https://h/x", true, L"https", L"h", L"/x", -1},
      {L"http://h:65535/", true, L"http", L"h", L"/", 65535},
      {L"noscheme", false, L"", L"", L"", -1},
      {L"http://h:x/", false, L"http", L"h:x", L"/", -1},
      {L"http://h:70000/", false, L"http", L"h:70000", L"/", -1},
      {L"http://h:99999999999/", false, L"http", L"h:99999999999", L"/", -1},
      {L"http://h:-1/", false, L"http", L"h:-1", L"/", -1},
      {L"http://h:-80/", false, L"http", L"h:-80", L"/", -1},
      // An IPv6 host keeps its brackets; its port follows them.
      {L"http://[::1]:8080/maps/geo?q=1", true, L"http", L"[::1]", L"/maps/geo?q=1", 8080},
      {L"http://[::1]", true, L"http", L"[::1]", L"", -1},
      {L"http://[fe80::1%25eth0]:80/", true, L"http", L"[fe80::1%25eth0]", L"/", 80},
      {L"http://[::1/", false, L"", L"", L"", -1},
      {L"http://[::1]80/", false, L"", L"", L"", -1},
      {L"http://[::1]:x/", false, L"", L"", L"", -1},
  };
  for (const auto& c : cases) {
    HTTPUrl url;
    EXPECT_EQ(url.Parse(c.url), c.ok) << c.url;
    // Refused URLs are checked for the refusal alone; the parts in their rows are not compared.
    if (!c.ok) continue;
    EXPECT_EQ(url.GetScheme(), c.scheme) << c.url;
    EXPECT_EQ(url.GetHost(), c.host) << c.url;
    EXPECT_EQ(url.GetPath(), c.path) << c.url;
    EXPECT_EQ(url.GetPort(), c.port) << c.url;
  }
}

TEST(HTTPUrl, KnowsTheHostsOfThisMachine) {
  for (const wchar_t* url : {L"http://localhost/", L"http://LocalHost:80/", L"http://127.0.0.1:8/",
                             L"http://127.1.2.3/", L"http://[::1]:8/", L"http://[0:0:0:0:0:0:0:1]/",
                             L"http://[::ffff:127.0.0.1]/"}) {
    HTTPUrl parsed;
    // Parse is part of the condition here and below, so a URL that was refused cannot pass for one
    // that was merely judged not to be loopback.
    EXPECT_TRUE(parsed.Parse(url) && parsed.IsLoopbackHost()) << url;
  }
  for (const wchar_t* url : {L"http://maps.example.com/", L"http://127.example.com/", L"http://128.0.0.1/",
                             L"http://10.0.0.1/", L"http://localhost.example.com/", L"http://[::2]/",
                             L"http://[fe80::1]/", L"http://[::ffff:10.0.0.1]/", L"http://127.0.0.256/"}) {
    HTTPUrl parsed;
    EXPECT_TRUE(parsed.Parse(url) && !parsed.IsLoopbackHost()) << url;
  }
}

// Only a location that begins with a scheme is absolute: a "://" in its
// query does not make it one.
TEST(HTTPReplyHead, ResolvesLocationsWithoutAScheme) {
  // Has a port, a directory and a query, to show what each kind of location keeps. "y" replaces
  // "b" and drops the query, giving /a/y; "/other/y" replaces the whole path; "//other:9/z" keeps
  // nothing but the scheme.
  const std::wstring base = L"http://h:8/a/b?c=1";
  const struct {
    const wchar_t* location;
    const wchar_t* resolved;
  } cases[] = {
      {L"/other/y?next=http://a.b/", L"http://h:8/other/y?next=http://a.b/"},
      {L"y?u=ftp://x/", L"http://h:8/a/y?u=ftp://x/"},
      {L"//other:9/z", L"http://other:9/z"},
      {L"https://x/y", L"https://x/y"},
      {L"gopher://x/y", L"gopher://x/y"},
      {L"svn+ssh://x/y", L"svn+ssh://x/y"},
      {L"mailto:a@b", L"mailto:a@b"},
  };
  for (const auto& c : cases) EXPECT_EQ(HTTPReplyHead::ResolveLocation(base, c.location), c.resolved) << c.location;
}

// Follows one plain GET from end to end: the request as the server saw it, the parsed reply, the
// use of the connection manager and the log.
TEST_F(HTTPConnectionTest, GetReturnsStatusHeadersAndBody) {
  LoopbackHttpServer server([](const LoopbackRequest&) {
    return LoopbackHttpServer::Reply{LoopbackHttpServer::Response(
        200, "OK", {"Content-Type: image/png", "X-Padded:   spaced out  ", "X-Twice: first", "X-Twice: second"},
        "abc")};
  });
  ASSERT_TRUE(server.Started());
  HTTPConnection connection;
  connection.SetRequestHeader(L"X-Test", L"1");
  connection.SetRequestHeader(L"X-Test", L"2");  // the first value stays
  connection.SetRequestHeader(L"X-Split", L"a\r\nInjected: 1");  // not one header line: left out
  ASSERT_TRUE(connection.Open(Wide(server.Url("/a/b?c=1")), HTTPConnection::kGet));
  std::unique_ptr<HTTPResponse> response = connection.DownloadData();
  ASSERT_NE(response, nullptr);
  EXPECT_EQ(response->GetStatus(), 200);
  std::wstring value;
  response->GetHeader(value, L"Content-Type");
  EXPECT_EQ(value, L"image/png");
  response->GetHeader(value, L"content-type");
  // Header names are looked up with their exact case. The string still held "image/png" from the
  // lookup before, so this also shows that a miss empties it.
  EXPECT_EQ(value, L"");
  response->GetHeader(value, L"X-Padded");
  EXPECT_EQ(value, L"spaced out");
  response->GetHeader(value, L"X-Twice");
  // Of two headers with the same name the first is returned; the values are not joined.
  EXPECT_EQ(value, L"first");
  ASSERT_EQ(response->GetBodySize(), 3u);
  ASSERT_NE(response->GetBody(), nullptr);
  EXPECT_EQ(std::memcmp(response->GetBody(), "abc", 4), 0) << "a NUL follows the data";
  response->GetBodyText(value);
  EXPECT_EQ(value, L"abc");

  const std::vector<LoopbackRequest> requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/a/b?c=1");
  EXPECT_EQ(requests[0].Header("User-Agent"), "WinInetGet/0.1");
  // The line ends on both sides make this match a whole header line, and the added one lets it
  // match at the very end of the head. The client writes no space after the colon.
  EXPECT_NE((requests[0].head + "\r\n").find("\r\nX-Test:1\r\n"), std::string::npos) << requests[0].head;
  EXPECT_EQ(requests[0].Header("Accept"), "");
  // Without this header the server is not invited to compress, which matters because bodies are
  // handed on undecoded.
  EXPECT_EQ(requests[0].Header("Accept-Encoding"), "");
  EXPECT_EQ(requests[0].head.find("Injected"), std::string::npos);

  const plat::ConnectionRequest asked = plat::ConnectionManager::Get().LastRequest();
  EXPECT_EQ(asked.flags, 1u);
  EXPECT_EQ(asked.priority, 0x8000u);
  EXPECT_EQ(asked.destination, plat::kDestinationInternet);
  // Checked while the connection object is still alive: the hold on the data connection lasts for
  // Open, not for the life of the object or its download.
  EXPECT_EQ(plat::ConnectionManager::Get().OpenConnections(), 0) << "released after the open";
  // Read last, since it ends the capture.
  const std::vector<std::string> lines = testsupport::Lines(Log());
  const int open = testsupport::FindLine(lines, "HTTPConnection::Open _internetHandle");
  EXPECT_GE(testsupport::FindLine(lines, "HTTPConnection::Open _requestHandle", open), 0);
  EXPECT_GE(testsupport::FindLine(lines, "HTTPConnection::DownloadData done", open), 0);
}

// Covers bodies whose end is given by a length and bodies that end when the server hangs up. The
// length argument in the binary rows is needed because a string built from the bare literal would
// stop at its first NUL.
TEST_F(HTTPConnectionTest, BodiesAreKeptExactlyAsReceived) {
  const struct {
    const char* what;
    std::string body;
    bool withLength;
    std::vector<std::string> headers;
  } cases[] = {
      {"empty body", "", true, {}},
      {"one byte without length", "x", false, {}},
      {"several chunks without length", Pattern(70000), false, {}},
      {"a large body with length", Pattern(3 << 20), true, {}},
      {"binary with NULs", std::string("a\0b\0c", 5), true, {}},
      {"compressed bytes stay compressed", std::string("\x1f\x8b\x08\x00", 4), true, {"Content-Encoding: gzip"}},
  };
  for (const auto& c : cases) {
    // Declared before the server, whose handler refers to it, so that it is destroyed after the
    // server.
    const std::string reply = LoopbackHttpServer::Response(200, "OK", c.headers, c.body, c.withLength);
    LoopbackHttpServer server([&](const LoopbackRequest&) { return LoopbackHttpServer::Reply{reply}; });
    std::unique_ptr<HTTPResponse> response = Fetch(server.Url("/body"));
    ASSERT_NE(response, nullptr) << c.what;
    EXPECT_EQ(response->GetStatus(), 200) << c.what;
    ASSERT_EQ(response->GetBodySize(), c.body.size()) << c.what;
    // Holds for the empty body too: a complete reply has a buffer with its terminator even at size
    // 0, while the failed requests in the other tests give a null pointer.
    ASSERT_NE(response->GetBody(), nullptr) << c.what;
    EXPECT_EQ(std::string(response->GetBody(), c.body.size()), c.body) << c.what;
    // The terminator lies just past the counted size, so an empty body has it at index 0.
    EXPECT_EQ(response->GetBody()[c.body.size()], '\0') << c.what;
  }
}

// Goes through absolute and relative locations, a loop, and a location that cannot be parsed. The
// handler refers to `base`, which can be filled only after the server has its port; no request is
// made before that.
TEST_F(HTTPConnectionTest, RedirectsAreFollowedWithinBounds) {
  std::string base;
  LoopbackHttpServer server([&](const LoopbackRequest& request) {
    if (request.target == "/found") {
      return LoopbackHttpServer::Reply{LoopbackHttpServer::Response(302, "Found", {"Location: " + base + "/temp"}, "")};
    }
    if (request.target == "/temp") {
      return LoopbackHttpServer::Reply{
          LoopbackHttpServer::Response(307, "Temporary", {"Location: /final?next=http://a.b/"}, "")};
    }
    if (request.target == "/final?next=http://a.b/") return LoopbackHttpServer::Reply{LoopbackHttpServer::Response(200, "OK", {}, "done")};
    if (request.target == "/loop") {
      return LoopbackHttpServer::Reply{LoopbackHttpServer::Response(301, "Moved", {"Location: " + base + "/loop"}, "")};
    }
    // Reached for "/broken": the port in this location is no number, so the client cannot open it.
    return LoopbackHttpServer::Reply{LoopbackHttpServer::Response(302, "Found", {"Location: http://h:x/"}, "")};
  });
  base = server.Url("");

  HTTPConnection connection;
  connection.SetRequestHeader(L"X-Kept", L"yes");
  ASSERT_TRUE(connection.Open(Wide(server.Url("/found")), HTTPConnection::kGet));
  std::unique_ptr<HTTPResponse> response = connection.DownloadData();
  EXPECT_EQ(response->GetStatus(), 200);
  std::wstring text;
  response->GetBodyText(text);
  EXPECT_EQ(text, L"done");
  std::vector<LoopbackRequest> requests = server.Requests();
  // One request for each of /found, /temp and /final. The "://" in the last query must not turn
  // the relative location into an absolute one.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].target, "/temp");
  EXPECT_EQ(requests[2].target, "/final?next=http://a.b/");
  // Headers set by the caller are sent again after a redirect, here on the third request.
  EXPECT_EQ(requests[2].Header("X-Kept"), "yes");

  // An endless loop ends after the tenth redirect with the last location.
  const size_t before = server.RequestCount();
  response = Fetch(server.Url("/loop"));
  ASSERT_NE(response, nullptr);
  EXPECT_EQ(response->GetStatus(), -1);
  response->GetHeader(text, L"Location");
  EXPECT_EQ(text, Wide(base + "/loop"));
  // The first request plus one for each redirect followed: with ten allowed, eleven requests reach
  // the server.
  EXPECT_EQ(server.RequestCount() - before, 1 + HTTPConnection::kMaxRedirects);

  // A location that cannot be opened.
  response = Fetch(server.Url("/broken"));
  ASSERT_NE(response, nullptr);
  EXPECT_EQ(response->GetStatus(), -1);
  response->GetHeader(text, L"Location");
  EXPECT_EQ(text, L"http://h:x/");
  // The Location header can be read although the status is -1, but there is no body to go with it.
  EXPECT_EQ(response->GetBody(), nullptr);
}

// Only http and https are fetched: a redirect to another scheme, or an Open
// of one, reaches nothing (never the same host and port as plain http).
TEST_F(HTTPConnectionTest, RedirectsAndOpensToOtherSchemesAreRefused) {
  std::string hostAndPort;
  LoopbackHttpServer server([&](const LoopbackRequest& request) {
    // A redirect that was wrongly followed over plain http would end here and show as status 200
    // and a second request.
    if (request.target == "/secret") return LoopbackHttpServer::Reply{LoopbackHttpServer::Response(200, "OK", {}, "secret")};
    // "/to?LOCATION" redirects there.
    return LoopbackHttpServer::Reply{
        LoopbackHttpServer::Response(302, "Found", {"Location: " + request.target.substr(4)}, "")};
  });
  ASSERT_TRUE(server.Started());
  hostAndPort = "127.0.0.1:" + std::to_string(server.Port());
  for (const std::string& location :
       {"gopher://" + hostAndPort + "/secret", "ftp://" + hostAndPort + "/secret", "FTP://" + hostAndPort + "/secret",
        "file://" + hostAndPort + "/secret", std::string("file:///secret"), "dict://" + hostAndPort + "/secret",
        "ws://" + hostAndPort + "/secret"}) {
    SCOPED_TRACE(location);
    // The server is shared by all the locations, so the requests are counted from here.
    const size_t before = server.RequestCount();
    std::unique_ptr<HTTPResponse> response = Fetch(server.Url("/to?" + location));
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(response->GetStatus(), -1);
    std::wstring header;
    response->GetHeader(header, L"Location");
    EXPECT_EQ(header, Wide(location));
    EXPECT_EQ(response->GetBody(), nullptr);
    EXPECT_EQ(server.RequestCount() - before, 1u) << "the redirect was not followed";

    HTTPConnection connection;
    EXPECT_FALSE(connection.Open(Wide(location), HTTPConnection::kGet));
    // DownloadData may be called after a refused Open; it returns a response with status -1, not
    // null.
    EXPECT_EQ(connection.DownloadData()->GetStatus(), -1);
    EXPECT_EQ(server.RequestCount() - before, 1u) << "the URL was not opened";
  }
  EXPECT_NE(Log().find("is not an http or https URL; refused"), std::string::npos);
  // Upper-case web schemes are web schemes.
  std::unique_ptr<HTTPResponse> response = Fetch(server.Url("/to?HTTP://" + hostAndPort + "/secret"));
  ASSERT_NE(response, nullptr);
  EXPECT_EQ(response->GetStatus(), 200);
}

// A reply whose header block breaks off (a header line longer than the
// library takes, a hang-up after the status line or in a header) has no
// status to go by: -1, and a redirect cut in its location is not followed.
TEST_F(HTTPConnectionTest, RepliesCutInTheirHeaderBlockGiveStatusMinusOne) {
  std::string base;
  // A second server that the cut redirect points to. Its URL is a valid one even though it breaks
  // off at "/sec", so a client that followed it would leave a request here.
  LoopbackHttpServer probe([](const LoopbackRequest&) { return LoopbackHttpServer::Reply{""}; });
  // The first reply is complete but has one header line too long; the others end before the blank
  // line that closes a header block. An interim 100 reply does close its own block, yet the final
  // reply it announces does not come.
  const struct {
    const char* what;
    std::string reply;
  } cases[] = {
      {"a header line of 200,000 bytes",
       "HTTP/1.1 200 OK\r\nX-Long: " + std::string(200000, 'a') + "\r\nContent-Length: 3\r\n\r\nabc"},
      {"hangs up after the status line", "HTTP/1.1 200 OK\r\n"},
      {"hangs up in a header", "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Le"},
      {"hangs up in a redirect's location", "HTTP/1.1 302 Found\r\nLocation: " + probe.Url("/sec")},
      {"hangs up after an interim reply", "HTTP/1.1 100 Continue\r\n\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string reply = c.reply;
    LoopbackHttpServer server([&](const LoopbackRequest&) { return LoopbackHttpServer::Reply{reply}; });
    ASSERT_TRUE(server.Started());
    std::unique_ptr<HTTPResponse> response = Fetch(server.Url("/cut"));
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(response->GetStatus(), -1);
    EXPECT_EQ(response->GetBody(), nullptr);
    // A reply that was cut off does not make the client ask again.
    EXPECT_EQ(server.RequestCount(), 1u);
  }
  EXPECT_EQ(probe.RequestCount(), 0u) << "a cut location was followed";
}

namespace {

// Counts the changes the monitor reports, and handles them as any
// connection does.
class CountingConnection : public HTTPConnection {
 public:
  // Runs on the monitor's thread. The count goes up first and the normal handling follows, so a
  // counting connection behaves like any other.
  void OnAddressChanged() override {
    ++changes;
    HTTPConnection::OnAddressChanged();
  }
  // Raised on the monitor's thread and read by the test, hence atomic.
  std::atomic<int> changes{0};
};

}  // namespace

// Two connections open at once (a map request and a texture download): the
// network monitor tells each about changes until it closes, whichever closes
// first, and stops with the last.
TEST_F(HTTPConnectionTest, TheMonitorWatchesEveryOpenConnectionUntilTheLastCloses) {
  // Both orders are run because the monitor must depend neither on the connection that started it
  // nor on the one that came last.
  for (const bool firstClosesFirst : {true, false}) {
    SCOPED_TRACE(firstClosesFirst ? "the first opened closes first" : "the last opened closes first");
    CountingConnection first, second;
    // Nothing listens on port 1, but Open does not connect yet, so it succeeds and the connection
    // counts as open.
    ASSERT_TRUE(first.Open(L"http://127.0.0.1:1/", HTTPConnection::kGet));
    ASSERT_TRUE(second.Open(L"http://127.0.0.1:1/", HTTPConnection::kGet));
    // Waits for the monitor thread to have set its watch, since a change reported earlier could be
    // missed. One watch serves both connections.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return m_source.LiveWatches() == 1; }));
    m_source.NotifyChange();
    EXPECT_TRUE(testsupport::WaitUntil([&] { return first.changes == 1 && second.changes == 1; }, 10000));
    CountingConnection& closing = firstClosesFirst ? first : second;
    CountingConnection& open = firstClosesFirst ? second : first;
    closing.Close();
    // Read right after Close returns, without waiting.
    EXPECT_EQ(m_source.LiveWatches(), 1) << "the monitor runs on for the open connection";
    m_source.NotifyChange();
    EXPECT_TRUE(testsupport::WaitUntil([&] { return open.changes == 2; }, 10000));
    // Looked at after the open connection has had its second change; the closed one must still be
    // at its first.
    EXPECT_EQ(closing.changes, 1);
    open.Close();
    // Also read without waiting, so the last Close has to have ended the watch by the time it
    // returns.
    EXPECT_EQ(m_source.LiveWatches(), 0) << "stopped with the last";
  }
}

// Compares the whole body with a text written out by hand. Fields come before files and are
// ordered by name, so "a" leads although "b" was added first; files keep the order in which they
// were added.
TEST_F(HTTPConnectionTest, MultipartFormIsSentByteForByte) {
  LoopbackHttpServer server(
      [](const LoopbackRequest&) { return LoopbackHttpServer::Reply{LoopbackHttpServer::Response(200, "OK", {}, "")}; });
  const std::string big = Pattern(150000);  // more than one copy buffer
  HTTPConnection connection;
  connection.AddFormField("b", "2");
  connection.AddFormField("a", "1");
  connection.AddBinaryPart(std::make_shared<MemoryStream>("PNGDATA"), "f.png", "image/png");
  // Its size cannot be had, so the part is left out whole: no boundary, no headers and no bytes,
  // and the rest of the form is sent.
  connection.AddBinaryPart(std::make_shared<MemoryStream>("never", true), "skipped.bin", "x/y");
  connection.AddBinaryPart(std::make_shared<MemoryStream>(big), "big.bin", "application/octet-stream");
  ASSERT_TRUE(connection.Open(Wide(server.Url("/upload")), HTTPConnection::kPostMultipart));
  EXPECT_EQ(connection.DownloadData()->GetStatus(), 200);

  const std::string expected =
      "--SoMeTeXtWeWiLlNeVeRsEe\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n"
      "--SoMeTeXtWeWiLlNeVeRsEe\r\nContent-Disposition: form-data; name=\"b\"\r\n\r\n2\r\n"
      "--SoMeTeXtWeWiLlNeVeRsEe\r\nContent-Disposition: form-data; filename=\"f.png\"\r\n"
      "Content-Type: image/png\r\n\r\nPNGDATA\r\n"
      "--SoMeTeXtWeWiLlNeVeRsEe\r\nContent-Disposition: form-data; filename=\"big.bin\"\r\n"
      "Content-Type: application/octet-stream\r\n\r\n" +
      big +
      "\r\n"
      "--SoMeTeXtWeWiLlNeVeRsEe--\r\n";
  const std::vector<LoopbackRequest> requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].body, expected);
  // The length counts boundaries and part headers as well as the data, so it has to be worked out
  // from the same parts that are later sent.
  EXPECT_EQ(requests[0].Header("Content-Length"), std::to_string(expected.size()));
  EXPECT_EQ(requests[0].Header("Content-Type"), "multipart/form-data; boundary=SoMeTeXtWeWiLlNeVeRsEe");
  EXPECT_EQ(requests[0].Header("MIME-version"), "1.0");
  // An "Expect: 100-continue" would announce that the client may hold back the body until an
  // interim reply comes.
  EXPECT_EQ(requests[0].Header("Expect"), "");
  EXPECT_NE(Log().find("Could not Stat stream. Skipping stream."), std::string::npos);
}

// Fills in a form field, two lines and a raw body for every type and checks that the type alone
// decides which of them is sent; kPost and kDelete send none.
TEST_F(HTTPConnectionTest, RequestTypesSendTheirVerbAndBody) {
  LoopbackHttpServer server(
      [](const LoopbackRequest&) { return LoopbackHttpServer::Reply{LoopbackHttpServer::Response(200, "OK", {}, "")}; });
  // The form with its single field: one part, then the boundary with two closing dashes.
  const std::string form =
      "--SoMeTeXtWeWiLlNeVeRsEe\r\nContent-Disposition: form-data; name=\"k\"\r\n\r\nv\r\n"
      "--SoMeTeXtWeWiLlNeVeRsEe--\r\n";
  const struct {
    uint32_t type;
    const char* method;
    std::string body;
  } cases[] = {
      {HTTPConnection::kPost, "POST", ""},
      {HTTPConnection::kPostMultipart, "POST", form},
      {HTTPConnection::kPostLines, "POST", "first\r\nsecond\r\n"},
      {HTTPConnection::kPostRaw, "POST", std::string("RAW\0bytes", 9)},
      {HTTPConnection::kDelete, "DELETE", ""},
  };
  for (const auto& c : cases) {
    HTTPConnection connection;
    connection.AddFormField("k", "v");
    connection.AddBodyLine("first");
    connection.AddBodyLine("second");
    // The length is passed because the data has a NUL inside: 3 letters, the NUL and 5 letters
    // make 9 bytes.
    connection.SetRawBody("RAW\0bytes", 9);
    ASSERT_TRUE(connection.Open(Wide(server.Url("/t")), c.type)) << c.type;
    EXPECT_EQ(connection.DownloadData()->GetStatus(), 200) << c.type;
    // The server is shared by all the rows, so the latest request is the one of this row.
    const LoopbackRequest request = server.Requests().back();
    EXPECT_EQ(request.method, c.method) << c.type;
    EXPECT_EQ(request.body, c.body) << c.type;
    // Just the multipart type names a content type, because its receiver needs the boundary; for
    // the others the caller would have to set one.
    if (c.type != HTTPConnection::kPostMultipart) {
      EXPECT_EQ(request.Header("Content-Type"), "") << c.type;
    }
  }
}

// The raw body goes out with the first request and is not repeated after the redirect.
TEST_F(HTTPConnectionTest, ARedirectedRawBodyIsSentOnceWithAMatchingLength) {
  LoopbackHttpServer server([](const LoopbackRequest& request) {
    if (request.target == "/old") {
      return LoopbackHttpServer::Reply{LoopbackHttpServer::Response(307, "Temporary", {"Location: /new"}, "")};
    }
    return LoopbackHttpServer::Reply{LoopbackHttpServer::Response(200, "OK", {}, "")};
  });
  HTTPConnection connection;
  connection.SetRawBody("payload", 7);
  ASSERT_TRUE(connection.Open(Wide(server.Url("/old")), HTTPConnection::kPostRaw));
  EXPECT_EQ(connection.DownloadData()->GetStatus(), 200);
  const std::vector<LoopbackRequest> requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].body, "payload");
  EXPECT_EQ(requests[0].Header("Content-Length"), "7");
  EXPECT_EQ(requests[1].body, "");
  // The length must drop to 0 together with the body. With the old value of 7 the server would
  // wait for bytes that do not come.
  EXPECT_EQ(requests[1].Header("Content-Length"), "0");
}

// One object is used throughout, which shows that a refused Open leaves it fit for the next.
// Refused are an unknown type, a URL without a scheme, a port that is no number and a URL with a
// user name.
TEST_F(HTTPConnectionTest, OpenRefusesBadUrlsAndTypes) {
  HTTPConnection connection;
  EXPECT_FALSE(connection.Open(L"http://127.0.0.1:1/", 6));
  EXPECT_FALSE(connection.Open(L"noscheme", HTTPConnection::kGet));
  EXPECT_FALSE(connection.Open(L"http://h:x/", HTTPConnection::kGet));
  EXPECT_FALSE(connection.Open(L"http://user@127.0.0.1:1/", HTTPConnection::kGet));
  EXPECT_EQ(connection.DownloadData()->GetStatus(), -1);
  // Nothing listens on port 1: the send fails.
  ASSERT_TRUE(connection.Open(L"http://127.0.0.1:1/", HTTPConnection::kGet));
  EXPECT_EQ(connection.DownloadData()->GetStatus(), -1);
}

// Open waits until the data connection has settled and an address is there, and goes on even if
// neither comes: it returns true in every row. The waits run on the fake clock, so 30000 ms cost
// no real time.
TEST_F(HTTPConnectionTest, WaitsForTheDataConnectionWithinBounds) {
  plat::ConnectionManager& manager = plat::ConnectionManager::Get();
  // `script` holds the states reported in turn before `settled` is reported for good, and `slept`
  // is the exact fake time Open may use. Two waiting states cost 400 ms, so 200 ms each; the wait
  // for readiness or settling ends at 30000 ms, the one for an address at 1000 ms.
  const struct {
    const char* what;
    bool ready;
    std::vector<uint32_t> script;
    uint32_t settled;
    bool hasAddress;
    uint64_t slept;
  } cases[] = {
      {"settles at once", true, {}, plat::kConnectionConnected, true, 0},
      {"two waiting states", true, {0x25, 0x40}, plat::kConnectionConnected, true, 400},
      {"never ready", false, {}, plat::kConnectionConnected, true, 30000},
      {"never settles", true, {}, plat::kConnectionWaitingForPath, true, 30000},
      {"settled without an address", true, {}, plat::kConnectionConnected, false, 1000},
      {"failed state without an address", true, {}, plat::kConnectionDisconnected, false, 1000},
  };
  for (const auto& c : cases) {
    // The manager is one object for the whole program and would otherwise keep the script of the
    // row before.
    manager.ResetSimulation();
    manager.SetReady(c.ready);
    manager.ScriptStatuses(c.script, c.settled);
    m_source.SetAddresses(c.hasAddress ? std::vector<plat::IpAddress>{plat::IpAddress::V4(10, 1, 2, 3)}
                                       : std::vector<plat::IpAddress>{});
    // The clock runs on from row to row, so the time slept is taken as a difference.
    const uint64_t before = m_clock.TotalSlept();
    HTTPConnection connection;
    EXPECT_TRUE(connection.Open(L"http://127.0.0.1:1/", HTTPConnection::kGet)) << c.what;
    EXPECT_EQ(m_clock.TotalSlept() - before, c.slept) << c.what;
  }
}

// Takes the usable address away in mid-request, then moves the fake clock on by a second per poll,
// so the 5000 ms of grace are over after a few polls. The host has to be one outside this machine,
// as requests to loopback hosts are not given up for lack of a network.
TEST_F(HTTPConnectionTest, LostAddressAbandonsARequestAfterTheGraceTime) {
  const HeldRequest held = RunHeldRequest(
      [&] {
        m_source.SetAddresses({plat::IpAddress::V4(127, 0, 0, 1)});
        // Changing the table alone tells nobody; this wakes the monitor, which passes the change
        // on to the connection.
        m_source.NotifyChange();
      },
      [&] { m_clock.Advance(1000); },  // the grace time runs on the fake clock
      30000, "maps.example.com");
  EXPECT_TRUE(held.ended);
  EXPECT_EQ(held.status, -1);
  EXPECT_NE(Log().find("no IP address for 5000 ms; request given up"), std::string::npos);
}

// A host on this machine needs no network: with no address but loopback a
// request to it runs under the usual limits however long the address has
// been missing, while one to another host is given up after the grace time.
TEST_F(HTTPConnectionTest, RequestsToThisMachineNeedNoNetwork) {
  // Set before any connection opens, so the address is missing from the start of each request.
  m_source.SetAddresses({plat::IpAddress::V4(127, 0, 0, 1)});
  const struct {
    const char* host;
    bool ipv6;
    int32_t status;
  } cases[] = {
      {"127.0.0.1", false, 200},
      {"localhost", false, 200},
      {"[::1]", true, 200},
      {"maps.example.com", false, -1},  // reached on 127.0.0.1 all the same
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    LoopbackHttpServer server(
        [](const LoopbackRequest&) { return LoopbackHttpServer::Reply{LoopbackHttpServer::Response(200, "OK", {}, "near")}; },
        60000, c.ipv6);
    // The one row that may be passed over; for the IPv4 rows a server that did not start is a
    // failure.
    if (c.ipv6 && !server.Started()) continue;  // a machine without IPv6 loopback
    ASSERT_TRUE(server.Started());
    HTTPConnection::ConnectHostForTests("maps.example.com", "127.0.0.1");
    HTTPConnection connection;
    ASSERT_TRUE(connection.Open(Wide("http://" + std::string(c.host) + ":" + std::to_string(server.Port()) + "/near"),
                                HTTPConnection::kGet));
    // The grace time has run out before the download begins. The server would answer at once for
    // every row, so the -1 for the far host can come from nothing but the missing network.
    m_clock.Advance(HTTPConnection::kNoNetworkGraceMs + 1000);  // the service takes its time
    EXPECT_EQ(connection.DownloadData()->GetStatus(), c.status);
  }
}

// The application releases the network monitor at shutdown while a map
// request may still run on a background worker: the request is given up at
// once (the fake clock stands still, so no grace time passes), and the
// connection then closes on the monitor it opened with.
TEST_F(HTTPConnectionTest, ReleasingTheMonitorGivesUpARequestInFlight) {
  // Nothing is done while polling, so the clock stays put; the 10000 ms are real time and serve as
  // the bound for a client that would not end.
  const HeldRequest held =
      RunHeldRequest([] { InternetConnectionListener::GetInstance()->Release(); }, [] {}, 10000);
  EXPECT_TRUE(held.ended);
  EXPECT_EQ(held.status, -1);
  EXPECT_NE(Log().find("network monitor was released; request given up"), std::string::npos);
}

namespace {

// Holds the monitor thread inside its change report until let go.
class HoldingProbe : public HTTPConnection {
 public:
  // Leaves out the base class's handling, so the change itself does not affect the request. The
  // wait has a bound, so a test that fails before it sets letGo does not block the monitor thread
  // for good.
  void OnAddressChanged() override {
    entered = true;
    testsupport::WaitUntil([this] { return letGo.load(); }, 20000);
  }
  // Both flags pass between the monitor thread and the test thread, one in each direction.
  std::atomic<bool> entered{false};
  std::atomic<bool> letGo{false};
};

}  // namespace

// A connection closes while the monitor thread is held in a change report:
// the close gives the thread its second, leaves it to end on its own and
// waits for the monitor's lock, which the thread holds. The singleton is
// released meanwhile; the closing connection must still find its monitor
// alive once the thread lets the lock go.
TEST_F(HTTPConnectionTest, ReleaseDuringACloseKeepsTheMonitorOfTheClosingConnection) {
  LoopbackHttpServer server([](const LoopbackRequest&) { return LoopbackHttpServer::Reply{"", true}; });
  ASSERT_TRUE(server.Started());
  // Declared before the client thread that uses it; the join below comes before its destruction.
  HoldingProbe probe;
  std::atomic<bool> closing{false};
  std::atomic<bool> closed{false};
  std::thread client([&] {
    if (probe.Open(Wide(server.Url("/hang")), HTTPConnection::kGet)) probe.DownloadData();
    // Set even when Open or the download fails, so the waits in the test thread can end.
    closing = true;
    probe.Close();
    closed = true;
  });
  EXPECT_TRUE(testsupport::WaitUntil([&] { return server.RequestCount() == 1 || closing; }));
  // Sends the monitor thread into the probe. This must happen before the server is stopped, or the
  // close could finish without meeting a busy monitor.
  m_source.NotifyChange();
  EXPECT_TRUE(testsupport::WaitUntil([&] { return probe.entered.load(); }));
  server.Stop();  // the request fails and the client closes
  EXPECT_TRUE(testsupport::WaitUntil([&] { return closing.load(); }));
  // Past the close's wait for the monitor thread.
  std::this_thread::sleep_for(std::chrono::milliseconds(InternetConnectionListener::kStopWaitMs + 500));
  // Has to come before letGo, as the point is a release that overlaps a close still waiting for
  // the lock.
  InternetConnectionListener::GetInstance()->Release();
  probe.letGo = true;
  EXPECT_TRUE(testsupport::WaitUntil([&] { return closed.load(); }));
  client.join();
  // The thread was left to end by itself, and it watches m_source, so the test waits for it before
  // the fixture is destroyed.
  EXPECT_TRUE(testsupport::WaitUntil([&] { return m_source.LiveWatches() == 0; })) << "the monitor thread ended";
  EXPECT_NE(Log().find("InternetConnectionListener::StopMonitor WaitForSingleObject error!"), std::string::npos);
}

// The limit itself is allowed: a body of 16777216 bytes arrives whole, one byte more turns the
// status to -1.
TEST_F(HTTPConnectionTest, BodiesOverTheLimitGiveStatusMinusOne) {
  const struct {
    size_t size;
    int32_t status;
  } cases[] = {{HTTPConnection::kMaxBodySize, 200}, {HTTPConnection::kMaxBodySize + 1, -1}};
  for (const auto& c : cases) {
    const std::string reply = LoopbackHttpServer::Response(200, "OK", {}, std::string(c.size, 'z'));
    LoopbackHttpServer server([&](const LoopbackRequest&) { return LoopbackHttpServer::Reply{reply}; });
    std::unique_ptr<HTTPResponse> response = Fetch(server.Url("/big"));
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(response->GetStatus(), c.status) << c.size;
    // A body over the limit is dropped entirely and not cut to fit, so its size reads 0.
    EXPECT_EQ(response->GetBodySize(), c.status == 200 ? c.size : 0u) << c.size;
  }
  EXPECT_NE(Log().find("reply body larger than 16777216 bytes"), std::string::npos);
}

// Servers that accept and then stall: each request ends by itself at the
// limit it runs into, with what it had (no body), while the server would
// still go on. A reply that breaks off in the middle ends at once.
TEST_F(HTTPConnectionTest, StallingServersAreGivenUpAtTheLimits) {
  // At 5 ms a byte these 100000 bytes would take over 500 seconds, far beyond any limit in the
  // table.
  const std::string endless =
      "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 100000\r\n\r\n" + std::string(100000, 'x');
  // The status depends on how far the reply got. If the header block was complete, its 200 stands
  // although the body failed; if it was still missing or arriving, the status is -1. At 1500 ms a
  // byte, not even the status line gets through before the limit ends the request.
  const struct {
    const char* what;
    HTTPConnection::Limits limits;
    LoopbackHttpServer::Reply reply;
    int32_t status;
    int minimumMs;  // it cannot end sooner (less the timers' rounding)
    const char* logged;
  } cases[] = {
      {"accepts and never answers", {5000, 60000, 1, 1}, {"", true}, -1, 900, "request given up at its limits"},
      {"trickles slower than a byte a second",
       {5000, 60000, 1, 1},
       {LoopbackHttpServer::Response(200, "OK", {}, "abc"), false, 1500},
       -1,
       900,
       "Operation too slow"},
      {"trickles fast enough but never ends", {5000, 3000, 1, 20}, {endless, false, 5}, 200, 2900,
       "timed out after"},
      {"closes in the middle of the body",
       HTTPConnection::kDefaultLimits,
       {LoopbackHttpServer::Response(200, "OK", {"Content-Length: 1000"}, "0123456789", false)},
       200,
       0,
       "request failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Holds the row's limits for one round of the loop and ends with it.
    testsupport::ScopedHttpLimits limits(c.limits);
    const LoopbackHttpServer::Reply reply = c.reply;
    LoopbackHttpServer server([reply](const LoopbackRequest&) { return reply; }, 120000);
    ASSERT_TRUE(server.Started());
    // Real time again: the limits of a transfer do not run on the fake clock. Just the lower bound
    // is checked, since a busy machine may take longer.
    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<HTTPResponse> response = Fetch(server.Url("/stall"));
    const auto tookMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(response->GetStatus(), c.status);
    EXPECT_EQ(response->GetBody(), nullptr);
    EXPECT_GE(tookMs, c.minimumMs);
  }
  // The messages of all the rows are looked for at the end because the first call of Log() ends
  // the capture.
  const std::string log = Log();
  for (const auto& c : cases) EXPECT_NE(log.find(c.logged), std::string::npos) << c.what;
}

TEST_F(HTTPConnectionTest, HttpsVerifiesThePeerAndItsHostName) {
  // Declared before the server, so the certificate and key files outlast the process that uses
  // them.
  testsupport::TempDir dir;
  // One connection per row: a handshake that the client breaks off uses one up as well. A new row
  // needs a higher count, or the server will have ended before its turn.
  TlsServerProcess server(dir, 3);
  ASSERT_TRUE(server.Ready()) << "openssl s_server did not start";
  const std::string port = std::to_string(server.Port());
  const struct {
    const char* what;
    bool trusted;
    std::string url;
    int32_t status;
  } cases[] = {
      {"certificate not trusted", false, "https://localhost:" + port + "/", -1},
      {"trusted, other host name", true, "https://127.0.0.1:" + port + "/", -1},
      {"trusted, its host name", true, "https://localhost:" + port + "/", 200},
  };
  for (const auto& c : cases) {
    // Set anew for each row because the setting is static and holds for every connection opened
    // after it.
    HTTPConnection::SetCertificateAuthorityFile(c.trusted ? server.Certificate() : "");
    std::unique_ptr<HTTPResponse> response = Fetch(c.url);
    ASSERT_NE(response, nullptr) << c.what;
    EXPECT_EQ(response->GetStatus(), c.status) << c.what;
  }
}
