// The volume a media item is given reaches the pipeline's volume element,
// not only the item's own record of it.
#include <gtest/gtest.h>

#include <cmath>

#include "Source/Media/MxpDSItem.h"
#include "framework/playback/PlaybackSupport.h"

namespace playbacktest {
namespace {

class VolumeTest : public PlaybackFixture {};

TEST_F(VolumeTest, TheGraphsVolumeElementPlaysAtTheLevelSet) {
  const std::string path = m_dir.File("tone.wav");
  ASSERT_TRUE(WriteWave(path, 5.0));
  RecordingCallback callback;
  IMxpMediaItem* item = nullptr;
  ASSERT_EQ(Manager()->CreateItem(&callback, Wide(path), &item), S_OK);
  ASSERT_EQ(item->GetType(), kMxpMediaItemDirectShow);
  plat::MediaGraph* graph = static_cast<MxpDSItem*>(item)->GetGraph();
  ASSERT_NE(graph, nullptr);
  ASSERT_TRUE(SUCCEEDED(item->Play()));
  ASSERT_TRUE(WaitForState(item, kMxpMediaRunning));
  // The audio output, with its volume element, is built as the media starts.
  ASSERT_TRUE(testsupport::WaitUntil([&] { return graph->AppliedVolumeForTests() >= 0.0; }));

  const struct {
    int32_t hundredthsOfDecibel;
    double linear;
  } cases[] = {{-10000, 0.0}, {-2000, 0.1}, {0, 1.0}, {-600, std::pow(10.0, -0.3)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hundredthsOfDecibel);
    ASSERT_EQ(item->SetVolume(c.hundredthsOfDecibel), S_OK);
    EXPECT_NEAR(graph->AppliedVolumeForTests(), c.linear, 1e-6);
  }
  EXPECT_EQ(m_manager->ReleaseItem(&item), S_OK);
}

}  // namespace
}  // namespace playbacktest
