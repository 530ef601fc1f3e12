#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Phone/SimulatedPhone.h"
#include "Source/Jobs/BackgroundMgr.h"
#include "Source/Jobs/BackgroundMgrRegistry.h"
#include "VelaPanel/Car/AddressFetcherJob.h"
#include "VelaPanel/Car/AddressLookup.h"
#include "VelaPanel/Car/GPSManualLogger.h"
#include "VelaPanel/Car/GoogleMapsGeocoder.h"
#include "framework/address/AddressTestSupport.h"
#include "framework/net/LoopbackHttpServer.h"
#include "framework/net/ScopedHttpLimits.h"

using testsupport::LoopbackHttpServer;
using testsupport::LoopbackRequest;

namespace {

constexpr char kGeoPrefix[] =
    "/maps/geo?key=ETILGMWWen4Iz1QhL4nUn4CdMo9AzZv9FcXv5SpMt1Vu7Rv0Vq_HtOhWe5Rk9Ur7Qy7Ay7Md0Mg9Fk8Ju0Xs5L"
    "&output=xml&sensor=true&q=";

std::string Placemarks(const std::vector<std::string>& addresses) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kml><Response><name>q</name>"
                    "<Status><code>200</code></Status>";
  for (size_t i = 0; i < addresses.size(); ++i) {
    xml += "<Placemark id=\"p" + std::to_string(i + 1) + "\">\n  <address>" + addresses[i] + "</address>\n</Placemark>";
  }
  return xml + "</Response></kml>\n";
}

std::string XmlReply(const std::string& body) {
  return LoopbackHttpServer::Response(200, "OK", {"Content-Type: text/xml; charset=UTF-8"}, body);
}

std::string NotFound() { return LoopbackHttpServer::Response(404, "Not Found", {}, "no"); }

class AddressFetcherTest : public addresstest::AddressTest {
 protected:
  // A server answering each request by its position ("q"), on 127.0.0.1 or
  // on ::1.
  void Serve(std::function<std::string(const std::string& q)> answer, bool ipv6 = false) {
    server = std::make_unique<LoopbackHttpServer>(
        [answer](const LoopbackRequest& request) {
          const size_t q = request.target.find("&q=");
          return LoopbackHttpServer::Reply{answer(q == std::string::npos ? "" : request.target.substr(q + 3))};
        },
        60000, ipv6);
    ASSERT_TRUE(server->Started());
    UseHost(server->HostAndPort());
  }
  // Runs a departure lookup through the address lookup on a manager without
  // a worker.
  void RunDepartureLookup(int32_t logId, double latitude, double longitude) {
    AddressLookup lookup(mgr.Get());
    ASSERT_TRUE(lookup.QueueDepartureLookup(logId, latitude, longitude));
    EXPECT_EQ(mgr->JobCount(), 1u);
    mgr->RunUntilIdle();
    EXPECT_EQ(mgr->JobCount(), 0u);  // the job finished and deleted itself
  }

  std::unique_ptr<LoopbackHttpServer> server;
  RefPtr<BackgroundMgr> mgr{new BackgroundMgr(0, false)};
};

}  // namespace

TEST_F(AddressFetcherTest, DepartureLookupSendsTheRequestAndWritesTheFirstPlacemark) {
  Serve([](const std::string&) { return XmlReply(Placemarks({"Am Stra\xC3\x9F" "enbahndepot 5", "Second"})); });
  const int32_t logId = MakeLog(1700000000, {});
  RunDepartureLookup(logId, -33.8688, 151.2093);

  const std::vector<LoopbackRequest> requests = server->Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, std::string(kGeoPrefix) + "-33.8688000,151.2093000");
  EXPECT_EQ(requests[0].Header("Host"), "127.0.0.1:" + std::to_string(server->Port()));
  EXPECT_EQ(ReadLogFile(logId, "addresses.txt"), "Am Stra\xC3\x9F" "enbahndepot 5\n");
  EXPECT_EQ(observer.Changes(), (std::vector<std::pair<int32_t, int>>{{logId, 4}}));
}

TEST_F(AddressFetcherTest, AnAddressInACdataSectionIsRead) {
  Serve([](const std::string&) { return XmlReply(Placemarks({"<![CDATA[Main St 5 & Co, Town]]>"})); });
  const int32_t logId = MakeLog(1700000000, {});
  RunDepartureLookup(logId, 60.1699, 24.9384);
  EXPECT_EQ(ReadLogFile(logId, "addresses.txt"), "Main St 5 & Co, Town\n");
}

