/*
 * Downloads the map picture of a drive log in the background and stores it beside the log. Queue
 * lists one job per log id and returns a flag that turns true when the job ends, whether or not it
 * got a map; the job deletes itself, and its destructor takes it off the list. Retrieve does the
 * work: it builds the URL from the log's waypoints, checks the reply in several stages, writes the
 * file and then notifies the drive log observers.
 */
#include "VelaPanel/Car/GoogleStaticMapRetriever.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "Platform/Core/Paths.h"
#include "Platform/Gfx/PngCodec.h"
#include "Source/Net/HTTPConnection.h"
#include "Source/Runtime/MxpLog.h"
#include "Source/Runtime/NeverDestroyed.h"
#include "VelaPanel/Car/DriveLogObserverRegistry.h"
#include "VelaPanel/Car/LogfileHelper.h"
#include "VelaPanel/Car/MapService.h"

namespace {

// The downloads queued and not yet ended: each log's flag.
struct PendingDownloads {
  std::mutex lock;
  // Keyed by log id. The flag is shared between this list, the job and the callers of Queue, so it
  // outlives the job.
  std::map<int32_t, std::shared_ptr<std::atomic<bool>>> logs;
};

// Never destroyed: a worker that outlived the shutdown may still end a job.
PendingDownloads& Pending() {
  static NeverDestroyed<PendingDownloads> pending;
  return pending.Get();
}

constexpr unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Folds only A to Z, so the result does not depend on the locale.
bool EqualsNoCaseAscii(const std::wstring& a, const wchar_t* b) {
  const size_t n = std::wcslen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    wchar_t x = a[i], y = b[i];
    if (x >= L'A' && x <= L'Z') x = static_cast<wchar_t>(x - L'A' + L'a');
    if (y >= L'A' && y <= L'Z') y = static_cast<wchar_t>(y - L'A' + L'a');
    if (x != y) return false;
  }
  return true;
}

// The reply's media type: the Content-Type header found whatever the case of
// its name, without parameters and blanks.
std::wstring MediaType(const HTTPResponse& response) {
  for (const auto& [name, value] : response.GetHeaders()) {
    if (!EqualsNoCaseAscii(name, L"Content-Type")) continue;
    // Without a semicolon find returns npos and substr takes the whole value. " image/PNG; q=1"
    // becomes "image/PNG", whose case the caller ignores.
    std::wstring type = value.substr(0, value.find(L';'));
    const size_t begin = type.find_first_not_of(L" \t");
    if (begin == std::wstring::npos) return std::wstring();
    return type.substr(begin, type.find_last_not_of(L" \t") - begin + 1);
  }
  return std::wstring();
}

// The reply decodes whole, and to no more than kMaxImageSide on a side: the
// page decodes map.png again when it shows it, on the render thread.
bool IsWholeImage(const HTTPResponse& response, std::string* error) {
  plat::RgbaImage image;
  if (!plat::DecodePng(reinterpret_cast<const uint8_t*>(response.GetBody()), response.GetBodySize(), &image,
                       error)) {
    return false;
  }
  // Checked after decoding, when the dimensions are known; a side of exactly kMaxImageSide passes.
  if (image.width > GoogleStaticMapRetriever::kMaxImageSide || image.height > GoogleStaticMapRetriever::kMaxImageSide) {
    *error = std::to_string(image.width) + " x " + std::to_string(image.height) + " pixels is larger than a map";
    return false;
  }
  return true;
}

// "<lat>,<lon>" with 7 digits after the point.
bool AppendPoint(std::wstring& url, double latitude, double longitude) {
  // Both numbers are formatted before url is touched, so a refused position appends nothing.
  std::wstring lat, lon;
  if (!MapService::IsValidPosition(latitude, longitude) || !MapService::FormatDegrees(latitude, lat) ||
      !MapService::FormatDegrees(longitude, lon)) {
    return false;
  }
  url += lat + L"," + lon;
  return true;
}

}  // namespace

