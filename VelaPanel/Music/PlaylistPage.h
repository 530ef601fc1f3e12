// The page "player-playlist". The playlists and music folders.
// A stand-in until the page itself is built: a titled placeholder that
// takes part in the tab transitions.
#pragma once

#include "VelaPanel/Shell/PlaceholderPage.h"

class PlaylistPage : public PlaceholderPage<Page> {
 public:
  explicit PlaylistPage(MxpUIEngine* engine) : PlaceholderPage(engine, L"Playlists") {}

 protected:
  ~PlaylistPage() override = default;
};