TEST_F(AddressFetcherTest, EndpointsLookupWritesWhatWasFound) {
  const struct {
    const char* what;
    bool departureFound, destinationFound;
    const char* file;
    std::vector<int> codes;
  } cases[] = {
      {"both found", true, true, "Start 1\nEnd 2\n", {5}},
      {"destination missing", true, false, "Start 1\n", {4}},
      {"departure missing", false, true, "<none>", {}},
  };
  int32_t logId = 1700000100;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Serve([&c](const std::string& q) {
      if (q == "48.1372000,11.5756000") return c.departureFound ? XmlReply(Placemarks({"Start 1"})) : NotFound();
      if (q == "48.1344700,-0.5974200") return c.destinationFound ? XmlReply(Placemarks({"End 2"})) : NotFound();
      return NotFound();
    });
    ++logId;
    MakeLog(logId, {{48.1372, 11.5756}, {48.1400, 11.5800}, {48.13447, -0.59742}});
    bool touch = true;
    EXPECT_EQ((new AddressFetcherJob(logId))->executeJob(&touch, nullptr), MXP_E_JOB_FINISHED);

    const std::vector<LoopbackRequest> requests = server->Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target, std::string(kGeoPrefix) + "48.1372000,11.5756000");
    EXPECT_EQ(requests[1].target, std::string(kGeoPrefix) + "48.1344700,-0.5974200");
    EXPECT_EQ(ReadLogFile(logId, "addresses.txt"), c.file);
    std::vector<int> codes;
    for (const auto& [id, code] : observer.Changes()) {
      if (id == logId) codes.push_back(code);
    }
    EXPECT_EQ(codes, c.codes);
  }

  // A log with one entry has no two ends: no request.
  Serve([](const std::string&) { return XmlReply(Placemarks({"x"})); });
  const int32_t single = MakeLog(1700000200, {{48.0, 11.0}});
  bool touch = true;
  EXPECT_EQ((new AddressFetcherJob(single))->executeJob(&touch, nullptr), MXP_E_JOB_FINISHED);
  EXPECT_EQ(server->RequestCount(), 0u);
  EXPECT_EQ(ReadLogFile(single, "addresses.txt"), "<none>");
}

// A reply that gives no address leaves addresses.txt as it was and tells
// nobody, with a log line that names the reason.
TEST_F(AddressFetcherTest, BadRepliesChangeNothing) {
  std::string huge = Placemarks({"Big Street 1"});
  huge.insert(huge.find("<Response>"), std::string(GoogleMapsGeocoder::kMaxReplyBytes, ' '));
  const std::string cut = Placemarks({"Cut Street 1"});
  const struct {
    const char* what;
    std::string reply;
    const char* logged;
  } cases[] = {
      {"not found", NotFound(), "failed (status 404)"},
      {"server error", LoopbackHttpServer::Response(500, "Oops", {}, Placemarks({"A"})), "failed (status 500)"},
      {"malformed XML", XmlReply("<kml><Response><Placemark><address>A</address>"), "not readable XML"},
      {"entity expansion",
       XmlReply("<?xml version=\"1.0\"?>\n<!DOCTYPE kml [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>"
                "<kml><Response><Placemark><address>&b;</address></Placemark></Response></kml>"),
       "not readable XML"},
      {"external entity",
       XmlReply("<?xml version=\"1.0\"?>\n<!DOCTYPE kml [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
                "<kml><Response><Placemark><address>&x;</address></Placemark></Response></kml>"),
       "not readable XML"},
      {"empty body", XmlReply(""), "the reply is empty"},
      {"body over the limit", XmlReply(huge), "larger than"},
      {"no placemark", XmlReply("<kml><Response><Status><code>602</code></Status></Response></kml>"),
       "no Response/Placemark/address"},
      {"address not under Response", XmlReply("<kml><Placemark><address>A</address></Placemark></kml>"),
       "no Response/Placemark/address"},
      {"mixed content", XmlReply(Placemarks({"Main <b>1</b> Street"})), "not plain text"},
      {"empty address", XmlReply(Placemarks({"  "})), "not plain text"},
      {"address too long", XmlReply(Placemarks({std::string(GoogleMapsGeocoder::kMaxAddressLength + 1, 'x')})),
       "longer than"},
      {"closed without reply", "", "failed (status"},
      // A reply cut short after the whole address: the rest of the document
      // is missing, and nothing of it is kept.
      {"cut without a length",
       LoopbackHttpServer::Response(200, "OK", {"Content-Type: text/xml"}, cut.substr(0, cut.find("</address>")),
                                    false),
       "not readable XML"},
      {"cut inside its length",
       LoopbackHttpServer::Response(200, "OK", {"Content-Type: text/xml", "Content-Length: " +
                                    std::to_string(cut.size())}, cut.substr(0, cut.size() / 2), false),
       "failed (status -1)"},
  };
  int32_t logId = 1700001000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string reply = c.reply;
    Serve([reply](const std::string&) { return reply; });
    MakeLog(++logId, {});
    WriteLogFile(logId, "addresses.txt", "Old departure\n");
    RunDepartureLookup(logId, 48.1372, 11.5756);
    EXPECT_EQ(server->RequestCount(), 1u);
    EXPECT_EQ(ReadLogFile(logId, "addresses.txt"), "Old departure\n");
  }
  EXPECT_TRUE(observer.Changes().empty());
  const std::string log = Log();
  for (const auto& c : cases) EXPECT_NE(log.find(c.logged), std::string::npos) << c.what;
}

