/*
 * Turns a list of positions into addresses by asking the map service for each in turn and handing
 * the listener the whole list at the end. executeJob checks once that the service can be reached,
 * then Lookup builds the URL, downloads the reply and passes it to ParseReply, which returns
 * either one clean line of text or null. A failed position does not stop the others; only the
 * shutdown flag raised in Lookup does.
 */
#include "VelaPanel/Car/GoogleMapsGeocoder.h"

#include <memory>

#include "Source/Net/HTTPConnection.h"
#include "Source/Runtime/MxpLog.h"
#include "Source/Xml/MXMLNode.h"
#include "VelaPanel/Car/MapService.h"

namespace {

// Control characters (a carriage return from a character reference, say)
// become blanks, so that the address stays one line of addresses.txt.
std::wstring PlainLine(const std::wstring& text) {
  std::wstring line;
  line.reserve(text.size());
  for (wchar_t c : text) {
    // Covers the ASCII controls, DEL, the C1 controls from 0x80 to 0x9F, and the Unicode line and
    // paragraph separators.
    const bool control = c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || c == 0x2028 || c == 0x2029;
    line.push_back(control ? L' ' : c);
  }
  const size_t begin = line.find_first_not_of(L' ');
  // Text of nothing but blanks ends here, so the search from the end below always finds a
  // character. For two blanks, "ab" and one blank, begin is 2 and the last is 3, giving a length
  // of 2.
  if (begin == std::wstring::npos) return std::wstring();
  return line.substr(begin, line.find_last_not_of(L' ') - begin + 1);
}

}  // namespace

GoogleMapsGeocoder::GoogleMapsGeocoder(IGoogleMapsGeocoderListener* listener, const std::vector<Position>& positions)
    : m_positions(positions), m_listener(listener) {}

// url is assigned only when both numbers were formatted; on false the caller's string is
// unchanged.
bool GoogleMapsGeocoder::BuildUrl(const std::wstring& host, double latitude, double longitude, std::wstring& url) {
  std::wstring lat, lon;
  if (!MapService::IsValidPosition(latitude, longitude) || !MapService::FormatDegrees(latitude, lat) ||
      !MapService::FormatDegrees(longitude, lon)) {
    return false;
  }
  url = L"http://" + host + L"/maps/geo?key=" + MapService::kApiKey + L"&output=xml&sensor=true&q=" + lat + L"," +
        lon;
  return true;
}

// The listener gets one entry per position in the order given, null where no address was found, so
// it can match results to positions by index. That holds without a network too: every entry is
// then null.
HRESULT GoogleMapsGeocoder::executeJob(bool* /*touch*/, BackgroundMgr::JobHelper* /*helper*/) {
  std::vector<RefPtr<GeocoderResult>> results;
  std::wstring host;
  bool reachable = MapService::GetHost(host);
  if (reachable && !MapService::CanReach(host)) {
    MXP_LOG_ERROR("GoogleMapsGeocoder: no network; %u address lookups skipped\n",
                  static_cast<unsigned>(m_positions.size()));
    reachable = false;
  }
  bool shutDown = false;
  for (const Position& position : m_positions) {
    // Once either flag rules lookups out, Lookup is not called, but the null entry is still added
    // to keep the indexes aligned.
    results.push_back(reachable && !shutDown ? Lookup(host, position, &shutDown) : RefPtr<GeocoderResult>());
  }
  if (m_listener != nullptr) m_listener->OnGeocoderResults(results);
  return MXP_E_JOB_FINISHED;
}

void GoogleMapsGeocoder::releaseJob() {
  // The job did not run, so the vector is empty rather than filled with nulls.
  if (m_listener != nullptr) m_listener->OnGeocoderResults({});
}

