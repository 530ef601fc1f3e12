// Textures shared by (name, flags) and counted; the last release destroys.

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "Source/Engine/MxpUITexture.h"
#include "Source/Textures/TextureCache.h"
#include "framework/engine/EngineFixture.h"
#include "framework/textures/TextureTestSupport.h"

using texturetest::LogCapture;

namespace {

// Tests the reference counting of the process-wide TextureCache with small textures that each test
// makes itself. Inserting a texture gives it a count of one, and each successful lookup or
// increase adds one that must be paid back with a decrease. The decrease that reaches zero
// destroys the texture, so its pointer may afterwards serve as a lookup key only. Textures that
// never entered the cache, or were still counted when it was released, are released directly by
// the test.
class TextureCacheTest : public EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    cache = TextureCache::GetInstance();
  }
  // The cache goes while the engine still exists. A test that already released it and asked for a
  // new instance has that new one released here.
  void TearDown() override {
    TextureCache::Release();
    EngineFixture::TearDown();
  }
  MxpUITexture* Texture() { return MakeTexture(2, 2, {0, 0, 0, 0}); }

  TextureCache* cache = nullptr;
};

TEST_F(TextureCacheTest, SharesByNameAndFlagsAndTheLastReleaseDestroys) {
  MxpUITexture* plain = Texture();
  MxpUITexture* nearest = Texture();
  // The reference from creation becomes the entry's count of 1, so an inserted texture needs no
  // Release of its own here.
  ASSERT_EQ(cache->InsertTextureInCache(L"a.png", 0, plain), S_OK);
  ASSERT_EQ(cache->InsertTextureInCache(L"a.png", 8, nearest), S_OK);
  EXPECT_EQ(cache->GetRefCount(plain), 1u);

  MxpUITexture* got = nullptr;
  ASSERT_EQ(cache->GetTextureFromCache(L"a.png", 0, &got), S_OK);
  EXPECT_EQ(got, plain);
  EXPECT_EQ(cache->GetRefCount(plain), 2u);
  ASSERT_EQ(cache->GetTextureFromCache(L"a.png", 8, &got), S_OK);
  EXPECT_EQ(got, nearest);
  EXPECT_EQ(cache->GetRefCount(nearest), 2u);
  // Cleared because the last lookup left it at nearest; both misses below must leave it null. One
  // differs only in letter case, the other only in flags.
  got = nullptr;
  EXPECT_EQ(cache->GetTextureFromCache(L"A.png", 0, &got), E_FAIL);
  EXPECT_EQ(cache->GetTextureFromCache(L"a.png", 4, &got), E_FAIL);
  EXPECT_EQ(got, nullptr);

  ASSERT_EQ(cache->IncreaseRefCountInCache(plain), S_OK);
  EXPECT_EQ(cache->GetRefCount(plain), 3u);
  // One reference from the insertion, one from the lookup and one from the increase make 3, so the
  // third decrease destroys plain.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(cache->DecreaseRefCountInCache(plain), S_OK);
  EXPECT_EQ(cache->GetRefCount(plain), 0u);
  EXPECT_EQ(cache->GetEntryCount(), 1u);
  EXPECT_EQ(cache->GetTextureFromCache(L"a.png", 0, &got), E_FAIL);
  EXPECT_EQ(cache->GetRefCount(nearest), 2u);

  // The destroyed texture's upload is dropped; the other one uploads.
  Draw();
  EXPECT_NE(nearest->GetColourId(), 0u);
  // Copied now, because nearest is gone after the second decrease below.
  const GLuint id = nearest->GetColourId();
  EXPECT_EQ(cache->DecreaseRefCountInCache(nearest), S_OK);
  EXPECT_EQ(cache->DecreaseRefCountInCache(nearest), S_OK);
  EXPECT_EQ(cache->GetEntryCount(), 0u);
  // The GL name is checked only after another frame, which leaves room for the deletion to happen
  // during drawing.
  Draw();
  EXPECT_FALSE(glIsTexture(id)) << "its GL texture is deleted";
}

