/*
 * Sends HTTP and HTTPS requests through libcurl and gathers the reply into an HTTPResponse. Open
 * checks the URL, waits for a data connection and prepares the curl handle; DownloadData then
 * sends the headers and body data collected in the members, and follows a redirect by closing and
 * opening again. SendRequest builds the body and the header list, and EndRequestWithCancel runs
 * the transfer, whose callbacks fill the HttpRequest and note why it was stopped. The limits, the
 * certificate file and the connect-to rule are shared by all connections, guarded by mutexes and
 * read when a connection opens.
 */
#include "Source/Net/HTTPConnection.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <deque>
#include <mutex>

#include "Platform/Core/CharClass.h"
#include "Platform/Core/Clock.h"
#include "Platform/Core/SigpipeGuard.h"
#include "Platform/Core/Sync.h"
#include "Platform/Core/TextCodec.h"
#include "Platform/Net/ConnectionManager.h"
#include "Source/Net/HTTPReplyBody.h"
#include "Source/Net/HTTPReplyHead.h"
#include "Source/Net/HTTPUrl.h"
#include "Source/Net/InternetConnectionListener.h"
#include "Source/Runtime/MxpLog.h"
#include "Source/Runtime/MxpMemory.h"

namespace {

// The same text stands in kClosingDelimiter and in the Content-Type value that BuildFormData sets.
// All three must match, or the receiver cannot find where the parts begin and end.
constexpr char kBoundary[] = "SoMeTeXtWeWiLlNeVeRsEe";
constexpr char kClosingDelimiter[] = "--SoMeTeXtWeWiLlNeVeRsEe--\r\n";
constexpr wchar_t kDefaultUserAgent[] = L"WinInetGet/0.1";
// The waits are counted in these steps: 30000 ms is 150 sleeps of 200 ms, and the 1000 ms wait for
// an address is 5.
constexpr uint32_t kPollStepMs = 200;
constexpr uint32_t kConnectionWaitMs = 30000;
constexpr uint32_t kAddressWaitMs = 1000;
constexpr uint32_t kStreamChunk = 65536;
// Guards the two strings below. Open reads them while it sets up a handle, so a change reaches
// only connections opened afterwards.
std::mutex g_caLock;
std::string g_caFile;
std::string g_connectTo;  // under g_caLock

std::mutex g_limitsLock;
HTTPConnection::Limits g_limits = HTTPConnection::kDefaultLimits;

// curl_global_init has to run before the first easy handle is made; call_once also holds back a
// second thread until it has finished.
void InitializeCurl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// True while the connection manager is still working on a request. Any other status, a failure as
// much as a connection, counts as settled and ends the polling in WaitForDataConnection.
bool IsWaitingStatus(uint32_t status) {
  switch (status) {
    case plat::kConnectionWaitingForPath:
    case plat::kConnectionWaitingForResource:
    case plat::kConnectionWaitingForPhone:
    case plat::kConnectionWaitingConnection:
    case plat::kConnectionWaitingForResourceAbort:
    case plat::kConnectionWaitingReconnect:
    case plat::kConnectionWaitingDisconnection:
    case plat::kConnectionWaitingConnectionAbort:
      return true;
    default:
      return false;
  }
}

// Bytes a request line cannot carry as they are are percent-escaped.
std::string EscapePath(const std::string& path) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path) {
    // A space (0x20) becomes %20, and the two UTF-8 bytes C3 A9 become %C3%A9. A percent sign
    // passes through, so escapes already in the path are not escaped twice.
    if (c <= 0x20 || c >= 0x7F || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' || c == '`' ||
        c == '{' || c == '|' || c == '}') {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

// A host name is used only as a host: nothing that would make it a user,
// a path or a second URL.
bool IsPlainHost(const std::string& host) {
  if (host.empty()) return false;
  for (unsigned char c : host) {
    if (c <= 0x20 || c == 0x7F || c == '/' || c == '\\' || c == '?' || c == '#' || c == '@') return false;
  }
  return true;
}

// True when the text holds a CR or LF, which would end its header line and start another.
bool HasHeaderLine(const std::string& line) { return line.find_first_of("\r\n") != std::string::npos; }

// The request body of a multipart form with binary parts: fixed bytes and
// streams, produced as the transfer asks for them.
class UploadSource {
 public:
  void AddBytes(std::string bytes) {
    if (!bytes.empty()) m_segments.push_back(Segment{std::move(bytes), nullptr, 0, 0});
  }
  // The size is fixed when the part is added, because it is counted in Content-Length; Read takes
  // exactly that many bytes from the stream.
  void AddStream(std::shared_ptr<IHTTPPartStream> stream, uint64_t size) {
    m_segments.push_back(Segment{std::string(), std::move(stream), size, 0});
  }

  // Bytes written into `out`; false when a stream failed.
  bool Read(char* out, size_t room, size_t* written) {
    *written = 0;
    // Fills the buffer across segment borders. With room for 100 bytes, a 60-byte segment is
    // copied and removed, and the stream behind it is asked for 40. Nothing written means all
    // segments are used up, which ends the upload.
    while (*written < room && !m_segments.empty()) {
      Segment& segment = m_segments.front();
      const size_t space = room - *written;
      if (segment.stream == nullptr) {
        const size_t n = std::min(space, segment.bytes.size() - segment.offset);
        std::memcpy(out + *written, segment.bytes.data() + segment.offset, n);
        segment.offset += n;
        *written += n;
        if (segment.offset == segment.bytes.size()) m_segments.pop_front();
        continue;
      }
      // The smallest of the free room, 65536 and what is left of the announced size, so a stream
      // that has grown since is not read past that size.
      const uint32_t ask =
          static_cast<uint32_t>(std::min<uint64_t>({space, kStreamChunk, segment.size - segment.offset}));
      uint32_t got = 0;
      const HRESULT hr = segment.stream->Read(out + *written, ask, &got);
      if (FAILED(hr)) {
        MXP_LOG_ERROR(
            "HTTPConnection::SendMultipartBinaryParts(): HRESULT FAILED when reading from stream. Requested %d "
            "bytes, got %d bytes\r\n",
            static_cast<int>(ask), static_cast<int>(got));
        return false;
      }
      // A short read cannot be made up for, as the length has already been announced. It counts as
      // a failure even where the stream reports success.
      if (got != ask) {
        MXP_LOG_ERROR(
            "HTTPConnection::SendMultipartBinaryParts(): Error while reading from stream. Requested %d bytes, got "
            "%d bytes\r\n",
            static_cast<int>(ask), static_cast<int>(got));
        return false;
      }
      segment.offset += got;
      *written += got;
      if (segment.offset == segment.size) m_segments.pop_front();
    }
    return true;
  }

 private:
  // Either fixed bytes, with a null stream and a size of 0, or a stream of which size bytes are
  // sent. The offset is how much has gone out.
  struct Segment {
    std::string bytes;
    std::shared_ptr<IHTTPPartStream> stream;
    uint64_t size;
    uint64_t offset;
  };
  std::deque<Segment> m_segments;
};

}  // namespace

struct HTTPConnection::InternetSession {
  std::string userAgent;
};

struct HTTPConnection::InternetConnect {
  std::string host;
  int32_t port = 80;
  bool https = false;
};

// Owns a curl easy handle together with what the handle points to: the lists, the error buffer and
// the body being sent. The callbacks get this object's address as their context, so it lives on
// the heap and must stay at one address while the handle is used.
struct HTTPConnection::HttpRequest {
  ~HttpRequest() {
    // The handle goes first, since it still refers to both lists, which the library does not copy.
    if (easy != nullptr) curl_easy_cleanup(easy);
    if (headers != nullptr) curl_slist_free_all(headers);
    if (connectTo != nullptr) curl_slist_free_all(connectTo);
  }

  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  curl_slist* connectTo = nullptr;
  bool post = false;
  // What the transfer brought: the header block of the last reply, its
  // status (0 while none came) and the body.
  HTTPReplyHead head;
  long status = 0;
  std::unique_ptr<HTTPReplyBody> body;
  std::string postData;
  std::unique_ptr<UploadSource> upload;
  // These four flags tell EndRequestWithCancel why a transfer stopped; curl's result code alone
  // would show only a write error or an aborted callback.
  bool bodyTooLarge = false;
  bool uploadFailed = false;
  bool abandoned = false;
  bool monitorReleased = false;
  HTTPConnection* owner = nullptr;
  char error[CURL_ERROR_SIZE] = {};

  static size_t OnHeader(char* data, size_t size, size_t count, void* context) {
    auto* self = static_cast<HttpRequest*>(context);
    const size_t n = size * count;
    self->head.AddLine(data, n);
    return n;
  }

  static size_t OnBody(char* data, size_t size, size_t count, void* context) {
    auto* self = static_cast<HttpRequest*>(context);
    const size_t n = size * count;
    if (!self->body->Append(data, n)) {
      self->bodyTooLarge = true;
      return n == 0 ? 1 : 0;  // any count but n ends the transfer
    }
    return n;
  }

  static size_t OnUpload(char* buffer, size_t size, size_t count, void* context) {
    auto* self = static_cast<HttpRequest*>(context);
    size_t written = 0;
    if (self->upload == nullptr) return 0;
    if (!self->upload->Read(buffer, size * count, &written)) {
      self->uploadFailed = true;
      return CURL_READFUNC_ABORT;
    }
    return written;
  }

  // The library calls this again and again during a transfer, also while no data moves, and a
  // result other than 0 ends it. The monitor is checked first, so its flag wins when both reasons
  // hold.
  static int OnProgress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* self = static_cast<HttpRequest*>(context);
    if (self->owner->MonitorReleased()) {
      self->monitorReleased = true;
      return 1;
    }
    if (self->owner->NoNetworkGraceOver()) {
      self->abandoned = true;
      return 1;
    }
    return 0;
  }
};

HTTPConnection::HTTPConnection() = default;

// Close does not touch the request data, so the raw body, a plain mxp_malloc block, has to be
// freed here.
HTTPConnection::~HTTPConnection() {
  m_requestHeaders.clear();
  m_formFields.clear();
  m_binaryParts.clear();
  m_bodyLines.clear();
  mxp_free(m_rawBody);
  m_rawBody = nullptr;
  m_rawBodySize = 0;
  Close();
}

void HTTPConnection::SetLimits(const Limits& limits) {
  std::lock_guard<std::mutex> lock(g_limitsLock);
  g_limits = limits;
}

HTTPConnection::Limits HTTPConnection::GetLimits() {
  std::lock_guard<std::mutex> lock(g_limitsLock);
  return g_limits;
}

void HTTPConnection::SetCertificateAuthorityFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_caLock);
  g_caFile = path;
}

// An empty host takes the rule away again.
void HTTPConnection::ConnectHostForTests(const std::string& host, const std::string& address) {
  std::lock_guard<std::mutex> lock(g_caLock);
  // "HOST::ADDRESS:": any port of HOST, the same port at ADDRESS.
  g_connectTo = host.empty() ? std::string() : host + "::" + address + ":";
}

// Starts the grace period at the first sign of a lost network. Further calls with true keep the
// old start: lost at tick 1000 and reported again at 4000, the time still counts from 1000. A call
// with false ends the period.
void HTTPConnection::SetNoNetwork(bool noNetwork) {
  if (m_noNetwork == nullptr) return;
  if (!noNetwork) {
    m_noNetwork->Reset();
  } else if (!m_noNetwork->IsSet()) {
    // The start time is stored before the event is set, so a transfer that sees the event reads
    // the time that belongs to it.
    m_noNetworkSince = plat::Clock::Get().TickCount();
    m_noNetwork->Set();
  }
}

void HTTPConnection::OnAddressChanged() {
  if (m_noNetwork == nullptr) return;
  // A result of 0 is taken as having an address; anything else counts as no network.
  SetNoNetwork(InternetConnectionListener::HasIpAddress() != 0);
}

bool HTTPConnection::MonitorReleased() const { return m_listener != nullptr && m_listener->IsReleased(); }

// Polled from OnProgress. A network that comes back within the grace time resets the event, and a
// later loss starts a new period.
bool HTTPConnection::NoNetworkGraceOver() {
  // A host on this machine is reached without a network.
  return !m_toThisMachine && m_noNetwork != nullptr && m_noNetwork->IsSet() &&
         plat::TicksSince(plat::Clock::Get().TickCount(), m_noNetworkSince.load()) >= kNoNetworkGraceMs;
}

// emplace keeps an existing entry, so the first value set for a name stays and later calls with
// that name change nothing. SendRequest assigns through operator[] where it must replace a value.
void HTTPConnection::SetRequestHeader(const std::wstring& name, const std::wstring& value) {
  m_requestHeaders.emplace(name, value);
}

void HTTPConnection::AddFormField(const std::string& name, const std::string& value) {
  m_formFields.emplace(name, value);
}

void HTTPConnection::AddBinaryPart(std::shared_ptr<IHTTPPartStream> stream, const std::string& fileName,
                                   const std::string& contentType) {
  m_binaryParts.push_back(BinaryPart{std::move(stream), fileName, contentType});
}

void HTTPConnection::AddBodyLine(const std::string& line) { m_bodyLines.push_back(line); }

// Keeps a copy, so the caller's data is not needed after the call. An earlier body is dropped
// first; null data or a size of 0 leaves none.
void HTTPConnection::SetRawBody(const void* data, uint32_t size) {
  mxp_free(m_rawBody);
  m_rawBody = nullptr;
  m_rawBodySize = 0;
  if (data == nullptr || size == 0) return;
  m_rawBody = static_cast<char*>(mxp_malloc(size));
  std::memcpy(m_rawBody, data, size);
  m_rawBodySize = size;
}

// Asks the connection manager for a data connection and waits, within
// bounds, until it has settled and the machine has a usable address.
void HTTPConnection::WaitForDataConnection() {
  // Open carries on whatever comes of this, since no result is reported. The waits add up to at
  // most 30000 + 30000 + 1000 ms of sleep, and each one also stops when the monitor is released.
  plat::ConnectionManager& manager = plat::ConnectionManager::Get();
  plat::Clock& clock = plat::Clock::Get();
  uint32_t destination = 0;
  manager.MapUrl(m_url, &destination);
  for (uint32_t waited = 0; !manager.IsReady() && !MonitorReleased(); waited += kPollStepMs) {
    if (waited >= kConnectionWaitMs) {
      MXP_LOG_WARNING("connection manager not ready after %u ms\n", kConnectionWaitMs);
      break;
    }
    clock.Sleep(kPollStepMs);
  }
  plat::ConnectionRequest request;
  request.parameters = 1;
  request.flags = 1;
  request.priority = 0x8000;
  request.destination = destination;
  request.message = 1224;
  request.minReceiveBandwidth = 1;
  plat::ConnectionManager::Handle handle = 0;
  if (!manager.EstablishConnection(request, &handle)) return;
  bool settled = false;
  // The status is asked before the limit is checked, so even the last sleep is followed by one
  // more look. A failed query or a reached limit leaves settled false and skips the wait for an
  // address.
  for (uint32_t waited = 0;; waited += kPollStepMs) {
    uint32_t status = 0;
    if (!manager.QueryStatus(handle, &status)) break;
    if (!IsWaitingStatus(status)) {
      settled = true;
      break;
    }
    if (waited >= kConnectionWaitMs || MonitorReleased()) break;
    clock.Sleep(kPollStepMs);
  }
  if (settled) {
    for (uint32_t waited = 0;
         InternetConnectionListener::HasIpAddress() != 0 && waited < kAddressWaitMs && !MonitorReleased();
         waited += kPollStepMs) {
      clock.Sleep(kPollStepMs);
    }
  }
  // Stored even when nothing settled, because Open releases the handle once the request is set up.
  m_connectionManagerHandle = handle;
}

bool HTTPConnection::Open(const std::wstring& url, uint32_t requestType) {
  if (_isOpen) MxpPrint("HTTPConnection::Open called with _isOpen==true. Not good...");
  // Close destroys the event, so the next opening makes a new one and sets it at once if there is
  // no address now. Otherwise a network lost before Open would go unnoticed until the next change.
  if (m_noNetwork == nullptr) {
    m_noNetwork = std::make_unique<plat::Event>(true, false);
    SetNoNetwork(InternetConnectionListener::HasIpAddress() != 0);
  }
  if (m_listener == nullptr) m_listener = InternetConnectionListener::Acquire();
  if (m_listener != nullptr) m_listener->Watch(this);
  // Stored before the checks: WaitForDataConnection maps this URL, and DownloadData resolves a
  // redirect's location against it.
  m_url = url;
  m_requestType = requestType;
  HTTPUrl parsed;
  if (!parsed.Parse(url)) return false;
  // Only web URLs are fetched: any other scheme (a redirect to ftp://,
  // gopher://, file://...) is refused, never fetched as http from its host.
  if (parsed.GetScheme() != L"http" && parsed.GetScheme() != L"https") {
    MXP_LOG_ERROR("HTTPConnection::Open: %ls is not an http or https URL; refused\n", url.c_str());
    return false;
  }
  const bool https = parsed.GetScheme() == L"https";
  // kDelete is the highest type accepted; the switch below treats whatever is neither kGet nor
  // kDelete as a POST.
  if (requestType > kDelete) return false;
  m_toThisMachine = parsed.IsLoopbackHost();
  const auto agent = m_requestHeaders.find(L"User-Agent");
  const std::wstring userAgent = agent != m_requestHeaders.end() ? agent->second : kDefaultUserAgent;

  WaitForDataConnection();

  InitializeCurl();
  MxpPrint("HTTPConnection::Open _internetHandle\n");
  _internetHandle = std::make_unique<InternetSession>();
  _internetHandle->userAgent = plat::WideToUtf8(userAgent);

  MxpPrint("HTTPConnection::Open _connectionHandle\n");
  _connectionHandle = std::make_unique<InternetConnect>();
  _connectionHandle->host = plat::WideToUtf8(parsed.GetHost());
  _connectionHandle->https = https;
  // A port of 0 or less becomes the scheme's own: 443 for https, 80 for http.
  _connectionHandle->port = parsed.GetPort() > 0 ? parsed.GetPort() : (https ? 443 : 80);

  MxpPrint("HTTPConnection::Open _requestHandle\n");
  // An earlier request is dropped first, so that a refused host or a failed curl_easy_init leaves
  // no handle and Open returns false.
  _requestHandle.reset();
  if (IsPlainHost(_connectionHandle->host)) {
    auto request = std::make_unique<HttpRequest>();
    request->easy = curl_easy_init();
    if (request->easy != nullptr) {
      CURL* easy = request->easy;
      std::string path = EscapePath(plat::WideToUtf8(parsed.GetPath()));
      if (path.empty()) path = "/";
      const std::string target = std::string(https ? "https://" : "http://") + _connectionHandle->host + ":" +
                                 std::to_string(_connectionHandle->port) + path;
      // The library copies string options such as this one, so target may go out of scope. It does
      // not copy lists, which is why connectTo is kept in the request.
      curl_easy_setopt(easy, CURLOPT_URL, target.c_str());
      curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
      curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
      curl_easy_setopt(easy, CURLOPT_USERAGENT, _internetHandle->userAgent.c_str());
      curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
      curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
      // Redirects are followed here, not by the library; the body is kept
      // exactly as received (no content decoding is asked for).
      curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
      curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
      curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
      {
        std::lock_guard<std::mutex> lock(g_caLock);
        if (!g_caFile.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, g_caFile.c_str());
        if (!g_connectTo.empty()) {
          request->connectTo = curl_slist_append(nullptr, g_connectTo.c_str());
          curl_easy_setopt(easy, CURLOPT_CONNECT_TO, request->connectTo);
        }
      }
      // Copied once per opening, so that the options here and the time limit and messages later
      // use the same values.
      m_limits = GetLimits();
      // A timeout of 0 would select the library's own default, so at least 1 ms is set.
      curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::max<uint32_t>(1, m_limits.connectMs)));
      curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(m_limits.lowSpeedBytesPerSecond));
      curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(m_limits.lowSpeedSeconds));
      // The buffer lies inside the HttpRequest, which stays at its address when the unique_ptr is
      // moved into _requestHandle below.
      curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, request->error);
      switch (requestType) {
        case kGet:
          curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
          break;
        case kDelete:
          curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "DELETE");
          break;
        default:
          curl_easy_setopt(easy, CURLOPT_POST, 1L);
          request->post = true;
          break;
      }
      _requestHandle = std::move(request);
    }
  } else {
    MXP_LOG_ERROR("HTTPConnection::Open: not a host name: %ls\n", parsed.GetHost().c_str());
  }

  // The data connection is given back as soon as the handle is prepared, before DownloadData sends
  // anything.
  plat::ConnectionManager::Get().ReleaseConnection(m_connectionManagerHandle);
  m_connectionManagerHandle = 0;
  _isOpen = _requestHandle != nullptr;
  return _isOpen;
}

// A field a with the value 1 gives the delimiter line, a Content-Disposition line with name="a",
// an empty line and 1, each ended by CRLF. Without the closing delimiter, binary parts can follow.
// The Content-Type header is set here too, so this has to run before SendRequest builds the header
// list.
std::string HTTPConnection::BuildFormData(bool withClosingDelimiter) {
  SetRequestHeader(L"Content-Type", L"multipart/form-data; boundary=SoMeTeXtWeWiLlNeVeRsEe");
  std::string form;
  for (const auto& [name, value] : m_formFields) {
    form += "--";
    form += kBoundary;
    form += "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
  }
  if (withClosingDelimiter) form += kClosingDelimiter;
  return form;
}

// Runs once for each hop of a redirect, with a new curl handle from Open and the time that is
// left. False means that the reply is not to be used.
bool HTTPConnection::SendRequest(uint32_t timeLeftMs) {
  HttpRequest& request = *_requestHandle;
  CURL* easy = request.easy;
  // To the library 0 would mean no limit at all, hence the minimum of 1 ms.
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<uint32_t>(1, timeLeftMs)));
  request.postData.clear();
  request.upload.reset();
  uint64_t uploadSize = 0;

  switch (m_requestType) {
    case kPostLines:
      // The lines a and bc become 7 bytes: 1 + 2 for the first and 2 + 2 for the second. No
      // Content-Length is set here; the library derives it from the size given with the body.
      for (const std::string& line : m_bodyLines) request.postData += line + "\r\n";
      break;
    case kPostRaw:
      // The raw body is sent once; a redirect sends an empty one.
      if (m_rawBody != nullptr) request.postData.assign(m_rawBody, m_rawBodySize);
      mxp_free(m_rawBody);
      m_rawBody = nullptr;
      m_rawBodySize = 0;
      // Assigned, not emplaced, so that a redirect replaces the length of the hop before: 500 for
      // the first request, say, and 0 for the second.
      m_requestHeaders[L"Content-Length"] = std::to_wstring(request.postData.size());
      break;
    case kPostMultipart:
      if (m_binaryParts.empty()) {
        request.postData = BuildFormData(true);
        m_requestHeaders[L"Content-Length"] = std::to_wstring(request.postData.size());
        break;
      }
      {
        auto upload = std::make_unique<UploadSource>();
        std::string form = BuildFormData(false);
        uploadSize = form.size();
        upload->AddBytes(std::move(form));
        for (const BinaryPart& part : m_binaryParts) {
          if (part.stream == nullptr) continue;
          uint64_t size = 0;
          // The size is needed before sending, as it goes into Content-Length. An empty stream, or
          // one that cannot tell its size, is left out together with its part header.
          if (FAILED(part.stream->Stat(&size)) || size == 0) {
            MXP_LOG_ERROR("HTTPConnection::SendMultipartBinaryParts(): Could not Stat stream. Skipping stream.\r\n");
            continue;
          }
          std::string header = std::string("--") + kBoundary + "\r\nContent-Disposition: form-data; filename=\"" +
                               part.fileName + "\"\r\nContent-Type: " + part.contentType + "\r\n\r\n";
          // The 2 is the CRLF added after the stream: a 100-byte stream behind a 120-byte header
          // adds 222. The sum must equal what UploadSource gives out, or the body would not match
          // its Content-Length.
          uploadSize += header.size() + size + 2;
          upload->AddBytes(std::move(header));
          upload->AddStream(part.stream, size);
          upload->AddBytes("\r\n");
        }
        upload->AddBytes(kClosingDelimiter);
        // sizeof counts the terminating zero, which is not sent: 29 - 1 = 28 bytes.
        uploadSize += sizeof kClosingDelimiter - 1;
        m_requestHeaders[L"Content-Length"] = std::to_wstring(uploadSize);
        SetRequestHeader(L"MIME-version", L"1.0");
        request.upload = std::move(upload);
      }
      break;
    default:
      break;
  }

  // The request headers, "name:value" in ascending name order. Headers the
  // library would add on its own are left out unless the caller set them.
  if (request.headers != nullptr) curl_slist_free_all(request.headers);
  request.headers = nullptr;
  bool hasAccept = false, hasExpect = false, hasContentType = false;
  auto add = [&request](const std::string& line) {
    // On failure the append returns null and leaves the list as it was; assigning that null would
    // lose the lines added so far.
    curl_slist* grown = curl_slist_append(request.headers, line.c_str());
    if (grown != nullptr) request.headers = grown;
  };
  for (const auto& [wideName, wideValue] : m_requestHeaders) {
    const std::string name = plat::WideToUtf8(wideName);
    const std::string value = plat::WideToUtf8(wideValue);
    // A name with a colon or a blank, or a value with a line break, would reach the server as a
    // different or an additional header.
    if (name.empty() || name.find_first_of(": \t\r\n") != std::string::npos || HasHeaderLine(value)) {
      MXP_LOG_ERROR("HTTPConnection: request header %ls left out: not a single header line\n", wideName.c_str());
      continue;
    }
    hasAccept = hasAccept || HTTPReplyHead::EqualsNoCaseAscii(name, "Accept");
    hasExpect = hasExpect || HTTPReplyHead::EqualsNoCaseAscii(name, "Expect");
    hasContentType = hasContentType || HTTPReplyHead::EqualsNoCaseAscii(name, "Content-Type");
    // "name;" is how the library is told to send a header with no value.
    add(value.empty() ? name + ";" : name + ":" + value);
  }
  // A name with a colon and nothing after it removes the library's own header: its Accept, its
  // Expect: 100-continue and, for a POST, its form Content-Type.
  if (!hasAccept) add("Accept:");
  if (!hasExpect) add("Expect:");
  if (request.post && !hasContentType) add("Content-Type:");
  // Set on every call, because the former list was freed above and the handle must not go on
  // pointing at it.
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, request.headers);

  if (request.post) {
    if (request.upload != nullptr) {
      // With null POSTFIELDS the library asks the read callback for the body, up to the size set
      // below.
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, static_cast<char*>(nullptr));
      curl_easy_setopt(easy, CURLOPT_READFUNCTION, &HttpRequest::OnUpload);
      curl_easy_setopt(easy, CURLOPT_READDATA, &request);
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(uploadSize));
    } else {
      // The library keeps this pointer without copying, so postData must stay unchanged until the
      // transfer ends. For an empty body data() is still not null, so 0 bytes are sent and no
      // callback is asked.
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.postData.data());
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.postData.size()));
    }
  }
  const bool ended = EndRequestWithCancel();
  request.postData.clear();
  request.upload.reset();
  return ended;
}

// Runs the exchange. A request that is still running when the no-network
// event has been set for the grace time, or whose network monitor has been
// released, is given up through the progress callback; nothing is killed.
bool HTTPConnection::EndRequestWithCancel() {
  HttpRequest& request = *_requestHandle;
  CURL* easy = request.easy;
  request.owner = this;
  request.head.Clear();
  request.status = 0;
  request.body = std::make_unique<HTTPReplyBody>();
  request.bodyTooLarge = false;
  request.uploadFailed = false;
  request.abandoned = false;
  request.monitorReleased = false;
  request.error[0] = '\0';
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &HttpRequest::OnHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &request);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &HttpRequest::OnBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &request);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &HttpRequest::OnProgress);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &request);
  // Progress reports are off by default. Without this OnProgress would not be called, and neither
  // a lost network nor a released monitor could end a running request.
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);

  // A monitor released before the transfer starts sends nothing.
  request.monitorReleased = MonitorReleased();
  CURLcode result = CURLE_ABORTED_BY_CALLBACK;
  if (!request.monitorReleased) {
    // The library is told to leave signals alone (it runs on many threads):
    // it sends without SIGPIPE where it can, and this thread keeps SIGPIPE
    // blocked where it cannot, so a peer that hangs up never ends the process.
    plat::SigpipeGuard sigpipe;
    result = curl_easy_perform(easy);
  }
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  request.status = status;
  if (request.monitorReleased) {
    MXP_LOG_ERROR("HTTPConnection: the network monitor was released; request given up\n");
    request.body.reset();
    return false;
  }
  if (request.abandoned) {
    MXP_LOG_ERROR("HTTPConnection: no IP address for %u ms; request given up\n", kNoNetworkGraceMs);
    request.body.reset();
    return false;
  }
  if (request.bodyTooLarge) {
    MXP_LOG_ERROR("HTTPConnection: reply body larger than %u bytes; dropped\n", kMaxBodySize);
    request.body.reset();
    return false;
  }
  if (result == CURLE_OPERATION_TIMEDOUT) {
    MXP_LOG_ERROR("HTTPConnection: request given up at its limits (connect %u ms, whole request %u ms, under %u "
                  "bytes/s for %u s): %s\n",
                  m_limits.connectMs, m_limits.totalMs, m_limits.lowSpeedBytesPerSecond, m_limits.lowSpeedSeconds,
                  request.error[0] != '\0' ? request.error : curl_easy_strerror(result));
  } else if (result != CURLE_OK) {
    MXP_LOG_ERROR("HTTPConnection: request failed: %s\n",
                  request.error[0] != '\0' ? request.error : curl_easy_strerror(result));
  }
  if (result != CURLE_OK) {
    // A failed read after the status came drops what was read.
    request.body.reset();
    // With a status and a complete header block the reply still counts: a 200 that breaks off
    // halfway reaches the caller as status 200 with its headers and no body. After a failed upload
    // it does not, because the server answered an incomplete request.
    if (status == 0 || request.uploadFailed) return false;
  }
  // A reply that broke off before its header block ended (a header line
  // too long for the library, a hang-up, which the library may take for
  // the end) has no status to go by: a redirect's location may be cut short.
  if (!request.head.Complete()) {
    MXP_LOG_ERROR("HTTPConnection: the reply broke off in its header block; no status\n");
    request.body.reset();
    return false;
  }
  return true;
}

// Gives back a response object in every case; without a usable reply it is returned as
// constructed. The time that Open spends on a redirect counts against the same deadline.
std::unique_ptr<HTTPResponse> HTTPConnection::DownloadData() {
  // The whole exchange, redirects included, keeps to one time limit. The
  // network's time is real time, whatever clock the rest of the panel uses.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_limits.totalMs);
  for (uint32_t redirects = 0;; ++redirects) {
    auto response = std::make_unique<HTTPResponse>();
    if (!_isOpen || _requestHandle == nullptr) return response;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) {
      MXP_LOG_ERROR("HTTPConnection: no reply within %u ms; request given up\n", m_limits.totalMs);
      Close();
      return response;
    }
    // The handles stay on this path until Close or the next Open, so the header and status getters
    // can still be asked.
    if (!SendRequest(static_cast<uint32_t>(left))) return response;

    const int32_t status = GetStatusCode();
    if (status == -1) {
      Close();
      return response;
    }
    // Other 3xx codes are passed on as ordinary replies. The request type is kept for the next
    // hop, so a POST is sent again as a POST.
    if (status == 301 || status == 302 || status == 307) {
      // Read before Close, which destroys the header block.
      const std::wstring location = GetLocation();
      Close();
      // The counter holds the redirects already followed: with a limit of 3, the values 0, 1 and 2
      // go on and the fourth redirect does not.
      if (redirects < kMaxRedirects) {
        if (Open(HTTPReplyHead::ResolveLocation(m_url, location), m_requestType)) continue;
      } else {
        MXP_LOG_ERROR("HTTPConnection::DownloadData: more than %u redirects; not following %ls\n", kMaxRedirects,
                      location.c_str());
      }
      // Reached when the target could not be opened or the limit is used up. The response carries
      // the location, and no status is set on it.
      response->AddHeader(L"Location", location);
      return response;
    }

    HttpRequest& request = *_requestHandle;
    request.head.CopyTo(*response);
    response->SetStatus(status);
    if (request.body != nullptr) {
      // Read in its own statement ahead of Release, because the order in which the arguments of
      // one call are evaluated is not fixed.
      const auto size = static_cast<uint32_t>(request.body->Size());
      response->SetBody(request.body->Release(), size);
      request.body.reset();
    }
    CloseHandlesAfterReply();
    return response;
  }
}

// Unlike Close, this leaves the event and the listener's watch in place. From here on the getters
// find no request and return -1 or an empty string.
void HTTPConnection::CloseHandlesAfterReply() {
  MxpPrint("HTTPConnection::DownloadData\n");
  _requestHandle.reset();
  MxpPrint("HTTPConnection::DownloadData Close _connectionHandle\n");
  _connectionHandle.reset();
  MxpPrint("HTTPConnection::DownloadData Close _internetHandle\n");
  _internetHandle.reset();
  _isOpen = false;
  MxpPrint("HTTPConnection::DownloadData done\n");
}

// May be called repeatedly, also on a connection that never opened; what is already gone is
// skipped. Headers, fields, parts and body lines stay, since a redirect opens again and sends them
// once more.
void HTTPConnection::Close() {
  if (_requestHandle != nullptr) {
    MxpPrint("HTTPConnection::Close _requestHandle\n");
    _requestHandle.reset();
    MxpPrint("HTTPConnection::Close done\n");
  }
  if (_connectionHandle != nullptr) {
    MxpPrint("HTTPConnection::Close _connectionHandle\n");
    _connectionHandle.reset();
  }
  if (_internetHandle != nullptr) {
    MxpPrint("HTTPConnection::Close _internetHandle\n");
    _internetHandle.reset();
  }
  _isOpen = false;
  // Only a connection that opened is watched and has an event. The monitor
  // stops with the last connection it watches.
  if (m_noNetwork != nullptr) {
    // Unwatch comes before the event is destroyed, since OnAddressChanged uses the event.
    if (m_listener != nullptr) m_listener->Unwatch(this);
    m_noNetwork.reset();
  }
}

// Finds a header of the last reply as long as the request exists. Once DownloadData has handed
// over a full reply, or Close has run, the result is empty.
std::wstring HTTPConnection::QueryHeader(const char* name) const {
  if (_requestHandle == nullptr) return std::wstring();
  return _requestHandle->head.Find(name);
}

// -1 stands for no status: no request, a transfer that brought none (0), or a number that does not
// fit int32_t. DownloadData relies on it to recognise an exchange without a usable status.
int32_t HTTPConnection::GetStatusCode() const {
  if (_requestHandle == nullptr || _requestHandle->status <= 0 || _requestHandle->status > INT32_MAX) return -1;
  return static_cast<int32_t>(_requestHandle->status);
}

int32_t HTTPConnection::GetContentLength() const {
  if (_requestHandle == nullptr) return -1;
  return _requestHandle->head.ContentLength();
}

std::wstring HTTPConnection::GetContentEncoding() const { return QueryHeader("Content-Encoding"); }

std::wstring HTTPConnection::GetTransferEncoding() const { return QueryHeader("Transfer-Encoding"); }

std::wstring HTTPConnection::GetLocation() const { return QueryHeader("Location"); }
