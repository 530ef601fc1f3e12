// The component factory on the headless engine: every type code, sizes from
// decoded images, downloads, textures loaded on the UI task ring, invalid
// requests, and every cache reference given back.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "Platform/Core/FakeClock.h"
#include "Platform/Net/ConnectionManager.h"
#include "Platform/Net/SimulatedAddressSource.h"
#include "Source/Components/MxpUIComponentButton.h"
#include "Source/Components/MxpUIComponentImage.h"
#include "Source/Components/UIComponentAnalogClock.h"
#include "Source/Components/UIComponentCheckBox.h"
#include "Source/Components/UIComponentHalo.h"
#include "Source/Components/UIComponentLabelButton.h"
#include "Source/Components/UIComponentRadioButton.h"
#include "Source/Components/UIComponentScrollIndicator.h"
#include "Source/Components/UIComponentShapeButton.h"
#include "Source/Components/UIComponentText.h"
#include "Source/Components/UIComponentTextInput.h"
#include "Source/Components/UIWaitingComponent.h"
#include "Source/Engine/MxpUINodeSprite.h"
#include "Source/Engine/MxpUITexture.h"
#include "Source/Factory/IMxpUIComponentLoadListener.h"
#include "Source/Factory/MxpUIComponentFactory.h"
#include "Source/Jobs/BackgroundMgrRegistry.h"
#include "Source/Jobs/MxpUITaskManager.h"
#include "Source/Net/InternetConnectionListener.h"
#include "Source/Textures/TextureCache.h"
#include "Source/Textures/UITextureStretchManager.h"
#include "Source/UI/Effects/MxpUIEffectManager.h"
#include "Source/UI/MxpUIInputManager.h"
#include "framework/buttons/ButtonFixture.h"
#include "framework/engine/EngineFixture.h"
#include "framework/net/LoopbackHttpServer.h"
#include "framework/textures/TextureTestSupport.h"
#include "support/TestSupport.h"

using Descriptor = MxpUIComponentDescriptor;
using testsupport::LoopbackHttpServer;
using testsupport::LoopbackRequest;
using texturetest::DevicePath;
using texturetest::Rgba;

namespace {

// Encodes an image of a single colour, so a drawn pixel inside it has a known value wherever it is
// sampled.
std::vector<uint8_t> Solid(uint32_t width, uint32_t height, Rgba colour) {
  return texturetest::EncodeImage(width, height, [colour](uint32_t, uint32_t) { return colour; });
}

// Widens each char on its own, which is right for ASCII text such as the loopback server's URLs.
std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// Writes down what it is told; answers OnComponentLoading with `supply`.
struct LoadLog : IMxpUIComponentLoadListener {
  // Called before the factory loads a texture. Returning true tells it that the listener provides
  // the image itself, and the load is skipped.
  bool OnComponentLoading(MxpUIComponent* component) override {
    asked.push_back(component);
    return supply;
  }
  // The lists have no lock, though a ring with a worker fills them on its task thread. Read them
  // only after RunUntilIdle returned.
  void OnComponentLoaded(bool success, const std::wstring& name, MxpUIComponent* component) override {
    loaded.push_back({success, name, component});
  }
  struct Loaded {
    bool success;
    std::wstring name;
    MxpUIComponent* component;
  };
  bool supply = false;
  std::vector<MxpUIComponent*> asked;
  std::vector<Loaded> loaded;
};

// An engine on a 320 x 240 screen, the input, effect and task managers the
// factory is made with (the task ring without a worker: tests run its
// tasks), a stretch template "Box", and a folder of images:
//   photo.png 20 x 10, up.png and down.png 30 x 20, icon.png 8 x 8,
//   box.png 16 x 16, mark.png 8 x 8, on.png and off.png 24 x 24,
//   face.png 32 x 32, hand.png 16 x 4.
class FactoryTest : public EngineFixture {
 protected:
  // Show turns window pixels into scene positions with these sizes, so the pixel checks depend on
  // them.
  int ScreenWidth() const override { return 320; }
  int ScreenHeight() const override { return 240; }

  void SetUp() override {
    // The engine comes first, because the stretch manager and the factory are both made with it.
    EngineFixture::SetUp();
    // The connection manager is one for the whole process, so its simulated state is reset here
    // and again in TearDown to keep tests apart.
    plat::ConnectionManager::Get().ResetSimulation();
    ASSERT_EQ(MxpUIEffectManager::Create(&effects), S_OK);
    ASSERT_EQ(MxpUITaskManager::CreateInstanceWithoutWorker(&tasks), S_OK);
    const struct {
      const char* name;
      uint32_t width, height;
      Rgba colour;
    } images[] = {
        {"photo.png", 20, 10, {200, 100, 50, 255}}, {"up.png", 30, 20, {255, 0, 0, 255}},
        {"down.png", 30, 20, {0, 0, 255, 255}},     {"icon.png", 8, 8, {0, 255, 0, 255}},
        {"box.png", 16, 16, {255, 0, 0, 255}},      {"mark.png", 8, 8, {255, 255, 0, 255}},
        {"on.png", 24, 24, {255, 255, 255, 255}},   {"off.png", 24, 24, {80, 80, 80, 255}},
        {"face.png", 32, 32, {255, 255, 255, 255}}, {"hand.png", 16, 4, {0, 0, 0, 255}},
    };
    for (const auto& image : images) {
      texturetest::WriteBytes(dir.File(image.name), Solid(image.width, image.height, image.colour));
    }
    // The parts add up to the 16 pixels of box.png on each axis: 4 + 8 + 4, where only the middle
    // 8 repeat. The image files must exist before this template is read.
    texturetest::WriteText(dir.File("t.txt"), "Box:box.png|4:no,8:repeat,4:no|4:no,8:repeat,4:no\n");
    stretch = new UITextureStretchManager(engine);
    ASSERT_EQ(stretch->AddDataFromFile(DevicePath(dir.File("t.txt")), DevicePath(dir.Path())), S_OK);
    // The factory works with the managers it is given but does not own them: TearDown gives each
    // back by itself.
    ASSERT_EQ(MxpUIComponentFactory::CreateInstance(&factory, engine, &input, tasks, effects, nullptr, stretch),
              S_OK);
  }

