// One playlist file or one folder of the music library, with its track
// count. Shared through RefPtr (one item per path, PlaylistItemRegistry);
// stores itself in the cache files and announces count changes to its own
// listeners (event kContentEventTrackCountChanged with the item as data).
#pragma once

#include <atomic>
#include <cstdint>
#include <istream>
#include <ostream>
#include <string>

#include "Source/Runtime/RefPtr.h"
#include "VelaPanel/Music/IContentEventDispatcher.h"
#include "VelaPanel/Music/IContentEventProvider.h"
#include "VelaSettings/ISerializable.h"

class PlaylistDataItem : public ISerializable, public IContentEventProvider, public IContentEventDispatcher {
 public:
  // Kinds of item.
  static constexpr int32_t kKindPlaylist = 0;     // a playlist file
  static constexpr int32_t kKindFolder = 1;       // a folder (path ends with '\')
  static constexpr int32_t kKindUp = 2;           // the entry that goes up one folder level
  static constexpr int32_t kKindBrowseRoot = 3;   // the root of the browse folders, path "\"
  static constexpr int32_t kKindBesideRoot = 4;   // the empty entry kept beside the root
  static constexpr int32_t kKindUnfilled = 5;     // made to be filled from a cache record

  static constexpr int32_t kNotCounted = -1;

  PlaylistDataItem(const std::wstring& name, const std::wstring& path, int32_t kind);
  // Empty name and path, kind kKindUnfilled; filled by Deserialize.
  PlaylistDataItem();
  ~PlaylistDataItem() override = default;

  std::wstring GetName() const { return m_name; }
  std::wstring GetPath() const { return m_path; }
  int32_t GetKind() const { return m_kind; }
  // The count, or 0 while it has not been counted.
  int32_t GetTrackCount() const;
  // The stored count, kNotCounted while it has not been counted.
  int32_t GetStoredTrackCount() const { return m_trackCount.load(); }
  bool IsTrackCountFinal() const { return m_final.load(); }
  // Stores the final flag; a count that differs from the stored one is
  // stored and announced. An unchanged count announces nothing.
  void SetTrackCount(int32_t count, bool final);
  // Not counted, not final, no event.
  void ResetTrackCount();

  // The cache record: name and path (length-prefixed, system code page),
  // track count, kind. The final flag is not stored.
  bool Serialize(std::ostream& out) override;
  bool Deserialize(std::istream& in) override;

  // Sort predicate of folder and playlist lists: case-insensitive by name
  // (the first 260 characters); false when either item is null.
  static bool CompareByName(const RefPtr<PlaylistDataItem>& a, const RefPtr<PlaylistDataItem>& b);

 private:
  std::wstring m_name;
  std::wstring m_path;
  std::atomic<int32_t> m_trackCount{kNotCounted};
  int32_t m_kind;
  std::atomic<bool> m_final{false};
};
