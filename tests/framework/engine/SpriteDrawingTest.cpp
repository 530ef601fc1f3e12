#include <gtest/gtest.h>

#include <GLES/gl.h>

#include <atomic>
#include <memory>
#include <thread>

#include "Platform/Gfx/FrameStats.h"
#include "Platform/Window/ScreenMetrics.h"
#include "Source/Engine/MxpUINodeSprite.h"
#include "Source/Engine/MxpUITexture.h"
#include "Source/Runtime/MxpMemory.h"
#include "framework/engine/EngineFixture.h"
#include "support/TestSupport.h"

using namespace plat;

namespace {

class SpriteDrawingTest : public EngineFixture {
 protected:
  // A coloured square sprite of size s at a view position, attached to parent.
  MxpUINodeSprite* Square(MxpUINode* parent, int x, int y, int size, Rgb colour, int layer) {
    MxpUINodeSprite* sprite = new MxpUINodeSprite(engine, nullptr);
    sprite->SetSize(MxpIntToFixed(size), MxpIntToFixed(size));
    sprite->SetPosition(MxpIntToFixed(x), MxpIntToFixed(y), 0);
    sprite->SetColor(colour.r * kFull / 255, colour.g * kFull / 255, colour.b * kFull / 255, kFull);
    sprite->SetLayer(layer);
    parent->AddChild(sprite);
    return sprite;
  }
};

class Listener : public IMxpOrientationChangeLisener {
 public:
  void OnOrientationChanged(bool landscape) override {
    ++calls;
    last = landscape;
  }
  int calls = 0;
  bool last = false;
};

constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kGreen{0, 255, 0};
constexpr Rgb kBlue{0, 0, 255};
constexpr Rgb kYellow{255, 255, 0};
constexpr Rgb kCyan{0, 255, 255};
constexpr Rgb kMagenta{255, 0, 255};
constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kBlack{0, 0, 0};

// A node whose release waits for a texture made on another thread, as a
// page does when it hands work to a thread that holds a lock the page needs.
bool g_createdWhileReleasing = false;

struct WaitingNode : MxpUINode {
  using MxpUINode::MxpUINode;
  void Release() override {
    if (DeferRelease()) return;
    auto made = std::make_shared<std::atomic<bool>>(false);
    MxpUIEngine* owner = GetEngine();
    std::thread creator([owner, made] {
      auto* buffer = static_cast<uint16_t*>(mxp_malloc(2));
      MxpUITexture* texture = nullptr;
      if (owner->CreateTextureFromPixels(1, 1, 1, 1, buffer, nullptr, &texture) == S_OK) texture->Release();
      *made = true;
    });
    g_createdWhileReleasing = testsupport::WaitUntil([&] { return made->load(); }, 5000);
    // Blocked on a lock this thread holds: let it finish later.
    if (g_createdWhileReleasing) {
      creator.join();
    } else {
      creator.detach();
    }
    MxpUINode::Release();
  }
};
}  // namespace

TEST_F(SpriteDrawingTest, LayersDrawLowFirstAndWithinALayerParentsAndEarlierSiblingsOnTop) {
  MxpUINode* root = engine->GetRootNode();
  // Layers: 5 over 3, whatever the order of collection.
  Square(root, -50, -30, 30, kGreen, 5);
  Square(root, -40, -30, 30, kRed, 3);
  // One layer: the parent over its child, the earlier sibling over the later.
  MxpUINodeSprite* parent = Square(root, 10, -30, 30, kBlue, 4);
  Square(parent, 10, 0, 30, kRed, 4);  // relative to the parent
  Square(root, 10, 25, 30, kYellow, 4);
  Square(root, 20, 25, 30, kCyan, 4);
  // Layer 20 is drawn as 12: over layer 11.
  Square(root, -50, 30, 20, kWhite, 11);
  Square(root, -45, 30, 20, kMagenta, 20);
  // A hidden parent hides its visible children.
  MxpUINodeSprite* hidden = Square(root, 60, 0, 10, kWhite, 4);
  Square(hidden, 0, 0, 10, kWhite, 6);
  hidden->ClearFlags(MxpUINode::kFlagVisible, false);

  const CapturedFrame frame = Draw();
  EXPECT_TRUE(Near(frame, ScreenX(-45), ScreenY(-30), kGreen));
  EXPECT_TRUE(Near(frame, ScreenX(-30), ScreenY(-30), kRed));
  EXPECT_TRUE(Near(frame, ScreenX(15), ScreenY(-30), kBlue));
  EXPECT_TRUE(Near(frame, ScreenX(30), ScreenY(-30), kRed));
  EXPECT_TRUE(Near(frame, ScreenX(15), ScreenY(25), kYellow));
  EXPECT_TRUE(Near(frame, ScreenX(30), ScreenY(25), kCyan));
  EXPECT_TRUE(Near(frame, ScreenX(-45), ScreenY(30), kMagenta));
  EXPECT_TRUE(Near(frame, ScreenX(-57), ScreenY(30), kWhite));
  EXPECT_TRUE(Near(frame, ScreenX(60), ScreenY(0), kBlack));
}

