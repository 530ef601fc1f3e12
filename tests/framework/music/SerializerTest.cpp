#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "VelaPanel/Music/PlaylistDataItem.h"
#include "VelaSettings/Serializer.h"
#include "framework/music/MusicTestSupport.h"

namespace {

using musictest::Exists;
using musictest::ReadBytes;
using musictest::WriteBytes;

struct Record {
  std::wstring name;
  std::wstring path;
  int32_t count;
  int32_t kind;
  bool operator==(const Record&) const = default;
};

std::vector<RefPtr<PlaylistDataItem>> Items(const std::vector<Record>& records) {
  std::vector<RefPtr<PlaylistDataItem>> items;
  for (const Record& r : records) {
    RefPtr<PlaylistDataItem> item(new PlaylistDataItem(r.name, r.path, r.kind));
    if (r.count != PlaylistDataItem::kNotCounted) item->SetTrackCount(r.count, true);
    items.push_back(item);
  }
  return items;
}

std::vector<Record> Records(const std::vector<RefPtr<PlaylistDataItem>>& items) {
  std::vector<Record> records;
  for (const auto& item : items) {
    records.push_back({item->GetName(), item->GetPath(), item->GetStoredTrackCount(), item->GetKind()});
  }
  return records;
}

std::string Le32(uint32_t v) {
  return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF), static_cast<char>((v >> 16) & 0xFF),
          static_cast<char>((v >> 24) & 0xFF)};
}

std::string RecordBytes(const std::string& name, const std::string& path, int32_t count, int32_t kind) {
  return Le32(static_cast<uint32_t>(name.size())) + name + Le32(static_cast<uint32_t>(path.size())) + path +
         Le32(static_cast<uint32_t>(count)) + Le32(static_cast<uint32_t>(kind));
}

class SerializerTest : public musictest::MusicTest {
 protected:
  using Cache = Serializer<PlaylistDataItem>;

  std::string MainFile() { return DataPath() + "/settings/pls_cache"; }
  std::string WorkingFile() { return MainFile() + ".wrk"; }
  std::string BackupFile() { return MainFile() + ".tmp"; }

  std::vector<Record> Load() {
    Cache cache(L"pls_cache");
    return Records(cache.LoadObjects());
  }

  const std::vector<Record> m_old = {{L"Old one", L"\\MUSIC\\old.m3u", 3, 0}, {L"Old two", L"\\x\\", 1, 1}};
  const std::vector<Record> m_new = {{L"New", L"\\PLAYLISTS\\new.pls", 7, 0}};
};

TEST_F(SerializerTest, WritesTheRecordFormatAndReadsItBack) {
  Cache cache(L"pls_cache");
  auto items = Items({{L"Caf\u00e9", L"\\Storage Card\\a.m3u", 12, 0}, {L"", L"", -1, 1}});
  items.insert(items.begin() + 1, RefPtr<PlaylistDataItem>());  // a null entry is not written
  ASSERT_TRUE(cache.SaveObjects(0xCE03, items));

  const std::string expected = Le32(0xCE03) + Le32(2) +
                               RecordBytes("Caf\xC3\xA9", "\\Storage Card\\a.m3u", 12, 0) +
                               RecordBytes("", "", -1, 1);
  EXPECT_EQ(ReadBytes(MainFile()), expected);
  // The first save leaves only the main file.
  EXPECT_FALSE(Exists(WorkingFile()));
  EXPECT_FALSE(Exists(BackupFile()));
  EXPECT_EQ(cache.GetVersion(), 0xCE03u);

  const auto loaded = cache.LoadObjects();
  EXPECT_EQ(Records(loaded), (std::vector<Record>{{L"Caf\u00e9", L"\\Storage Card\\a.m3u", 12, 0}, {L"", L"", -1, 1}}));
  // The final flag is not stored.
  for (const auto& item : loaded) EXPECT_FALSE(item->IsTrackCountFinal());

  // A second save replaces the file and again leaves no companion behind.
  ASSERT_TRUE(cache.SaveObjects(0, Items(m_new)));
  EXPECT_EQ(Load(), m_new);
  EXPECT_FALSE(Exists(WorkingFile()));
  EXPECT_FALSE(Exists(BackupFile()));
}

