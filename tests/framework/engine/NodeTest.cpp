#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "Source/Engine/MxpUIEngine.h"
#include "Source/Engine/MxpUINode.h"
#include "Source/Engine/MxpUINodeSprite.h"
#include "Source/Runtime/MxpFrameScheduler.h"
#include "Source/Runtime/MxpMemory.h"
#include "framework/engine/EngineFixture.h"
#include "support/TestSupport.h"

namespace {

// Records its destruction and runs a hook when released.
class ProbeNode : public MxpUINode {
 public:
  ProbeNode(MxpUIEngine* engine, std::atomic<int>* destroyed) : MxpUINode(engine), m_destroyed(destroyed) {}
  void Release() override {
    if (DeferRelease()) return;
    if (onRelease) {
      auto hook = std::move(onRelease);
      hook();
    }
    MxpUINode::Release();
  }
  std::function<void()> onRelease;
  std::thread::id* destroyedOnOut = nullptr;

 protected:
  ~ProbeNode() override {
    if (destroyedOnOut != nullptr) *destroyedOnOut = std::this_thread::get_id();
    if (m_destroyed != nullptr) ++*m_destroyed;
  }

 private:
  std::atomic<int>* m_destroyed;
};

class NodeTest : public EngineFixture {
 protected:
  int ScreenWidth() const override { return 800; }
  int ScreenHeight() const override { return 480; }
};

}  // namespace

TEST_F(NodeTest, SettersMarkTheSceneOnlyWhenTheRulesSaySo) {
  MxpUINodeSprite* sprite = new MxpUINodeSprite(engine, nullptr);
  MxpUINode* other = new MxpUINode(engine);
  engine->GetRootNode()->AddChild(sprite);
  struct Case {
    const char* what;
    std::function<void()> action;
    bool marks;
  } cases[] = {
      {"scale changed", [&] { sprite->SetScale(2 * kMxpFixedOne); }, true},
      {"same scale", [&] { sprite->SetScale(2 * kMxpFixedOne); }, false},
      {"rotation changed", [&] { sprite->SetRotation(MxpIntToFixed(90)); }, true},
      {"same rotation", [&] { sprite->SetRotation(MxpIntToFixed(90)); }, false},
      {"position", [&] { sprite->SetPosition(MxpIntToFixed(5), 0, 0); }, true},
      // A setter that leaves the value as it was asks for no frame.
      {"same position", [&] { sprite->SetPosition(MxpIntToFixed(5), 0, 0); }, false},
      {"layer", [&] { sprite->SetLayer(3); }, true},
      {"same layer", [&] { sprite->SetLayer(3); }, false},
      {"size", [&] { sprite->SetSize(MxpIntToFixed(4), MxpIntToFixed(4)); }, true},
      {"same size", [&] { sprite->SetSize(MxpIntToFixed(4), MxpIntToFixed(4)); }, false},
      {"alignment", [&] { sprite->SetAlignment(MxpUINode::kAlignLeft | MxpUINode::kAlignTop); }, true},
      {"same alignment", [&] { sprite->SetAlignment(MxpUINode::kAlignLeft | MxpUINode::kAlignTop); }, false},
      // Bringing the moved sprite's transform up to date is part of the frame
      // that draws the change; the frames after it find nothing to draw.
      {"frame after the change",
       [&] {
         engine->PrepareFrame();
         MxpUINode::TakeSceneChanged();
         engine->PrepareFrame();
         engine->RenderFrame();
       },
       false},
      {"alpha changed", [&] { sprite->SetAlpha(kHalf); }, true},
      {"same alpha", [&] { sprite->SetAlpha(kHalf); }, false},
      {"colour", [&] { sprite->SetColor(kFull, 0, 0, kHalf); }, true},
      {"same colour", [&] { sprite->SetColor(kFull, 0, 0, kHalf); }, false},
      {"corner", [&] { sprite->SetVertexColor(0, 0, kFull, 0, kHalf); }, true},
      {"same corner", [&] { sprite->SetVertexColor(0, 0, kFull, 0, kHalf); }, false},
      {"corner out of range", [&] { sprite->SetVertexColor(7, 0, 0, 0, 0); }, false},
      {"texture coordinates", [&] { sprite->SetTexCoords(0, 0, kHalf, kHalf); }, true},
      {"same texture coordinates", [&] { sprite->SetTexCoords(0, 0, kHalf, kHalf); }, false},
      {"flip", [&] { sprite->SetFlipX(true); }, true},
      {"same flip", [&] { sprite->SetFlipX(true); }, false},
      {"flags", [&] { sprite->ClearFlags(MxpUINode::kFlagVisible, false); }, true},
      {"flags already clear", [&] { sprite->ClearFlags(MxpUINode::kFlagVisible, true); }, false},
      {"flags already set", [&] { sprite->SetFlags(MxpUINode::kFlagDraws, false); }, false},
      {"child added", [&] { engine->GetRootNode()->AddChild(other); }, true},
      {"not a child", [&] { sprite->RemoveChild(other, false); }, false},
      // The order of children decides which is drawn over the other.
      {"children swapped", [&] { engine->GetRootNode()->SwapChildren(0, 1); }, true},
      {"swapped with itself", [&] { engine->GetRootNode()->SwapChildren(1, 1); }, false},
      {"swap out of range", [&] { engine->GetRootNode()->SwapChildren(0, 2); }, false},
      {"hit test",
       [&] {
         sprite->ApplyTransform();
         MxpUINode::TakeSceneChanged();
         MxpPoint p{1, 1};
         sprite->HitTest(&p);
       },
       false},
  };
  for (const auto& c : cases) {
    MxpUINode::TakeSceneChanged();
    c.action();
    EXPECT_EQ(MxpUINode::TakeSceneChanged(), c.marks) << c.what;
    EXPECT_FALSE(MxpUINode::IsSceneChanged()) << c.what;
  }
  // A node set up in one place is taken from its old parent, and only once.
  sprite->AddChild(other);
  sprite->AddChild(other);
  EXPECT_EQ(engine->GetRootNode()->GetChildCount(), 1);
  EXPECT_EQ(sprite->GetChildCount(), 1);
  EXPECT_EQ(other->GetParent(), sprite);
}

