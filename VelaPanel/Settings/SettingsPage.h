// The page "settings": the settings of the page it was opened from, and the
// listener of the sub-page's rows.
// A stand-in until the page itself is built: a titled placeholder over the
// whole content area; its rows do not exist yet, so the listener has
// nothing to hear.
#pragma once

#include "VelaPanel/Settings/ISettingsItemListener.h"
#include "VelaPanel/Shell/PlaceholderPage.h"

class SettingsPage : public PlaceholderPage<Page>, public ISettingsItemListener {
 public:
  explicit SettingsPage(MxpUIEngine* engine) : PlaceholderPage(engine, L"Settings", true) {}

  void OnItemToggled(SettingsListItem*, bool) override {}
  void OnItemSelected(SettingsListItem*, std::wstring) override {}

 protected:
  ~SettingsPage() override = default;
};
