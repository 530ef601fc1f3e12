// Where the playlist page stands: level 0 lists the playlists, level 1 the
// sub-folders of one folder reached from "Play from folder". It keeps the
// folder shown (the current node), the item of the way back (the back
// item: the playlists from the browse root, else the folder above), the
// rows of the level and the folders above the current one (the back stack).
//
// Threads: the playlist page uses it on the render thread under its page
// lock; the copies in and out keep it consistent on its own as well.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "Platform/Core/Sync.h"
#include "Source/Runtime/RefObject.h"
#include "Source/Runtime/RefPtr.h"
#include "VelaPanel/Music/PlaylistDataItem.h"

class PlaylistDataBrowser : public RefObject {
 public:
  using ItemList = std::vector<RefPtr<PlaylistDataItem>>;

  static constexpr int32_t kLevelPlaylists = 0;
  static constexpr int32_t kLevelFolders = 1;
  // From creation until the page is first entered.
  static constexpr int32_t kLevelCreated = 5;

  // The browse root's name (string 60043 "Play from folder").
  static constexpr uint32_t kRootNameId = 60043;

  PlaylistDataBrowser() = default;

  // Level 0 with these playlists: a new browse root as the current node, a
  // new empty item of kind 4 as the back item, the back stack emptied.
  void Reset(const ItemList& playlists);
  // Level 1 with `list`. The browse root (kind 3) becomes the current node
  // with a new "back to the playlists" item (kind 2), one folder leaving
  // the back stack. A folder entered from the browse root pushes the root
  // and gets the root itself as the way back (so the header shows its name
  // again). A folder one level
  // down pushes the current node; the back item itself pops one; then the
  // back item is the folder above (the last on the back stack). Entering
  // the folder shown at level 1 again only replaces the list.
  void Enter(RefPtr<PlaylistDataItem> item, const ItemList& list);

  int32_t GetLevel();
  ItemList GetList();
  void SetList(const ItemList& list);
  RefPtr<PlaylistDataItem> GetCurrent();
  RefPtr<PlaylistDataItem> GetBack();
  size_t GetBackStackSize();

  // A new browse root: kind 3, "Play from folder", path "\".
  static RefPtr<PlaylistDataItem> MakeRoot();
  // A new item of that kind with an empty name and the given path.
  static RefPtr<PlaylistDataItem> MakeEmpty(int32_t kind, const std::wstring& path = std::wstring());

 protected:
  ~PlaylistDataBrowser() override = default;

 private:
  plat::CriticalSection m_lock;
  int32_t m_level = kLevelCreated;
  RefPtr<PlaylistDataItem> m_current;
  RefPtr<PlaylistDataItem> m_back;
  ItemList m_list;
  std::deque<RefPtr<PlaylistDataItem>> m_backStack;
};
