/*
 * A small HTTP server on the loopback address that answers geocoding and static map requests from
 * a built-in table of places and a simple raster. Start opens the socket and runs Serve on a
 * thread, which accepts one client at a time and passes it to ServeClient. That reads the request
 * head, lets Answer choose the reply by path, and sends it. Answer works on the request target
 * alone, without sockets. The stop event is part of every poll, and m_control keeps Start and Stop
 * from overlapping.
 */
#include "Platform/MapService/SimulatedMapService.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

#include "Platform/Core/PlatformLog.h"
#include "Platform/Core/SystemThread.h"
#include "Platform/Gfx/PngCodec.h"
#include "Platform/Net/FdEvent.h"

namespace plat {
namespace {

constexpr double kRadians = 0.017453292519943295;
constexpr double kEarthRadiusKm = 6371.01;

// Invented addresses along the demo drive.
const std::vector<SimulatedMapService::Place> kPlaces = {
    {48.13720, 11.57560, "Kestrelgasse 4, 80331 M\xC3\xBCnchen"},
    {48.13874, 11.57769, "Lindenhofstra\xC3\x9F" "e 12, 80331 M\xC3\xBCnchen"},
    {48.14110, 11.58247, "Am Glockenbach 7, 80538 M\xC3\xBCnchen"},
    {48.13785, 11.58645, "Uferweg 21, 80538 M\xC3\xBCnchen"},
    {48.13419, 11.59174, "Brunnenzeile 3, 81667 M\xC3\xBCnchen"},
    {48.13447, 11.59742, "Sch\xC3\xA4" "fflerhof 18, 81667 M\xC3\xBCnchen"},
    {48.14500, 11.56500, "Sonnenplatz 9, 80333 M\xC3\xBCnchen"},
    {48.13000, 11.58000, "Kastanienallee 30, 80469 M\xC3\xBCnchen"},
};

struct Rgb {
  uint8_t r, g, b;
};

// Great-circle distance by the haversine formula, taking degrees. One degree of latitude comes to
// about 111.2 km. The min keeps a rounding error above 1 from turning asin into NaN.
double DistanceKm(double lat1, double lon1, double lat2, double lon2) {
  const double a = std::sin((lat2 - lat1) * kRadians / 2);
  const double b = std::sin((lon2 - lon1) * kRadians / 2);
  const double h = a * a + std::cos(lat1 * kRadians) * std::cos(lat2 * kRadians) * b * b;
  return 2 * kEarthRadiusKm * std::asin(std::sqrt(std::min(1.0, h)));
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%2C" becomes ',' and '+' becomes a space, so a literal plus must arrive as "%2B". A '%' without
// two hex digits after it is kept as it stands.
std::string PercentDecode(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i] == '+' ? ' ' : text[i]);
    }
  }
  return out;
}

// Fields are split before they are decoded, so an encoded '&' or '=' stays inside its value. A
// field without '=' gets an empty value, and of repeated names the first wins, as emplace does not
// overwrite: "q=1&q=2" gives "1".
std::map<std::string, std::string> ParseQuery(const std::string& query) {
  std::map<std::string, std::string> fields;
  size_t start = 0;
  while (start <= query.size()) {
    size_t end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    const std::string field = query.substr(start, end - start);
    const size_t equals = field.find('=');
    if (!field.empty()) {
      fields.emplace(PercentDecode(field.substr(0, equals)),
                     equals == std::string::npos ? std::string() : PercentDecode(field.substr(equals + 1)));
    }
    start = end + 1;
  }
  return fields;
}

// Keeps empty parts, so n separators give n + 1 parts and even an empty text gives one. Callers
// can therefore read parts[0] unchecked.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

// The whole text must be a finite number. from_chars ignores the locale but does not take a
// leading '+', which is therefore stepped over here; the check against end refuses trailing
// characters such as "12x".
bool ParseNumber(const std::string& text, double* value) {
  if (text.empty()) return false;
  const char* begin = text.data();
  if (*begin == '+') ++begin;
  const char* end = text.data() + text.size();
  const std::from_chars_result result = std::from_chars(begin, end, *value);
  return result.ec == std::errc() && result.ptr == end && std::isfinite(*value);
}

// "lat,lon" with the position in range.
bool ParsePoint(const std::string& text, double* latitude, double* longitude) {
  const std::vector<std::string> parts = Split(text, ',');
  // Further parts are let through, because a marker carries its color name as a third one:
  // "48.1,11.5,red".
  return parts.size() >= 2 && ParseNumber(parts[0], latitude) && ParseNumber(parts[1], longitude) &&
         std::fabs(*latitude) <= 90.0 && std::fabs(*longitude) <= 180.0;
}

