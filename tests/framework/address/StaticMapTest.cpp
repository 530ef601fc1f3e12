/*
 * Tests how a drive log becomes a map request and how the reply becomes map.png. Some tests read
 * the URL from GetUrl alone; the others run the whole retriever job against a loopback server
 * whose address is put into the registry. The job returns the same code whether or not a map was
 * stored, so the tests judge it by the file, the observer's codes, the server's request count and
 * the captured log. That log is read after the jobs have run, because capturing ends at the first
 * read.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Platform/Gfx/PngCodec.h"
#include "VelaPanel/Car/GoogleStaticMapRetriever.h"
#include "framework/address/AddressTestSupport.h"
#include "framework/net/LoopbackHttpServer.h"

using testsupport::LoopbackHttpServer;
using testsupport::LoopbackRequest;

namespace {

// The part of the request that is the same for every log. It stops right after the route's colour,
// since each point that follows brings its own leading bar.
constexpr char kMapPrefix[] =
    "/staticmap?size=480x488&format=png32&maptype=mobile&key="
    "ETILGMWWen4Iz1QhL4nUn4CdMo9AzZv9FcXv5SpMt1Vu7Rv0Vq_HtOhWe5Rk9Ur7Qy7Ay7Md0Mg9Fk8Ju0Xs5L&sensor=true&path=rgb:0x0000ff";

std::string TinyPng() {
  // Four pixels of four bytes each: red, green and blue, then a dark grey, all opaque.
  const uint8_t pixels[4 * 4] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 9, 9, 9, 255};
  std::vector<uint8_t> png;
  std::string error;
  EXPECT_TRUE(plat::EncodePng(2, 2, pixels, true, &png, &error)) << error;
  return std::string(png.begin(), png.end());
}

// A plain grey image of that size.
std::string Png(uint32_t width, uint32_t height) {
  const std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4, 128);
  std::vector<uint8_t> png;
  std::string error;
  EXPECT_TRUE(plat::EncodePng(width, height, pixels.data(), true, &png, &error)) << error;
  return std::string(png.begin(), png.end());
}

// The bytes with some of the middle (the pixel data) overwritten.
std::string Damaged(std::string png) {
  // XOR with a value other than zero changes every byte it touches, and the length stays the same,
  // so the reply's framing remains right. The input must have at least 128 bytes: with 200, bytes
  // 100 to 163 are changed; with 100, the loop would run past the end.
  for (size_t i = png.size() / 2; i < png.size() / 2 + 64; ++i) png[i] = static_cast<char>(png[i] ^ 0x5A);
  return png;
}

// A 64 x 64 image of noise: its pixel data is some kilobytes.
std::string NoisePng() {
  std::vector<uint8_t> pixels(64 * 64 * 4);
  // A fixed seed gives the same image on every run. Bits 16 to 23 are taken because the low bits
  // of such a generator repeat after a few steps. Noise hardly compresses, which leaves enough
  // data to cut or damage in the middle.
  uint32_t seed = 12345;
  for (uint8_t& byte : pixels) {
    seed = seed * 1103515245u + 12345u;
    byte = static_cast<uint8_t>(seed >> 16);
  }
  std::vector<uint8_t> png;
  std::string error;
  EXPECT_TRUE(plat::EncodePng(64, 64, pixels.data(), false, &png, &error)) << error;
  return std::string(png.begin(), png.end());
}

class StaticMapTest : public addresstest::AddressTest {
 protected:
  // Replaces the server of an earlier call, so RequestCount starts again at zero. The handler
  // holds its own copy of the reply because it runs after this function has returned.
  void Serve(const std::string& reply) {
    server = std::make_unique<LoopbackHttpServer>(
        [reply](const LoopbackRequest&) { return LoopbackHttpServer::Reply{reply}; });
    ASSERT_TRUE(server->Started());
    UseHost("127.0.0.1:" + std::to_string(server->Port()));
  }
  // Runs the job on the calling thread, so its file and its notifications can be checked as soon
  // as this returns.
  static HRESULT Run(int32_t logId) {
    bool touch = true;
    return (new GoogleStaticMapRetriever(logId))->executeJob(&touch, nullptr);
  }

  std::unique_ptr<LoopbackHttpServer> server;
};

}  // namespace

TEST_F(StaticMapTest, UrlHoldsTheRouteAndBothMarkers) {
  UseHost("maps.example.com");
  const int32_t logId = MakeLog(1700000000, {{48.1372, 11.5756}, {48.14, -0.1278}, {-33.8688, 151.2093}});
  std::wstring url;
  // Coordinates are written with seven decimals and keep their sign. The first entry also becomes
  // the blue marker and the last one the red marker.
  ASSERT_EQ(GoogleStaticMapRetriever::GetUrl(logId, url), S_OK);
  EXPECT_EQ(plat::WideToUtf8(url), std::string("http://maps.example.com") + kMapPrefix +
                                       "|48.1372000,11.5756000|48.1400000,-0.1278000|-33.8688000,151.2093000"
                                       "&markers=48.1372000,11.5756000,blue|-33.8688000,151.2093000,red");

  // 120 entries: 49 spread over the track and the last one.
  std::vector<Point> points;
  for (int i = 0; i < 120; ++i) points.emplace_back(48.0 + i * 0.001, 11.0);
  const int32_t longLog = MakeLog(1700000001, points);
  ASSERT_EQ(GoogleStaticMapRetriever::GetUrl(longLog, url), S_OK);
  const std::string text = plat::WideToUtf8(url);
  const std::string path = text.substr(0, text.find("&markers="));
  // Every point adds one bar and the prefix has none, so 50 bars are 50 points. The markers are
  // cut off first because they contain bars too.
  EXPECT_EQ(std::count(path.begin(), path.end(), '|'), 50);
  EXPECT_NE(path.find("|48.1190000,11.0000000"), std::string::npos);  // the last entry
  // Thinning the route must not move the markers: they stand at entry 0 and at entry 119, which is
  // 48.0 + 119 * 0.001 = 48.119.
  EXPECT_EQ(text.substr(text.find("&markers=")), "&markers=48.0000000,11.0000000,blue|48.1190000,11.0000000,red");
}

TEST_F(StaticMapTest, LogWithoutGoodEntriesHasNoMap) {
  Serve(LoopbackHttpServer::Response(200, "OK", {"Content-Type: image/png"}, TinyPng()));
  // Without points MakeLog creates the folder but no log.dat, which leaves room for the hand-made
  // file below.
  const int32_t logId = MakeLog(1700000100, {});
  // The header and three entries whose check words do not match.
  std::string bytes("\x01\x23\x45\x67\x89\xAB\xCD\xEF", 8);
  // Three records of 40 bytes, so the file has a plausible length and is turned down for its
  // content.
  bytes += std::string(3 * 40, '\x11');
  WriteLogFile(logId, "log.dat", bytes);
  std::wstring url = L"unchanged";
  // On failure the caller's string stays as it was.
  EXPECT_EQ(GoogleStaticMapRetriever::GetUrl(logId, url), E_FAIL);
  EXPECT_EQ(url, L"unchanged");
  EXPECT_EQ(Run(logId), MXP_E_JOB_FINISHED);
  // The job gives up before it contacts the server.
  EXPECT_EQ(server->RequestCount(), 0u);
  EXPECT_EQ(ReadLogFile(logId, "map.png"), "<none>");
}

TEST_F(StaticMapTest, OnlyAWholePngReplyBecomesTheMap) {
  const std::string png = TinyPng();
  const std::string noise = NoisePng();
  // Each row is a reply, whether it becomes the map, and the text expected in the log if not.
  // Accepted rows have an empty text. The rows cut short use the noise image, whose size leaves
  // the signature in place after the cut, so it is the check of the whole image that must refuse
  // them.
  const struct {
    const char* what;
    std::string reply;
    bool written;
    const char* logged;
  } cases[] = {
      {"image/png", LoopbackHttpServer::Response(200, "OK", {"Content-Type: image/png"}, png), true, ""},
      {"header name in lower case", LoopbackHttpServer::Response(200, "OK", {"content-type: image/png"}, png), true,
       ""},
      {"type with a parameter",
       LoopbackHttpServer::Response(200, "OK", {"Content-Type: image/png; charset=binary"}, png), true, ""},
      {"type in capitals", LoopbackHttpServer::Response(200, "OK", {"Content-Type: Image/PNG"}, png), true, ""},
      {"other content type", LoopbackHttpServer::Response(200, "OK", {"Content-Type: text/html"}, png), false,
       "Unrecognized content-type"},
      {"no content type", LoopbackHttpServer::Response(200, "OK", {}, png), false, "Unrecognized content-type"},
      {"not found", LoopbackHttpServer::Response(404, "Not Found", {"Content-Type: image/png"}, png), false,
       "Download data failed"},
      {"empty body", LoopbackHttpServer::Response(200, "OK", {"Content-Type: image/png"}, ""), false,
       "Download data failed"},
      {"not a PNG", LoopbackHttpServer::Response(200, "OK", {"Content-Type: image/png"}, "<html>x</html>"), false,
       "not a PNG image"},
      // Without a length the end of the connection ends the body: a reply
      // cut short looks whole to the transport.
      {"cut without a length",
       LoopbackHttpServer::Response(200, "OK", {"Content-Type: image/png"}, noise.substr(0, noise.size() / 2), false),
       false, "not a whole PNG image"},
      {"cut before its end chunk",
       LoopbackHttpServer::Response(200, "OK", {"Content-Type: image/png"}, noise.substr(0, noise.size() - 20), false),
       false, "not a whole PNG image"},
      {"signature and junk",
       LoopbackHttpServer::Response(200, "OK", {"Content-Type: image/png"}, noise.substr(0, 8) + std::string(600, 'j')),
       false, "not a whole PNG image"},
      {"pixel data damaged",
       LoopbackHttpServer::Response(200, "OK", {"Content-Type: image/png"}, Damaged(noise)), false,
       "not a whole PNG image"},
      {"larger than a map",
       LoopbackHttpServer::Response(200, "OK", {"Content-Type: image/png"}, Png(1100, 4)), false,
       "larger than a map"},
      {"cut inside its length",
       LoopbackHttpServer::Response(200, "OK", {"Content-Type: image/png", "Content-Length: " +
                                    std::to_string(noise.size())}, noise.substr(0, noise.size() / 2), false),
       false, "Download data failed"},
  };
  // Every case gets its own log, because a log that already has a map makes no request. The
  // increment comes before the use, so the first case is 1700000201.
  int32_t logId = 1700000200;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Serve(c.reply);
    MakeLog(++logId, {{48.1, 11.5}, {48.2, 11.6}});
    EXPECT_EQ(Run(logId), MXP_E_JOB_FINISHED);
    ASSERT_EQ(server->RequestCount(), 1u);
    const std::string target = server->Requests()[0].target;
    // sizeof counts the closing zero of the array, hence the minus one.
    EXPECT_EQ(target.substr(0, sizeof kMapPrefix - 1), kMapPrefix);
    // The accepted rows all send the tiny image, and it must reach the file byte for byte.
    EXPECT_EQ(ReadLogFile(logId, "map.png"), c.written ? png : "<none>");
    std::vector<int> codes;
    // The one observer is registered for the logs of all cases and keeps every change, so the
    // codes are filtered by this case's log.
    for (const auto& [id, code] : observer.Changes()) {
      if (id == logId) codes.push_back(code);
    }
    EXPECT_EQ(codes, c.written ? std::vector<int>{3} : std::vector<int>{});
  }
  const std::string log = Log();
  // An empty text is found at position 0 in any string, so accepted rows pass here.
  for (const auto& c : cases) EXPECT_NE(log.find(c.logged), std::string::npos) << c.what;

  // A log that has its map makes no request.
  Serve(LoopbackHttpServer::Response(200, "OK", {"Content-Type: image/png"}, png));
  // This is the log of the first case, which stored its map above.
  EXPECT_EQ(Run(1700000201), MXP_E_JOB_FINISHED);
  EXPECT_EQ(server->RequestCount(), 0u);
}

// The log is deleted while its map is on the way: the map cannot be
// written, nothing is left behind and nobody is told.
TEST_F(StaticMapTest, AMapThatCannotBeWrittenLeavesNothingAndTellsNobody) {
  const int32_t logId = MakeLog(1700000300, {{48.1, 11.5}, {48.2, 11.6}});
  const std::string reply = LoopbackHttpServer::Response(200, "OK", {"Content-Type: image/png"}, TinyPng());
  // The handler runs while the job waits for its reply. The log is thus deleted after its points
  // were read for the URL and before the map is written, without any timing in the test.
  server = std::make_unique<LoopbackHttpServer>([logId, reply](const LoopbackRequest&) {
    LogfileHelper::DeleteLog(logId);
    return LoopbackHttpServer::Reply{reply};
  });
  ASSERT_TRUE(server->Started());
  UseHost("127.0.0.1:" + std::to_string(server->Port()));
  EXPECT_EQ(Run(logId), MXP_E_JOB_FINISHED);
  EXPECT_EQ(server->RequestCount(), 1u);
  // Writing the map must not bring the deleted folder back.
  EXPECT_FALSE(std::filesystem::exists(LogPath(logId)));
  EXPECT_TRUE(observer.Changes().empty());
  EXPECT_NE(Log().find("Could not create map data file"), std::string::npos);
}