TEST_F(SpriteDrawingTest, UntexturedAlphaVertexColoursAlignmentAndFlips) {
  MxpUINode* root = engine->GetRootNode();
  MxpUINodeSprite* plain = new MxpUINodeSprite(engine, nullptr);  // white by default
  plain->SetSize(MxpIntToFixed(20), MxpIntToFixed(20));
  plain->SetPosition(MxpIntToFixed(-60), MxpIntToFixed(-40), 0);
  root->AddChild(plain);
  MxpUINodeSprite* off = Square(root, -30, -40, 20, kWhite, 4);
  off->SetDrawUntextured(false);
  MxpUINodeSprite* translucent = Square(root, 0, -40, 20, kRed, 4);
  translucent->SetAlpha(kHalf);
  // Corner colours: 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right.
  MxpUINodeSprite* corners = Square(root, 40, -30, 40, kBlack, 4);
  corners->SetVertexColor(0, kFull, 0, 0, kFull);
  corners->SetVertexColor(1, 0, kFull, 0, kFull);
  corners->SetVertexColor(2, 0, 0, kFull, kFull);
  corners->SetVertexColor(3, kFull, kFull, kFull, kFull);
  // Left and top alignment: the position is the top-left corner.
  MxpUINodeSprite* aligned = Square(root, -70, 10, 10, kGreen, 4);
  aligned->SetAlignment(MxpUINode::kAlignLeft | MxpUINode::kAlignTop);
  // Without horizontal and vertical bits the position is the bottom-right corner.
  MxpUINodeSprite* unaligned = Square(root, -20, 30, 10, kBlue, 4);
  unaligned->SetAlignment(0);

  // A 2 x 2 texture, quarters red, green / blue, white; flipped copies.
  const std::vector<uint16_t> quarters = {Rgb565(255, 0, 0), Rgb565(0, 255, 0), Rgb565(0, 0, 255),
                                          Rgb565(255, 255, 255)};
  MxpUINodeSprite* textured[3];
  for (int i = 0; i < 3; ++i) {
    textured[i] = new MxpUINodeSprite(engine, nullptr);  // size 0: takes the texture's size...
    textured[i]->SetFlipX(i == 1);
    textured[i]->SetFlipY(i == 2);
    textured[i]->SetTexture(MakeTexture(2, 2, quarters));
    EXPECT_EQ(textured[i]->GetWidth(), MxpIntToFixed(2));
    textured[i]->SetSize(MxpIntToFixed(20), MxpIntToFixed(20));  // ...and stretches it when sized
    textured[i]->SetPosition(MxpIntToFixed(10 + 25 * i), MxpIntToFixed(30), 0);
    root->AddChild(textured[i]);
  }
  MxpSize size;
  textured[0]->GetTextureSize(&size);
  EXPECT_EQ(size.cx, 2);

  const CapturedFrame frame = Draw();
  EXPECT_TRUE(Near(frame, ScreenX(-60), ScreenY(-40), kWhite));
  EXPECT_TRUE(Near(frame, ScreenX(-60), ScreenY(-28), kBlack));  // outside its 20 pixels
  EXPECT_TRUE(Near(frame, ScreenX(-30), ScreenY(-40), kBlack));
  EXPECT_TRUE(Near(frame, ScreenX(0), ScreenY(-40), {128, 0, 0}));
  EXPECT_TRUE(Near(frame, ScreenX(22), ScreenY(-48), kRed, 40));
  EXPECT_TRUE(Near(frame, ScreenX(58), ScreenY(-48), kGreen, 40));
  EXPECT_TRUE(Near(frame, ScreenX(22), ScreenY(-12), kBlue, 40));
  EXPECT_TRUE(Near(frame, ScreenX(58), ScreenY(-12), kWhite, 40));
  EXPECT_TRUE(Near(frame, ScreenX(-65), ScreenY(15), kGreen));
  EXPECT_TRUE(Near(frame, ScreenX(-72), ScreenY(15), kBlack));
  EXPECT_TRUE(Near(frame, ScreenX(-25), ScreenY(25), kBlue));
  EXPECT_TRUE(Near(frame, ScreenX(-15), ScreenY(35), kBlack));
  struct Quarter {
    int sprite;
    int dx, dy;
    Rgb colour;
  } expected[] = {
      {0, -5, -5, kRed},  {0, 5, -5, kGreen},  {0, -5, 5, kBlue},  {0, 5, 5, kWhite},
      {1, -5, -5, kGreen}, {1, 5, -5, kRed},   {1, -5, 5, kWhite}, {1, 5, 5, kBlue},
      {2, -5, -5, kBlue}, {2, 5, -5, kWhite}, {2, -5, 5, kRed},   {2, 5, 5, kGreen},
  };
  for (const auto& q : expected) {
    // Linear filtering blends a little of the next texel in.
    EXPECT_TRUE(Near(frame, ScreenX(10 + 25 * q.sprite + q.dx), ScreenY(30 + q.dy), q.colour, 32))
        << "sprite " << q.sprite;
  }
}