// Enough for element text, the only place where Geocode puts the results.
std::string XmlEscape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

SimulatedMapService::Reply Text(int status, const std::string& text) {
  SimulatedMapService::Reply reply;
  reply.status = status;
  reply.contentType = "text/plain; charset=utf-8";
  reply.body = text + "\n";
  return reply;
}

// Answers with the nearest place of the table. A position too far from all of them is still HTTP
// status 200; only the code inside the XML, 602 instead of 200, tells the client that nothing was
// found.
SimulatedMapService::Reply Geocode(const std::map<std::string, std::string>& query) {
  const auto q = query.find("q");
  double latitude = 0, longitude = 0;
  if (q == query.end() || !ParsePoint(q->second, &latitude, &longitude)) return Text(400, "bad q");
  double distance = 0;
  const SimulatedMapService::Place& place = SimulatedMapService::NearestPlace(latitude, longitude, &distance);
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kml><Response><name>" + XmlEscape(q->second) +
                    "</name>";
  if (distance > SimulatedMapService::kMaxDistanceKm) {
    xml += "<Status><code>602</code><request>geocode</request></Status>";
  } else {
    char point[96];
    // Longitude comes first here, the reverse of the "lat,lon" order in the query: the first place
    // gives "11.575600,48.137200,0".
    std::snprintf(point, sizeof point, "%.6f,%.6f,0", place.longitude, place.latitude);
    xml += "<Status><code>200</code><request>geocode</request></Status><Placemark id=\"p1\"><address>" +
           XmlEscape(place.address) + "</address><Point><coordinates>" + point + "</coordinates></Point></Placemark>";
  }
  xml += "</Response></kml>\n";
  SimulatedMapService::Reply reply;
  reply.status = 200;
  reply.contentType = "text/xml; charset=UTF-8";
  reply.body = std::move(xml);
  return reply;
}

// A plain raster with drawing helpers; coordinates outside are clipped.
class Canvas {
 public:
  // Four bytes per pixel, with alpha set to 255 once. Plot leaves alpha alone, so the picture
  // stays opaque.
  Canvas(uint32_t width, uint32_t height, Rgb background)
      : m_width(width), m_height(height), m_pixels(static_cast<size_t>(width) * height * 4) {
    for (size_t i = 0; i < m_pixels.size(); i += 4) {
      m_pixels[i] = background.r;
      m_pixels[i + 1] = background.g;
      m_pixels[i + 2] = background.b;
      m_pixels[i + 3] = 255;
    }
  }
  // The one place where bounds are checked; Disc and Line rely on it and may pass coordinates
  // outside the picture. The signed type lets negative ones be recognized.
  void Plot(long x, long y, Rgb color) {
    if (x < 0 || y < 0 || x >= static_cast<long>(m_width) || y >= static_cast<long>(m_height)) return;
    uint8_t* p = &m_pixels[(static_cast<size_t>(y) * m_width + static_cast<size_t>(x)) * 4];
    p[0] = color.r;
    p[1] = color.g;
    p[2] = color.b;
  }
  // Tests each pixel of the enclosing square against the radius. A radius of 1.5 around (10, 10)
  // fills the 3 by 3 block from 9 to 11, as 1 + 1 is below 2.25.
  void Disc(double cx, double cy, double radius, Rgb color) {
    for (long y = std::lround(cy - radius); y <= std::lround(cy + radius); ++y) {
      for (long x = std::lround(cx - radius); x <= std::lround(cx + radius); ++x) {
        const double dx = static_cast<double>(x) - cx, dy = static_cast<double>(y) - cy;
        if (dx * dx + dy * dy <= radius * radius) Plot(x, y, color);
      }
    }
  }
  // Stamps discs at most one pixel apart, which leaves no gaps and rounds the ends. A length of
  // 4.2 takes 5 steps and so 6 discs. At least one step is made, so equal end points do not divide
  // by zero.
  void Line(double x0, double y0, double x1, double y1, double width, Rgb color) {
    const double length = std::hypot(x1 - x0, y1 - y0);
    const int steps = std::max(1, static_cast<int>(std::ceil(length)));
    for (int i = 0; i <= steps; ++i) {
      const double t = static_cast<double>(i) / steps;
      Disc(x0 + (x1 - x0) * t, y0 + (y1 - y0) * t, width / 2, color);
    }
  }
  const uint8_t* Pixels() const { return m_pixels.data(); }

 private:
  uint32_t m_width, m_height;
  std::vector<uint8_t> m_pixels;
};

