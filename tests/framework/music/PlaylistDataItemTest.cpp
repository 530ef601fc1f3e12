#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "VelaPanel/Music/AudioDataItem.h"
#include "VelaPanel/Music/IContentEventDispatcher.h"
#include "VelaPanel/Music/PlaylistDataItem.h"
#include "VelaPanel/Music/PlaylistItemRegistry.h"
#include "framework/music/MusicTestSupport.h"

namespace {

struct Heard {
  std::string who;
  int32_t event;
  void* data;
  bool operator==(const Heard&) const = default;
};

class Recorder : public IContentEventListener {
 public:
  Recorder(std::string name, std::vector<Heard>* log) : m_name(std::move(name)), m_log(log) {}
  void OnContentEvent(int32_t event, void* data) override {
    m_log->push_back({m_name, event, data});
    if (m_onEvent) m_onEvent();
  }
  std::function<void()> m_onEvent;

 private:
  std::string m_name;
  std::vector<Heard>* m_log;
};

TEST(ContentEvents, ListenersAreCalledOnceEachInTheOrderAdded) {
  std::vector<Heard> log;
  Recorder a("a", &log), b("b", &log), c("c", &log);
  IContentEventDispatcher dispatcher;
  dispatcher.AddListener(&b);
  dispatcher.AddListener(&a);
  dispatcher.AddListener(&b);  // already there
  dispatcher.RemoveListener(&c);  // not there
  int data = 0;
  dispatcher.FireEvent(kContentEventScanFinished, &data);
  EXPECT_EQ(log, (std::vector<Heard>{{"b", 0, &data}, {"a", 0, &data}}));

  log.clear();
  dispatcher.RemoveListener(&b);  // one removal takes the one entry
  dispatcher.FireEvent(kContentEventContentChanged, nullptr);
  EXPECT_EQ(log, (std::vector<Heard>{{"a", 4, nullptr}}));
}

// A listener that removes another (or adds one) from inside its callback:
// the removed one is not called any more, the added one from the next event.
TEST(ContentEvents, ListenersChangedDuringAnEvent) {
  std::vector<Heard> log;
  Recorder a("a", &log), b("b", &log), c("c", &log);
  IContentEventDispatcher dispatcher;
  a.m_onEvent = [&] {
    dispatcher.RemoveListener(&b);
    dispatcher.AddListener(&c);
  };
  dispatcher.AddListener(&a);
  dispatcher.AddListener(&b);
  dispatcher.FireEvent(kContentEventPlaylistsReady, nullptr);
  EXPECT_EQ(log, (std::vector<Heard>{{"a", 1, nullptr}}));
  log.clear();
  a.m_onEvent = nullptr;
  dispatcher.FireEvent(kContentEventPlaylistsReady, nullptr);
  EXPECT_EQ(log, (std::vector<Heard>{{"a", 1, nullptr}, {"c", 1, nullptr}}));
}

TEST(PlaylistDataItem, TrackCountsAndTheirEvents) {
  RefPtr<PlaylistDataItem> item(new PlaylistDataItem(L"Mix", L"\\MUSIC\\mix.m3u", PlaylistDataItem::kKindPlaylist));
  std::vector<Heard> log;
  Recorder row("row", &log);
  item->AddListener(&row);

  EXPECT_EQ(item->GetTrackCount(), 0);
  EXPECT_EQ(item->GetStoredTrackCount(), -1);
  EXPECT_FALSE(item->IsTrackCountFinal());

  item->SetTrackCount(3, false);
  EXPECT_EQ(log, (std::vector<Heard>{{"row", 2, item.Get()}}));
  // The same count again: no event, but the final flag is taken.
  item->SetTrackCount(3, true);
  EXPECT_EQ(log.size(), 1u);
  EXPECT_TRUE(item->IsTrackCountFinal());
  item->SetTrackCount(0, true);
  EXPECT_EQ(log.size(), 2u);

  item->ResetTrackCount();
  EXPECT_EQ(log.size(), 2u);
  EXPECT_EQ(item->GetStoredTrackCount(), -1);
  EXPECT_FALSE(item->IsTrackCountFinal());
  item->RemoveListener(&row);
}

TEST(PlaylistDataItem, SortsByNameIgnoringCase) {
  std::vector<RefPtr<PlaylistDataItem>> items;
  for (const wchar_t* name : {L"beta", L"Alpha", L"\u00e9t\u00e9", L"ALPHA2", L"Gamma"}) {
    items.push_back(RefPtr<PlaylistDataItem>(new PlaylistDataItem(name, std::wstring(L"\\") + name, 1)));
  }
  std::sort(items.begin(), items.end(), PlaylistDataItem::CompareByName);
  std::vector<std::wstring> names;
  for (const auto& item : items) names.push_back(item->GetName());
  EXPECT_EQ(names, (std::vector<std::wstring>{L"Alpha", L"ALPHA2", L"beta", L"Gamma", L"\u00e9t\u00e9"}));
  EXPECT_FALSE(PlaylistDataItem::CompareByName(RefPtr<PlaylistDataItem>(), items[0]));
  EXPECT_FALSE(PlaylistDataItem::CompareByName(items[0], RefPtr<PlaylistDataItem>()));
}

TEST(PlaylistItemRegistry, OneItemPerPathIgnoringCase) {
  PlaylistItemRegistry::Clear();
  RefPtr<PlaylistDataItem> first = PlaylistItemRegistry::GetItem(L"Rock", L"\\Storage Card\\Rock\\", 1);
  RefPtr<PlaylistDataItem> again = PlaylistItemRegistry::GetItem(L"other", L"\\STORAGE CARD\\rock\\", 0);
  EXPECT_EQ(first.Get(), again.Get());
  EXPECT_EQ(again->GetName(), L"Rock");
  EXPECT_EQ(again->GetKind(), 1);

  // Two different paths with the same hash keep their own items.
  ASSERT_EQ(PlaylistItemRegistry::HashPath(L"\\x\\a["), PlaylistItemRegistry::HashPath(L"\\x\\b:"));
  RefPtr<PlaylistDataItem> a = PlaylistItemRegistry::GetItem(L"a", L"\\x\\a[", 0);
  RefPtr<PlaylistDataItem> b = PlaylistItemRegistry::GetItem(L"b", L"\\x\\b:", 0);
  EXPECT_NE(a.Get(), b.Get());
  EXPECT_EQ(b->GetPath(), L"\\x\\b:");
  EXPECT_EQ(PlaylistItemRegistry::GetCount(), 3u);

  // After a clear the registry starts over; items still held stay valid.
  PlaylistItemRegistry::Clear();
  EXPECT_EQ(PlaylistItemRegistry::GetCount(), 0u);
  RefPtr<PlaylistDataItem> fresh = PlaylistItemRegistry::GetItem(L"Rock", L"\\Storage Card\\Rock\\", 1);
  EXPECT_NE(fresh.Get(), first.Get());
  EXPECT_EQ(first->GetName(), L"Rock");
  PlaylistItemRegistry::Clear();
}

class PlaylistItemRegistryTest : public musictest::MusicTest {};

// Paths that differ only in letter case are one item when they name one
// file, two when both name files of their own (this file system keeps
// case). Before, Clash.m3u and clash.m3u were one playlist.
TEST_F(PlaylistItemRegistryTest, NamesThatDifferInCaseAreOneItemOnlyForOneFile) {
  PlaylistItemRegistry::Clear();
  Put("PLAYLISTS/Clash.m3u", "a.mp3\n");
  Put("PLAYLISTS/clash.m3u", "b.mp3\n");
  Put("PLAYLISTS/Solo.m3u", "a.mp3\n");
  // Two names of one file, as a file system that folds case shows them.
  std::filesystem::create_hard_link(Native("PLAYLISTS/Solo.m3u"), Native("PLAYLISTS/SOLO.m3u"));
  const struct {
    const wchar_t* first;
    const wchar_t* second;
    bool same;
  } cases[] = {
      {L"\\PLAYLISTS\\Clash.m3u", L"\\PLAYLISTS\\clash.m3u", false},
      {L"\\PLAYLISTS\\Solo.m3u", L"\\playlists\\solo.M3U", true},  // only matches in other letters
      {L"\\PLAYLISTS\\Solo.m3u", L"\\PLAYLISTS\\SOLO.m3u", true},  // both exist: one file
      {L"\\PLAYLISTS\\Gone.m3u", L"\\PLAYLISTS\\GONE.m3u", true},  // no file tells them apart
  };
  for (const auto& c : cases) {
    PlaylistItemRegistry::Clear();
    const RefPtr<PlaylistDataItem> first = PlaylistItemRegistry::GetItem(L"1", On(c.first), 0);
    const RefPtr<PlaylistDataItem> second = PlaylistItemRegistry::GetItem(L"2", On(c.second), 0);
    EXPECT_EQ(first.Get() == second.Get(), c.same) << c.first << " " << c.second;
    EXPECT_EQ(PlaylistItemRegistry::GetItem(L"3", On(c.second), 0).Get(), second.Get()) << c.second;
  }
  PlaylistItemRegistry::Clear();
}

class AudioDataItemTest : public musictest::MusicTest {};

TEST_F(AudioDataItemTest, TitleAndArtistFallBackWithoutMetadata) {
  // Not an MP3 at all: the parser finds nothing.
  Put("MUSIC/Morning Drive.mp3", std::string(64, '\0'));
  RefPtr<AudioDataItem> item(new AudioDataItem(On(L"\\MUSIC\\Morning Drive.mp3")));
  EXPECT_EQ(item->GetTitle(), L"Morning Drive");
  EXPECT_FALSE(item->IsMetaDataParsed());
  AudioDataItem::EnsureMetaData(item);
  AudioDataItem::EnsureMetaData(RefPtr<AudioDataItem>());
  EXPECT_TRUE(item->IsMetaDataParsed());
  EXPECT_EQ(item->GetTitle(), L"Morning Drive");
  EXPECT_EQ(item->GetArtist(), L"Unknown artist");
  EXPECT_EQ(item->GetPath(), On(L"\\MUSIC\\Morning Drive.mp3"));
}

// An MP3 file: an ID3v2.3 tag with title, artist and album, then silent
// MPEG-1 layer III frames (128 kbit/s, 44.1 kHz).
std::string TaggedMp3(const std::string& title, const std::string& artist, const std::string& album) {
  auto frame = [](const char* id, const std::string& text) {
    const std::string body = std::string(1, '\0') + text;  // ISO-8859-1
    const uint32_t size = static_cast<uint32_t>(body.size());
    std::string bytes(id, 4);
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<char>((size >> shift) & 0xFF));
    return bytes + std::string(2, '\0') + body;
  };
  const std::string frames = frame("TIT2", title) + frame("TPE1", artist) + frame("TALB", album);
  const uint32_t size = static_cast<uint32_t>(frames.size());
  std::string file = "ID3";
  file += std::string("\x03\x00\x00", 3);
  for (int shift = 21; shift >= 0; shift -= 7) file.push_back(static_cast<char>((size >> shift) & 0x7F));
  file += frames;
  for (int i = 0; i < 20; ++i) {
    std::string mpeg(417, '\0');
    mpeg[0] = '\xFF';
    mpeg[1] = '\xFB';
    mpeg[2] = '\x90';
    mpeg[3] = '\x00';
    file += mpeg;
  }
  return file;
}

TEST_F(AudioDataItemTest, MetadataGivesTitleAndArtist) {
  Put("MUSIC/01 track.mp3", TaggedMp3("Harbour Lights", "Lumen Drive", "Coastal Roads"));
  RefPtr<AudioDataItem> item(new AudioDataItem(On(L"\\music\\01 TRACK.mp3")));
  EXPECT_EQ(item->GetTitle(), L"01 TRACK");
  AudioDataItem::EnsureMetaData(item);
  EXPECT_EQ(item->GetTitle(), L"Harbour Lights");
  EXPECT_EQ(item->GetArtist(), L"Lumen Drive");
  EXPECT_EQ(item->GetAlbum(), L"Coastal Roads");
  EXPECT_EQ(item->GetMediaClass(), 1u);
}

}  // namespace
