#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Source/Components/UIFocusableComponent.h"

namespace {
constexpr uint32_t kUp = 1, kDown = 2, kLeft = 3, kRight = 4, kEnter = 0;
constexpr uint32_t kPress = 1, kRelease = 2;

// A focusable child that records the keys it receives.
class Child : public UIFocusableComponent {
 public:
  Child(std::vector<std::string>* log, std::string name) : UIFocusableComponent(nullptr), m_log(log), m_name(name) {}
  void OnKeyEvent(uint32_t key, uint32_t type, bool* handled) override {
    m_log->push_back(m_name + ":" + std::to_string(key));
    UIFocusableComponent::OnKeyEvent(key, type, handled);
  }

 private:
  std::vector<std::string>* m_log;
  std::string m_name;
};

class FocusTest : public ::testing::Test {
 protected:
  FocusTest() : root(new UIFocusableComponent(nullptr)) {
    for (int i = 0; i < 3; ++i) {
      children.push_back(new Child(&log, "c" + std::to_string(i)));
      root->AddFocusableChild(children.back());
    }
    root->Focus();
  }
  ~FocusTest() override { root->Release(); }
  // Sends a key and tells whether it was handled.
  bool Key(uint32_t key, uint32_t type = kPress) {
    bool handled = false;
    root->OnKeyEvent(key, type, &handled);
    return handled;
  }
  UIFocusableComponent* root;
  std::vector<Child*> children;
  std::vector<std::string> log;
};
}  // namespace

TEST_F(FocusTest, DirectionKeysMoveAlongTheChainWithoutWrapping) {
  struct Step {
    uint32_t key, type;
    bool handled;
    int focusAfter;
  } steps[] = {
      {kUp, kPress, false, -1},     // nothing focused: up finds nothing
      {kDown, kPress, true, 0},     // down focuses the first
      {kRight, kPress, true, 1},
      {kDown, kRelease, false, 1},  // a key-up never moves the focus
      {kEnter, kPress, false, 1},   // nor does a key that is not a direction
      {kDown, kPress, true, 2},
      {kDown, kPress, false, 2},    // at the end: unhandled for the parent
      {kLeft, kPress, true, 1},
      {kUp, kPress, true, 0},
      {kUp, kPress, false, 0},
  };
  for (const auto& s : steps) {
    EXPECT_EQ(Key(s.key, s.type), s.handled) << "key " << s.key;
    EXPECT_EQ(root->GetFocusIndex(), s.focusAfter) << "key " << s.key;
    for (size_t i = 0; i < children.size(); ++i) {
      EXPECT_EQ(children[i]->HasFocus(), static_cast<int>(i) == s.focusAfter);
    }
  }
}

TEST_F(FocusTest, KeysReachTheFocusedChildOnlyWhileTheContainerHasFocus) {
  Key(kDown);
  log.clear();
  Key(kEnter);
  EXPECT_EQ(log, (std::vector<std::string>{"c0:0"}));
  root->Unfocus();  // clears the child's focus too
  EXPECT_FALSE(children[0]->HasFocus());
  EXPECT_EQ(root->GetFocusIndex(), -1);
  log.clear();
  EXPECT_FALSE(Key(kDown));
  EXPECT_TRUE(log.empty());
}

TEST_F(FocusTest, UnfocusableChildrenAreSkipped) {
  children[1]->DisableFocus();
  Key(kDown);
  EXPECT_TRUE(Key(kDown));
  EXPECT_EQ(root->GetFocusIndex(), 2);
  EXPECT_TRUE(Key(kUp));
  EXPECT_EQ(root->GetFocusIndex(), 0);
}

TEST_F(FocusTest, SetFocusRules) {
  EXPECT_TRUE(root->SetFocus(children[1]));
  EXPECT_TRUE(children[1]->HasFocus());
  children[1]->Unfocus();  // the focused child lost its own focus
  EXPECT_TRUE(root->SetFocus(children[1]));
  EXPECT_TRUE(children[1]->HasFocus());
  auto* stranger = new UIFocusableComponent(nullptr);
  EXPECT_FALSE(root->SetFocus(stranger));  // not in the chain: the old focus stays
  EXPECT_EQ(root->GetFocusedChild(), children[1]);
  stranger->Release();
  EXPECT_TRUE(root->SetFocus(nullptr));
  EXPECT_EQ(root->GetFocusIndex(), -1);
  EXPECT_FALSE(children[1]->HasFocus());
}

TEST_F(FocusTest, RemovingChildrenKeepsTheIndexOnTheFocusedChild) {
  root->SetFocus(children[2]);
  root->RemoveChild(children[0], true);  // before the focused one
  EXPECT_EQ(root->GetFocusedChild(), children[2]);
  EXPECT_EQ(root->GetFocusIndex(), 1);
  root->RemoveChild(children[2], true);  // the focused one itself
  EXPECT_EQ(root->GetFocusIndex(), -1);
  EXPECT_EQ(root->GetFocusedChild(), nullptr);
  EXPECT_EQ(root->FocusChainLength(), 1u);
  EXPECT_TRUE(Key(kDown));
  EXPECT_EQ(root->GetFocusedChild(), children[1]);
  root->RemoveAllChildren();
  EXPECT_EQ(root->FocusChainLength(), 0u);
  EXPECT_EQ(root->GetChildCount(), 0);
}
