// The analog clock's hands for given local times, its layout, its drawing
// and its texture references.

#include <gtest/gtest.h>

#include "Platform/Core/FakeClock.h"
#include "Source/Components/UIComponentAnalogClock.h"
#include "Source/Engine/MxpUINodeSprite.h"
#include "Source/Engine/MxpUITexture.h"
#include "Source/Textures/TextureCache.h"
#include "framework/engine/EngineFixture.h"
#include "framework/lists/ListTestSupport.h"

using namespace liststest;

namespace {

// A whole number of days since the Unix epoch, so adding hours and minutes gives the UTC time of
// day directly.
constexpr int64_t kMidnightUtcMs = 1699920000000LL;  // 2023-11-14 00:00 UTC

int64_t UnixMsAt(int hour, int minute) { return kMidnightUtcMs + (hour * 60LL + minute) * 60000LL; }

// The hands take up the current time while the draw list is collected, so a test must call this
// between setting the clock and reading a rotation. The list itself is thrown away.
void CollectOnce(MxpUINode* node) {
  MxpUINode* heads[MxpUINode::kLayerCount] = {};
  node->CollectDrawList(heads);
}

// Zero degrees points right and angles grow clockwise, so the hour hand stands at hour * 30 +
// minute / 2 - 90, with the hour taken modulo 12, and the minute hand at minute * 6 - 90. 23:59
// gives 330 + 29.5 - 90 = 269.5, cut to 269, and 354 - 90 = 264. The fraction is dropped after the
// 90 is taken off: at 0:45, halving in whole numbers first would give -68 instead of -67.
TEST(AnalogClockTest, HandsFollowTheLocalTime) {
  plat::FakeClock clock;
  plat::ScopedClock scoped(&clock);
  auto* analog = new UIComponentAnalogClock(nullptr);
  struct Case {
    int utcHour, utcMinute, offsetHours;
    int hourDegrees, minuteDegrees;
  } cases[] = {
      {12, 0, 0, -90, -90},  // both up
      {0, 0, 0, -90, -90},
      {3, 0, 0, 0, -90},     // hour hand right
      {9, 0, 0, 180, -90},
      {9, 30, 0, 195, 90},   // the hour hand moves on with the minutes
      {0, 45, 0, -67, 180},  // -67.5 truncated
      {6, 15, 0, 97, 0},
      {23, 59, 0, 269, 264},
      {0, 30, 9, 195, 90},   // 9:30 local time nine hours east of UTC
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.utcHour << ":" << c.utcMinute << " UTC+" << c.offsetHours);
    clock.SetUnixTimeMs(UnixMsAt(c.utcHour, c.utcMinute));
    clock.SetUtcOffsetSeconds(c.offsetHours * 3600);
    CollectOnce(analog);
    EXPECT_EQ(analog->GetHourHandSprite()->GetRotation(), MxpIntToFixed(c.hourDegrees));
    EXPECT_EQ(analog->GetMinuteHandSprite()->GetRotation(), MxpIntToFixed(c.minuteDegrees));
  }
  EXPECT_EQ(analog->GetFaceSprite()->GetRotation(), 0);
  analog->Release();
}

TEST(AnalogClockTest, TheSpritesSitAtTheCentreForEveryAlignmentAndSize) {
  auto* analog = new UIComponentAnalogClock(nullptr);
  // Hands turn about their left end; the face about its centre.
  EXPECT_EQ(analog->GetHourHandSprite()->GetAlignment(), MxpUINode::kAlignLeft | MxpUINode::kAlignVCenter);
  EXPECT_EQ(analog->GetFaceSprite()->GetAlignment(), MxpUINode::kAlignCenter);
  ASSERT_EQ(analog->GetChildAt(2), analog->GetFaceSprite()) << "the face is drawn first, under the hands";

  analog->SetSize(Px(80), Px(40));
  EXPECT_EQ(analog->GetFaceSprite()->GetWidth(), Px(80));
  // Hand lengths follow the width, three and four tenths of it, while the thickness is a sixteenth
  // of the height.
  EXPECT_EQ(analog->GetHourHandSprite()->GetWidth(), Px(24));
  EXPECT_EQ(analog->GetMinuteHandSprite()->GetWidth(), Px(32));
  EXPECT_EQ(analog->GetMinuteHandSprite()->GetHeight(), Px(40) / 16);
  struct Case {
    uint32_t alignment;
    int width, height;
    int x, y;
  } cases[] = {
      {MxpUINode::kAlignLeft | MxpUINode::kAlignTop, 80, 40, 40, 20},
      {MxpUINode::kAlignLeft | MxpUINode::kAlignTop, 100, 60, 50, 30},  // a new size moves the centre
      {MxpUINode::kAlignRight | MxpUINode::kAlignBottom, 100, 60, -50, -30},
      {MxpUINode::kAlignCenter, 100, 60, 0, 0},
  };
  // Positions count from the corner or centre the clock is aligned to, hence half the size, minus
  // half or zero. The last two rows change the alignment alone, so the sprites must move even when
  // the size stays the same.
  for (const Case& c : cases) {
    analog->SetAlignment(c.alignment);
    analog->SetSize(Px(c.width), Px(c.height));
    for (MxpUINodeSprite* sprite :
         {analog->GetFaceSprite(), analog->GetHourHandSprite(), analog->GetMinuteHandSprite()}) {
      EXPECT_EQ(sprite->GetPosition().x, Px(c.x)) << "alignment " << c.alignment;
      EXPECT_EQ(sprite->GetPosition().y, Px(c.y)) << "alignment " << c.alignment;
    }
  }
  analog->SetLayer(7);
  analog->SetAlpha(kHalf);
  for (MxpUINodeSprite* sprite :
       {analog->GetFaceSprite(), analog->GetHourHandSprite(), analog->GetMinuteHandSprite()}) {
    EXPECT_EQ(sprite->GetLayer(), 7);
    EXPECT_EQ(sprite->GetAlpha(), kHalf);
  }
  analog->Release();
}

