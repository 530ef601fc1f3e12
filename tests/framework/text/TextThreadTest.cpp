#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "Source/Jobs/BackgroundMgrRegistry.h"
#include "framework/text/TextFixture.h"
#include "support/TestSupport.h"

namespace {

using TextThreadTest = TextFixture;

// Tells when it is destroyed.
class WatchedText : public UIComponentText {
 public:
  WatchedText(MxpUIEngine* engine, IBackgroundMgr* manager, std::shared_ptr<std::atomic<bool>> gone)
      : UIComponentText(engine, manager), m_gone(std::move(gone)) {}

 protected:
  ~WatchedText() override { *m_gone = true; }

 private:
  std::shared_ptr<std::atomic<bool>> m_gone;
};

TEST_F(TextThreadTest, TextReplacedWhileTheWorkerDrawsEndsWithTheLatestImage) {
  RefPtr<BackgroundMgr> worker(new BackgroundMgr(0));
  ASSERT_TRUE(worker->HasThread());
  UIComponentText* text = Make(300, 40, 24, worker.Get());
  const std::wstring texts[] = {L"a short one", L"a text that is a good deal longer", L"mid length"};
  for (int i = 0; i < 300; ++i) {
    text->SetText(texts[i % 3], false);
    // The render thread keeps drawing meanwhile.
    if (i % 10 == 0) Draw();
  }
  ASSERT_TRUE(worker->WaitUntilIdle());
  ASSERT_NE(TextureOf(text), nullptr);
  EXPECT_TRUE(Shown(text));
  EXPECT_EQ(text->GetText(), texts[299 % 3]);
  EXPECT_EQ(TextureOf(text)->GetWidth(), static_cast<uint32_t>(Font(24)->TextWidth(texts[299 % 3])));
  const plat::CapturedFrame frame = Draw();
  // Ink within the latest text's width, none beyond it.
  int inside = 0;
  int beyond = 0;
  const int width = Font(24)->TextWidth(texts[299 % 3]);
  for (int y = kTop; y < kTop + 24; ++y) {
    for (int x = kLeft; x < kLeft + 300; ++x) {
      const Rgb c = At(frame, x, y);
      if (c.r + c.g + c.b > 96) ++(x < kLeft + width ? inside : beyond);
    }
  }
  EXPECT_GT(inside, 50);
  EXPECT_EQ(beyond, 0);
}

TEST_F(TextThreadTest, ReleaseOnAnotherThreadIsFinishedByTheRenderThread) {
  auto gone = std::make_shared<std::atomic<bool>>(false);
  auto* text = new WatchedText(engine, manager.Get(), gone);
  text->SetSize(MxpIntToFixed(200), MxpIntToFixed(40));
  engine->GetRootNode()->AddChild(text);
  text->SetText(L"queued", false);
  ASSERT_EQ(manager->JobCount(), 1u);
  std::thread other([text] { text->Release(); });
  other.join();
  // Detached at once; destroyed, with its queued drawing, by the next frame.
  EXPECT_EQ(engine->GetRootNode()->GetChildCount(), 0);
  EXPECT_FALSE(gone->load());
  Draw();
  EXPECT_TRUE(gone->load());
  EXPECT_EQ(manager->JobCount(), 0u);
}

TEST_F(TextThreadTest, ReleaseWaitsForADrawingInProgress) {
  RefPtr<BackgroundMgr> worker(new BackgroundMgr(0));
  ASSERT_TRUE(worker->HasThread());
  std::wstring longText;
  for (int i = 0; i < 200; ++i) longText += L"several words ";
  for (int i = 0; i < 30; ++i) {
    auto gone = std::make_shared<std::atomic<bool>>(false);
    auto* text = new WatchedText(engine, worker.Get(), gone);
    text->SetSize(MxpIntToFixed(300), MxpIntToFixed(200));
    text->SetLineMode(UIComponentText::kLineWrapped, 0);
    engine->GetRootNode()->AddChild(text);
    text->SetText(longText, false);
    if (i % 2 == 1) testsupport::WaitUntil([&] { return worker->IsJobRunning(text) != 0 || worker->JobCount() == 0; });
    text->Release();
    EXPECT_TRUE(gone->load());
    EXPECT_EQ(worker->JobCount(), 0u);
    EXPECT_EQ(worker->IsJobRunning(text), 0);
  }
  Draw();
}

TEST_F(TextThreadTest, WithoutItsOwnManagerTheSharedTextManagerDrawsAndMayStopFirst) {
  // The UI logic starts the text manager before any text is made.
  RefPtr<BackgroundMgr> shared;
  BackgroundMgrRegistry::GetInstance()->GetMgr(shared, 0);
  ASSERT_TRUE(shared);
  auto* text = new UIComponentText(engine);
  text->SetSize(MxpIntToFixed(200), MxpIntToFixed(40));
  engine->GetRootNode()->AddChild(text);
  text->SetText(L"shared", false);
  ASSERT_TRUE(testsupport::WaitUntil([&] { return Shown(text); }));
  ASSERT_TRUE(shared->WaitUntilIdle());
  // Only the registry and this test hold it: stopping it is not held up.
  EXPECT_EQ(shared->ReferenceCount(), 2);
  shared.Release();
  BackgroundMgrRegistry::Release();

  // Laid out again after the managers went (pages torn down at shutdown):
  // no new manager and worker are started, and the text is not drawn.
  text->SetText(L"after shutdown", false);
  text->SetSize(MxpIntToFixed(220), MxpIntToFixed(40));
  EXPECT_EQ(BackgroundMgrRegistry::GetInstance()->MgrCount(), 0u);
  EXPECT_FALSE(Shown(text));
  text->Release();
  EXPECT_EQ(engine->GetRootNode()->GetChildCount(), 0);
  EXPECT_EQ(BackgroundMgrRegistry::GetInstance()->MgrCount(), 0u);
}

}  // namespace