  void TearDown() override {
    // Components go first, while the cache their textures return to still exists; deleting a
    // factory destroys that cache. The count below would show a texture reference that a component
    // kept.
    for (MxpUIComponent* component : made) component->Release();
    made.clear();
    // Every texture the components took went back with them.
    EXPECT_EQ(TextureCache::GetInstance()->GetEntryCount(), 0u);
    // The ring stops before the factory is deleted, so no task can run with a deleted factory.
    // Records of tasks it dropped are freed with the factory.
    MxpUITaskManager::Release(tasks);
    delete factory;
    delete stretch;
    effects->Destroy();
    // The listener exists only if something in the test created it, so a null instance is normal
    // here.
    if (InternetConnectionListener* listener = InternetConnectionListener::GetInstance()) listener->Release();
    plat::ConnectionManager::Get().ResetSimulation();
    BackgroundMgrRegistry::Release();
    EngineFixture::TearDown();
  }

  std::wstring Image(const char* name) { return DevicePath(dir.File(name)); }

  // Builds and keeps the component (released at the end of the test).
  MxpUIComponent* Make(Descriptor* d, bool asynchronous = false) {
    // A failed creation leaves the output untouched, so starting from null makes Make return null
    // then, and `made` never receives a stray pointer.
    MxpUIComponent* component = nullptr;
    EXPECT_EQ(factory->CreateComponent(d, &component, asynchronous), S_OK);
    if (component != nullptr) made.push_back(component);
    return component;
  }
  // Takes the component out of `made` before releasing it; otherwise TearDown would release it a
  // second time.
  void Drop(MxpUIComponent* component) {
    std::erase(made, component);
    component->Release();
  }
  // Left-top aligned at a window pixel, active and in the scene.
  void Show(MxpUIComponent* component, int x, int y) {
    component->SetAlignment(MxpUINode::kAlignLeft | MxpUINode::kAlignTop);
    // Scene positions count from the middle of the screen. On 320 x 240, pixel (100, 100) becomes
    // (100 - 160, 100 - 120) = (-60, -20).
    component->SetPosition(MxpIntToFixed(x - ScreenWidth() / 2), MxpIntToFixed(y - ScreenHeight() / 2), 0);
    component->Activate();
    engine->GetRootNode()->AddChild(component);
  }
  void Tap(int x, int y) {
    input.OnLButtonDown(x, y);
    input.OnLButtonUp(x, y);
    // The fake clock moves only by such calls, so the time between the touch and the update is the
    // same in each run.
    clock.Advance(20);
    input.Update();
  }

  // Declared before the scoped object that takes its address, so it is built earlier and destroyed
  // later. The address source below follows the same order.
  plat::FakeClock clock;
  plat::ScopedClock scopedClock{&clock};
  testsupport::TempDir dir;
  plat::SimulatedAddressSource addresses;
  plat::ScopedAddressSource scopedAddresses{&addresses};
  MxpUIInputManager input;
  MxpUIEffectManager* effects = nullptr;
  MxpUITaskManager* tasks = nullptr;
  UITextureStretchManager* stretch = nullptr;
  MxpUIComponentFactory* factory = nullptr;
  // Holds one reference per component, given back in TearDown unless Drop did so before.
  std::vector<MxpUIComponent*> made;
};

constexpr MxpFixed Px(int pixels) { return MxpIntToFixed(pixels); }

}  // namespace