// The application releases the network monitor at shutdown while the
// departure request is under way on the worker: that request is given up and
// the destination is not asked for, so the worker ends soon.
TEST_F(AddressFetcherTest, ShutdownDuringALookupSkipsTheRemainingOnes) {
  server = std::make_unique<LoopbackHttpServer>(
      [](const LoopbackRequest&) { return LoopbackHttpServer::Reply{"", true}; });
  ASSERT_TRUE(server->Started());
  UseHost("127.0.0.1:" + std::to_string(server->Port()));
  const int32_t logId = MakeLog(1700003000, {{48.1372, 11.5756}, {48.1400, 11.5800}});
  std::atomic<bool> done{false};
  std::thread worker([&] {
    bool touch = true;
    (new AddressFetcherJob(logId))->executeJob(&touch, nullptr);
    done = true;
  });
  EXPECT_TRUE(testsupport::WaitUntil([&] { return server->RequestCount() == 1 || done; }));
  InternetConnectionListener::GetInstance()->Release();
  const bool ended = testsupport::WaitUntil([&] { return done.load(); });
  if (!ended) server->Stop();  // lets the job end so that the test can
  worker.join();
  EXPECT_TRUE(ended);
  EXPECT_EQ(server->RequestCount(), 1u);
  EXPECT_EQ(ReadLogFile(logId, "addresses.txt"), "<none>");
  EXPECT_TRUE(observer.Changes().empty());
  EXPECT_NE(Log().find("the network is shut down; no further lookups"), std::string::npos);
}

TEST_F(AddressFetcherTest, WithoutNetworkNothingIsRequested) {
  Serve([](const std::string&) { return XmlReply(Placemarks({"A"})); });
  addresses.SetAddresses({plat::IpAddress::V4(127, 0, 0, 1)});  // loopback only
  UseHost("maps.example.com");
  const int32_t logId = MakeLog(1700002000, {{48.1, 11.5}, {48.2, 11.6}});
  bool touch = true;
  (new AddressFetcherJob(logId))->executeJob(&touch, nullptr);
  EXPECT_EQ(ReadLogFile(logId, "addresses.txt"), "<none>");
  EXPECT_TRUE(observer.Changes().empty());
  EXPECT_NE(Log().find("no network; 2 address lookups skipped"), std::string::npos);

  // A service on this machine needs no network.
  UseHost("127.0.0.1:" + std::to_string(server->Port()));
  (new AddressFetcherJob(logId))->executeJob(&touch, nullptr);
  EXPECT_EQ(server->RequestCount(), 2u);
  EXPECT_EQ(ReadLogFile(logId, "addresses.txt"), "A\nA\n");
}

// A service on the IPv6 loopback ("--map-service [::1]:PORT") is asked,
// also while the machine has no network address.
TEST_F(AddressFetcherTest, AServiceOnTheIpv6LoopbackIsAsked) {
  {
    LoopbackHttpServer probe([](const LoopbackRequest&) { return LoopbackHttpServer::Reply{""}; }, 1000, true);
    if (!probe.Started()) GTEST_SKIP() << "no IPv6 loopback on this machine";
  }
  Serve([](const std::string&) { return XmlReply(Placemarks({"Ring 6"})); }, true);
  addresses.SetAddresses({plat::IpAddress::V4(127, 0, 0, 1)});
  const int32_t logId = MakeLog(1700002200, {});
  RunDepartureLookup(logId, 48.1, 11.5);
  ASSERT_EQ(server->RequestCount(), 1u);
  EXPECT_EQ(server->Requests()[0].Header("Host"), server->HostAndPort());
  EXPECT_EQ(ReadLogFile(logId, "addresses.txt"), "Ring 6\n");
}