TEST_F(SpriteDrawingTest, MaskedTextureUsesTwoUnitsAndLeavesUnitZeroForTheNext) {
  MxpUINode* root = engine->GetRootNode();
  // Left column transparent, right column opaque.
  MxpUITexture* masked = MakeTexture(2, 1, {Rgb565(0, 255, 0), Rgb565(0, 255, 0)}, {0, 255});
  MxpUINodeSprite* first = new MxpUINodeSprite(engine, nullptr);
  first->SetSize(MxpIntToFixed(40), MxpIntToFixed(20));
  first->SetPosition(MxpIntToFixed(-40), 0, 0);
  first->SetLayer(1);
  first->SetTexture(masked);
  root->AddChild(first);
  MxpUINodeSprite* second = new MxpUINodeSprite(engine, nullptr);
  second->SetSize(MxpIntToFixed(20), MxpIntToFixed(20));
  second->SetPosition(MxpIntToFixed(30), 0, 0);
  second->SetLayer(2);
  second->SetTexture(MakeTexture(1, 1, {Rgb565(255, 0, 0)}));
  root->AddChild(second);
  // Not uploaded yet when it is drawn: it binds nothing and draws nothing.
  MxpUINodeSprite* pending = new MxpUINodeSprite(engine, nullptr);
  pending->SetSize(MxpIntToFixed(20), MxpIntToFixed(20));
  pending->SetPosition(MxpIntToFixed(0), MxpIntToFixed(40), 0);
  root->AddChild(pending);

  engine->PrepareFrame();
  pending->SetTexture(MakeTexture(1, 1, {Rgb565(255, 255, 255)}));
  engine->RenderFrame();
  CapturedFrame frame;
  ASSERT_TRUE(FrameCapture::Last(&frame));
  EXPECT_TRUE(Near(frame, ScreenX(-52), ScreenY(0), kBlack));
  EXPECT_TRUE(Near(frame, ScreenX(-28), ScreenY(0), kGreen));
  EXPECT_TRUE(Near(frame, ScreenX(30), ScreenY(0), kRed));
  EXPECT_TRUE(Near(frame, ScreenX(0), ScreenY(40), kBlack));

  // Unit 0 is active and client-active again; unit 1 keeps no coordinate
  // array pointing into the sprite.
  GLint active = 0, clientActive = 0;
  glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
  glGetIntegerv(GL_CLIENT_ACTIVE_TEXTURE, &clientActive);
  EXPECT_EQ(active, GL_TEXTURE0);
  EXPECT_EQ(clientActive, GL_TEXTURE0);
  glClientActiveTexture(GL_TEXTURE1);
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_COORD_ARRAY));
  glActiveTexture(GL_TEXTURE1);
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
  glActiveTexture(GL_TEXTURE0);
  glClientActiveTexture(GL_TEXTURE0);

  frame = Draw();
  EXPECT_TRUE(Near(frame, ScreenX(0), ScreenY(40), kWhite));
}