TEST_F(FactoryTest, EveryTypeCodeBuildsItsClassWithItsChildren) {
  // Made ahead of the table because the halo's check captures it. The halo takes it as its middle
  // child, and the test does not release it itself.
  auto* content = new MxpUIComponentImage(engine);
  ButtonLog clicks;
  // A name's position is its texture slot: the button's icon.png stands at index 5 and is found in
  // slot 5. A width or height of 0 leaves the size to the loaded image or the text.
  struct Case {
    uint32_t type;
    std::vector<std::wstring> names;
    std::vector<std::wstring> texts;
    MxpFixed width, height;
    std::function<void(MxpUIComponent*, Descriptor&)> check;
  } cases[] = {
      {Descriptor::kTypeImage, {Image("photo.png")}, {}, 0, 0,
       [](MxpUIComponent* c, Descriptor&) {
         auto* image = dynamic_cast<MxpUIComponentImage*>(c);
         ASSERT_NE(image, nullptr);
         ASSERT_EQ(image->GetChildCount(), 1);
         // The component draws through one child sprite, and both must refer to the same texture
         // object.
         EXPECT_EQ(image->GetChildAt(0), image->GetSprite());
         ASSERT_NE(image->GetTexture(), nullptr);
         EXPECT_EQ(image->GetSprite()->GetTexture(0), image->GetTexture());
         EXPECT_EQ(image->GetWidth(), Px(20));
         EXPECT_EQ(image->GetHeight(), Px(10));
       }},
      {Descriptor::kTypeButton, {Image("up.png"), Image("down.png"), L"", L"", L"", Image("icon.png")}, {}, 0, 0,
       [](MxpUIComponent* c, Descriptor&) {
         auto* button = dynamic_cast<MxpUIComponentButton*>(c);
         ASSERT_NE(button, nullptr);
         EXPECT_EQ(dynamic_cast<UIComponentLabelButton*>(c), nullptr);
         // The order of the children is fixed: icon before background, each with its fade sprite
         // in front of it. A label button adds its label as the fifth child.
         ASSERT_EQ(button->GetChildCount(), 4);
         EXPECT_EQ(button->GetChildAt(0), button->GetIconFadeSprite());
         EXPECT_EQ(button->GetChildAt(1), button->GetIconSprite());
         EXPECT_EQ(button->GetChildAt(2), button->GetBackgroundFadeSprite());
         EXPECT_EQ(button->GetChildAt(3), button->GetBackgroundSprite());
         for (int slot : {0, 1, 5}) EXPECT_NE(button->GetSlotTexture(slot), nullptr) << slot;
         for (int slot : {2, 3, 4, 6}) EXPECT_EQ(button->GetSlotTexture(slot), nullptr) << slot;
         // The size is that of up.png in slot 0, 30 x 20, and not of the 8 x 8 icon.
         EXPECT_EQ(button->GetWidth(), Px(30));
         EXPECT_EQ(button->GetHeight(), Px(20));
         EXPECT_EQ(button->GetBackgroundSprite()->GetTexture(0), button->GetSlotTexture(0));
         EXPECT_EQ(button->GetIconSprite()->GetTexture(0), button->GetSlotTexture(5));
         EXPECT_EQ(button->GetIconSprite()->GetLayer(), MxpUIComponentButton::kIconLayer);
       }},
      {Descriptor::kTypeLabelButton, {Image("up.png")}, {L"OK"}, 0, 0,
       [](MxpUIComponent* c, Descriptor&) {
         auto* button = dynamic_cast<UIComponentLabelButton*>(c);
         ASSERT_NE(button, nullptr);
         ASSERT_EQ(button->GetChildCount(), 5);
         UIComponentText* label = button->GetLabel();
         ASSERT_NE(label, nullptr);
         EXPECT_EQ(button->GetChildAt(4), label);
         EXPECT_EQ(label->GetText(), L"OK");
         EXPECT_EQ(label->GetLayer(), 7);
         EXPECT_EQ(label->GetAlignment(), MxpUINode::kAlignCenter);
         // The label covers the whole button, so its centred text is placed against the full 30 x
         // 20 area.
         EXPECT_EQ(label->GetWidth(), Px(30));
         EXPECT_EQ(label->GetHeight(), Px(20));
         // Drawn at once: the texture is there without any background job.
         EXPECT_NE(label->GetSprite()->GetTexture(0), nullptr);
       }},
      {Descriptor::kTypeCheckBox, {Image("box.png"), L"", L"", L"", Image("mark.png")}, {L"Sound"}, 0, 0,
       [](MxpUIComponent* c, Descriptor&) {
         auto* box = dynamic_cast<UIComponentCheckBox*>(c);
         ASSERT_NE(box, nullptr);
         ASSERT_EQ(box->GetChildCount(), 3);
         EXPECT_EQ(box->GetChildAt(0), box->GetLabel());
         EXPECT_EQ(box->GetChildAt(1), box->GetBoxSprite());
         EXPECT_EQ(box->GetChildAt(2), box->GetMarkSprite());
         EXPECT_EQ(box->GetRadio(), 0u);
         EXPECT_EQ(box->GetLabel()->GetText(), L"Sound");
         EXPECT_EQ(box->GetLabel()->GetLayer(), 5);
         EXPECT_EQ(box->GetBoxSprite()->GetLayer(), 4);
         EXPECT_EQ(box->GetMarkSprite()->GetLayer(), 5);
         // The mark has its texture already but stays hidden until the box is checked; the touch
         // test below makes it visible.
         EXPECT_FALSE(box->GetMarkSprite()->HasFlag(MxpUINode::kFlagVisible));
         EXPECT_EQ(box->GetBoxSprite()->GetTexture(0), box->GetSlotTexture(0));
         EXPECT_EQ(box->GetMarkSprite()->GetTexture(0), box->GetSlotTexture(4));
         const MxpFixed labelWidth = box->GetLabel()->GetWidth();
         EXPECT_GT(labelWidth, 0);
         // Box, gap and label stand side by side, so their widths add up: 16 pixels, the gap and
         // the measured text. The height is that of the taller of the two.
         EXPECT_EQ(box->GetWidth(), Px(16) + UIComponentStateButton::kLabelGap + labelWidth);
         EXPECT_EQ(box->GetHeight(), std::max(Px(16), box->GetLabel()->GetHeight()));
       }},
      {Descriptor::kTypeRadioButton, {Image("box.png"), L"", L"", L"", Image("mark.png")}, {}, 0, Px(40),
       [](MxpUIComponent* c, Descriptor&) {
         auto* radio = dynamic_cast<UIComponentRadioButton*>(c);
         ASSERT_NE(radio, nullptr);
         // Radio buttons and check boxes have the same three children; this value, 1 here and 0
         // for the check box, tells them apart.
         EXPECT_EQ(radio->GetRadio(), 1u);
         ASSERT_EQ(radio->GetChildCount(), 3);
         // Without text only the box counts; the descriptor's height wins.
         EXPECT_EQ(radio->GetWidth(), Px(16));
         EXPECT_EQ(radio->GetHeight(), Px(40));
       }},
      {Descriptor::kTypeText, {}, {L"Hello"}, 0, Px(30),
       [](MxpUIComponent* c, Descriptor&) {
         auto* text = dynamic_cast<UIComponentText*>(c);
         ASSERT_NE(text, nullptr);
         EXPECT_EQ(text->GetText(), L"Hello");
         EXPECT_GT(text->GetWidth(), 0) << "a text without width takes the text's";
       }},
      {Descriptor::kTypeTextInput, {}, {L"abc"}, Px(100), Px(30),
       [](MxpUIComponent* c, Descriptor&) {
         auto* input = dynamic_cast<UIComponentTextInput*>(c);
         ASSERT_NE(input, nullptr);
         EXPECT_EQ(input->GetText(), L"abc");
         EXPECT_EQ(input->GetWidth(), Px(100));
       }},
      {Descriptor::kTypeScrollIndicator, {}, {}, Px(6), Px(100),
       [](MxpUIComponent* c, Descriptor&) {
         auto* indicator = dynamic_cast<UIComponentScrollIndicator*>(c);
         ASSERT_NE(indicator, nullptr);
         // Frame, track, thumb frame and thumb exist even though the descriptor names no texture.
         EXPECT_EQ(indicator->GetChildCount(), 4);
         for (MxpUINodeSprite* sprite : {indicator->GetFrameSprite(), indicator->GetTrackSprite(),
                                         indicator->GetThumbFrameSprite(), indicator->GetThumbSprite()}) {
           ASSERT_NE(sprite, nullptr);
           EXPECT_EQ(sprite->GetParent(), indicator);
           EXPECT_EQ(sprite->GetLayer(), UIComponentScrollIndicator::kLayer);
         }
         EXPECT_NE(indicator->GetFadeEffect(), nullptr);
         EXPECT_EQ(indicator->GetHeight(), Px(100));
       }},
      {Descriptor::kTypeWaiting, {Image("photo.png")}, {}, 0, 0,
       [](MxpUIComponent* c, Descriptor& d) {
         // The check receives the descriptor by reference to see what creation changed in it. A
         // caller who wants a second indicator from the same descriptor has to set the type code
         // again.
         auto* waiting = dynamic_cast<UIWaitingComponent*>(c);
         ASSERT_NE(waiting, nullptr);
         EXPECT_NE(waiting->GetFadeEffect(), nullptr);
         auto* image = dynamic_cast<MxpUIComponentImage*>(waiting->GetImage());
         ASSERT_NE(image, nullptr);
         EXPECT_EQ(waiting->GetChildCount(), 1);
         EXPECT_NE(image->GetTexture(), nullptr);
         EXPECT_EQ(image->GetAlignment(), MxpUINode::kAlignCenter);
         // The caller's descriptor now asks for the image.
         EXPECT_EQ(d.typeCode, Descriptor::kTypeImage);
         EXPECT_EQ(d.alignment, MxpUINode::kAlignCenter);
       }},
      {Descriptor::kTypeHalo, {Image("on.png"), Image("off.png")}, {}, 0, 0,
       [content](MxpUIComponent* c, Descriptor&) {
         auto* halo = dynamic_cast<UIComponentHalo*>(c);
         ASSERT_NE(halo, nullptr);
         EXPECT_EQ(halo->GetContent(), content);
         // The content lies between the two halo sprites in the child order: off sprite, content,
         // on sprite.
         ASSERT_EQ(halo->GetChildCount(), 3);
         EXPECT_EQ(halo->GetChildAt(0), halo->GetOffSprite());
         EXPECT_EQ(halo->GetChildAt(1), content);
         EXPECT_EQ(halo->GetChildAt(2), halo->GetOnSprite());
         EXPECT_NE(halo->GetOnSprite()->GetTexture(0), nullptr);
         EXPECT_NE(halo->GetOffSprite()->GetTexture(0), nullptr);
         EXPECT_EQ(halo->GetWidth(), Px(24));
       }},
      {Descriptor::kTypeAnalogClock, {Image("face.png"), Image("hand.png"), Image("hand.png")}, {}, 0, 0,
       [](MxpUIComponent* c, Descriptor&) {
         auto* clock = dynamic_cast<UIComponentAnalogClock*>(c);
         ASSERT_NE(clock, nullptr);
         EXPECT_EQ(clock->GetChildCount(), 3);
         EXPECT_NE(clock->GetFaceSprite()->GetTexture(0), nullptr);
         // Both hands name hand.png, so they share one cached texture instead of decoding it
         // twice.
         EXPECT_EQ(clock->GetHourHandSprite()->GetTexture(0), clock->GetMinuteHandSprite()->GetTexture(0));
         // Made without a size, the clock takes its face's, hands included.
         EXPECT_EQ(clock->GetWidth(), Px(32));
         EXPECT_EQ(clock->GetHeight(), Px(32));
         // The minute hand is eight tenths of half the clock's width: 32 / 2 = 16, and 16 * 8 / 10
         // = 12.8 pixels, which the fixed-point value can hold.
         EXPECT_EQ(clock->GetMinuteHandSprite()->GetWidth(), Px(32) / 2 * 8 / 10);
       }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type);
    // A new descriptor for each case, since creation can rewrite it, as the waiting indicator
    // does.
    Descriptor d;
    d.typeCode = c.type;
    d.alignment = MxpUINode::kAlignLeft | MxpUINode::kAlignTop;
    d.textureNames = c.names;
    d.texts = c.texts;
    d.width = c.width;
    d.height = c.height;
    // The halo takes its content as a pointer stored in an integer; without it the creation fails
    // with E_INVALIDARG.
    if (c.type == Descriptor::kTypeHalo) d.parameter = reinterpret_cast<uintptr_t>(content);
    MxpUIComponent* component = Make(&d);
    ASSERT_NE(component, nullptr);
    c.check(component, d);
  }

  // Shape buttons: 11 and 12 take no input, 13 does.
  for (uint32_t type : {Descriptor::kTypeShapeButton, Descriptor::kTypeShapeButton2,
                        Descriptor::kTypeShapeButtonWithInput}) {
    SCOPED_TRACE(testing::Message() << "type " << type);
    Descriptor d;
    d.typeCode = type;
    d.textureNames = {Image("up.png"), Image("icon.png")};
    auto* button = dynamic_cast<UIComponentShapeButton*>(Make(&d));
    ASSERT_NE(button, nullptr);
    EXPECT_NE(button->GetImageTexture(), nullptr);
    EXPECT_NE(button->GetShapeTexture(), nullptr);
    // The first name gives the image and the size: up.png is 30 wide, icon.png only 8.
    EXPECT_EQ(button->GetWidth(), Px(30));
    button->SetListener(&clicks);
    Show(button, 100, 100);
    // The button covers 30 x 20 pixels from (100, 100), so (110, 110) is inside it. An empty event
    // list therefore means that the type ignores input, not that the tap missed.
    Tap(110, 110);
    EXPECT_EQ(clicks.Take(), type == Descriptor::kTypeShapeButtonWithInput ? (Events{"down", "up", "click"}) : Events{});
    Drop(button);
  }
}

