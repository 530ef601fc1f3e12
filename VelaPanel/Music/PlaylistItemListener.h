// Told which playlist item a row or a header button of the playlist page
// stands for when it is chosen; the page decides what the item means.
#pragma once

#include "Source/Runtime/RefPtr.h"
#include "VelaPanel/Music/PlaylistDataItem.h"

class PlaylistItemListener {
 public:
  // Render thread. The item may be empty (a button whose item was never set).
  virtual void OnItemClicked(RefPtr<PlaylistDataItem> item) = 0;

 protected:
  virtual ~PlaylistItemListener() = default;
};