TEST_F(SpriteDrawingTest, CompositeTexturesDrawRegionByRegion) {
  MxpUITexture* left = MakeTexture(1, 1, {Rgb565(255, 0, 0)});
  MxpUITexture* right = MakeTexture(1, 1, {Rgb565(0, 0, 255)}, {128});
  MxpUITexture* composite = new MxpUITexture(engine);
  composite->SetSize(40, 20);
  composite->SetExtents(kMxpFixedOne, kMxpFixedOne);
  composite->SetRegions({{left, 0, 0, 10, 20}, {right, 10, 0, 30, 20}, {nullptr, 0, 0, 40, 20}});
  MxpUINodeSprite* normal = new MxpUINodeSprite(engine, nullptr);
  normal->SetTexture(composite);
  normal->SetSize(MxpIntToFixed(80), MxpIntToFixed(20));  // twice as wide
  normal->SetPosition(MxpIntToFixed(-40), MxpIntToFixed(-20), 0);
  engine->GetRootNode()->AddChild(normal);

  MxpUITexture* composite2 = new MxpUITexture(engine);
  composite2->SetSize(40, 20);
  composite2->SetRegions({{left, 0, 0, 10, 20}, {right, 10, 0, 30, 20}});
  MxpUINodeSprite* flipped = new MxpUINodeSprite(engine, nullptr);
  flipped->SetFlipX(true);
  flipped->SetTexture(composite2);
  flipped->SetPosition(MxpIntToFixed(40), MxpIntToFixed(20), 0);
  engine->GetRootNode()->AddChild(flipped);

  const CapturedFrame frame = Draw();
  // Normal: x -80..-60 red, -60..0 blue at half alpha.
  EXPECT_TRUE(Near(frame, ScreenX(-70), ScreenY(-20), kRed));
  EXPECT_TRUE(Near(frame, ScreenX(-30), ScreenY(-20), {0, 0, 128}));
  // Flipped: mirrored from the right edge: x 20..50 blue, 50..60 red.
  EXPECT_TRUE(Near(frame, ScreenX(35), ScreenY(20), {0, 0, 128}));
  EXPECT_TRUE(Near(frame, ScreenX(55), ScreenY(20), kRed));

  // The cell textures belong to whoever built the composite.
  normal->SetTexture(nullptr);
  flipped->SetTexture(nullptr);
  composite->Release();
  composite2->Release();
  left->Release();
  right->Release();

  // Colours of a region are interpolated from three corners: red top-left,
  // green top-right, blue bottom-left (bottom-right unused).
  MxpUINodeSprite* colours = new MxpUINodeSprite(engine, nullptr);
  colours->SetVertexColor(0, kFull, 0, 0, kFull);
  colours->SetVertexColor(1, 0, kFull, 0, kFull);
  colours->SetVertexColor(2, 0, 0, kFull, kFull);
  colours->SetVertexColor(3, kFull, kFull, kFull, kFull);
  MxpFixed out[16];
  colours->InterpolateColors(20, 0, 20, 20, 40, 20, out);  // the right half
  const MxpFixed expected[16] = {kHalf, kHalf, 0, kFull,  0, kFull, 0, kFull,
                                 -kFull, kFull, kFull, kFull,  -kHalf, kHalf, kFull, kFull};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(out[i], expected[i]) << i;
  colours->Release();
}

