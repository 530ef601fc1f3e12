// Files as common encoders make them, one of each format the music library
// lists (MP3 from lame; M4A, ADTS AAC and WMA from ffmpeg) and a WAVE (sox),
// which the suffix table does not count as audio: the library's listing and
// metadata, and playback through both media items to the end.
#include <gtest/gtest.h>

#include <filesystem>

#include "Platform/Core/Paths.h"
#include "Source/Media/MxpMetaData.h"
#include "Source/Media/MxpParserUtils.h"
#include "VelaPanel/Music/ContentUtils.h"
#include "VelaPanel/Music/PlaylistDataItem.h"
#include "framework/playback/PlaybackSupport.h"

namespace playbacktest {
namespace {

constexpr int64_t kSecond = 10000000;  // 100 ns units

class FormatsTest : public PlaybackFixture {
 protected:
  void SetUp() override {
    PlaybackFixture::SetUp();
    if (IsSkipped()) return;
    m_oldRoot = plat::Environment::DeviceRoot();
    plat::Environment::SetDeviceRoot(plat::Utf8ToWide(m_dir.Path()));
    std::filesystem::create_directories(m_dir.File("Music"));
  }
  void TearDown() override {
    plat::Environment::SetDeviceRoot(m_oldRoot);
    PlaybackFixture::TearDown();
  }

  std::wstring m_oldRoot;
};

std::wstring Text(const wchar_t* field) { return field != nullptr ? field : L"<none>"; }

TEST_F(FormatsTest, EveryListedFormatIsListedReadAndPlaysThroughBothItems) {
  const char* names[] = {"tone.mp3", "tone.m4a", "tone.aac", "tone.wma", "tone.wav"};
  for (const char* name : names) {
    ASSERT_EQ(MakeTaggedTrack(m_dir.File(std::string("Music/") + name), 0.7, "Chord", "Tester"), "");
  }

  // The library lists the audio formats; the WAVE is "other media".
  RefPtr<PlaylistDataItem> folder(
      new PlaylistDataItem(L"Music", ContentUtils::OnDevice(L"\\Music\\"), PlaylistDataItem::kKindFolder));
  std::vector<std::wstring> listed;
  ASSERT_EQ(ContentUtils::GetTrackFiles(folder, listed, 0), S_OK);
  std::sort(listed.begin(), listed.end());
  const std::wstring music = ContentUtils::OnDevice(L"\\Music\\");
  EXPECT_EQ(listed, (std::vector<std::wstring>{music + L"tone.aac", music + L"tone.m4a", music + L"tone.mp3",
                                               music + L"tone.wma"}));

  // The tags of those that have them, as the encoders wrote them.
  for (const std::wstring& path : {music + L"tone.mp3", music + L"tone.m4a", music + L"tone.wma"}) {
    SCOPED_TRACE(plat::WideToUtf8(path));
    MxpMetaData record{};
    uint32_t mediaClass = 0;
    EXPECT_EQ(MxpParserUtils::ParseMetaDataFromFile(path.c_str(), static_cast<int>(path.size()), &mediaClass, &record),
              S_OK);
    EXPECT_EQ(mediaClass, 0x1u);
    EXPECT_EQ(record.kind, kMxpMetaKindAudio);
    EXPECT_EQ(Text(record.title), L"Chord");
    EXPECT_EQ(Text(record.artist), L"Tester");
    MxpParserUtils::FreeMetaData(&record);
  }

  // Each file through each item. The manager picks the item by extension and
  // the decoders go by the content: a link named ".mp3d" plays through the
  // player control, one named ".graph" (given the file source here) through
  // the graph.
  ASSERT_EQ(plat::MediaSourceRegistry::RegisterFileSource(plat::RegistryStore::Get(), {L".graph"}), 1);
  for (const char* name : names) {
    for (const int32_t type : {kMxpMediaItemDirectShow, kMxpMediaItemPlayerControl}) {
      const std::string link = m_dir.File(std::string(name) + (type == kMxpMediaItemDirectShow ? ".graph" : ".mp3d"));
      std::filesystem::create_symlink(m_dir.File(std::string("Music/") + name), link);
      SCOPED_TRACE(link);
      RecordingCallback callback;
      IMxpMediaItem* item = nullptr;
      ASSERT_EQ(Manager()->CreateItem(&callback, Wide(link), &item), S_OK);
      EXPECT_EQ(item->GetType(), type);
      ASSERT_TRUE(SUCCEEDED(item->Play()));
      int64_t position = 0;
      ASSERT_TRUE(
          testsupport::WaitUntil([&] { return SUCCEEDED(item->GetPosition(&position)) && position > kSecond / 4; }));
      int64_t duration = 0;
      ASSERT_EQ(item->GetDuration(&duration), S_OK);
      EXPECT_NEAR(static_cast<double>(duration), 0.7 * kSecond, 0.1 * kSecond);
      ASSERT_TRUE(PumpUntil([&] { return callback.Count(kMxpMediaNotifyEnded) > 0; }));
      EXPECT_EQ(callback.Count(kMxpMediaNotifyError), 0u);
      EXPECT_EQ(m_manager->ReleaseItem(&item), S_OK);
    }
  }
}

}  // namespace
}  // namespace playbacktest