TEST_F(NodeTest, HitTestsFollowAlignmentScaleAndParentsWithoutAGlContext) {
  MxpUINode* root = engine->GetRootNode();
  auto make = [&](MxpUINode* parent, int x, int y, int w, int h, uint32_t alignment) {
    MxpUINode* node = new MxpUINode(engine);
    node->SetSize(MxpIntToFixed(w), MxpIntToFixed(h));
    node->SetAlignment(alignment);
    node->SetPosition(MxpIntToFixed(x), MxpIntToFixed(y), 0);
    parent->AddChild(node);
    return node;
  };
  MxpUINode* centred = make(root, 0, 0, 100, 40, MxpUINode::kAlignCenter);
  MxpUINode* topLeft = make(root, 0, 0, 100, 40, MxpUINode::kAlignLeft | MxpUINode::kAlignTop);
  MxpUINode* bottomRight = make(root, 0, 0, 100, 40, MxpUINode::kAlignRight | MxpUINode::kAlignBottom);
  MxpUINode* unaligned = make(root, -400, -240, 10, 10, 0);  // taken as left and top
  MxpUINode* parent = make(root, 100, 50, 0, 0, MxpUINode::kAlignCenter);
  parent->SetScale(2 * kMxpFixedOne);
  MxpUINode* child = make(parent, 10, 0, 10, 10, MxpUINode::kAlignLeft | MxpUINode::kAlignTop);
  struct Case {
    MxpUINode* node;
    int x, y;
    bool inside;
  } cases[] = {
      {centred, 350, 240, true},   {centred, 450, 240, true},   {centred, 349, 240, false},
      {centred, 451, 240, false},  {centred, 400, 220, true},   {centred, 400, 260, true},
      {centred, 400, 219, false},  {centred, 400, 261, false},  {topLeft, 400, 240, true},
      {topLeft, 500, 280, true},   {topLeft, 399, 260, false},  {topLeft, 450, 281, false},
      {bottomRight, 300, 200, true}, {bottomRight, 400, 240, true}, {bottomRight, 401, 220, false},
      {unaligned, 0, 0, true},     {unaligned, 10, 10, true},   {unaligned, 11, 5, false},
      {child, 520, 290, true},     {child, 540, 310, true},     {child, 541, 300, false},
      {child, 519, 300, false},
  };
  // The transforms are worked out on the CPU: a thread without any GL
  // context gets the same answers.
  std::thread other([&] {
    for (const auto& c : cases) {
      MxpPoint p{c.x, c.y};
      EXPECT_EQ(c.node->HitTest(&p), c.inside) << c.x << ", " << c.y;
    }
    EXPECT_EQ(centred->ScreenToLocalX(360), 10);
    EXPECT_EQ(centred->ScreenToLocalY(250), 30);
    EXPECT_EQ(topLeft->ScreenToLocalX(410), 10);
    EXPECT_EQ(bottomRight->ScreenToLocalY(230), 30);
    EXPECT_EQ(child->ScreenToLocalX(530), 10);
  });
  other.join();
  // A moved node is hit where it is now, before any frame.
  centred->SetPosition(MxpIntToFixed(-200), 0, 0);
  MxpPoint p{200, 240};
  EXPECT_TRUE(centred->HitTest(&p));
}