// The registry's map-service host may be an IPv6 address with a zone
// ("[fe80::1%eth0]:8080", or "%25eth0" as a URL writes it); the request
// goes to it with the zone as a URL writes it. Before, it was refused as
// "not a plain host name". On the loopback the zone names the loopback
// interface, so the request is seen to arrive.
TEST_F(AddressFetcherTest, AServiceAddressWithAZoneIsAsked) {
  {
    LoopbackHttpServer probe([](const LoopbackRequest&) { return LoopbackHttpServer::Reply{""}; }, 1000, true);
    if (!probe.Started()) GTEST_SKIP() << "no IPv6 loopback on this machine";
  }
  Serve([](const std::string&) { return XmlReply(Placemarks({"Zone 7"})); }, true);
  const std::string port = std::to_string(server->Port());
  const struct {
    const char* configured;
    const wchar_t* url;
  } cases[] = {
      {"[::1%lo]:", L"[::1%25lo]:"},
      {"[::1%25lo]:", L"[::1%25lo]:"},
      {"[fe80::1%eth0]:", L"[fe80::1%25eth0]:"},
      {"[FE80::a:1%wlp2s0.1]:", L"[FE80::a:1%25wlp2s0.1]:"},
      {"[fe80::1%2]:", L"[fe80::1%252]:"},
  };
  for (const auto& c : cases) {
    UseHost(c.configured + port);
    std::wstring host;
    ASSERT_TRUE(MapService::GetHost(host)) << c.configured;
    EXPECT_EQ(host, c.url + plat::Utf8ToWide(port));
  }
  UseHost("[::1%lo]:" + port);
  addresses.SetAddresses({plat::IpAddress::V4(127, 0, 0, 1)});
  const int32_t logId = MakeLog(1700002300, {});
  RunDepartureLookup(logId, 48.1, 11.5);
  ASSERT_EQ(server->RequestCount(), 1u);
  EXPECT_EQ(ReadLogFile(logId, "addresses.txt"), "Zone 7\n");

  for (const char* bad : {"[fe80::1%]:80", "[fe80::1%25]x:80", "[fe80::1%eth/0]:80", "[fe80::1%eth0%1]:80",
                          "[fe80::1%eth0:80", "[fe80::1%e th0]:80", "[zz::1%eth0]:80", "[%eth0]:80"}) {
    EXPECT_FALSE(MapService::IsPlainHost(plat::Utf8ToWide(bad))) << bad;
  }
}

TEST_F(AddressFetcherTest, HostThatIsNotPlainIsNotUsed) {
  Serve([](const std::string&) { return XmlReply(Placemarks({"A"})); });
  const int32_t logId = MakeLog(1700002100, {});
  for (const char* host : {"evil.example/x?", "user@127.0.0.1", "127.0.0.1:99999", "a b", "[::1"}) {
    UseHost(host);
    RunDepartureLookup(logId, 48.1, 11.5);
  }
  EXPECT_EQ(ReadLogFile(logId, "addresses.txt"), "<none>");
  EXPECT_NE(Log().find("is not a plain host name"), std::string::npos);
  EXPECT_EQ(server->RequestCount(), 0u);

  EXPECT_TRUE(MapService::IsPlainHost(L"maps.example.com"));
  EXPECT_TRUE(MapService::IsPlainHost(L"127.0.0.1:8080"));
  EXPECT_TRUE(MapService::IsPlainHost(L"[::1]:80"));
  EXPECT_TRUE(MapService::IsLoopbackHost(L"localhost:80"));
  EXPECT_TRUE(MapService::IsLoopbackHost(L"127.1.2.3"));
  EXPECT_FALSE(MapService::IsLoopbackHost(L"127.example.com"));
}

// A departure lookup may run after the endpoints lookup of the same log; it
// must not drop the destination.
TEST_F(AddressFetcherTest, DepartureLookupKeepsAFileWithBothAddresses) {
  Serve([](const std::string&) { return XmlReply(Placemarks({"Later departure"})); });
  const int32_t logId = MakeLog(1700003000, {});
  WriteLogFile(logId, "addresses.txt", "Departure\nDestination\n");
  RunDepartureLookup(logId, 48.1, 11.5);
  EXPECT_EQ(server->RequestCount(), 0u);
  EXPECT_EQ(ReadLogFile(logId, "addresses.txt"), "Departure\nDestination\n");
  EXPECT_TRUE(observer.Changes().empty());
}