TEST_F(FactoryTest, ImageSizeComesFromTheDescriptorOrTheDecodedImage) {
  // The third case needs flags of its own. The components of the first two still hold photo.png
  // decoded at 20 x 10, and equal flags would return that texture instead of one fitted to 10 x
  // 10. Fitting halves both sides, which gives 10 x 5.
  const struct {
    std::wstring name;
    MxpFixed width, height;
    uint32_t scaleMode;
    uint32_t flags;  // the cache keeps one decoding per name and flags
    int expectedWidth, expectedHeight;
  } cases[] = {
      {Image("photo.png"), 0, 0, Descriptor::kScaleStretch, 0, 20, 10},
      {Image("photo.png"), Px(40), Px(30), Descriptor::kScaleStretch, 0, 40, 30},
      // Kept within 10 x 10; the decoded size is the component's.
      {Image("photo.png"), Px(10), Px(10), Descriptor::kScaleKeepAspect, MxpUIEngine::kTextureNearest, 10, 5},
      {L"<Box>(50,30)", 0, 0, Descriptor::kScaleStretch, 0, 50, 30},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.expectedWidth << " x " << c.expectedHeight);
    Descriptor d;
    d.typeCode = Descriptor::kTypeImage;
    d.textureNames = {c.name};
    d.width = c.width;
    d.height = c.height;
    d.scaleMode = c.scaleMode;
    d.textureFlags = c.flags;
    auto* image = static_cast<MxpUIComponentImage*>(Make(&d));
    ASSERT_NE(image->GetTexture(), nullptr);
    EXPECT_EQ(image->GetWidth(), Px(c.expectedWidth));
    EXPECT_EQ(image->GetHeight(), Px(c.expectedHeight));
    // The sprite is checked as well as the component, since it is the sprite that draws the image.
    EXPECT_EQ(image->GetSprite()->GetWidth(), Px(c.expectedWidth));
    EXPECT_EQ(image->GetSprite()->GetHeight(), Px(c.expectedHeight));
  }
  // The image is drawn where it stands: 20 x 10 from pixel (100, 100).
  Descriptor d;
  d.typeCode = Descriptor::kTypeImage;
  d.textureNames = {Image("photo.png")};
  MxpUIComponent* image = Make(&d);
  Show(image, 100, 100);
  const plat::CapturedFrame frame = Draw();
  // The image covers x 100 to 119 and y 100 to 109. The first pixel lies in its middle, the second
  // 5 pixels past its right edge, where the black background shows.
  EXPECT_TRUE(Near(frame, 110, 105, {200, 100, 50}));
  EXPECT_TRUE(Near(frame, 125, 105, {0, 0, 0}));
}

