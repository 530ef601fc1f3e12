// One row of the settings page and of the settings sub-page: a white text on
// the left and, for a toggle row, a green LED with an "on"/"off" text on the
// right; every row also carries the selection LED, which the sub-page lights
// on the choice in force. A tap on the row goes to the ISettingsItemListener:
// a toggle row flips itself and reports the state it had, a plain row
// reports its text. The row's component id is its trigger id.
//
// Render thread only (built by the pages, input from the input manager's
// dispatch).
#pragma once

#include <cstdint>
#include <string>

#include "Platform/Core/Result.h"
#include "Source/Components/MxpUIComponent.h"
#include "VelaPanel/Layout/ScreenSet.h"

class ISettingsItemListener;
class MxpUIComponentImage;
class MxpUIInputManager;
class UIComponentText;

class SettingsListItem : public MxpUIComponent {
 public:
  // ECurrentlySelectedIndicatorState.
  static constexpr int kIndicatorSelected = 0;     // the on LED shown
  static constexpr int kIndicatorNotSelected = 1;  // the off LED shown
  static constexpr int kIndicatorNone = 2;         // both hidden

  static constexpr int kLayer = 9;
  static constexpr uint32_t kTextColor = 0xFFFFFF;

  // Layout values in 16.16 pixels.
  struct Layout {
    MxpFixed rowWidth, rowHeight;
    MxpFixed plainLabelWidth, toggleLabelWidth, labelHeight;
    MxpFixed labelX, labelY, labelFontHeight;
    MxpFixed toggleLedX, toggleLedY;
    MxpFixed stateTextX, stateTextY, stateTextWidth, stateTextHeight, stateTextFontHeight;
    MxpFixed selectionLedX, selectionLedY;
  };
  static const Layout& WvgaLayout();
  static const Layout& QvgaLayout();

  // The row's size; the 320 x 240 values on such a screen.
  explicit SettingsListItem(MxpUIEngine* engine);

  // Builds the row. The listener (not owned, may be null) hears the taps;
  // onText and offText are shown by toggle rows only. S_OK, or E_FAIL as
  // soon as a part cannot be made (the rest is then not built).
  HRESULT Init(const std::wstring& text, uint32_t triggerId, ISettingsItemListener* listener, bool toggle, bool state,
               const std::wstring& onText, const std::wstring& offText);

  // 0 shows the on LED (the off LED keeps its visibility), 1 the off LED
  // alone, 2 neither; other values are logged and change nothing.
  void SetCurrentlySelectedIndicatorState(int state);

  // Every part gets a (16.16) when a is 0 or at least 1.0, else
  // max(1.0 - 3 x (1.0 - a), 0): the contents are gone a third of the way
  // into the list's edge fade. The row's own colour stays.
  void SetAlpha(MxpFixed alpha) override;
  // A tap (release) on the visible row whose press was on it too; it is
  // marked handled, so that the list that forwards taps to its rows does
  // not deliver it a second time.
  void OnPointerEvent(uint32_t type, const MxpPoint* point, uint32_t time, bool* handled) override;
  // Leaves the input manager, then the node's release.
  void Release() override;

  bool GetState() const { return m_state; }
  bool IsToggle() const { return m_toggleOffLed != nullptr; }
  UIComponentText* GetLabel() const { return m_label; }
  MxpUIComponentImage* GetToggleOnLed() const { return m_toggleOnLed; }
  MxpUIComponentImage* GetToggleOffLed() const { return m_toggleOffLed; }
  MxpUIComponentImage* GetSelectionOnLed() const { return m_selectionOnLed; }
  MxpUIComponentImage* GetSelectionOffLed() const { return m_selectionOffLed; }
  UIComponentText* GetOnText() const { return m_onText; }
  UIComponentText* GetOffText() const { return m_offText; }
  const ScreenSet& GetScreenSet() const { return m_screenSet; }

 protected:
  ~SettingsListItem() override;

 private:
  // The parts, made through the component factory and added as children
  // on the row's layer.
  UIComponentText* AddText(uint32_t alignment, MxpFixed width, MxpFixed height, MxpFixed x, MxpFixed y,
                           MxpFixed fontHeight, uint32_t textAlignment, const std::wstring& content);
  MxpUIComponentImage* AddLed(const wchar_t* image, MxpFixed x, MxpFixed y, bool shown);
  void LeaveInput();
  // The row is shown at the window pixel, in its list's view.
  bool TakesTouchAt(const MxpPoint* point);

  UIComponentText* m_label = nullptr;
  MxpUIComponentImage* m_toggleOffLed = nullptr;
  MxpUIComponentImage* m_toggleOnLed = nullptr;
  MxpUIComponentImage* m_selectionOnLed = nullptr;
  MxpUIComponentImage* m_selectionOffLed = nullptr;
  UIComponentText* m_onText = nullptr;
  UIComponentText* m_offText = nullptr;
  bool m_state = false;
  ISettingsItemListener* m_listener = nullptr;
  MxpUIInputManager* m_input = nullptr;
  // Registered with m_input: the row sees the presses itself.
  bool m_joined = false;
  // The press of the touch under way was on the row.
  bool m_pressed = false;
  ScreenSet m_screenSet;
  const Layout* m_layout;
};
