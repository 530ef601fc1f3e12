// The page "subsettings": the choices of one settings row, reported to the
// settings page's row listener.
// A stand-in until the page itself is built: a titled placeholder over the
// whole content area.
#pragma once

#include "VelaPanel/Settings/ISettingsItemListener.h"
#include "VelaPanel/Shell/PlaceholderPage.h"

class SettingsSubPage : public PlaceholderPage<Page> {
 public:
  // The listener (not owned) hears the choices.
  SettingsSubPage(MxpUIEngine* engine, ISettingsItemListener* listener)
      : PlaceholderPage(engine, L"Settings", true), m_listener(listener) {}

  ISettingsItemListener* GetItemListener() const { return m_listener; }

 protected:
  ~SettingsSubPage() override = default;

 private:
  ISettingsItemListener* m_listener;
};
