// What the settings page ("settings") and its sub-page ("subsettings") share:
// a framed box of settings rows in a paged list, over the whole content area
// dimmed to 70 % black. Entering fades the dim in and grows the box from its
// centre over 250 ms; the rows are made on the second frame after that, and
// the list is emptied as soon as the page is left, while the box shrinks and
// the dim fades out. A box of more rows than it holds pages with the arrow
// control beside it. A press on the dimmed area outside the box is the
// page's to answer; the arrows get their events through the page, and
// every pointer event stops at the page, whether an arrow took it or not.
//
// States: idle, fading in (entered), shown (fade-in over), fading out
// (left), idle again when the fade-out is over. A page left during its
// fade-in, or entered again during its fade-out, follows the newer call:
// the page's newer fade stops the one it replaces.
//
// Render thread only (enter, leave, the per-frame hook, effect steps, input).
#pragma once

#include <cstdint>

#include "Source/Engine/MxpFixed.h"
#include "VelaPanel/Layout/ScreenSet.h"
#include "VelaPanel/Shell/Page.h"

class MxpUIComponentImage;
class MxpUINodeSprite;
class PagedList;
class PagedListControl;
class SettingsListItem;

class SettingsBoxPage : public Page {
 public:
  static constexpr int32_t kStateIdle = 0;
  static constexpr int32_t kStateShown = 1;
  static constexpr int32_t kStateFadingIn = 2;
  static constexpr int32_t kStateFadingOut = 3;

  static constexpr int kDimLayer = 7;
  static constexpr int kFrameLayer = 8;
  static constexpr int kControlLayer = 9;
  static constexpr int kSeparatorLayer = 9;
  // The dim's alpha when the page is fully shown: 0.7.
  static constexpr MxpFixed kDimAlpha = 45875;
  // Stretch templates of the box and of the lines between rows.
  static constexpr const wchar_t* kFrameTemplate = L"Settings_box";
  static constexpr const wchar_t* kLineTemplate = L"Settings_line";
  // The control keeps its own button spacing.
  static constexpr MxpFixed kKeepSpacing = -1;
  // How far arrows around the box may reach into its rim (pixels).
  static constexpr int32_t kArrowTuck = 4;

  // Where the arrow control stands in one orientation (16.16). Around the
  // box: centred across the page, one arrow just above the box and one just
  // below it, box and arrows clear of the tab bar (the box holds the rows
  // that fit there; x, y and the gap are then not used).
  struct ControlPlace {
    MxpFixed x, y, width, height;
    MxpFixed gap;  // between the arrows, or kKeepSpacing
    bool aroundBox = false;
  };
  // The box in 16.16 pixels.
  struct BoxLayout {
    MxpFixed portraitFrameWidth, portraitRowHeight, portraitMargin;
    MxpFixed landscapeFrameWidth, landscapeRowHeight, landscapeMargin;
    MxpFixed lineWidth, lineHeight;
    MxpFixed insetWidth, insetHeight;  // the list is this much smaller than the box
    ControlPlace portraitControl, landscapeControl;
  };

  // Leave: fading out, pointer input given back, the fade started, the node
  // inactive, the rows released.
  void Deactivate() override;
  // The rows are made when the fill countdown, set to 2 when the fade-in is
  // over, reaches 1.
  void Update() override;
  void OnFadeInStep(int phase, MxpUIEffect* effect) override;
  void OnFadeOutStep(int phase, MxpUIEffect* effect) override;
  void OnShowFinished() override;
  // Releases the box's frames.
  void OnHideFinished() override;
  // Page, dim, arrow control, frames and list for the orientation.
  void OnOrientationChanged(bool landscape) override;
  void OnPointerEvent(uint32_t type, const MxpPoint* point, uint32_t time, bool* handled) override;
  // Leaves the input manager, then the page's release.
  void Release() override;

  int32_t GetState() const { return m_state; }
  int32_t GetFillCountdown() const { return m_fillCountdown; }
  PagedList* GetList() const { return m_list; }
  PagedListControl* GetListControl() const { return m_control; }
  MxpUINodeSprite* GetDimSprite() const { return m_dim; }
  MxpUIComponentImage* GetPortraitFrame() const { return m_portraitFrame; }
  MxpUIComponentImage* GetLandscapeFrame() const { return m_landscapeFrame; }
  const BoxLayout& GetBoxLayout() const { return *m_layout; }
  bool IsQvga() const { return m_screenSet.IsQvga(); }

 protected:
  // The node over the whole content area, hidden and without input; the
  // list, the arrow control and the dim as its children. className names
  // the page in the log lines of a failed allocation.
  SettingsBoxPage(MxpUIEngine* engine, const BoxLayout& wvga, const BoxLayout& qvga, const char* className);
  ~SettingsBoxPage() override = default;

  // Entering: fading in, pointer input taken, the fade of the kind (9 or
  // 11) started, the node active.
  void BeginShow(int kind);

  // The number of rows the box is sized for in an orientation.
  virtual int GetFrameRowCount(bool landscape) = 0;
  // Appends the page's rows (with AppendRow).
  virtual void FillRows() = 0;
  // A press on the dimmed area outside the box while shown.
  virtual void OnPressOutside() = 0;

  // Appends a made row to the list, active, and a separator line after it
  // when more rows follow; without a list the row is released.
  void AppendRow(SettingsListItem* row, bool moreFollow);
  // The text of a string-table id.
  static std::wstring String(uint32_t id);

  int32_t m_state = kStateIdle;
  int32_t m_fillCountdown = 0;
  ScreenSet m_screenSet;

 private:
  MxpUIComponentImage* CreateFrame(MxpFixed width, int rows, MxpFixed rowHeight, MxpFixed margin);
  // Where the arrows stand around the box, the rows of a box that fits with
  // them in the room the tab bar leaves (at least one); the rest page with
  // the arrows. Elsewhere all the rows asked for.
  int RowsThatFit(bool landscape, int rows, MxpFixed rowHeight, MxpFixed margin) const;
  void BuildFrames();
  void ReleaseFrames();
  void FillList();
  // The list sized to the shown frame, the frame at the page's centre (or
  // with the arrows around it clear of the tab bar) and an arrow control
  // that stands around the box placed by it.
  void PlaceBox();
  const ControlPlace& ControlPlaceFor(bool landscape) const;
  MxpUIComponentImage* ShownFrame() const;
  void ApplyFadeValue(MxpFixed value);
  // One step of either fade (update, started, finished).
  void FadeStep(int phase, MxpUIEffect* effect, bool fadingIn);
  static bool IsShownAndHit(MxpUINode* node, const MxpPoint* point);

  const BoxLayout* m_layout;
  PagedList* m_list = nullptr;
  PagedListControl* m_control = nullptr;
  MxpUINodeSprite* m_dim = nullptr;
  MxpUIComponentImage* m_portraitFrame = nullptr;
  MxpUIComponentImage* m_landscapeFrame = nullptr;
};