// "rgb:0xFF8000" gives 255, 128, 0. On failure *color is left unchanged.
bool ParseColor(const std::string& text, Rgb* color) {
  // "rgb:0xRRGGBB"
  if (text.size() != 12 || text.compare(0, 6, "rgb:0x") != 0) return false;
  uint32_t value = 0;
  for (size_t i = 6; i < 12; ++i) {
    const int digit = HexValue(text[i]);
    if (digit < 0) return false;
    value = value * 16 + static_cast<uint32_t>(digit);
  }
  *color = Rgb{static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  return true;
}

Rgb MarkerColor(const std::string& name) {
  if (name == "red") return Rgb{220, 30, 30};
  if (name == "green") return Rgb{30, 160, 60};
  return Rgb{40, 90, 230};  // blue and anything else
}

// Every field may be absent: the size then takes its default, and without path and markers only
// the background with its streets is drawn. A field that is present but does not read ends the
// request with status 400 before anything is drawn.
SimulatedMapService::Reply StaticMap(const std::map<std::string, std::string>& query) {
  uint32_t width = 480, height = 488;
  if (const auto size = query.find("size"); size != query.end()) {
    const std::vector<std::string> parts = Split(size->second, 'x');
    double w = 0, h = 0;
    // The range is checked on the doubles, before the conversion to integers, where a value out of
    // range would be undefined. Comparing with floor refuses fractions such as "480.5".
    if (parts.size() != 2 || !ParseNumber(parts[0], &w) || !ParseNumber(parts[1], &h) || w < 1 || h < 1 ||
        w > SimulatedMapService::kMaxSide || h > SimulatedMapService::kMaxSide || w != std::floor(w) ||
        h != std::floor(h)) {
      return Text(400, "bad size");
    }
    width = static_cast<uint32_t>(w);
    height = static_cast<uint32_t>(h);
  }
  struct Point {
    double latitude, longitude;
  };
  Rgb pathColor{0, 0, 255};
  std::vector<Point> path;
  if (const auto field = query.find("path"); field != query.end()) {
    const std::vector<std::string> parts = Split(field->second, '|');
    // The extra part leaves room for the color, which is an item of the same list.
    if (parts.size() > SimulatedMapService::kMaxPathPoints + 1) return Text(400, "too many points");
    for (const std::string& part : parts) {
      Point point{};
      // The color may stand anywhere in the list and holds for the whole path; the last one given
      // wins.
      if (part.rfind("rgb:", 0) == 0) {
        if (!ParseColor(part, &pathColor)) return Text(400, "bad color");
      } else if (ParsePoint(part, &point.latitude, &point.longitude)) {
        path.push_back(point);
      } else {
        return Text(400, "bad path point");
      }
    }
  }
  std::vector<std::pair<Point, Rgb>> markers;
  // An empty field means no markers. Split would turn it into one empty part, which would be
  // refused as a bad marker.
  if (const auto field = query.find("markers"); field != query.end() && !field->second.empty()) {
    for (const std::string& part : Split(field->second, '|')) {
      Point point{};
      const std::vector<std::string> pieces = Split(part, ',');
      if (markers.size() >= 16 || !ParsePoint(part, &point.latitude, &point.longitude)) {
        return Text(400, "bad marker");
      }
      markers.emplace_back(point, MarkerColor(pieces.size() > 2 ? pieces[2] : std::string()));
    }
  }

  // The view: every point inside, with a margin, at one scale for both axes
  // (longitude shrunk by the cosine of the latitude).
  std::vector<Point> all = path;
  for (const auto& marker : markers) all.push_back(marker.first);
  double minLat = 0, maxLat = 0, minLon = 0, maxLon = 0;
  if (!all.empty()) {
    minLat = maxLat = all[0].latitude;
    minLon = maxLon = all[0].longitude;
    for (const Point& p : all) {
      minLat = std::min(minLat, p.latitude);
      maxLat = std::max(maxLat, p.latitude);
      minLon = std::min(minLon, p.longitude);
      maxLon = std::max(maxLon, p.longitude);
    }
  }
  const double centerLat = (minLat + maxLat) / 2, centerLon = (minLon + maxLon) / 2;
  // A degree of longitude covers less ground away from the equator: at latitude 60 half as much as
  // a degree of latitude.
  const double xScale = std::cos(centerLat * kRadians);
  const double margin = 24.0;
  // The lower limit keeps a single point, whose span is 0, from dividing by zero; such a point
  // lands in the middle of the picture.
  const double spanX = std::max((maxLon - minLon) * xScale, 1e-4);
  const double spanY = std::max(maxLat - minLat, 1e-4);
  // Pixels per degree of latitude; the tighter axis decides. At 480 by 488 with spans of 0.01 and
  // 0.02 this is min(432 / 0.01, 440 / 0.02) = 22000.
  const double scale = std::min((width - 2 * margin) / spanX, (height - 2 * margin) / spanY);
  auto toX = [&](const Point& p) { return width / 2.0 + (p.longitude - centerLon) * xScale * scale; };
  // Subtracted because rows count downwards while latitude grows to the north.
  auto toY = [&](const Point& p) { return height / 2.0 - (p.latitude - centerLat) * scale; };

  Canvas canvas(width, height, Rgb{236, 232, 220});
  const Rgb street{255, 255, 255};
  // Later drawing covers earlier drawing, so the order is streets, path, markers.
  for (uint32_t x = 20; x < width; x += 48) canvas.Line(x, 0, x, height, 3, street);
  for (uint32_t y = 30; y < height; y += 56) canvas.Line(0, y, width, y, 3, street);
  // Starts at the second point: a path of one point draws no line, though it still counts for the
  // view.
  for (size_t i = 1; i < path.size(); ++i) {
    canvas.Line(toX(path[i - 1]), toY(path[i - 1]), toX(path[i]), toY(path[i]), 4, pathColor);
  }
  for (const auto& [point, color] : markers) {
    // The larger white disc below leaves a ring 2 pixels wide around the marker.
    canvas.Disc(toX(point), toY(point), 9, Rgb{255, 255, 255});
    canvas.Disc(toX(point), toY(point), 7, color);
  }

  std::vector<uint8_t> png;
  std::string error;
  if (!EncodePng(width, height, canvas.Pixels(), true, &png, &error)) return Text(500, "png: " + error);
  SimulatedMapService::Reply reply;
  reply.status = 200;
  reply.contentType = "image/png";
  reply.body.assign(png.begin(), png.end());
  return reply;
}

const char* Reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    default: return "Internal Server Error";
  }
}

}  // namespace

