// From a texture name to a cached texture: image files, stretch-template
// requests and images downloaded from the in-test HTTP server.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Platform/Core/FakeClock.h"
#include "Platform/Net/ConnectionManager.h"
#include "Platform/Net/SimulatedAddressSource.h"
#include "Source/Engine/MxpUITexture.h"
#include "Source/Net/InternetConnectionListener.h"
#include "Source/Textures/TextureCache.h"
#include "Source/Textures/TextureLoader.h"
#include "Source/Textures/UITextureStretchManager.h"
#include "framework/engine/EngineFixture.h"
#include "framework/net/LoopbackHttpServer.h"
#include "framework/textures/TextureTestSupport.h"
#include "support/TestSupport.h"

using testsupport::LoopbackHttpServer;
using testsupport::LoopbackRequest;
using texturetest::DevicePath;
using texturetest::LogCapture;
using texturetest::Rgba;

namespace {

// Red grows by 10 per column and green by 10 per row. The byte would wrap from index 26 on; the
// widest picture used here has 20 columns and ends at 190.
std::vector<uint8_t> Picture(uint32_t width, uint32_t height) {
  return texturetest::EncodeImage(width, height, [](uint32_t x, uint32_t y) {
    return Rgba{static_cast<uint8_t>(x * 10), static_cast<uint8_t>(y * 10), 200, 255};
  });
}

// Widens byte by byte, which is right for the ASCII URLs used here but would not decode UTF-8.
std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// An engine, a stretch manager with one frame, a folder of images, an
// address table with a usable address and a connection manager that
// settles at once.
class TextureLoaderTest : public EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    // The second address is the usable one. A test that leaves only the loopback address sees
    // remote loads refused, even though the server itself is reached over loopback.
    addresses.SetAddresses({plat::IpAddress::V4(127, 0, 0, 1), plat::IpAddress::V4(192, 168, 1, 5)});
    plat::ConnectionManager::Get().ResetSimulation();
    // Three columns and three rows of 4, 8 and 4 pixels cover the 16 x 16 box.png. The outer ones
    // are not repeated, so they take 8 pixels of either dimension and the middle fills the rest.
    texturetest::WriteText(dir.File("t.txt"), "Box:box.png|4:no,8:repeat,4:no|4:no,8:repeat,4:no\n");
    texturetest::WriteBytes(dir.File("box.png"), Picture(16, 16));
    texturetest::WriteBytes(dir.File("Photo.PNG"), Picture(20, 10));
    stretch = new UITextureStretchManager(engine);
    ASSERT_EQ(stretch->AddDataFromFile(DevicePath(dir.File("t.txt")), DevicePath(dir.Path())), S_OK);
    loader = new TextureLoader(engine, stretch);
  }
  // Teardown runs from user to used: the loader was given the stretch manager and goes before it,
  // the cache lets go of its textures before the manager is deleted, and the engine ends last. The
  // listener may not exist, hence the null check.
  void TearDown() override {
    if (InternetConnectionListener* listener = InternetConnectionListener::GetInstance()) listener->Release();
    plat::ConnectionManager::Get().ResetSimulation();
    delete loader;
    TextureCache::Release();
    delete stretch;
    EngineFixture::TearDown();
  }
  // Passes no wanted size and no aspect flag; tests of scaling call LoadTexture directly.
  HRESULT Load(const std::wstring& name, MxpUITexture** out, bool remote = false, uint32_t flags = 0) {
    return loader->LoadTexture(name, flags, out, remote, 0, 0, 0);
  }
  // Gives back one reference. Each successful load needs one Drop, even when two loads returned
  // the same pointer.
  static void Drop(MxpUITexture* texture) {
    EXPECT_EQ(TextureCache::GetInstance()->DecreaseRefCountInCache(texture), S_OK);
  }

  testsupport::TempDir dir;
  plat::FakeClock clock;
  // Declared after clock because it takes its address; members are destroyed in reverse, so the
  // clock outlives it. The address source below follows the same rule.
  plat::ScopedClock scopedClock{&clock};
  plat::SimulatedAddressSource addresses;
  plat::ScopedAddressSource scopedAddresses{&addresses};
  UITextureStretchManager* stretch = nullptr;
  TextureLoader* loader = nullptr;
};

