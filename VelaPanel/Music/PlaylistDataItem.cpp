/*
 * Holds an item's data and acts as the dispatcher for its own events. The count and the final flag
 * are atomic, so one thread may set them while another reads; name, path and kind are plain
 * members that Deserialize overwrites.
 */
#include "VelaPanel/Music/PlaylistDataItem.h"

#include <algorithm>

#include "Platform/Core/CharClass.h"

PlaylistDataItem::PlaylistDataItem(const std::wstring& name, const std::wstring& path, int32_t kind)
    : IContentEventProvider(this), m_name(name), m_path(path), m_kind(kind) {}

PlaylistDataItem::PlaylistDataItem() : IContentEventProvider(this), m_kind(kKindUnfilled) {}

int32_t PlaylistDataItem::GetTrackCount() const {
  const int32_t count = m_trackCount.load();
  return count == kNotCounted ? 0 : count;
}

void PlaylistDataItem::SetTrackCount(int32_t count, bool final) {
  // The flag goes first, so a listener called from FireEvent already sees it beside the new count.
  // The exchange stores and compares in one step.
  m_final.store(final);
  if (m_trackCount.exchange(count) != count) FireEvent(kContentEventTrackCountChanged, this);
}

void PlaylistDataItem::ResetTrackCount() {
  m_trackCount.store(kNotCounted);
  m_final.store(false);
}

bool PlaylistDataItem::Serialize(std::ostream& out) {
  return WriteText(out, m_name) && WriteText(out, m_path) && WriteInt32(out, m_trackCount.load()) &&
         WriteInt32(out, m_kind);
}

bool PlaylistDataItem::Deserialize(std::istream& in) {
  std::wstring name;
  std::wstring path;
  int32_t count = 0;
  int32_t kind = 0;
  // Read into locals first, so a truncated record leaves the item unchanged.
  if (!ReadText(in, &name) || !ReadText(in, &path) || !ReadInt32(in, &count) || !ReadInt32(in, &kind)) {
    return false;
  }
  m_name = std::move(name);
  m_path = std::move(path);
  // A stored -7 becomes -1, not counted.
  m_trackCount.store(count < kNotCounted ? kNotCounted : count);
  m_kind = kind;
  m_final.store(false);
  return true;
}

bool PlaylistDataItem::CompareByName(const RefPtr<PlaylistDataItem>& a, const RefPtr<PlaylistDataItem>& b) {
  if (!a || !b) return false;
  constexpr size_t kCompared = 260;
  // Names that first differ at character 261 compare as equal.
  const std::wstring left = a->m_name.substr(0, std::min(a->m_name.size(), kCompared));
  const std::wstring right = b->m_name.substr(0, std::min(b->m_name.size(), kCompared));
  return plat::CompareNoCase(left, right) < 0;
}
