// The page "subsettings": the choices of one row of the settings page, in
// the same framed box over the dimmed screen, with the selection LED lit on
// the choice in force. It is entered from the settings page with the row's
// trigger id ("settingsTriggerId", decimal):
//   display units (0x7B057): "km" and "miles", lit by the GPS object's unit;
//   map application (0x7B05A): the map applications found on the device,
//     lit where the path is the default one's;
//   auto stop (0x7B05F): 1, 3, 5, 10 and 15 minutes, lit by the stored
//     stop time-out in whole minutes.
// It writes nothing itself: a choice goes to the settings page's row
// listener, which stores it and returns to the calling page. A tap outside
// the box goes back to "settings". The box holds at most three rows; more
// are paged with the arrow control. The soft keys stay the settings page's.
//
// Render thread only.
#pragma once

#include <cstdint>

#include "Source/UI/ISoftKeyBarListener.h"
#include "VelaPanel/Settings/SettingsBoxPage.h"

class ISettingsItemListener;

class SettingsSubPage : public SettingsBoxPage, public ISoftKeyBarListener {
 public:
  static constexpr int kMaxFrameRows = 3;
  static constexpr uint32_t kMinutesText = 60026;

  static const BoxLayout& WvgaLayout();
  static const BoxLayout& QvgaLayout();

  // The listener (not owned) hears the choices.
  SettingsSubPage(MxpUIEngine* engine, ISettingsItemListener* listener);

  // Enter: reads the trigger id (0 when missing or not a number).
  void Activate(PageParameters& parameters) override;
  // 9 (fade in) to this page, 10 (fade out) to another.
  int GetTransitionType(std::wstring fromId, std::wstring toId) override;
  // Back to "settings" while shown; the page never registers for a key.
  void OnSoftKey(int32_t key) override;

  // The number of choices of a trigger id (0, logged, for an unknown one).
  int GetSettingsItemCount(uint32_t triggerId);

  ISettingsItemListener* GetItemListener() const { return m_listener; }
  uint32_t GetTriggerId() const { return m_triggerId; }

 protected:
  ~SettingsSubPage() override = default;

  int GetFrameRowCount(bool landscape) override;
  void FillRows() override;
  // Back to "settings".
  void OnPressOutside() override;

 private:
  ISettingsItemListener* m_listener;
  uint32_t m_triggerId = 0;
};