TEST_F(NodeTest, ReleasingChildrenSurvivesChildrenThatChangeTheirParent) {
  std::atomic<int> destroyed{0};
  MxpUINode* parent = new MxpUINode(engine);
  engine->GetRootNode()->AddChild(parent);
  ProbeNode* first = new ProbeNode(engine, &destroyed);
  ProbeNode* second = new ProbeNode(engine, &destroyed);
  ProbeNode* added = nullptr;
  parent->AddChild(first);
  parent->AddChild(second);
  // The second child removes the first (already released) and adds a new one.
  second->onRelease = [&] {
    parent->RemoveChild(first, true);
    added = new ProbeNode(engine, &destroyed);
    parent->AddChild(added);
  };
  parent->RemoveAllChildren();
  EXPECT_EQ(destroyed.load(), 2);
  ASSERT_EQ(parent->GetChildCount(), 1);  // the one added meanwhile is kept
  EXPECT_EQ(parent->GetChildAt(0), added);

  // Release of the node itself releases late additions too.
  added->onRelease = [&] { parent->AddChild(new ProbeNode(engine, &destroyed)); };
  engine->GetRootNode()->RemoveChild(parent, true);
  EXPECT_EQ(destroyed.load(), 4);
  EXPECT_EQ(engine->GetRootNode()->GetChildCount(), 0);
}

TEST_F(NodeTest, NodeReleasedOnAnotherThreadIsDetachedAtOnceAndDestroyedByTheRenderThread) {
  std::atomic<int> destroyed{0};
  std::thread::id destroyedOn;
  ProbeNode* node = new ProbeNode(engine, &destroyed);
  node->destroyedOnOut = &destroyedOn;
  MxpUINodeSprite* child = new MxpUINodeSprite(engine, nullptr);
  child->SetSize(MxpIntToFixed(50), MxpIntToFixed(50));
  node->AddChild(child);
  engine->GetRootNode()->AddChild(node);
  engine->PrepareFrame();  // the sprite is in a draw list now

  std::thread other([&] { node->Release(); });
  other.join();
  EXPECT_EQ(engine->GetRootNode()->GetChildCount(), 0);
  EXPECT_EQ(destroyed.load(), 0);
  engine->RenderFrame();  // draws the lists collected before: the nodes still exist
  engine->PrepareFrame();
  EXPECT_EQ(destroyed.load(), 1);
  EXPECT_EQ(destroyedOn, std::this_thread::get_id());

  // A node that hung nowhere changes no scene: its release wakes the idle
  // frame loop by itself, so it does not wait for another pass to go.
  ProbeNode* loose = new ProbeNode(engine, &destroyed);
  MxpFrameScheduler::ResetForTests();
  std::thread([&] { loose->Release(); }).join();
  EXPECT_TRUE(MxpFrameScheduler::SleepUntilNextPass(1));
  engine->PrepareFrame();
  EXPECT_EQ(destroyed.load(), 2);
}