TEST_F(SerializerTest, EmptyAndMissingFiles) {
  Cache cache(L"pls_cache");
  EXPECT_TRUE(cache.LoadObjects().empty());
  EXPECT_EQ(cache.GetVersion(), 0u);
  EXPECT_TRUE(Logged("Serializer::LoadObjects() Could not start load of objects"));
  EXPECT_TRUE(Logged("Serializer::GetVersion() Could not start load version"));

  WriteBytes(MainFile(), Le32(0) + Le32(0));
  EXPECT_TRUE(cache.LoadObjects().empty());
  EXPECT_EQ(cache.GetVersion(), 0u);
  EXPECT_FALSE(Exists(WorkingFile()));
}

TEST_F(SerializerTest, LoadWhileASaveIsOpenIsRefused) {
  Cache cache(L"pls_cache");
  ASSERT_TRUE(cache.SaveObjects(0xCE03, Items(m_old)));
  ASSERT_TRUE(cache.StartSave());
  EXPECT_TRUE(cache.LoadObjects().empty());
  EXPECT_TRUE(Logged("Serializer::StartLoad(): File doesn't exist or called when already loading or saving."));
  EXPECT_FALSE(cache.StartSave());
  // The open save wrote nothing: committing it leaves an empty file, which
  // loads as an empty list.
  EXPECT_TRUE(cache.SaveComplete());
  EXPECT_TRUE(Load().empty());
  EXPECT_FALSE(cache.SaveComplete());
  EXPECT_TRUE(Logged("Serializer::SaveComplete(): Called when not saving."));
  EXPECT_FALSE(cache.LoadComplete());
  EXPECT_TRUE(Logged("Serializer::LoadComplete(): Called when not loading."));
}

// Every state an interrupted save can leave on the disk, with the partial
// file cut at every byte: a load always reads the old or the new contents
// whole, and the next save ends with the new contents alone.
TEST_F(SerializerTest, AnInterruptedSaveLeavesTheOldOrTheNewContents) {
  {
    Cache cache(L"pls_cache");
    ASSERT_TRUE(cache.SaveObjects(0xCE03, Items(m_new)));
  }
  const std::string newBytes = ReadBytes(MainFile());
  {
    Cache cache(L"pls_cache");
    ASSERT_TRUE(cache.SaveObjects(0xCE03, Items(m_old)));
  }
  const std::string oldBytes = ReadBytes(MainFile());
  ASSERT_FALSE(newBytes.empty());
  ASSERT_FALSE(oldBytes.empty());

  enum class Stage { WritingWorking, CopyingBackup, Renamed, OlderSystemMovedMainAway };
  struct Case {
    Stage stage;
    const std::string* partial;  // the file being written, cut
    bool expectNew;
  };
  const Case cases[] = {
      {Stage::WritingWorking, &newBytes, false},
      {Stage::CopyingBackup, &oldBytes, false},
      {Stage::Renamed, &oldBytes, true},
      {Stage::OlderSystemMovedMainAway, &newBytes, false},
  };
  for (const Case& c : cases) {
    for (size_t cut = 0; cut <= c.partial->size(); ++cut) {
      SCOPED_TRACE(testing::Message() << "stage " << static_cast<int>(c.stage) << ", cut at " << cut);
      std::filesystem::remove(MainFile());
      std::filesystem::remove(WorkingFile());
      std::filesystem::remove(BackupFile());
      const std::string part = c.partial->substr(0, cut);
      switch (c.stage) {
        case Stage::WritingWorking:
          WriteBytes(MainFile(), oldBytes);
          WriteBytes(WorkingFile(), part);
          break;
        case Stage::CopyingBackup:
          WriteBytes(MainFile(), oldBytes);
          WriteBytes(WorkingFile(), newBytes);
          WriteBytes(BackupFile(), part);
          break;
        case Stage::Renamed:
          // The backup is complete until it is deleted; a cut one (left by
          // an earlier crash) must not matter either while main exists.
          WriteBytes(MainFile(), newBytes);
          WriteBytes(BackupFile(), part);
          break;
        case Stage::OlderSystemMovedMainAway:
          WriteBytes(BackupFile(), oldBytes);
          WriteBytes(WorkingFile(), part);
          break;
      }
      ASSERT_EQ(Load(), c.expectNew ? m_new : m_old);

      // The next save recovers from any of these states (checked at a few
      // cuts: every save syncs the disk).
      if (cut != 0 && cut != c.partial->size() / 2 && cut != c.partial->size()) continue;
      Cache cache(L"pls_cache");
      ASSERT_TRUE(cache.SaveObjects(0xCE03, Items(m_new)));
      EXPECT_EQ(ReadBytes(MainFile()), newBytes);
      EXPECT_FALSE(Exists(WorkingFile()));
      EXPECT_FALSE(Exists(BackupFile()));
    }
  }
}