SimulatedMapService::SimulatedMapService() : m_stop(std::make_unique<FdEvent>()) {}

SimulatedMapService::~SimulatedMapService() { Stop(); }

const std::vector<SimulatedMapService::Place>& SimulatedMapService::Places() { return kPlaces; }

// Starts from the first place, so there is always a result, however far away; the caller judges
// the distance. On a tie the earlier place stays. The reference points into the constant table, so
// it outlives the call.
const SimulatedMapService::Place& SimulatedMapService::NearestPlace(double latitude, double longitude,
                                                                     double* distanceKm) {
  const Place* nearest = &kPlaces[0];
  double best = DistanceKm(latitude, longitude, nearest->latitude, nearest->longitude);
  for (const Place& place : kPlaces) {
    const double distance = DistanceKm(latitude, longitude, place.latitude, place.longitude);
    if (distance < best) {
      best = distance;
      nearest = &place;
    }
  }
  if (distanceKm != nullptr) *distanceKm = best;
  return *nearest;
}

// The path must match exactly and is compared undecoded; only the query is percent-decoded.
SimulatedMapService::Reply SimulatedMapService::Answer(const std::string& target) {
  const size_t question = target.find('?');
  const std::string path = target.substr(0, question);
  const std::map<std::string, std::string> query =
      ParseQuery(question == std::string::npos ? std::string() : target.substr(question + 1));
  if (path == "/maps/geo") return Geocode(query);
  if (path == "/staticmap") return StaticMap(query);
  return Text(404, "not found");
}

std::string SimulatedMapService::HostAndPort() const { return "127.0.0.1:" + std::to_string(Port()); }

// When the server already runs, this returns true and keeps the current port, whatever port is
// asked for.
bool SimulatedMapService::Start(uint16_t port) {
  std::lock_guard<std::mutex> lock(m_control);
  if (m_thread != nullptr) return true;
  if (!m_stop->Valid()) {
    PlatformLog("map service: no stop event\n");
    return false;
  }
  // Stop leaves the event set, which would end the new thread at its first poll.
  m_stop->Reset();
  m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (m_listen < 0) {
    PlatformLog("map service: socket failed (%d)\n", errno);
    return false;
  }
  const int one = 1;
  // Allows binding again to a fixed port while connections of an earlier run are still in
  // TIME_WAIT.
  setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  struct sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  socklen_t length = sizeof address;
  // With port 0 the system picks a free one; getsockname writes it back into address, from which
  // m_port is taken below.
  if (bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(m_listen, 8) != 0 ||
      getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    PlatformLog("map service: cannot listen on 127.0.0.1:%u (%d)\n", static_cast<unsigned>(port), errno);
    close(m_listen);
    m_listen = -1;
    return false;
  }
  uint32_t error = 0;
  m_thread = SystemThread::Start(
      [this] {
        SystemThread::SetCurrentName("host-maps");
        Serve();
        return 0u;
      },
      &error);
  if (m_thread == nullptr) {
    PlatformLog("map service: thread not started (%u)\n", error);
    close(m_listen);
    m_listen = -1;
    return false;
  }
  m_port = ntohs(address.sin_port);
  return true;
}

