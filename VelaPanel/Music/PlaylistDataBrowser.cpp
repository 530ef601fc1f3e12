/*
 * Tracks the position while folders are browsed. Reset puts the browser at the start, and Enter
 * works out from the item it is given whether the user refreshed, went up or went down. It
 * compares object pointers, not paths, so going up needs the very item that GetBack returned. The
 * static makers touch no members and take no lock; the other methods hold m_lock throughout.
 */
#include "VelaPanel/Music/PlaylistDataBrowser.h"

#include <new>

#include "Source/Strings/MxpStringTable.h"

RefPtr<PlaylistDataItem> PlaylistDataBrowser::MakeRoot() {
  std::wstring name;
  MxpStringTable* strings = MxpStringTable::GetInstance();
  // Without a string table the root simply has an empty name.
  if (strings != nullptr) strings->GetString(name, kRootNameId);
  return RefPtr<PlaylistDataItem>(new PlaylistDataItem(name, L"\\", PlaylistDataItem::kKindBrowseRoot));
}

RefPtr<PlaylistDataItem> PlaylistDataBrowser::MakeEmpty(int32_t kind, const std::wstring& path) {
  return RefPtr<PlaylistDataItem>(new PlaylistDataItem(L"", path, kind));
}

void PlaylistDataBrowser::Reset(const ItemList& playlists) {
  plat::Lock lock(m_lock);
  m_level = kLevelPlaylists;
  m_list = playlists;
  m_current = MakeRoot();
  m_back = MakeEmpty(PlaylistDataItem::kKindBesideRoot);
  m_backStack.clear();
}

void PlaylistDataBrowser::Enter(RefPtr<PlaylistDataItem> item, const ItemList& list) {
  plat::Lock lock(m_lock);
  // Taken before m_level is overwritten. After Reset the current node is a root at level 0, so
  // entering that same root is a real move, not a refresh.
  const bool shown = m_level == kLevelFolders && item == m_current;
  m_level = kLevelFolders;
  m_list = list;
  // The folder shown again (a refresh): where it stands stays as it is.
  if (!item || shown) return;
  if (item->GetKind() == PlaylistDataItem::kKindBrowseRoot) {
    m_current = item;
    m_back = MakeEmpty(PlaylistDataItem::kKindUp);
    if (!m_backStack.empty()) m_backStack.pop_back();
    return;
  }
  if (m_current && m_current->GetKind() == PlaylistDataItem::kKindBrowseRoot) {
    // The way back is the root itself, shown under its name again.
    m_back = m_current;
    m_backStack.push_back(m_current);
  } else {
    // From root to A to B the stack is root, A and the back item is A. Entering A pops it, leaving
    // root on the stack and as the back item.
    if (item == m_back) {
      if (!m_backStack.empty()) m_backStack.pop_back();
    } else if (m_current) {
      m_backStack.push_back(m_current);
    }
    // The root always lies below the folders; should the stack run empty,
    // the way back leads to a browse root.
    m_back = m_backStack.empty() ? MakeRoot() : m_backStack.back();
  }
  m_current = item;
}

int32_t PlaylistDataBrowser::GetLevel() {
  plat::Lock lock(m_lock);
  return m_level;
}

PlaylistDataBrowser::ItemList PlaylistDataBrowser::GetList() {
  plat::Lock lock(m_lock);
  return m_list;
}

void PlaylistDataBrowser::SetList(const ItemList& list) {
  plat::Lock lock(m_lock);
  m_list = list;
}

RefPtr<PlaylistDataItem> PlaylistDataBrowser::GetCurrent() {
  plat::Lock lock(m_lock);
  return m_current;
}

RefPtr<PlaylistDataItem> PlaylistDataBrowser::GetBack() {
  plat::Lock lock(m_lock);
  return m_back;
}

size_t PlaylistDataBrowser::GetBackStackSize() {
  plat::Lock lock(m_lock);
  return m_backStack.size();
}
