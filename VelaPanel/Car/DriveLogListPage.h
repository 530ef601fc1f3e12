// The page "drive-log-list". The list of recorded drive logs.
// A stand-in until the page itself is built: a titled placeholder that
// takes part in the tab transitions.
#pragma once

#include "VelaPanel/Shell/PlaceholderPage.h"

class DriveLogListPage : public PlaceholderPage<Page> {
 public:
  explicit DriveLogListPage(MxpUIEngine* engine) : PlaceholderPage(engine, L"Drive logs") {}

 protected:
  ~DriveLogListPage() override = default;
};
