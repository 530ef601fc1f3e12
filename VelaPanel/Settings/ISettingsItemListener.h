// Told by a settings row when it is tapped: a toggle row with its state
// before the tap, a plain row with its text. The row's component id is its
// trigger id.
#pragma once

#include <string>

class SettingsListItem;

class ISettingsItemListener {
 public:
  virtual ~ISettingsItemListener() = default;
  virtual void OnItemToggled(SettingsListItem* item, bool wasOn) = 0;
  virtual void OnItemSelected(SettingsListItem* item, std::wstring text) = 0;
};
