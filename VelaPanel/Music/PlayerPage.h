// The page "player". The music tab: the playing track and its controls.
// A stand-in until the page itself is built: a titled placeholder that
// takes part in the tab transitions.
#pragma once

#include "VelaPanel/Shell/PlaceholderPage.h"

class PlayerPage : public PlaceholderPage<OverlayPage> {
 public:
  explicit PlayerPage(MxpUIEngine* engine) : PlaceholderPage(engine, L"Player") {}

 protected:
  ~PlayerPage() override = default;
};
