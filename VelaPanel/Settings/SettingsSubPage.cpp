/*
 * Turns one trigger id into a box of choice rows and marks those that match the value in force.
 * Activate reads the id from the page parameters before BeginShow, because the row count, the
 * frame height and FillRows all switch on it. FillRows first gathers plain choices from the GPS
 * object or the settings store, then makes one row per choice. The rows report to the listener
 * given at construction, so a choice bypasses this page. An unknown id is logged and gives no
 * rows.
 */
#include "VelaPanel/Settings/SettingsSubPage.h"

#include <cstdint>
#include <iterator>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "Source/Runtime/MxpLog.h"
#include "Source/UI/UIPageManager.h"
#include "VelaPanel/App/VelaApplication.h"
#include "VelaPanel/Car/GPS.h"
#include "VelaPanel/Settings/SettingsListItem.h"
#include "VelaPanel/Settings/SettingsTriggers.h"
#include "VelaPanel/Shell/ShellComponents.h"
#include "VelaSettings/VelaSettings.h"

using namespace SettingsTrigger;

namespace {
constexpr MxpFixed F(int32_t pixels) { return MxpIntToFixed(pixels); }

struct Choice {
  std::wstring text;
  uint32_t triggerId;
  bool selected;
};

// The distance unit in force: the GPS object's; -1 without a GPS object.
int64_t CurrentDistanceUnit() {
  // GetInstance is reached only when an instance exists. With -1 neither unit matches in FillRows,
  // so both rows are shown unlit.
  if (!VelaApplication::HasInstance()) return -1;
  RefPtr<GPS> gps = VelaApplication::GetInstance()->GetGPS();
  return gps ? static_cast<int64_t>(gps->GetSettings().DistanceUnits) : -1;
}
}  // namespace

const SettingsBoxPage::BoxLayout& SettingsSubPage::WvgaLayout() {
  static const BoxLayout layout{F(435), F(88), F(42), F(435), F(88), F(42), F(386), F(8), F(36), F(36),
                                {F(200), F(110), F(120), F(465), F(331)},
                                {F(650), F(143), F(150), F(260), F(62)}};
  return layout;
}

// In portrait as on the settings page: rows of 43 pixels, arrows above and
// below the box. Sideways the arrows stand as on the settings page.
const SettingsBoxPage::BoxLayout& SettingsSubPage::QvgaLayout() {
  static const BoxLayout layout{F(217), F(43), F(16), F(204), F(44), F(21), F(190), F(2), F(14), F(14),
                                {F(9000), F(9000), F(75), F(104), F(196), true},
                                {F(270), F(74), F(60), F(130), F(28)}};
  return layout;
}

SettingsSubPage::SettingsSubPage(MxpUIEngine* engine, ISettingsItemListener* listener)
    : SettingsBoxPage(engine, WvgaLayout(), QvgaLayout(), "SettingsSubPage"), m_listener(listener) {}

int SettingsSubPage::GetTransitionType(std::wstring, std::wstring toId) {
  return toId == GetPageName() ? kFadeIn : kFadeOut;
}

void SettingsSubPage::Activate(PageParameters& parameters) {
  std::wstring previous;
  if (UIPageManager* pages = ShellPageManager()) pages->GetPreviousPageName(&previous);
  const int kind = GetTransitionType(previous, GetPageName());
  // Cleared first, so that a missing or unreadable parameter cannot leave the id of an earlier
  // visit in force.
  m_triggerId = 0;
  const auto found = parameters.find(L"settingsTriggerId");
  if (found != parameters.end()) {
    std::wistringstream stream(found->second);
    int64_t id = 0;
    // Read as 64 bits so that the range check comes before the narrowing: "503895" gives
    // kDisplayUnits, while "-1" or "4294967296" leaves 0 instead of wrapping round.
    if (stream >> id && id >= 0 && id <= UINT32_MAX) m_triggerId = static_cast<uint32_t>(id);
  }
  BeginShow(kind);
}

void SettingsSubPage::OnPressOutside() {
  if (UIPageManager* pages = ShellPageManager()) pages->SelectPageByName(L"settings");
}

void SettingsSubPage::OnSoftKey(int32_t) {
  // Keys are ignored in every state but shown, for example while the box is still fading.
  if (m_state == kStateShown) OnPressOutside();
}

int SettingsSubPage::GetSettingsItemCount(uint32_t triggerId) {
  switch (triggerId) {
    case kDisplayUnits:
      return 2;
    case kMapApplication:
      return static_cast<int>(VelaSettings::GetInstance()->GetNavigators().size());
    case kAutoStop:
      return static_cast<int>(std::size(kAutoStopChoices));
    default:
      MXP_LOG_ERROR("Trigger ID not found in GetSettingsItemCount.\n");
      return 0;
  }
}

// The cap is the same in both orientations: five auto-stop choices give a frame of three rows, two
// units a frame of two.
int SettingsSubPage::GetFrameRowCount(bool) {
  const int rows = GetSettingsItemCount(m_triggerId);
  return rows > kMaxFrameRows ? kMaxFrameRows : rows;
}

void SettingsSubPage::FillRows() {
  std::vector<Choice> choices;
  VelaSettings* settings = VelaSettings::GetInstance();
  switch (m_triggerId) {
    case kDisplayUnits: {
      const int64_t unit = CurrentDistanceUnit();
      if (unit > 1) MXP_LOG_ERROR("Did not recognize the currently selected distance unit.");
      choices = {{L"km", kKilometres, unit == 0}, {L"miles", kMiles, unit == 1}};
      break;
    }
    case kMapApplication: {
      const std::wstring defaultPath = settings->GetDefaultNavigator().path;
      for (const NavigatorInfo& navigator : settings->GetNavigators()) {
        // These rows share one trigger id, so the listener can tell them apart only by their text,
        // which must stay the navigator's name unchanged.
        choices.push_back({navigator.name, kNavigatorChoice, navigator.path == defaultPath});
      }
      break;
    }
    case kAutoStop: {
      // Whole-minute division drops the remainder: 90000 ms gives 1 and lights the first choice,
      // while 420000 ms gives 7 and lights none.
      const int32_t minutes = settings->GetStopTimeoutMs() / 60000;
      const std::wstring unit = String(kMinutesText);
      for (const AutoStopChoice& choice : kAutoStopChoices) {
        choices.push_back({std::to_wstring(choice.minutes) + L" " + unit, choice.triggerId, choice.minutes == minutes});
      }
      break;
    }
    default:
      GetSettingsItemCount(m_triggerId);  // logs the unknown id
      break;
  }

  for (size_t i = 0; i < choices.size(); ++i) {
    auto* row = new (std::nothrow) SettingsListItem(m_engine);
    if (row == nullptr) {
      MXP_LOG_ERROR("Out of memory when creating a subsetting item.");
      // A row that cannot be made is left out and the remaining choices are still tried.
      continue;
    }
    // Not a toggle, so the state and the on and off texts are only fillers; the choice in force is
    // shown by the indicator set next.
    row->Init(choices[i].text, choices[i].triggerId, m_listener, false, false, L"on", L"off");
    row->SetCurrentlySelectedIndicatorState(choices[i].selected ? SettingsListItem::kIndicatorSelected
                                                                : SettingsListItem::kIndicatorNotSelected);
    AppendRow(row, i + 1 < choices.size());
  }
}