GoogleStaticMapRetriever::GoogleStaticMapRetriever(int32_t logId, std::shared_ptr<std::atomic<bool>> ended)
    : m_logId(logId), m_ended(std::move(ended)) {}

GoogleStaticMapRetriever::~GoogleStaticMapRetriever() {
  // Only a listed job removes an entry, and it does so before raising the flag: a caller that sees
  // true and calls Queue again gets a new download instead of the ended one's flag.
  if (m_listed) {
    PendingDownloads& pending = Pending();
    std::lock_guard<std::mutex> lock(pending.lock);
    pending.logs.erase(m_logId);
  }
  if (m_ended) *m_ended = true;
}

std::shared_ptr<std::atomic<bool>> GoogleStaticMapRetriever::Queue(IBackgroundMgr* manager, int32_t logId) {
  PendingDownloads& pending = Pending();
  GoogleStaticMapRetriever* job;
  {
    // Held from the search to the insertion, so two threads asking for the same log cannot both
    // create a job.
    std::lock_guard<std::mutex> lock(pending.lock);
    auto it = pending.logs.find(logId);
    // A download is already under way: the caller shares its flag and no second request is made.
    if (it != pending.logs.end()) return it->second;
    auto ended = std::make_shared<std::atomic<bool>>(false);
    job = new (std::nothrow) GoogleStaticMapRetriever(logId, ended);
    if (job == nullptr) return nullptr;
    pending.logs.emplace(logId, ended);
    job->m_listed = true;
  }
  // Copied before AddJob, because the job may run and delete itself on a worker before AddJob
  // returns. The list lock is released by then as well, since the destructor takes it and a
  // std::mutex cannot be locked twice by one thread.
  std::shared_ptr<std::atomic<bool>> ended = job->m_ended;
  if (manager == nullptr || manager->AddJob(job, 0, 0) == 0) {
    // The job was not taken over, so it is still owned here. Its destructor unlists it and raises
    // the flag, which also releases a caller who picked up that flag in the meantime.
    delete job;
    return nullptr;
  }
  return ended;
}

void GoogleStaticMapRetriever::releaseJob() { delete this; }

// Draws the route as a blue line with a blue marker at its start and a red one at its end. Points
// A, B and C give path=rgb:0x0000ff|A|B|C&markers=A,blue|C,red; a log with a single point uses it
// for both markers. url is assigned only on success.
HRESULT GoogleStaticMapRetriever::GetUrl(int32_t logId, std::wstring& url) {
  std::vector<GPSWaypoint> waypoints;
  const HRESULT hr = LogfileHelper::GetRouteWaypoints(logId, waypoints, kMaxWaypoints);
  if (FAILED(hr)) {
    MXP_LOG_ERROR("GoogleStaticMapRetriever::GetUrl(): Failed to get waypoints. Aborting.\n");
    return hr;
  }
  // The markers need a first and a last point.
  if (waypoints.empty()) {
    MXP_LOG_ERROR("GoogleStaticMapRetriever::GetUrl(): Failed to get waypoints. Aborting.\n");
    return E_FAIL;
  }
  std::wstring host;
  if (!MapService::GetHost(host)) return E_FAIL;
  std::wstring built = L"http://" + host + L"/staticmap?size=480x488&format=png32&maptype=mobile&key=" +
                       MapService::kApiKey + L"&sensor=true&path=rgb:0x0000ff";
  bool valid = true;
  for (const GPSWaypoint& waypoint : waypoints) {
    built += L"|";
    // Once valid is false no more points are appended, so one test after the loop and the markers
    // is enough and the broken string is dropped.
    valid = valid && AppendPoint(built, waypoint.latitude, waypoint.longitude);
  }
  built += L"&markers=";
  valid = valid && AppendPoint(built, waypoints.front().latitude, waypoints.front().longitude);
  built += L",blue|";
  valid = valid && AppendPoint(built, waypoints.back().latitude, waypoints.back().longitude);
  built += L",red";
  if (!valid) {
    MXP_LOG_ERROR("GoogleStaticMapRetriever::GetUrl(): log %d holds a position that is not valid. Aborting.\n",
                  logId);
    return E_FAIL;
  }
  url = built;
  return S_OK;
}