TEST_F(FactoryTest, SameImageTwiceSharesOneCountedTexture) {
  Descriptor d;
  d.typeCode = Descriptor::kTypeImage;
  d.textureNames = {Image("photo.png")};
  auto* a = static_cast<MxpUIComponentImage*>(Make(&d));
  auto* b = static_cast<MxpUIComponentImage*>(Make(&d));
  ASSERT_EQ(a->GetTexture(), b->GetTexture());
  // Both components hold the same cache entry, so it counts 2 references. Dropping one must leave
  // the texture alive for the other.
  EXPECT_EQ(TextureCache::GetInstance()->GetRefCount(a->GetTexture()), 2u);
  Drop(a);
  EXPECT_EQ(TextureCache::GetInstance()->GetRefCount(b->GetTexture()), 1u);
  // Other flags decode it again.
  d.textureFlags = MxpUIEngine::kTextureNearest;
  auto* c = static_cast<MxpUIComponentImage*>(Make(&d));
  EXPECT_NE(c->GetTexture(), b->GetTexture());
  // One entry for photo.png without flags, still held by `b`, and one for the same file with the
  // nearest flag.
  EXPECT_EQ(TextureCache::GetInstance()->GetEntryCount(), 2u);
}

TEST_F(FactoryTest, RemoteImageWithoutNetworkHasNoTextureAndTellsTheListener) {
  addresses.SetAddresses({plat::IpAddress::V4(127, 0, 0, 1)});
  LoadLog log;
  Descriptor d;
  d.typeCode = Descriptor::kTypeRemoteImage;
  d.textureNames = {L"http://127.0.0.1:9/cover.png"};
  d.loadListener = &log;
  texturetest::LogCapture capture;
  auto* image = static_cast<MxpUIComponentImage*>(Make(&d));
  EXPECT_TRUE(capture.Contains("No network address")) << capture.Text();
  EXPECT_EQ(image->GetTexture(), nullptr);
  EXPECT_EQ(image->GetChildCount(), 1) << "the sprite is in place for a later texture";
  // The listener hears of the failure exactly once, although the creation itself returned S_OK.
  ASSERT_EQ(log.loaded.size(), 1u);
  EXPECT_FALSE(log.loaded[0].success);
  EXPECT_EQ(log.loaded[0].name, d.textureNames[0]);
  EXPECT_EQ(log.loaded[0].component, image);
  EXPECT_EQ(log.asked, std::vector<MxpUIComponent*>{image});
}

TEST_F(FactoryTest, RemoteImageIsDownloadedWhenTheNetworkIsThere) {
  // The second address is what makes the network count as present; the server itself is still
  // reached over loopback.
  addresses.SetAddresses({plat::IpAddress::V4(127, 0, 0, 1), plat::IpAddress::V4(192, 168, 1, 5)});
  // Declared before the server, whose handler reads it by reference when a request comes in.
  const std::vector<uint8_t> png = Solid(12, 6, {0, 255, 0, 255});
  LoopbackHttpServer server([&](const LoopbackRequest&) {
    return LoopbackHttpServer::Reply{
        LoopbackHttpServer::Response(200, "OK", {"Content-Type: image/png"}, std::string(png.begin(), png.end()))};
  });
  ASSERT_TRUE(server.Started());
  LoadLog log;
  Descriptor d;
  d.typeCode = Descriptor::kTypeRemoteImage;
  d.textureNames = {Wide(server.Url("/cover.png"))};
  d.loadListener = &log;
  auto* image = static_cast<MxpUIComponentImage*>(Make(&d));
  ASSERT_NE(image->GetTexture(), nullptr);
  EXPECT_EQ(image->GetWidth(), Px(12));
  EXPECT_EQ(image->GetHeight(), Px(6));
  // A single request shows that the image was fetched once, with no repeated download for its
  // size.
  ASSERT_EQ(server.RequestCount(), 1u);
  EXPECT_EQ(server.Requests()[0].target, "/cover.png");
  ASSERT_EQ(log.loaded.size(), 1u);
  EXPECT_TRUE(log.loaded[0].success);
}