TEST_F(AddressFetcherTest, RoamingSuppressesTheLookupsOfTheLoggers) {
  plat::SimulatedPhone phone;
  plat::ScopedPhoneService scopedPhone(&phone);
  RefPtr<GPS> gps = MakeGps();
  AddressLookup addressLookup(mgr.Get());
  GPSLogger::SetAddressLookup(&addressLookup);
  for (bool roaming : {true, false}) {
    SCOPED_TRACE(roaming ? "roaming" : "home network");
    phone.SetRoaming(roaming);
    EXPECT_EQ(addressLookup.IsRoaming(), roaming);
    GPSManualLogger logger(gps, nullptr);
    ASSERT_TRUE(logger.Start());
    DeliverFix(gps.Get(), 48.10, 11.5, 30.0f);
    clock.Advance(1000);
    DeliverFix(gps.Get(), 48.11, 11.5, 30.0f);
    logger.Stop();
    // Home network: the departure lookup (at the first fix), which the stop
    // turned into the lookup of both ends: one job for the log.
    EXPECT_EQ(mgr->JobCount(), roaming ? 0u : 1u);
    clock.Advance(2000);  // the next log gets its own folder
  }
  GPSLogger::SetAddressLookup(nullptr);
  phone.SetRoaming(false);
}

// However often a log's lookups are asked for (every visit of its page, the
// logger's departure and both ends), it has one address job queued or
// running: an endpoints lookup turns a queued departure lookup into one, and
// one asked for while the departure is looked up follows it in the same job.
TEST_F(AddressFetcherTest, ALogHasAtMostOneAddressJob) {
  std::atomic<bool> hold{false};
  std::atomic<bool> release{false};
  Serve([&](const std::string& q) {
    // The first request held while hold is set, as by a slow service.
    if (hold.exchange(false)) testsupport::WaitUntil([&] { return release.load(); });
    if (q == "48.1000000,11.5000000") return XmlReply(Placemarks({"Start 1"}));
    if (q == "48.2000000,11.6000000") return XmlReply(Placemarks({"End 2"}));
    return NotFound();
  });
  AddressLookup lookup(mgr.Get());

  const int32_t queued = MakeLog(1700005000, {{48.1, 11.5}, {48.15, 11.55}, {48.2, 11.6}});
  ASSERT_TRUE(lookup.QueueDepartureLookup(queued, 48.1, 11.5));
  for (int visit = 0; visit < 4; ++visit) ASSERT_TRUE(lookup.QueueEndpointsLookup(queued));
  ASSERT_TRUE(lookup.QueueDepartureLookup(queued, 48.1, 11.5));
  EXPECT_EQ(mgr->JobCount(), 1u);
  EXPECT_TRUE(AddressFetcherJob::IsPending(queued));
  mgr->RunUntilIdle();
  EXPECT_FALSE(AddressFetcherJob::IsPending(queued));
  EXPECT_EQ(server->RequestCount(), 2u);
  EXPECT_EQ(ReadLogFile(queued, "addresses.txt"), "Start 1\nEnd 2\n");

  // Both ends asked for while the departure request waits for its reply.
  const int32_t running = MakeLog(1700005100, {{48.1, 11.5}, {48.15, 11.55}, {48.2, 11.6}});
  hold = true;
  ASSERT_TRUE(lookup.QueueDepartureLookup(running, 48.1, 11.5));
  std::thread worker([&] { mgr->RunUntilIdle(); });
  EXPECT_TRUE(testsupport::WaitUntil([&] { return server->RequestCount() == 3; }));
  for (int visit = 0; visit < 3; ++visit) EXPECT_TRUE(lookup.QueueEndpointsLookup(running));
  EXPECT_EQ(mgr->JobCount(), 1u);
  release = true;
  worker.join();
  EXPECT_FALSE(AddressFetcherJob::IsPending(running));
  EXPECT_EQ(server->RequestCount(), 5u);
  EXPECT_EQ(ReadLogFile(running, "addresses.txt"), "Start 1\nEnd 2\n");
  std::vector<int> codes;
  for (const auto& [id, code] : observer.Changes()) {
    if (id == running) codes.push_back(code);
  }
  EXPECT_EQ(codes, (std::vector<int>{4, 5}));

  // A refused job leaves nothing pending: the next request queues again.
  EXPECT_FALSE(AddressFetcherJob::Queue(nullptr, new AddressFetcherJob(queued)));
  EXPECT_FALSE(AddressFetcherJob::IsPending(queued));
  ASSERT_TRUE(lookup.QueueEndpointsLookup(queued));
  EXPECT_EQ(mgr->JobCount(), 1u);
  mgr->RunUntilIdle();
}

