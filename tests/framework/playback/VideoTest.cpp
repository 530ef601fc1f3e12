// The graph item's picture, headless: the size of a generated video, its
// window under the event window and the placements of the three modes.
#include <gtest/gtest.h>

#include <memory>

#include "Platform/Media/MediaFileSource.h"
#include "Platform/Media/MediaGraph.h"
#include "Platform/Window/ScreenMetrics.h"
#include "Platform/Window/WindowManager.h"
#include "Source/Media/MxpDSItem.h"
#include "framework/playback/PlaybackSupport.h"

namespace playbacktest {
namespace {

class VideoTest : public PlaybackFixture {
 protected:
  void SetUp() override {
    PlaybackFixture::SetUp();
    if (IsSkipped()) return;
    m_screen = plat::ScreenMetrics::Get();
  }
  void TearDown() override {
    plat::ScreenMetrics::Set(m_screen);
    PlaybackFixture::TearDown();
  }

  static void SetScreen(int width, int height) {
    plat::ScreenState state = plat::ScreenMetrics::Get();
    state.width = width;
    state.height = height;
    plat::ScreenMetrics::Set(state);
  }

  plat::ScreenState m_screen;
};

plat::Rect Placement(plat::WindowHandle window) {
  plat::Rect rect{-1, -1, -1, -1};
  plat::WindowManager::Get().GetWindowRect(window, &rect);
  return rect;
}

std::string Text(const plat::Rect& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.Width()) + "x" +
         std::to_string(r.Height());
}

TEST_F(VideoTest, AVideoHasItsSizeAndAWindowOfTheEventWindowPlacedByTheMode) {
  const std::string path = m_dir.File("clip.mp4");
  ASSERT_EQ(MakeVideo(path, 1.5, 320, 240), "");
  SetScreen(480, 800);
  RecordingCallback callback;
  IMxpMediaItem* item = nullptr;
  ASSERT_EQ(Manager()->CreateItem(&callback, Wide(path), &item), S_OK);
  auto* video = static_cast<MxpDSItem*>(item);
  ASSERT_EQ(item->GetType(), kMxpMediaItemDirectShow);
  // The size comes with the end of the preroll, which a slow machine may
  // finish after the item was made.
  ASSERT_TRUE(testsupport::WaitUntil([&] { return video->HasVideo(); }));
  EXPECT_EQ(video->VideoWidth(), 320);
  EXPECT_EQ(video->VideoHeight(), 240);

  const plat::WindowHandle window = video->GetGraph()->GetVideoWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(plat::WindowManager::Get().GetParent(window), MxpEventWindow::GetInstance()->GetWindow());
  EXPECT_TRUE(plat::WindowManager::Get().IsVisible(window));
  // Made full screen.
  EXPECT_EQ(Text(Placement(window)), "0,0 480x800");

  // The modes' rectangles from the screen's size at the time (signed
  // division: a square larger than the screen stands out on both sides).
  struct Case {
    int screenWidth;
    int screenHeight;
    int32_t mode;
    const char* placement;
  };
  const Case cases[] = {
      {480, 800, 1, "80,280 320x240"}, {480, 800, 2, "52,212 375x375"}, {480, 800, 0, "0,0 480x800"},
      {320, 240, 1, "0,0 320x240"},    {320, 240, 2, "-27,-67 375x375"}, {320, 240, 0, "0,0 320x240"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.screenWidth) + "x" + std::to_string(c.screenHeight) + " mode " +
                 std::to_string(c.mode));
    SetScreen(c.screenWidth, c.screenHeight);
    EXPECT_EQ(item->SetVideoSize(c.mode), S_OK);
    EXPECT_EQ(Text(Placement(window)), c.placement);
  }
  EXPECT_EQ(item->SetVideoSize(3), E_FAIL);
  EXPECT_EQ(Text(Placement(window)), "0,0 320x240");

  // It plays to its end, picture and sound.
  ASSERT_TRUE(SUCCEEDED(item->Play()));
  int64_t position = 0;
  ASSERT_TRUE(testsupport::WaitUntil([&] { return SUCCEEDED(item->GetPosition(&position)) && position > 5000000; }));
  ASSERT_TRUE(PumpUntil([&] { return callback.Count(kMxpMediaNotifyEnded) > 0; }));
  EXPECT_EQ(callback.Count(kMxpMediaNotifyError), 0u);

  // The window goes with the item.
  EXPECT_EQ(m_manager->ReleaseItem(&item), S_OK);
  EXPECT_FALSE(plat::WindowManager::Get().IsWindow(window));
}

// A slow machine: Render gives up waiting before the preroll ends. The
// size and the window come with the preroll's end all the same.
TEST_F(VideoTest, APrerollThatOutlastsRenderStillGivesTheSize) {
  const std::string path = m_dir.File("slow.mp4");
  ASSERT_EQ(MakeVideo(path, 1.0, 320, 240), "");
  HRESULT hr = E_FAIL;
  std::unique_ptr<plat::MediaGraph> graph = plat::MediaGraph::Create(&hr);
  ASSERT_NE(graph, nullptr);
  auto source = std::make_unique<plat::MediaFileSource>();
  ASSERT_EQ(source->Load(Wide(path)), S_OK);
  ASSERT_EQ(graph->AddSource(std::move(source)), S_OK);
  graph->SetRenderWaitForTests(0);
  ASSERT_EQ(graph->Render(), S_OK);
  int32_t width = 0;
  int32_t height = 0;
  ASSERT_TRUE(testsupport::WaitUntil([&] { return SUCCEEDED(graph->GetVideoSize(&width, &height)); }));
  EXPECT_EQ(width, 320);
  EXPECT_EQ(height, 240);
  EXPECT_EQ(graph->SetVideoPlacement(0, 0, 160, 120), S_OK);
  EXPECT_NE(graph->GetVideoWindow(), nullptr);
  int32_t state = -1;
  EXPECT_EQ(graph->GetState(0, &state), S_OK);
  EXPECT_EQ(state, plat::kMediaGraphStopped);
}

TEST_F(VideoTest, SoundAloneHasNoVideoWindow) {
  const std::string path = m_dir.File("tone.m4a");
  ASSERT_EQ(MakeTaggedTrack(path, 1.0, "Tone", "Tester"), "");
  RecordingCallback callback;
  IMxpMediaItem* item = nullptr;
  ASSERT_EQ(Manager()->CreateItem(&callback, Wide(path), &item), S_OK);
  auto* sound = static_cast<MxpDSItem*>(item);
  EXPECT_FALSE(sound->HasVideo());
  EXPECT_EQ(sound->VideoWidth(), 800);
  EXPECT_EQ(sound->VideoHeight(), 480);
  EXPECT_EQ(sound->GetGraph()->GetVideoWindow(), nullptr);
  EXPECT_EQ(item->SetVideoSize(0), plat::kMediaErrorNoVideo);
  EXPECT_EQ(m_manager->ReleaseItem(&item), S_OK);
}

}  // namespace
}  // namespace playbacktest