TEST_F(SpriteDrawingTest, OrientationChangeRenewsTheSurfaceSkipsThatFrameAndTellsListenersOnce) {
  Listener a, b;
  engine->AddOrientationListener(&a);
  engine->AddOrientationListener(&b);
  engine->AddOrientationListener(&a);
  engine->AddOrientationListener(&b);
  MxpUINodeSprite* sprite = new MxpUINodeSprite(engine, nullptr);
  sprite->SetTexture(MakeTexture(1, 1, {Rgb565(0, 255, 0)}));
  sprite->SetSize(MxpIntToFixed(20), MxpIntToFixed(20));
  engine->GetRootNode()->AddChild(sprite);
  CapturedFrame frame = Draw();
  EXPECT_EQ(frame.width, 160);
  EXPECT_TRUE(engine->IsLandscape());

  // Rotated: the window is placed anew by the frame that notices it.
  ScreenMetrics::Set({120, 160, 0, 0, 90, false});
  engine->UpdateOrientation(false);
  engine->RenewWindowPlacement();
  const uint64_t presented = FrameStats::Presented();
  engine->PrepareFrame();
  engine->RenderFrame();
  EXPECT_EQ(FrameStats::Presented(), presented);  // not drawn, not swapped
  EXPECT_EQ(a.calls, 1);
  EXPECT_EQ(b.calls, 1);
  EXPECT_FALSE(a.last);
  Rect rect;
  ASSERT_TRUE(WindowManager::Get().GetWindowRect(panel, &rect));
  EXPECT_EQ(rect.Width(), 120);
  EXPECT_EQ(engine->GetViewHeight(), 160);

  // The context was kept: the texture uploaded before still draws.
  frame = Draw();
  EXPECT_EQ(FrameStats::Presented(), presented + 1);
  EXPECT_EQ(frame.width, 120);
  EXPECT_EQ(frame.height, 160);
  EXPECT_TRUE(Near(frame, 60, 80, kGreen));
  engine->UpdateOrientation(false);  // no change, no call
  Draw();
  EXPECT_EQ(a.calls, 1);
}

// A frame given up for a new placement asks for the next pass to draw: a
// panel whose only request was spent on it would otherwise stay blank.
TEST_F(SpriteDrawingTest, AFrameGivenUpForANewPlacementAsksForTheNext) {
  Draw();
  engine->RenewWindowPlacement();
  const uint64_t presented = FrameStats::Presented();
  engine->PrepareFrame();
  MxpUINode::TakeSceneChanged();  // the render loop reads the flag here
  engine->RenderFrame();
  EXPECT_EQ(FrameStats::Presented(), presented);
  EXPECT_TRUE(MxpUINode::TakeSceneChanged());
  Draw();
  EXPECT_EQ(FrameStats::Presented(), presented + 1);
  EXPECT_FALSE(MxpUINode::TakeSceneChanged());
}

TEST_F(SpriteDrawingTest, ReleaseLetsTextureCreatorsRunWhileTheTreeIsReleased) {
  engine->GetRootNode()->AddChild(new WaitingNode(engine));
  testing::internal::CaptureStdout();
  engine->Release();
  const std::string log = testing::internal::GetCapturedStdout();
  delete engine;
  engine = nullptr;
  EXPECT_TRUE(g_createdWhileReleasing);
  EXPECT_NE(log.find("MxpUILogic::Release 19"), std::string::npos) << log;
}

// The scene covers the whole surface one texel to one pixel: an image as
// large as the window, placed at its top-left corner, comes back exactly,
// its last column and top row included.
TEST_F(SpriteDrawingTest, AWindowSizedImageIsCopiedPixelForPixel) {
  const int w = ScreenWidth();
  const int h = ScreenHeight();
  // Every pixel different from its neighbours and none black.
  auto pixel = [](int x, int y) {
    return Rgb565(((x * 3 + y) % 31 + 1) << 3, ((y * 5 + x) % 63 + 1) << 2, ((x + y * 7) % 31 + 1) << 3);
  };
  std::vector<uint16_t> pixels;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) pixels.push_back(pixel(x, y));
  }
  MxpUINodeSprite* sprite = new MxpUINodeSprite(engine, nullptr);
  sprite->SetTexture(MakeTexture(static_cast<uint32_t>(w), static_cast<uint32_t>(h), pixels), GL_MODULATE);
  sprite->SetAlignment(MxpUINode::kAlignLeft | MxpUINode::kAlignTop);
  sprite->SetPosition(MxpIntToFixed(-w / 2), MxpIntToFixed(-h / 2), 0);
  engine->GetRootNode()->AddChild(sprite);

  const CapturedFrame frame = Draw();
  ASSERT_EQ(frame.width, w);
  ASSERT_EQ(frame.height, h);
  int wrong = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const Rgb got = At(frame, x, y);
      const uint16_t as565 = Rgb565(got.r, got.g, got.b);
      if (as565 != pixel(x, y) && ++wrong <= 5) {
        ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << std::hex << as565 << ", expected " << pixel(x, y);
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}