HRESULT GoogleStaticMapRetriever::executeJob(bool* /*touch*/, BackgroundMgr::JobHelper* /*helper*/) {
  // Kept apart from the deletion so that each early return in Retrieve still leads to it. No
  // member may be touched after the delete; the return value is a constant.
  Retrieve();
  delete this;
  return MXP_E_JOB_FINISHED;
}

void GoogleStaticMapRetriever::Retrieve() {
  std::wstring path;
  bool exists = false;
  // Also fills in path, where the picture is written at the end. A map that already exists ends
  // the job without a notification; only the flag then tells the caller.
  LogfileHelper::HasMap(m_logId, path, exists);
  if (exists) return;

  std::wstring url;
  if (FAILED(GetUrl(m_logId, url))) {
    MXP_LOG_ERROR("GoogleStaticMapRetriever::executeJob(): Failed to get waypoints. Aborting.\n");
    return;
  }
  std::wstring host;
  if (MapService::GetHost(host) && !MapService::CanReach(host)) {
    MXP_LOG_ERROR("GoogleStaticMapRetriever::executeJob(): No network. Aborting.\n");
    return;
  }
  const auto connection = std::make_unique<HTTPConnection>();
  if (!connection->Open(url, HTTPConnection::kGet)) {
    MXP_LOG_ERROR("GoogleStaticMapRetriever::executeJob(): Error opening url (%ls). Aborting.\n", url.c_str());
    return;
  }
  const std::unique_ptr<HTTPResponse> response = connection->DownloadData();
  if (response == nullptr || response->GetStatus() != 200 || response->GetBody() == nullptr ||
      response->GetBodySize() == 0) {
    MXP_LOG_ERROR("GoogleStaticMapRetriever::executeJob(): Download data failed. Aborting.\n");
    return;
  }
  // Refuses replies such as an HTML error page sent with status 200.
  if (!EqualsNoCaseAscii(MediaType(*response), L"image/png")) {
    MXP_LOG_ERROR("GoogleStaticMapRetriever::executeJob(): Unrecognized content-type. Aborting.\n");
    return;
  }
  // The minimum length is tested before memcmp, which would otherwise read past the end of a very
  // short body.
  if (response->GetBodySize() > kMaxImageBytes || response->GetBodySize() < sizeof kPngSignature ||
      std::memcmp(response->GetBody(), kPngSignature, sizeof kPngSignature) != 0) {
    MXP_LOG_ERROR("GoogleStaticMapRetriever::executeJob(): The reply is not a PNG image of at most %u bytes. "
                  "Aborting.\n",
                  kMaxImageBytes);
    return;
  }
  // A reply cut short (a connection closed inside a body sent without a
  // length) or a signature followed by junk would be kept for good, since a
  // log with map.png never asks again: only a whole image is written.
  std::string error;
  if (!IsWholeImage(*response, &error)) {
    MXP_LOG_ERROR("GoogleStaticMapRetriever::executeJob(): The reply of %u bytes is not a whole PNG image (%s). "
                  "Aborting.\n",
                  response->GetBodySize(), error.c_str());
    return;
  }
  if (!plat::WriteFileAtomically(plat::ToNativePath(path), response->GetBody(), response->GetBodySize())) {
    MXP_LOG_ERROR("GoogleStaticMapRetriever::executeJob(): Could not create map data file (%ls). Aborting.\n",
                  path.c_str());
    return;
  }
  // Reached only after a new file was written, so an observer that reacts at once can load it. The
  // ended flag follows later, when the job is deleted.
  DriveLogObserverRegistry::Notify(m_logId, kDriveLogMapWritten);
}
