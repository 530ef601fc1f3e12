// The HTTP client: open a connection on a URL with a request type, set
// request headers, DownloadData sends the request, follows redirects and
// returns the reply. One request at a time per object. Before each request
// the connection manager is asked for a data connection; while a request
// runs the network monitor tells the connection when the machine loses its
// last usable IP address, and the request is then given up after a grace
// time, unless its host is this machine (loopback), which needs no network. A request is given up at once when the monitor the connection
// opened with is released (the application shutting down), and when it
// outruns its limits: connecting, the whole exchange (redirects included),
// and a reply slower than a given rate for a given time.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Source/Net/HTTPResponse.h"
#include "Source/Net/IHTTPPartStream.h"

class InternetConnectionListener;

namespace plat {
class Event;
}

class HTTPConnection {
 public:
  enum RequestType : uint32_t {
    kGet = 0,
    kPost = 1,
    kPostMultipart = 2,  // form fields and binary parts
    kPostLines = 3,      // body lines, each ended with CRLF
    kPostRaw = 4,        // the raw body
    kDelete = 5,
  };

  static constexpr uint32_t kMaxRedirects = 10;
  // A larger body gives status -1.
  static constexpr uint32_t kMaxBodySize = 16u << 20;
  // How long a request may still run once the no-network event is set.
  static constexpr uint32_t kNoNetworkGraceMs = 5000;

  // When a request is given up: a server that accepts and never answers, or
  // sends a byte now and then, must not hold the worker that waits for it.
  struct Limits {
    uint32_t connectMs;               // name look-up and connecting
    uint32_t totalMs;                 // the whole DownloadData, redirects included
    uint32_t lowSpeedBytesPerSecond;  // slower than this ...
    uint32_t lowSpeedSeconds;         // ... for this long
  };
  static constexpr Limits kDefaultLimits{15000, 60000, 1, 20};
  // The limits every request runs under (kDefaultLimits until set).
  static void SetLimits(const Limits& limits);
  static Limits GetLimits();

  HTTPConnection();
  virtual ~HTTPConnection();
  HTTPConnection(const HTTPConnection&) = delete;
  HTTPConnection& operator=(const HTTPConnection&) = delete;

  // Called by the network monitor: sets the no-network event when the
  // machine has no usable IP address, resets it otherwise.
  virtual void OnAddressChanged();

  // Prepares the connection and opens a request; true when it is open.
  bool Open(const std::wstring& url, uint32_t requestType);
  // A name already present keeps its first value.
  void SetRequestHeader(const std::wstring& name, const std::wstring& value);
  // Never null; status -1 on any failure.
  std::unique_ptr<HTTPResponse> DownloadData();
  // Closes the handles, stops the network monitor and closes the event.
  void Close();
  // True once the network monitor this connection opened with has been
  // released: its requests are given up, and so are those of a later Open.
  bool MonitorReleased() const;

  // Request bodies (kept across redirects, except the raw body, which is
  // freed once sent).
  void AddFormField(const std::string& name, const std::string& value);
  void AddBinaryPart(std::shared_ptr<IHTTPPartStream> stream, const std::string& fileName,
                     const std::string& contentType);
  void AddBodyLine(const std::string& line);
  void SetRawBody(const void* data, uint32_t size);

  // Reply header queries on the request last sent: -1 or empty when absent.
  int32_t GetStatusCode() const;
  int32_t GetContentLength() const;
  std::wstring GetContentEncoding() const;
  std::wstring GetTransferEncoding() const;
  std::wstring GetLocation() const;

  // PEM file of the certificate authorities https peers are verified
  // against; empty (the default) for the system's.
  static void SetCertificateAuthorityFile(const std::string& path);
  // Tests: requests to `host` connect to `address` instead (the URL and the
  // Host header keep the name), so that a server on this machine can stand
  // in for another one. An empty host ends it.
  static void ConnectHostForTests(const std::string& host, const std::string& address);

 private:
  struct InternetSession;
  struct InternetConnect;
  struct HttpRequest;
  struct BinaryPart {
    std::shared_ptr<IHTTPPartStream> stream;
    std::string fileName;
    std::string contentType;
  };

  void WaitForDataConnection();
  bool SendRequest(uint32_t timeLeftMs);
  bool EndRequestWithCancel();
  std::string BuildFormData(bool withClosingDelimiter);
  bool NoNetworkGraceOver();
  void CloseHandlesAfterReply();
  std::wstring QueryHeader(const char* name) const;
  void SetNoNetwork(bool noNetwork);

  std::unique_ptr<plat::Event> m_noNetwork;
  // The monitor this connection registered with, held until the connection
  // is destroyed so that its release cannot free it under the connection.
  std::shared_ptr<InternetConnectionListener> m_listener;
  std::atomic<uint32_t> m_noNetworkSince{0};
  std::unique_ptr<InternetSession> _internetHandle;
  std::unique_ptr<InternetConnect> _connectionHandle;
  std::unique_ptr<HttpRequest> _requestHandle;
  uint32_t m_requestType = kGet;
  std::wstring m_url;
  // The URL last opened names this machine: its requests need no network,
  // so a missing address does not give them up.
  bool m_toThisMachine = false;
  bool _isOpen = false;
  std::map<std::wstring, std::wstring> m_requestHeaders;
  std::map<std::string, std::string> m_formFields;
  std::vector<BinaryPart> m_binaryParts;
  std::list<std::string> m_bodyLines;
  char* m_rawBody = nullptr;
  uint32_t m_rawBodySize = 0;
  uint32_t m_connectionManagerHandle = 0;
  // Taken from GetLimits at each Open.
  Limits m_limits = kDefaultLimits;
};