// Holds m_control while it waits for the thread, so nothing that runs on that thread may take this
// lock. The listening socket is closed only once the thread has ended; earlier, its number could
// be reused while still being polled.
void SimulatedMapService::Stop() {
  std::lock_guard<std::mutex> lock(m_control);
  if (m_thread == nullptr) return;
  m_stop->Set();
  // Every wait of the thread includes the stop event, so it ends promptly.
  while (m_thread->Wait(1000) == SystemThread::WaitResult::TimedOut) {
    PlatformLog("map service: still stopping\n");
  }
  m_thread.reset();
  close(m_listen);
  m_listen = -1;
  m_port = 0;
}

// Serves clients strictly one after another; others wait in the listen queue meanwhile. Ends on
// the stop event or when poll fails.
void SimulatedMapService::Serve() {
  for (;;) {
    struct pollfd fds[2] = {{m_listen, POLLIN, 0}, {m_stop->Fd(), POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      PlatformLog("map service: poll failed (%d)\n", errno);
      return;
    }
    // Checked before the listening socket, so a stop wins over a connection that arrives at the
    // same time.
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    // The client socket does not block, so ServeClient waits only in poll, where it also sees the
    // deadline and the stop event.
    const int client = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (client < 0) continue;
    ServeClient(client);
    close(client);
  }
}

// Reads one request head, answers it and closes.
void SimulatedMapService::ServeClient(int fd) {
  // One deadline covers the whole exchange, so a client that sends a byte now and then cannot
  // extend it. The steady clock is not moved by changes of the system time.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kClientTimeoutMs);
  // False on timeout, stop or a failed poll, upon which the caller gives up without a further
  // reply. A hang-up or socket error counts as ready, so that the recv or send that follows
  // reports it. After an interrupted poll the remaining time is worked out anew.
  auto waitFor = [&](short events) {
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0) return false;
      struct pollfd fds[2] = {{fd, events, 0}, {m_stop->Fd(), POLLIN, 0}};
      const int ready = poll(fds, 2, static_cast<int>(left));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0 || fds[1].revents != 0) return false;
      return (fds[0].revents & (events | POLLHUP | POLLERR)) != 0;
    }
  };

  std::string head;
  char buffer[4096];
  while (head.find("\r\n\r\n") == std::string::npos) {
    // The size is tested before each read, so the head can pass the limit by up to one buffer of
    // 4096 bytes. Too long a head is dropped without an answer.
    if (head.size() > kMaxRequestBytes || !waitFor(POLLIN)) return;
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    // Zero means that the client closed its side before the head was complete.
    if (n <= 0) return;
    head.append(buffer, static_cast<size_t>(n));
  }

  Reply reply;
  const size_t lineEnd = head.find("\r\n");
  // Three parts are needed, as in "GET /maps/geo?q=48.1,11.5 HTTP/1.1". Splitting at each space
  // means that a doubled space gives a fourth, empty part and so status 400.
  const std::vector<std::string> requestLine = Split(head.substr(0, lineEnd), ' ');
  if (requestLine.size() != 3 || requestLine[2].rfind("HTTP/1.", 0) != 0) {
    reply = Text(400, "bad request line");
  } else if (requestLine[0] != "GET") {
    reply = Text(405, "GET only");
  } else {
    reply = Answer(requestLine[1]);
  }
  // Counts complete heads, refused ones included, before the reply is sent; a client that leaves
  // earlier is not counted.
  m_requests.fetch_add(1);

  // The length is in bytes and the body may hold zero bytes, as a PNG does, so it is joined as a
  // string with a size and not as a C string.
  std::string bytes = "HTTP/1.1 " + std::to_string(reply.status) + " " + Reason(reply.status) +
                      "\r\nContent-Type: " + reply.contentType +
                      "\r\nContent-Length: " + std::to_string(reply.body.size()) + "\r\nConnection: close\r\n\r\n";
  bytes += reply.body;
  size_t sent = 0;
  while (sent < bytes.size()) {
    if (!waitFor(POLLOUT)) return;
    // send may take only part of the data, hence the offset. MSG_NOSIGNAL turns a closed
    // connection into an error return instead of a SIGPIPE, which would by default end the
    // process.
    const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}

}  // namespace plat