RefPtr<GeocoderResult> GoogleMapsGeocoder::Lookup(const std::wstring& host, const Position& position,
                                                  bool* shutDown) {
  std::wstring url;
  if (!BuildUrl(host, position.latitude, position.longitude, url)) {
    MXP_LOG_ERROR("GoogleMapsGeocoder: position (%f, %f) is not valid; not looked up\n", position.latitude,
                  position.longitude);
    return RefPtr<GeocoderResult>();
  }
  HTTPConnection connection;
  if (!connection.Open(url, HTTPConnection::kGet)) {
    MXP_LOG_ERROR("GoogleMapsGeocoder: could not open %ls\n", url.c_str());
    return RefPtr<GeocoderResult>();
  }
  const std::unique_ptr<HTTPResponse> response = connection.DownloadData();
  // Asked before the reply is judged, so the flag is raised even if the request failed. A complete
  // reply that still arrived is parsed as usual.
  if (connection.MonitorReleased()) {
    // The application is shutting down: the remaining positions are not
    // looked up, so that the worker ends soon.
    MXP_LOG_ERROR("GoogleMapsGeocoder: the network is shut down; no further lookups\n");
    *shutDown = true;
  }
  if (response == nullptr || response->GetStatus() != 200) {
    // Status -1 in the log stands for no response at all.
    MXP_LOG_ERROR("GoogleMapsGeocoder: request %ls failed (status %d)\n", url.c_str(),
                  response != nullptr ? static_cast<int>(response->GetStatus()) : -1);
    return RefPtr<GeocoderResult>();
  }
  return ParseReply(*response);
}

RefPtr<GeocoderResult> GoogleMapsGeocoder::ParseReply(const HTTPResponse& response) {
  if (response.GetBody() == nullptr || response.GetBodySize() == 0) {
    MXP_LOG_ERROR("GoogleMapsGeocoder: the reply is empty\n");
    return RefPtr<GeocoderResult>();
  }
  // The size is checked before the body is converted and parsed, which bounds the memory and time
  // a reply can cost. A reply of exactly 262144 bytes is still accepted.
  if (response.GetBodySize() > kMaxReplyBytes) {
    MXP_LOG_ERROR("GoogleMapsGeocoder: the reply of %u bytes is larger than %u bytes; ignored\n",
                  response.GetBodySize(), kMaxReplyBytes);
    return RefPtr<GeocoderResult>();
  }
  std::wstring text;
  response.GetBodyText(text);
  MXMLNode* parsed = nullptr;
  const HRESULT hr = MXMLNode::Parse(text, &parsed);
  // Takes ownership before the result is checked, so the tree is freed on every return below. The
  // node pointers further down point into this tree and are not owned.
  const std::unique_ptr<MXMLNode> root(parsed);
  if (FAILED(hr) || root == nullptr) {
    MXP_LOG_ERROR("GoogleMapsGeocoder: the reply is not readable XML (0x%X)\n", static_cast<uint32_t>(hr));
    return RefPtr<GeocoderResult>();
  }
  // A missing element leaves node null and skips the remaining steps, so one check covers all
  // three levels.
  MXMLNode* node = root->GetChildByName(L"Response");
  if (node != nullptr) node = node->GetChildByName(L"Placemark");
  if (node != nullptr) node = node->GetChildByName(L"address");
  if (node == nullptr) {
    MXP_LOG_ERROR("GoogleMapsGeocoder: the reply holds no Response/Placemark/address\n");
    return RefPtr<GeocoderResult>();
  }
  std::wstring address;
  if (FAILED(node->GetText(address))) {
    MXP_LOG_ERROR("GoogleMapsGeocoder: the address of the reply is not plain text\n");
    return RefPtr<GeocoderResult>();
  }
  address = PlainLine(address);
  // Measured after the cleaning, so blanks at the ends do not count towards the limit and an
  // address of blanks alone is refused.
  if (address.empty() || address.size() > kMaxAddressLength) {
    MXP_LOG_ERROR("GoogleMapsGeocoder: the address of the reply is empty or longer than %u characters\n",
                  static_cast<unsigned>(kMaxAddressLength));
    return RefPtr<GeocoderResult>();
  }
  return RefPtr<GeocoderResult>(new GeocoderResult(address));
}