// A damaged file (cut anywhere, or with counts and lengths beyond its size)
// loads the records that are whole and nothing else.
TEST_F(SerializerTest, ADamagedFileLoadsItsWholeRecordsOnly) {
  const std::vector<Record> records = {{L"A", L"\\a.m3u", 1, 0}, {L"Bb", L"\\b\\", 2, 1}, {L"Ccc", L"\\c.pls", -1, 0}};
  {
    Cache cache(L"pls_cache");
    ASSERT_TRUE(cache.SaveObjects(0xCE03, Items(records)));
  }
  const std::string bytes = ReadBytes(MainFile());
  std::vector<size_t> ends;  // where each record ends
  size_t end = 8;
  for (const Record& r : records) {
    end += 16 + r.name.size() + r.path.size();
    ends.push_back(end);
  }
  ASSERT_EQ(ends.back(), bytes.size());

  for (size_t cut = 0; cut <= bytes.size(); ++cut) {
    SCOPED_TRACE(cut);
    WriteBytes(MainFile(), bytes.substr(0, cut));
    size_t whole = 0;
    while (whole < ends.size() && ends[whole] <= cut) ++whole;
    EXPECT_EQ(Load(), std::vector<Record>(records.begin(), records.begin() + whole));
  }
  // Each cut before the end of the header said so.
  EXPECT_EQ(CountLogged("is damaged: its header is cut off"), 8u);

  const std::string one = RecordBytes("A", "\\a.m3u", 1, 0);
  struct Damage {
    const char* what;
    std::string file;
    size_t expected;
  };
  const Damage damages[] = {
      {"count far beyond the records", Le32(0xCE03) + Le32(0x7FFFFFFF) + one, 1},
      {"negative count", Le32(0xCE03) + Le32(0xFFFFFFFF) + one, 0},
      {"name length beyond the file", Le32(0xCE03) + Le32(1) + Le32(0x7FFFFFF0) + "A", 0},
      {"negative name length", Le32(0xCE03) + Le32(1) + Le32(0xFFFFFFFE) + one, 0},
      {"path length beyond the file", Le32(0xCE03) + Le32(2) + one + Le32(1) + "B" + Le32(1000) + "x", 1},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    WriteBytes(MainFile(), d.file);
    EXPECT_EQ(Load().size(), d.expected);
  }
  EXPECT_TRUE(Logged("is damaged: 1 of 2147483647 records read"));
  EXPECT_TRUE(Logged("is damaged: it announces -1 records"));
}

// A save whose records cannot be written whole is reported as failed and
// leaves the current file as it was.
TEST_F(SerializerTest, AFailedWriteKeepsTheCurrentFile) {
  Cache cache(L"pls_cache");
  ASSERT_TRUE(cache.SaveObjects(0xCE03, Items(m_old)));
  const std::wstring tooLong(ISerializable::kMaxTextBytes + 1, L'x');
  EXPECT_FALSE(cache.SaveObjects(0xCE03, Items({{tooLong, L"\\a.m3u", 1, 0}})));
  EXPECT_TRUE(Logged("Serializer::SaveObjects() Could not complete save of objects"));
  EXPECT_EQ(Load(), m_old);
  EXPECT_FALSE(Exists(WorkingFile()));
  EXPECT_FALSE(Exists(BackupFile()));
}

}  // namespace
