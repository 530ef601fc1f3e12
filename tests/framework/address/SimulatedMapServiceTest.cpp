/*
 * Checks the simulated map service from two sides. One test starts it as a server, puts its host
 * and port into the registry and lets the address job and then the map job fetch from it,
 * comparing the files they leave in the log folder. The other calls the static Answer directly, so
 * status codes and bodies are checked with neither a socket nor a job.
 */
#include <gtest/gtest.h>

#include <string>

#include "Platform/Gfx/PngCodec.h"
#include "Platform/MapService/SimulatedMapService.h"
#include "Source/Net/HTTPResponse.h"
#include "Source/Runtime/MxpMemory.h"
#include "VelaPanel/Car/AddressFetcherJob.h"
#include "VelaPanel/Car/GoogleMapsGeocoder.h"
#include "VelaPanel/Car/GoogleStaticMapRetriever.h"
#include "framework/address/AddressTestSupport.h"

using plat::SimulatedMapService;

namespace {

class SimulatedMapServiceTest : public addresstest::AddressTest {
 protected:
  SimulatedMapService service;
};

// Pixels of the image close to the colour.
int CountNear(const plat::RgbaImage& image, int r, int g, int b) {
  int count = 0;
  // The bound i + 3 keeps the last read inside the buffer even if its size is not a multiple of
  // four. Alpha is not compared.
  for (size_t i = 0; i + 3 < image.pixels.size(); i += 4) {
    // Each channel may be off by at most 39, which lets blended edges count. For 220, 30, 30 a
    // pixel 200, 60, 10 counts, while 180, 30, 30 does not, as its red is off by exactly 40.
    if (std::abs(image.pixels[i] - r) < 40 && std::abs(image.pixels[i + 1] - g) < 40 &&
        std::abs(image.pixels[i + 2] - b) < 40) {
      ++count;
    }
  }
  return count;
}

}  // namespace

// The demo drive's departure and destination, looked up and drawn by the
// service the demo device runs.
TEST_F(SimulatedMapServiceTest, AnswersTheGeocoderAndTheStaticMap) {
  ASSERT_TRUE(service.Start());
  ASSERT_NE(service.Port(), 0);
  UseHost(service.HostAndPort());
  const int32_t logId =
      MakeLog(1700000000, {{48.13720, 11.57560}, {48.14110, 11.58247}, {48.13419, 11.59174}, {48.13447, 11.59742}});

  bool touch = true;
  (new AddressFetcherJob(logId))->executeJob(&touch, nullptr);
  // The literal is split after \xA4 because a hex escape takes in every hex digit that follows, so
  // the letters ff would become part of it.
  EXPECT_EQ(ReadLogFile(logId, "addresses.txt"),
            "Kestrelgasse 4, 80331 M\xC3\xBCnchen\nSch\xC3\xA4" "fflerhof 18, 81667 M\xC3\xBCnchen\n");

  (new GoogleStaticMapRetriever(logId))->executeJob(&touch, nullptr);
  std::string png;
  ASSERT_TRUE(plat::ReadWholeFile(LogFile(logId, "map.png"), &png));
  plat::RgbaImage image;
  std::string error;
  ASSERT_TRUE(plat::DecodePng(reinterpret_cast<const uint8_t*>(png.data()), png.size(), &image, &error)) << error;
  EXPECT_EQ(image.width, 480u);
  EXPECT_EQ(image.height, 488u);
  EXPECT_GT(CountNear(image, 0, 0, 255), 100);    // the route
  EXPECT_GT(CountNear(image, 220, 30, 30), 50);   // the end marker
  EXPECT_GT(CountNear(image, 40, 90, 230), 50);   // the start marker
  // Two address lookups and one map. The observer saw code 5 from the address job first, then code
  // 3 from the map job.
  EXPECT_EQ(service.RequestCount(), 3u);
  EXPECT_EQ(observer.Changes(), (std::vector<std::pair<int32_t, int>>{{logId, 5}, {logId, 3}}));

  // The same object must be able to listen again after a stop.
  service.Stop();
  EXPECT_FALSE(service.IsRunning());
  ASSERT_TRUE(service.Start());
  EXPECT_TRUE(service.IsRunning());
}

TEST(SimulatedMapServiceAnswerTest, RefusesWhatItDoesNotServe) {
  // Each refused row breaks one thing: an unknown path, a position that is no number, a latitude
  // above 90, no position, a width of 5000, a bad route point, a bad marker. The last row shows
  // that a size alone is enough.
  const struct {
    const char* target;
    int status;
  } cases[] = {
      {"/other", 404},
      {"/maps/geo?q=abc", 400},
      {"/maps/geo?q=91,0", 400},
      {"/maps/geo", 400},
      {"/staticmap?size=5000x10", 400},
      {"/staticmap?size=480x488&path=rgb:0x0000ff|48.1,11.5|x", 400},
      {"/staticmap?size=480x488&markers=48.1,11.5,blue|oops", 400},
      {"/staticmap?size=64x64", 200},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SimulatedMapService::Answer(c.target).status, c.status) << c.target;
  }

  // Far from every place of the table: a reply without a placemark.
  const SimulatedMapService::Reply far = SimulatedMapService::Answer("/maps/geo?output=xml&q=-33.8688,151.2093");
  // Finding no address is still a 200 reply, so the caller learns of it from ParseReply and not
  // from the status.
  ASSERT_EQ(far.status, 200);
  HTTPResponse response;
  // One byte more than the body for a closing zero, which the length given to SetBody does not
  // count.
  char* body = static_cast<char*>(mxp_malloc(far.body.size() + 1));
  std::memcpy(body, far.body.data(), far.body.size());
  body[far.body.size()] = '\0';
  response.SetBody(body, static_cast<uint32_t>(far.body.size()));
  EXPECT_FALSE(GoogleMapsGeocoder::ParseReply(response));
}
