// The focus chain while children are released on another thread: the render
// thread (the test's) moves the focus along the chain meanwhile. Run under
// ThreadSanitizer as well: no access to the chain or to a child's focus
// state may race.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Source/Components/UIFocusableComponent.h"
#include "framework/engine/EngineFixture.h"

namespace {
constexpr uint32_t kUp = 1, kDown = 2;

// Counts the Unfocus calls made on threads other than the one it names.
class Child : public UIFocusableComponent {
 public:
  Child(MxpUIEngine* engine, std::thread::id renderThread, std::atomic<int>* foreignUnfocus)
      : UIFocusableComponent(engine), m_renderThread(renderThread), m_foreignUnfocus(foreignUnfocus) {}
  void Unfocus() override {
    if (std::this_thread::get_id() != m_renderThread) ++*m_foreignUnfocus;
    UIFocusableComponent::Unfocus();
  }

 private:
  std::thread::id m_renderThread;
  std::atomic<int>* m_foreignUnfocus;
};

class FocusThreadsTest : public EngineFixture {};
}  // namespace

TEST_F(FocusThreadsTest, ChildrenReleasedOnAnotherThreadLeaveTheChainWithoutRacingTheFocus) {
  constexpr int kChildren = 40;
  std::atomic<int> foreignUnfocus{0};
  auto* parent = new UIFocusableComponent(engine);
  engine->GetRootNode()->AddChild(parent);
  std::vector<Child*> children;
  for (int i = 0; i < kChildren; ++i) {
    children.push_back(new Child(engine, std::this_thread::get_id(), &foreignUnfocus));
    parent->AddFocusableChild(children.back());
  }
  parent->Focus();

  // The focused child released on another thread: it leaves the chain and
  // the focus there, and is not called there.
  ASSERT_TRUE(parent->SetFocus(children[1]));
  std::thread([&] { children[1]->Release(); }).join();
  EXPECT_EQ(foreignUnfocus.load(), 0);
  EXPECT_EQ(parent->GetFocusIndex(), -1);
  EXPECT_EQ(parent->FocusChainLength(), static_cast<size_t>(kChildren - 1));
  children.erase(children.begin() + 1);
  // One before the focused child: the index moves down with its child.
  ASSERT_TRUE(parent->SetFocus(children[3]));
  std::thread([&] { children[0]->Release(); }).join();
  EXPECT_EQ(parent->GetFocusedChild(), children[3]);
  EXPECT_EQ(parent->GetFocusIndex(), 2);
  children.erase(children.begin());
  engine->PrepareFrame();

  std::atomic<bool> done{false};
  std::thread releaser([&] {
    for (Child* child : children) child->Release();
    done = true;
  });
  // The render thread walks and changes the focus while the chain shrinks;
  // the released children are destroyed only by its frames.
  while (!done) {
    bool handled = false;
    parent->OnKeyEvent(kDown, 1, &handled);
    parent->OnKeyEvent(kUp, 1, &handled);
    parent->GetFocusedChild();
  }
  releaser.join();

  EXPECT_EQ(foreignUnfocus.load(), 0);
  EXPECT_EQ(parent->FocusChainLength(), 0u);
  EXPECT_EQ(parent->GetFocusIndex(), -1);
  EXPECT_EQ(parent->GetChildCount(), 0);
  engine->PrepareFrame();  // destroys the released children
  bool handled = false;
  parent->OnKeyEvent(kDown, 1, &handled);
  EXPECT_FALSE(handled);
  engine->GetRootNode()->RemoveChild(parent, true);
}