class AnalogClockDrawingTest : public EngineFixture {
 protected:
  // Puts the texture in the cache and leaves the reference to the clock: the tests pass it to
  // SetTextures and never release it themselves.
  MxpUITexture* Solid(const wchar_t* name, int r, int g, int b) {
    MxpUITexture* texture = MakeTexture(8, 8, std::vector<uint16_t>(64, Rgb565(r, g, b)));
    EXPECT_EQ(TextureCache::GetInstance()->InsertTextureInCache(name, 0, texture), S_OK);
    return texture;
  }
};

TEST_F(AnalogClockDrawingTest, HandsAreDrawnOverTheFaceAndTheTexturesGoBackToTheCache) {
  plat::FakeClock clock(0xFFFF0000u, UnixMsAt(3, 0));
  plat::ScopedClock scoped(&clock);
  TextureCache* cache = TextureCache::GetInstance();
  const size_t entriesBefore = cache->GetEntryCount();

  auto* analog = new UIComponentAnalogClock(engine);
  analog->SetSize(Px(80), Px(80));  // hands 24 and 32 long, 5 thick
  engine->GetRootNode()->AddChild(analog);
  MxpUITexture* firstFace = Solid(L"clock-face-1", 255, 255, 255);
  analog->SetTextures(firstFace, nullptr, nullptr);
  MxpUITexture* face = Solid(L"clock-face", 128, 128, 128);
  MxpUITexture* hour = Solid(L"clock-hour", 255, 0, 0);
  MxpUITexture* minute = Solid(L"clock-minute", 0, 0, 255);
  analog->SetTextures(face, hour, minute);
  EXPECT_EQ(cache->GetRefCount(firstFace), 0u) << "a replaced texture goes back to the cache";
  // Four textures went in and three entries remain, so giving back the last reference also removes
  // the entry.
  EXPECT_EQ(cache->GetEntryCount(), entriesBefore + 3);

  const Rgb grey{128, 128, 128}, red{255, 0, 0}, blue{0, 0, 255}, black{0, 0, 0};
  // 3:00: the hour hand points right from the centre (80, 60), the minute
  // hand up.
  plat::CapturedFrame frame = Draw();
  // The face covers x 40 to 120 and y 20 to 100. The first two samples lie 15 pixels along each
  // hand, the next two the same distance behind the pivot, where the face must show, and the last
  // one outside the face.
  EXPECT_TRUE(Near(frame, 95, 60, red));
  EXPECT_TRUE(Near(frame, 80, 45, blue));
  EXPECT_TRUE(Near(frame, 65, 60, grey));
  EXPECT_TRUE(Near(frame, 80, 75, grey));
  EXPECT_TRUE(Near(frame, 30, 60, black));

  // 9:30: the hour hand at 195 degrees (left, a little up), the minute hand
  // down.
  clock.SetUnixTimeMs(UnixMsAt(9, 30));
  frame = Draw();
  // At 195 degrees the hand rises about 4 pixels over 14 to the left, which leads from (80, 60) to
  // (66, 56). The grey samples are the places the hands have left since 3:00.
  EXPECT_TRUE(Near(frame, 66, 56, red));
  EXPECT_TRUE(Near(frame, 80, 80, blue));
  EXPECT_TRUE(Near(frame, 95, 60, grey));
  EXPECT_TRUE(Near(frame, 80, 45, grey));

  // The clock is still a child of the root node here, yet this release must return all three
  // textures.
  analog->Release();
  EXPECT_EQ(cache->GetEntryCount(), entriesBefore);
}

TEST_F(AnalogClockDrawingTest, WithoutASizeTheClockTakesTheFaceTexturesSize) {
  auto* analog = new UIComponentAnalogClock(engine);
  MxpUITexture* face = MakeTexture(40, 20, std::vector<uint16_t>(800, 0));
  ASSERT_EQ(TextureCache::GetInstance()->InsertTextureInCache(L"clock-sized-face", 0, face), S_OK);
  analog->SetTextures(face, nullptr, nullptr);
  // The textures have to be set first, since a zero size is filled in from the face. The hands
  // then follow the new width: 40 * 3 / 10 = 12.
  analog->SetSize(0, 0);
  EXPECT_EQ(analog->GetWidth(), Px(40));
  EXPECT_EQ(analog->GetHeight(), Px(20));
  EXPECT_EQ(analog->GetHourHandSprite()->GetWidth(), Px(12));
  analog->Release();
  EXPECT_EQ(TextureCache::GetInstance()->GetRefCount(face), 0u);
}

}  // namespace