TEST_F(TextureLoaderTest, FilesAreDecodedOncePerNameAndFlags) {
  TextureCache* cache = TextureCache::GetInstance();
  // Looked up whatever the case of the name on disk.
  const std::wstring path = DevicePath(dir.File("photo.png"));
  MxpUITexture* a = nullptr;
  MxpUITexture* b = nullptr;
  MxpUITexture* nearest = nullptr;
  ASSERT_EQ(Load(path, &a), S_OK);
  EXPECT_EQ(a->GetWidth(), 20u);
  EXPECT_EQ(a->GetHeight(), 10u);
  // With the file gone, the second load can succeed only from the cache.
  std::remove(dir.File("Photo.PNG").c_str());
  ASSERT_EQ(Load(path, &b), S_OK);
  EXPECT_EQ(b, a);
  EXPECT_EQ(cache->GetRefCount(a), 2u);
  // Other flags are another texture (the file is needed again).
  EXPECT_EQ(Load(path, &nearest, false, MxpUIEngine::kTextureNearest), E_FAIL);
  texturetest::WriteBytes(dir.File("Photo.PNG"), Picture(20, 10));
  ASSERT_EQ(Load(path, &nearest, false, MxpUIEngine::kTextureNearest), S_OK);
  EXPECT_NE(nearest, a);
  // The wanted size goes to the decoder: 10 x 10 keeping the aspect is 10 x 5.
  MxpUITexture* small = nullptr;
  // Flags 4 give this load a key of its own, apart from the full-size entries. The 20 x 10 image
  // is halved to fit the width of 10, giving 10 x 5.
  ASSERT_EQ(loader->LoadTexture(path, 4, &small, false, 10, 10, 1), S_OK);
  EXPECT_EQ(small->GetWidth(), 10u);
  EXPECT_EQ(small->GetHeight(), 5u);
  // A negative wanted size asks for nothing: the image keeps its size.
  MxpUITexture* negative = nullptr;
  ASSERT_EQ(loader->LoadTexture(path, 16, &negative, false, -5, 10, 0), S_OK);
  EXPECT_EQ(negative->GetWidth(), 20u);
  EXPECT_EQ(negative->GetHeight(), 10u);
  Drop(negative);
  // One entry each for a, nearest and small: b shares the entry of a, and negative left with its
  // only reference.
  EXPECT_EQ(cache->GetEntryCount(), 3u);
  Draw();
  EXPECT_NE(a->GetColourId(), 0u);
  Drop(a);
  Drop(b);
  Drop(nearest);
  Drop(small);
  EXPECT_EQ(cache->GetEntryCount(), 0u);
}

TEST_F(TextureLoaderTest, TemplateRequestsAreCachedUnderTheWholeRequest) {
  MxpUITexture* a = nullptr;
  MxpUITexture* b = nullptr;
  MxpUITexture* other = nullptr;
  ASSERT_EQ(Load(L"<Box>(40,24)", &a), S_OK);
  EXPECT_EQ(a->GetWidth(), 40u);
  EXPECT_EQ(a->GetHeight(), 24u);
  // Three columns times three rows of the template.
  EXPECT_EQ(a->GetRegionCount(), 9);
  ASSERT_EQ(Load(L"<Box>(40,24)", &b), S_OK);
  EXPECT_EQ(b, a);
  ASSERT_EQ(Load(L"<Box>(24,40)", &other), S_OK);
  EXPECT_NE(other, a);
  // Region 4 is the middle of the nine. It covers 32 x 16 in one texture and 16 x 32 in the other,
  // yet both draw from the same source cell.
  EXPECT_EQ(other->GetRegion(4)->texture, a->GetRegion(4)->texture) << "one template, shared cells";
  Drop(a);
  Drop(b);
  Drop(other);
}