TEST_F(TextureCacheTest, CountingErrorsAreLoggedAndChangeNothing) {
  MxpUITexture* cached = Texture();
  MxpUITexture* stranger = Texture();
  ASSERT_EQ(cache->InsertTextureInCache(L"b.png", 16, cached), S_OK);
  // Starts after the valid insertion. The first Count ends the capture, so every call whose
  // message is checked has to come before it.
  LogCapture log;
  EXPECT_EQ(cache->IncreaseRefCountInCache(stranger), E_FAIL);
  EXPECT_EQ(cache->DecreaseRefCountInCache(stranger), E_FAIL);
  EXPECT_EQ(cache->DecreaseRefCountInCache(nullptr), E_FAIL);
  // A second texture for the key is refused, and so is the same texture
  // under a second key (it would be destroyed while still handed out).
  EXPECT_EQ(cache->InsertTextureInCache(L"b.png", 16, stranger), E_FAIL);
  EXPECT_EQ(cache->InsertTextureInCache(L"c.png", 16, cached), E_FAIL);
  EXPECT_EQ(cache->InsertTextureInCache(L"d.png", 0, nullptr), E_INVALIDARG);
  EXPECT_EQ(cache->GetEntryCount(), 1u);
  EXPECT_EQ(cache->GetRefCount(cached), 1u);
  EXPECT_EQ(log.Count("TextureCache::IncreaseRefCountInCache(): Could not find texture in cache"), 1u);
  // Two messages: one for stranger and one for the null pointer.
  EXPECT_EQ(log.Count("TextureCache::DecreaseRefCountInCache(): Could not find texture in cache"), 2u);
  EXPECT_TRUE(log.Contains("TextureCache::InsertTextureInCache(): File \"b.png\" with flags \"16\" already has a "
                           "texture in cache"))
      << log.Text();
  EXPECT_TRUE(log.Contains("is already cached as \"b.png\"")) << log.Text();
  EXPECT_EQ(cache->DecreaseRefCountInCache(cached), S_OK);
  stranger->Release();
}

TEST_F(TextureCacheTest, ShutdownNamesEveryTextureStillCounted) {
  MxpUITexture* left1 = Texture();
  MxpUITexture* left2 = Texture();
  ASSERT_EQ(cache->InsertTextureInCache(L"\\Resources\\WVGA\\x.png", 8, left1), S_OK);
  ASSERT_EQ(cache->InsertTextureInCache(L"<Box>(4,4)", 0, left2), S_OK);
  {
    LogCapture log;
    // The member cache is stale from here on, which is why the entry count below is read through
    // GetInstance.
    TextureCache::Release();
    EXPECT_TRUE(log.Contains("Memory leak? Texture still left in cache:\r\nFilename:\\Resources\\WVGA\\x.png\r\n"
                             "dwFlags:8"))
        << log.Text();
    EXPECT_TRUE(log.Contains("Filename:<Box>(4,4)\r\ndwFlags:0")) << log.Text();
  }
  // The textures were left to their holders; a new cache starts empty.
  EXPECT_EQ(TextureCache::GetInstance()->GetEntryCount(), 0u);
  left1->Release();
  left2->Release();
}

TEST_F(TextureCacheTest, ThreadsCountTheSameEntry) {
  MxpUITexture* shared = Texture();
  ASSERT_EQ(cache->InsertTextureInCache(L"s.png", 0, shared), S_OK);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Each pass takes one reference and returns it, so with four threads the count moves between 1
    // and 5. The inserted reference keeps it from reaching 0 and destroying the texture mid-run.
    threads.emplace_back([this] {
      for (int i = 0; i < 500; ++i) {
        MxpUITexture* got = nullptr;
        if (cache->GetTextureFromCache(L"s.png", 0, &got) == S_OK) cache->DecreaseRefCountInCache(got);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // A lost or doubled update in the 2000 passes would leave a count other than 1.
  EXPECT_EQ(cache->GetRefCount(shared), 1u);
  EXPECT_EQ(cache->DecreaseRefCountInCache(shared), S_OK);
  EXPECT_EQ(cache->GetEntryCount(), 0u);
}

}  // namespace