TEST_F(FactoryTest, AsynchronousTexturesArriveWhenTheTaskRingRuns) {
  Descriptor d;
  d.typeCode = Descriptor::kTypeImage;
  d.textureNames = {Image("photo.png")};
  auto* image = static_cast<MxpUIComponentImage*>(Make(&d, true));
  // The descriptor is reused while the image's task is still queued. The image gets photo.png at
  // 20 pixels wide later, so the task must not depend on the caller's descriptor staying
  // unchanged.
  d.typeCode = Descriptor::kTypeButton;
  d.textureNames = {Image("up.png"), Image("down.png")};
  auto* button = static_cast<MxpUIComponentButton*>(Make(&d, true));
  // Returned before anything was decoded.
  EXPECT_EQ(image->GetTexture(), nullptr);
  EXPECT_EQ(image->GetChildCount(), 0);
  EXPECT_EQ(button->GetSlotTexture(0), nullptr);
  // There is one task per component, not per texture: the button names two images and still adds
  // only one.
  EXPECT_EQ(factory->GetPendingTaskCount(), 2u);
  EXPECT_EQ(TextureCache::GetInstance()->GetEntryCount(), 0u);

  // This ring has no worker, so the queued tasks run inside this call, on the test's thread.
  EXPECT_TRUE(tasks->RunUntilIdle());
  ASSERT_NE(image->GetTexture(), nullptr);
  EXPECT_EQ(image->GetChildAt(0), image->GetSprite());
  EXPECT_EQ(image->GetWidth(), Px(20));
  ASSERT_NE(button->GetSlotTexture(1), nullptr);
  EXPECT_EQ(button->GetBackgroundSprite()->GetTexture(0), button->GetSlotTexture(0));
  EXPECT_EQ(button->GetWidth(), Px(30));
  EXPECT_EQ(factory->GetPendingTaskCount(), 0u);
  // Both go now because deleting the second factory below destroys the shared cache while their
  // textures would still be in it.
  Drop(image);
  Drop(button);

  // The same on the UI task thread of a ring with its worker (a second
  // factory, whose end destroys the cache: nothing else may hold textures).
  MxpUITaskManager* ring = nullptr;
  ASSERT_EQ(MxpUITaskManager::CreateInstance(&ring), S_OK);
  MxpUIComponentFactory* threaded = nullptr;
  ASSERT_EQ(MxpUIComponentFactory::CreateInstance(&threaded, engine, &input, ring, effects, nullptr, stretch), S_OK);
  LoadLog log;
  d.typeCode = Descriptor::kTypeImage;
  d.textureNames = {Image("face.png")};
  d.loadListener = &log;
  MxpUIComponent* component = nullptr;
  ASSERT_EQ(threaded->CreateComponent(&d, &component, true), S_OK);
  // Kept in `made` at once, so TearDown releases it if a later assertion ends the test early.
  made.push_back(component);
  // The worker runs the task here, and this call returns when the ring has nothing left. Only then
  // may the texture and the log be read.
  EXPECT_TRUE(ring->RunUntilIdle());
  EXPECT_NE(static_cast<MxpUIComponentImage*>(component)->GetTexture(), nullptr);
  ASSERT_EQ(log.loaded.size(), 1u);
  EXPECT_TRUE(log.loaded[0].success);
  MxpUITaskManager::Release(ring);
  // After the ring stopped, no task can touch the component. It must go before the factory,
  // because its texture has to return to a cache that still exists.
  Drop(component);
  delete threaded;
}

TEST_F(FactoryTest, TasksTheRingDroppedAreFreedWithTheFactory) {
  MxpUITaskManager* ring = nullptr;
  // Without a worker nothing runs the task unless the test asks for it, so it is certain to be
  // still queued when the ring is released.
  ASSERT_EQ(MxpUITaskManager::CreateInstanceWithoutWorker(&ring), S_OK);
  MxpUIComponentFactory* other = nullptr;
  ASSERT_EQ(MxpUIComponentFactory::CreateInstance(&other, engine, &input, ring, effects, nullptr, stretch), S_OK);
  Descriptor d;
  d.typeCode = Descriptor::kTypeImage;
  d.textureNames = {Image("photo.png")};
  MxpUIComponent* image = nullptr;
  ASSERT_EQ(other->CreateComponent(&d, &image, true), S_OK);
  EXPECT_EQ(other->GetPendingTaskCount(), 1u);
  // The ring stops with the task queued: it never runs.
  MxpUITaskManager::Release(ring);
  // Released by hand, since it was created without Make and is not in `made`. It never got a
  // texture, so the cache has to be empty at the end.
  image->Release();
  delete other;  // frees the record (the sanitizer build sees a leak otherwise)
  EXPECT_EQ(TextureCache::GetInstance()->GetEntryCount(), 0u);
}