TEST_F(TextureLoaderTest, BadNamesFailWithoutCaching) {
  // A null log means that no message is checked. The syntax cases cover a missing number, missing
  // brackets, letters, a blank before the comma and a number too large for 32 bits. A width of 2
  // is well formed but smaller than the 8 pixels of the fixed columns.
  const struct {
    const wchar_t* name;
    HRESULT result;
    const char* log;
  } cases[] = {
      {L"", E_INVALIDARG, nullptr},
      {L"<Box>(40)", E_FAIL, "Bad texture template syntax: <Box>(40)"},
      {L"<Box(40,24)", E_FAIL, "Bad texture template syntax: <Box(40,24)"},
      {L"<Box>(a,b)", E_FAIL, "Bad texture template syntax: <Box>(a,b)"},
      {L"<Box>40,24", E_FAIL, "Bad texture template syntax: <Box>40,24"},
      {L"<Box>(40 ,24)", E_FAIL, "Bad texture template syntax: <Box>(40 ,24)"},
      {L"<Box>(99999999999,24)", E_FAIL, "Bad texture template syntax: <Box>(99999999999,24)"},
      {L"<Box>(2,24)", E_FAIL, "Invalid texture width/height. Template:"},
      {L"<Nope>(40,24)", E_FAIL, "Unknown template: Nope"},
      {L"\\no\\such\\file.png", E_FAIL, "file \\no\\such\\file.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::string(c.name, c.name + wcslen(c.name)));
    // A fresh capture per case keeps a message from an earlier name from satisfying this one.
    LogCapture log;
    MxpUITexture* texture = nullptr;
    EXPECT_EQ(Load(c.name, &texture), c.result);
    EXPECT_EQ(texture, nullptr);
    if (c.log != nullptr) {
      EXPECT_TRUE(log.Contains(c.log)) << log.Text();
    }
  }
  EXPECT_EQ(TextureCache::GetInstance()->GetEntryCount(), 0u);
  // A template with a space before the first number is read as "%d" reads it.
  MxpUITexture* spaced = nullptr;
  ASSERT_EQ(Load(L"<Box>( 40, 24)", &spaced), S_OK);
  EXPECT_EQ(spaced->GetWidth(), 40u);
  Drop(spaced);
  // A truncated image file fails and is not cached either.
  const std::vector<uint8_t> png = Picture(20, 10);
  // The PNG signature and header chunk take 33 bytes, so 40 bytes keep the size readable but lose
  // the image data.
  texturetest::WriteBytes(dir.File("cut.png"), std::vector<uint8_t>(png.begin(), png.begin() + 40));
  LogCapture log;
  MxpUITexture* cut = nullptr;
  EXPECT_EQ(Load(DevicePath(dir.File("cut.png")), &cut), E_FAIL);
  EXPECT_EQ(cut, nullptr);
  EXPECT_TRUE(log.Contains("Couldn't create a image from stream")) << log.Text();
  EXPECT_EQ(TextureCache::GetInstance()->GetEntryCount(), 0u);
}

TEST_F(TextureLoaderTest, DownloadedImagesBecomeCachedTextures) {
  const std::vector<uint8_t> png = Picture(12, 6);
  // The handler refers to png, which is declared first and so outlives the server.
  LoopbackHttpServer server([&](const LoopbackRequest&) {
    return LoopbackHttpServer::Reply{
        LoopbackHttpServer::Response(200, "OK", {"Content-Type: image/png"}, std::string(png.begin(), png.end()))};
  });
  ASSERT_TRUE(server.Started());
  const std::wstring url = Wide(server.Url("/cover.png"));
  MxpUITexture* a = nullptr;
  MxpUITexture* b = nullptr;
  ASSERT_EQ(Load(url, &a, true), S_OK);
  EXPECT_EQ(a->GetWidth(), 12u);
  EXPECT_EQ(a->GetHeight(), 6u);
  ASSERT_EQ(Load(url, &b, true), S_OK);
  EXPECT_EQ(b, a);
  EXPECT_EQ(server.RequestCount(), 1u) << "the second one comes from the cache";
  ASSERT_EQ(server.Requests()[0].target, "/cover.png");
  Draw();
  EXPECT_NE(a->GetColourId(), 0u);
  // Both pointers are the same texture, holding two references.
  Drop(a);
  Drop(b);
}

TEST_F(TextureLoaderTest, FailedDownloadsAreNotCachedAndTriedAgain) {
  const std::vector<uint8_t> png = Picture(12, 6);
  // 30 bytes end inside the checksum of the PNG header chunk, so decoding fails although the
  // download itself succeeds.
  const std::string truncated(png.begin(), png.begin() + 30);
  // Only the missing path gets an error status. Any other path is answered with 200 and the cut
  // image, which separates a failed request from a failed decode.
  LoopbackHttpServer server([&](const LoopbackRequest& request) {
    if (request.target == "/missing.png") {
      return LoopbackHttpServer::Reply{LoopbackHttpServer::Response(404, "Not Found", {}, "no such image")};
    }
    return LoopbackHttpServer::Reply{LoopbackHttpServer::Response(200, "OK", {}, truncated)};
  });
  ASSERT_TRUE(server.Started());
  const struct {
    std::string path;
    const char* log;
  } cases[] = {
      {"/missing.png", "failed (status 404)"},
      {"/truncated.png", "Couldn't create a image from stream"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const size_t before = server.RequestCount();
    // Loading twice shows that a failure is not remembered: each attempt must reach the server,
    // hence the count of before + 2 below.
    for (int attempt = 0; attempt < 2; ++attempt) {
      LogCapture log;
      MxpUITexture* texture = nullptr;
      EXPECT_EQ(Load(Wide(server.Url(c.path)), &texture, true), E_FAIL);
      EXPECT_EQ(texture, nullptr);
      EXPECT_TRUE(log.Contains(c.log)) << log.Text();
    }
    EXPECT_EQ(server.RequestCount(), before + 2);
  }
  // Without a usable address nothing is asked for at all.
  addresses.SetAddresses({plat::IpAddress::V4(127, 0, 0, 1)});
  // Taken again, since the cases above have raised the count; it must not move in the refused
  // load.
  const size_t before = server.RequestCount();
  LogCapture log;
  MxpUITexture* texture = nullptr;
  EXPECT_EQ(Load(Wide(server.Url("/cover.png")), &texture, true), E_FAIL);
  EXPECT_TRUE(log.Contains("No network address")) << log.Text();
  EXPECT_EQ(server.RequestCount(), before);
  EXPECT_EQ(TextureCache::GetInstance()->GetEntryCount(), 0u);
}

TEST_F(TextureLoaderTest, APendingDownloadDoesNotHoldUpOtherTextures) {
  // Held until stopped, or for 20 s should a load wait for it.
  LoopbackHttpServer server([](const LoopbackRequest&) { return LoopbackHttpServer::Reply{"", true}; }, 20000);
  ASSERT_TRUE(server.Started());
  const std::wstring url = Wide(server.Url("/slow.png"));
  // Atomic because it is read while the thread runs. The plain result downloaded is read only
  // after join.
  std::atomic<bool> finished{false};
  HRESULT downloaded = S_OK;
  std::thread download([&] {
    MxpUITexture* texture = nullptr;
    downloaded = Load(url, &texture, true);
    finished = true;
  });
  // Waits until the request has arrived, so the loads below really run while the download is
  // pending.
  ASSERT_TRUE(testsupport::WaitUntil([&] { return server.RequestCount() == 1; }));
  // The file and the template load while the server still holds the reply.
  MxpUITexture* photo = nullptr;
  MxpUITexture* box = nullptr;
  EXPECT_EQ(Load(DevicePath(dir.File("Photo.PNG")), &photo), S_OK);
  EXPECT_EQ(Load(L"<Box>(30,30)", &box), S_OK);
  // Still false, so neither load waited for the held reply to end.
  EXPECT_FALSE(finished.load());
  // Stopping ends the held reply, and the remote load then fails. Without it, join could wait for
  // the full 20 seconds.
  server.Stop();
  download.join();
  EXPECT_EQ(downloaded, E_FAIL);
  // The failed download returned no texture, so only these two references are given back.
  Drop(photo);
  Drop(box);
}

}  // namespace