namespace {

// A departure lookup whose log is closed just as it ends: the logger asks
// for both ends after the job's last look and before it is gone.
class ClosedAsItEnds : public AddressFetcherJob {
 public:
  ClosedAsItEnds(IBackgroundMgr* manager, int32_t logId, double latitude, double longitude)
      : AddressFetcherJob(logId, latitude, longitude), m_manager(manager) {}
  ~ClosedAsItEnds() override { queued = AddressFetcherJob::Queue(m_manager, new AddressFetcherJob(GetLogId())); }
  static inline bool queued = false;

 private:
  IBackgroundMgr* m_manager;
};

}  // namespace

TEST_F(AddressFetcherTest, BothEndsAskedForAsADepartureLookupEndsAreLookedUp) {
  Serve([](const std::string& q) {
    if (q == "48.1000000,11.5000000") return XmlReply(Placemarks({"Start 1"}));
    if (q == "48.2000000,11.6000000") return XmlReply(Placemarks({"End 2"}));
    return NotFound();
  });
  const int32_t logId = MakeLog(1700005200, {{48.1, 11.5}, {48.15, 11.55}, {48.2, 11.6}});
  ASSERT_TRUE(AddressFetcherJob::Queue(mgr.Get(), new ClosedAsItEnds(mgr.Get(), logId, 48.1, 11.5)));
  mgr->RunUntilIdle();
  EXPECT_TRUE(ClosedAsItEnds::queued);
  EXPECT_FALSE(AddressFetcherJob::IsPending(logId));
  EXPECT_EQ(server->RequestCount(), 3u);
  EXPECT_EQ(ReadLogFile(logId, "addresses.txt"), "Start 1\nEnd 2\n");
}

namespace {

// A step on the general queue, where every text is drawn.
class FlagJob : public IBackgroundJob {
 public:
  HRESULT executeJob(bool*, BackgroundMgr::JobHelper*) override {
    ran = true;
    return MXP_E_JOB_FINISHED;
  }
  void releaseJob() override {}
  std::atomic<bool> ran{false};
};

}  // namespace

// A map service that accepts and never answers: the lookups run on the
// map-service worker, so a job on the general queue queued meanwhile runs at
// once; each request is given up at its limits, and nothing is written.
TEST_F(AddressFetcherTest, ASilentServiceHoldsOnlyTheMapServiceWorker) {
  server = std::make_unique<LoopbackHttpServer>(
      [](const LoopbackRequest&) { return LoopbackHttpServer::Reply{"", true}; }, 120000);
  ASSERT_TRUE(server->Started());
  UseHost("127.0.0.1:" + std::to_string(server->Port()));
  testsupport::ScopedHttpLimits limits({5000, 60000, 1, 2});
  FlagJob text;
  // The workers end with the test, whatever it found.
  struct Workers {
    ~Workers() { BackgroundMgrRegistry::Release(); }
  } workers;
  const int32_t logId = MakeLog(1700004000, {{48.1372, 11.5756}, {48.1400, 11.5800}});
  AddressLookup addressLookup;
  ASSERT_TRUE(addressLookup.QueueEndpointsLookup(logId));
  RefPtr<BackgroundMgr> mapWorker, general;
  BackgroundMgrRegistry::GetInstance()->GetMgr(mapWorker, MapService::kWorkerKey);
  BackgroundMgrRegistry::GetInstance()->GetMgr(general, 0);
  ASSERT_TRUE(mapWorker && general);
  ASSERT_TRUE(testsupport::WaitUntil([&] { return server->RequestCount() == 1; }));

  general->AddJob(&text, 0, 0);
  EXPECT_TRUE(testsupport::WaitUntil([&] { return text.ran.load(); }));
  EXPECT_EQ(mapWorker->JobCount(), 1u) << "the lookup still waits for its reply";

  EXPECT_TRUE(mapWorker->WaitUntilIdle(60000));
  EXPECT_EQ(server->RequestCount(), 2u);  // the destination was asked for too
  EXPECT_EQ(ReadLogFile(logId, "addresses.txt"), "<none>");
  EXPECT_TRUE(observer.Changes().empty());
  EXPECT_NE(Log().find("request given up at its limits"), std::string::npos);
}