TEST_F(FactoryTest, ComponentReleasedBeforeItsTaskRunsIsLeftAlone) {
  // Released while its texture task is still queued: the task loads nothing
  // into it and the listener hears nothing of it.
  const struct {
    // The types differ in how many textures they take and which children receive them, so each has
    // its own way to go wrong when the component is gone.
    uint32_t type;
    std::vector<std::wstring> names;
  } cases[] = {
      {Descriptor::kTypeImage, {Image("photo.png")}},
      {Descriptor::kTypeLabelButton, {Image("up.png"), Image("down.png")}},
      {Descriptor::kTypeCheckBox, {Image("box.png"), Image("mark.png")}},
      {Descriptor::kTypeShapeButton, {Image("up.png"), Image("icon.png")}},
      {Descriptor::kTypeAnalogClock, {Image("face.png"), Image("hand.png"), Image("hand.png")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type);
    LoadLog log;
    Descriptor d;
    d.typeCode = c.type;
    d.textureNames = c.names;
    d.loadListener = &log;
    MxpUIComponent* component = nullptr;
    // Created directly and not through Make: the test releases it itself, and TearDown must not do
    // so again.
    ASSERT_EQ(factory->CreateComponent(&d, &component, true), S_OK);
    // A second one stays and still gets its textures.
    MxpUIComponent* kept = Make(&d, true);
    // Two tasks are queued at this moment, one for this component and one for `kept`. Only the
    // second may load or report anything.
    component->Release();
    EXPECT_TRUE(tasks->RunUntilIdle());
    EXPECT_EQ(factory->GetPendingTaskCount(), 0u);
    // The log's pointers are compared but not followed, so an entry for the released component
    // would fail the test without touching freed memory.
    for (MxpUIComponent* asked : log.asked) EXPECT_EQ(asked, kept);
    for (const auto& loaded : log.loaded) EXPECT_EQ(loaded.component, kept);
    // Dropped in each round, so the cache count below speaks for this type alone.
    Drop(kept);
    // Every texture decoded went back.
    EXPECT_EQ(TextureCache::GetInstance()->GetEntryCount(), 0u);
  }

  // A waiting indicator's image goes with the indicator.
  Descriptor d;
  // The indicator's image is a component of its own with its own texture load. Nobody else holds
  // it, so releasing the indicator has to end that load too.
  d.typeCode = Descriptor::kTypeWaiting;
  d.textureNames = {Image("photo.png")};
  MxpUIComponent* waiting = nullptr;
  ASSERT_EQ(factory->CreateComponent(&d, &waiting, true), S_OK);
  waiting->Release();
  EXPECT_TRUE(tasks->RunUntilIdle());
  EXPECT_EQ(factory->GetPendingTaskCount(), 0u);
  EXPECT_EQ(TextureCache::GetInstance()->GetEntryCount(), 0u);
}

TEST_F(FactoryTest, ComponentReleasedWhileTheTaskThreadLoadsItsImageGetsNothing) {
  // The image is still downloading on the UI task thread when it is
  // released; the decoded texture goes back to the cache.
  addresses.SetAddresses({plat::IpAddress::V4(127, 0, 0, 1), plat::IpAddress::V4(192, 168, 1, 5)});
  const std::vector<uint8_t> png = Solid(12, 6, {0, 255, 0, 255});
  // The two promises fix the order between the threads: `requested` reports that the download has
  // begun, and `answer` holds the reply back until the image was released.
  std::promise<void> requested;
  std::promise<void> answer;
  std::shared_future<void> answered = answer.get_future().share();
  LoopbackHttpServer server([&](const LoopbackRequest&) {
    // A promise can be set only once, so this handler serves exactly one request; a second would
    // throw.
    requested.set_value();
    answered.wait();
    return LoopbackHttpServer::Reply{
        LoopbackHttpServer::Response(200, "OK", {"Content-Type: image/png"}, std::string(png.begin(), png.end()))};
  });
  ASSERT_TRUE(server.Started());
  MxpUITaskManager* ring = nullptr;
  ASSERT_EQ(MxpUITaskManager::CreateInstance(&ring), S_OK);
  MxpUIComponentFactory* threaded = nullptr;
  ASSERT_EQ(MxpUIComponentFactory::CreateInstance(&threaded, engine, &input, ring, effects, nullptr, stretch), S_OK);
  LoadLog log;
  Descriptor d;
  d.typeCode = Descriptor::kTypeRemoteImage;
  d.textureNames = {Wide(server.Url("/cover.png"))};
  d.loadListener = &log;
  MxpUIComponent* image = nullptr;
  ASSERT_EQ(threaded->CreateComponent(&d, &image, true), S_OK);
  // Waits until the task is past its start. Releasing earlier would only repeat the case of a task
  // that is still queued, which the test before this one covers.
  ASSERT_EQ(requested.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  // The task thread is inside the download now, so the release must not wait for it: the reply
  // comes only after the next line.
  image->Release();
  answer.set_value();
  EXPECT_TRUE(ring->RunUntilIdle());
  EXPECT_EQ(server.RequestCount(), 1u);
  EXPECT_EQ(log.asked.size(), 1u) << "asked before the download began";
  // The image was decoded but had no component left to go to, so the listener gets no result, not
  // even a failure.
  EXPECT_TRUE(log.loaded.empty());
  EXPECT_EQ(threaded->GetPendingTaskCount(), 0u);
  EXPECT_EQ(TextureCache::GetInstance()->GetEntryCount(), 0u);
  // The ring and its worker end first, then the factory whose tasks they ran.
  MxpUITaskManager::Release(ring);
  delete threaded;
}

TEST_F(FactoryTest, InvalidRequestsFailAndLeaveNothing) {
  // A made-up address that is compared but never followed. Finding it unchanged proves that a
  // failed call does not write to the output.
  MxpUIComponent* const sentinel = reinterpret_cast<MxpUIComponent*>(uintptr_t{0x1234});
  // Codes 0 and 16 name no component. The halo code is valid, but its descriptor carries no
  // content in `parameter`, and that alone makes it fail.
  for (uint32_t type : {0u, 16u, Descriptor::kTypeHalo}) {
    for (bool asynchronous : {false, true}) {
      SCOPED_TRACE(testing::Message() << "type " << type << (asynchronous ? " async" : ""));
      Descriptor d;
      d.typeCode = type;
      d.textureNames = {Image("on.png"), Image("off.png")};
      MxpUIComponent* out = sentinel;
      EXPECT_EQ(factory->CreateComponent(&d, &out, asynchronous), E_INVALIDARG);
      EXPECT_EQ(out, sentinel);
    }
  }
  Descriptor d;
  d.typeCode = Descriptor::kTypeImage;
  d.textureNames = {Image("photo.png")};
  MxpUIComponent* out = sentinel;
  EXPECT_EQ(factory->CreateComponent(&d, nullptr, false), E_INVALIDARG);
  EXPECT_EQ(factory->CreateComponent(nullptr, &out, false), E_INVALIDARG);
  EXPECT_EQ(out, sentinel);
  EXPECT_EQ(factory->GetPendingTaskCount(), 0u);
  // The asynchronous attempts were refused before anything was queued, so the ring has no work
  // left over.
  EXPECT_TRUE(tasks->IsEmpty());
  EXPECT_EQ(TextureCache::GetInstance()->GetEntryCount(), 0u);
  EXPECT_EQ(MxpUIComponentFactory::CreateInstance(nullptr, engine, &input, tasks, effects, nullptr, stretch),
            E_INVALIDARG);
}

TEST_F(FactoryTest, ValuesListAndLoadListenerDecideWhatIsLoaded) {
  // Positions inside the values list are not loaded by name.
  Descriptor d;
  d.typeCode = Descriptor::kTypeButton;
  d.textureNames = {Image("up.png"), Image("down.png")};
  // One value covers position 0, so up.png is skipped and down.png at position 1 is loaded. The
  // width of 30 then comes from down.png.
  d.textureValues = {0};
  auto* button = static_cast<MxpUIComponentButton*>(Make(&d));
  EXPECT_EQ(button->GetSlotTexture(0), nullptr);
  EXPECT_NE(button->GetSlotTexture(1), nullptr);
  EXPECT_EQ(button->GetWidth(), Px(30)) << "the first texture loaded gives the size";

  // A halo loads its second name only while the values list has at most one entry.
  auto* content = new MxpUIComponentImage(engine);
  // Starts from an empty descriptor, so the button's names and values do not carry over into the
  // halo.
  d = Descriptor();
  d.typeCode = Descriptor::kTypeHalo;
  d.parameter = reinterpret_cast<uintptr_t>(content);
  d.textureNames = {Image("on.png"), Image("off.png")};
  // Two entries cover both names, so neither is loaded: both sprites stay hidden and the listener
  // is told of a failure.
  d.textureValues = {0, 0};
  LoadLog haloLog;
  d.loadListener = &haloLog;
  auto* halo = static_cast<UIComponentHalo*>(Make(&d));
  EXPECT_FALSE(halo->GetOnSprite()->HasFlag(MxpUINode::kFlagVisible));
  EXPECT_FALSE(halo->GetOffSprite()->HasFlag(MxpUINode::kFlagVisible));
  ASSERT_EQ(haloLog.loaded.size(), 1u);
  EXPECT_FALSE(haloLog.loaded[0].success);
  // With one entry only on.png is skipped. The off texture alone is enough for a size of 24 pixels
  // and for a reported success.
  d.textureValues = {0};
  auto* offOnly = static_cast<UIComponentHalo*>(Make(&d));
  EXPECT_TRUE(offOnly->GetOffSprite()->HasFlag(MxpUINode::kFlagVisible));
  EXPECT_FALSE(offOnly->GetOnSprite()->HasFlag(MxpUINode::kFlagVisible));
  EXPECT_EQ(offOnly->GetWidth(), Px(24)) << "the off texture gives the size";
  // Both halos report to the same log, so the second one's result is at index 1.
  ASSERT_EQ(haloLog.loaded.size(), 2u);
  EXPECT_TRUE(haloLog.loaded[1].success);

  // A listener that supplies the image itself: nothing is loaded.
  LoadLog log;
  log.supply = true;
  d = Descriptor();
  d.typeCode = Descriptor::kTypeImage;
  d.textureNames = {Image("photo.png")};
  d.loadListener = &log;
  auto* image = static_cast<MxpUIComponentImage*>(Make(&d));
  EXPECT_EQ(image->GetTexture(), nullptr);
  EXPECT_EQ(log.asked, std::vector<MxpUIComponent*>{image});
  ASSERT_EQ(log.loaded.size(), 1u);
  // Reported as not successful, because the factory checks for a texture of its own and the
  // listener here claimed to supply one but set none.
  EXPECT_FALSE(log.loaded[0].success);
  EXPECT_EQ(log.loaded[0].name, Image("photo.png"));
  EXPECT_EQ(image->GetChildAt(0), image->GetSprite());
  // A missing file leaves the image empty; the creation still succeeds.
  d.loadListener = nullptr;
  d.textureNames = {Image("nothing.png")};
  texturetest::LogCapture capture;
  // Make expects S_OK from the creation, so the null texture below is the only sign of the missing
  // file.
  auto* missing = static_cast<MxpUIComponentImage*>(Make(&d));
  EXPECT_EQ(missing->GetTexture(), nullptr);
}

TEST_F(FactoryTest, CheckBoxFromTheFactoryWorksByTouch) {
  Descriptor d;
  d.typeCode = Descriptor::kTypeCheckBox;
  // The box is at position 0 and the mark at position 4, the slots a check box reads them from.
  d.textureNames = {Image("box.png"), L"", L"", L"", Image("mark.png")};
  d.texts = {L"Sound"};
  auto* box = static_cast<UIComponentCheckBox*>(Make(&d, true));
  // Must run before the taps: the box gets its textures, and with them its size, only when this
  // task has run.
  EXPECT_TRUE(tasks->RunUntilIdle());
  box->SetAlignment(MxpUINode::kAlignLeft | MxpUINode::kAlignTop);
  Show(box, 100, 100);
  // The box covers x 100 to 115, so 104 hits it. The height can be the label's if that is taller
  // than 16 pixels, so the tap aims at the measured middle.
  Tap(104, 100 + MxpFixedToInt(box->GetHeight()) / 2);
  EXPECT_TRUE(box->IsChecked());
  EXPECT_TRUE(box->GetMarkSprite()->HasFlag(MxpUINode::kFlagVisible));
  const plat::CapturedFrame frame = Draw();
  // The box's left columns show the mark, its right ones the box.
  const int middle = 100 + MxpFixedToInt(box->GetHeight()) / 2;
  // The yellow mark is 8 pixels wide and the red box 16. Column 103 lies in the mark, while 112 is
  // past it and still inside the box, which ends at 115.
  EXPECT_TRUE(Near(frame, 103, middle, {255, 255, 0}));
  EXPECT_TRUE(Near(frame, 112, middle, {255, 0, 0}));
}
