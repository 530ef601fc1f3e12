#include <gtest/gtest.h>

#include "Source/Components/UIFocusableComponent.h"
#include "framework/engine/EngineFixture.h"

namespace {
class FocusAtPointTest : public EngineFixture {
 protected:
  UIFocusableComponent* Make(UIFocusableComponent* parent, int x, int y, int w, int h) {
    auto* c = new UIFocusableComponent(engine);
    c->SetSize(MxpIntToFixed(w), MxpIntToFixed(h));
    c->SetAlignment(MxpUINode::kAlignLeft | MxpUINode::kAlignTop);
    c->SetPosition(MxpIntToFixed(x), MxpIntToFixed(y), 0);
    c->Activate();
    if (parent != nullptr) parent->AddFocusableChild(c);
    return c;
  }
};
}  // namespace

TEST_F(FocusAtPointTest, FocusGoesToTheLastHitActiveFocusableChildRecursively) {
  // The root's top-left corner is the window's (the view's origin is its
  // centre); children are placed relative to their parent.
  UIFocusableComponent* root = Make(nullptr, -80, -60, 160, 120);
  engine->GetRootNode()->AddChild(root);
  UIFocusableComponent* left = Make(root, 0, 0, 80, 120);      // window x 0-80
  UIFocusableComponent* overlap = Make(root, 40, 0, 80, 120);  // window x 40-120
  UIFocusableComponent* inner = Make(overlap, 10, 10, 20, 20);  // window x 50-70, y 10-30

  MxpPoint p{55, 15};  // in left, overlap and inner
  root->FocusChildAt(&p);
  EXPECT_EQ(root->GetFocusedChild(), overlap);
  EXPECT_EQ(overlap->GetFocusedChild(), inner);
  EXPECT_FALSE(left->HasFocus());

  overlap->Deactivate();  // inactive children are passed over
  root->FocusChildAt(&p);
  EXPECT_EQ(root->GetFocusedChild(), left);
  EXPECT_FALSE(overlap->HasFocus());

  root->DisableFocus();  // nor does an unfocusable container look at its children
  MxpPoint right{150, 60};
  overlap->Activate();
  root->FocusChildAt(&right);
  EXPECT_EQ(root->GetFocusedChild(), left);
}
