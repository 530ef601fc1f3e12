// The base of the pages that stand over a full-screen "display" image (the
// navigation and player pages). Its display node holds the four display
// backgrounds (day and night, portrait and landscape) and the subclass's
// display components; the page picks the background for the orientation and
// night mode, switches it when night mode starts or ends (behind a fade
// through black when such a page is on screen), and during transitions keeps
// the display still while the page slides, fades the display content, or
// fades the application's rounded background overlay.
//
// Threads: the render thread, except OnNightModeChanged, which comes from the
// night-mode job's thread and only notes the switch and starts an effect.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "VelaPanel/Car/INightModeListener.h"
#include "VelaPanel/Layout/ScreenSet.h"
#include "VelaPanel/Shell/Page.h"

class IUIPage;
class MxpUIComponentImage;

class OverlayPage : public Page, public INightModeListener {
 public:
  static constexpr int kPortraitDay = 0;
  static constexpr int kLandscapeDay = 1;
  static constexpr int kPortraitNight = 2;
  static constexpr int kLandscapeNight = 3;
  static constexpr int kBackgroundCount = 4;
  static constexpr int kAllHidden = 4;
  // Pending night switches.
  static constexpr int32_t kSwitchToNight = 0;
  static constexpr int32_t kSwitchToDay = 1;
  static constexpr int32_t kNoSwitch = 2;
  // The switch waits for the screen to be black: a 250 ms fade to black,
  // held 50 ms, then 250 ms back.
  static constexpr int32_t kSwitchDelayMs = 275;
  static constexpr int32_t kFadeToBlackMs = 250;
  static constexpr int32_t kBlackHoldMs = 50;
  static constexpr int32_t kFadeFromBlackMs = 250;

  explicit OverlayPage(MxpUIEngine* engine);

  // Notes whether exactly one of the two pages is an overlay page and
  // whether the screen is in portrait; the subclasses call it before they
  // start a transition.
  virtual void PrepareTransition(IUIPage* from, IUIPage* to);
  virtual void SetDisplayBackgroundPosition(int index, MxpFixed x, MxpFixed y);
  virtual void AddToDisplayNode(MxpUINode* node);
  virtual void RefreshDisplayBackground() { PickDisplayBackground(true); }
  virtual bool IsNightMode() { return m_night; }

  void OnShowTransitionStep(int phase, MxpUIEffect* effect) override;
  void OnHideTransitionStep(int phase, MxpUIEffect* effect) override;
  void OnOrientationChanged(bool landscape) override;
  void OnNightModeChanged(bool night) override;
  // Node: leaves the night-mode manager (when the application still has
  // one), detaches the pending switch effects from the page, then the
  // page's release.
  void Release() override;

  // Inspection.
  MxpUINode* GetDisplayNode() const { return m_displayNode; }
  MxpUIComponentImage* GetDisplayBackground(int index) const;
  int GetShownBackground() const { return m_shownBackground; }
  int32_t GetPendingSwitch() const { return m_pendingSwitch.load(); }
  // Whether an overlay page is on screen: the current page, or the page
  // under the settings page or the edit box.
  static bool IsOverlayPageOnScreen();

 protected:
  ~OverlayPage() override = default;

  void SetDisplayBackground(int index);
  // The background of the orientation and night mode; with keepHidden,
  // nothing changes while all are hidden.
  void PickDisplayBackground(bool keepHidden);
  bool InitializeDisplayBackgrounds();

  ScreenSet m_screenSet;

 private:
  class SwitchStep;

  // Progress of the page's slide effect, 0 to 1.0.
  static MxpFixed Progress(MxpUIEffect* effect);
  void ResetDisplay();
  void SetDisplayChildrenAlpha(MxpFixed alpha);
  // Keeps the display still on the screen while the page slides: back by
  // the page's distance from its base.
  void MoveDisplayAgainst(MxpUIEffect* effect);
  void OnSwitchEffect(int phase, MxpUIEffect* effect);

  MxpUINode* m_displayNode = nullptr;
  MxpUIComponentImage* m_backgrounds[kBackgroundCount] = {};
  bool m_night = false;
  bool m_exactlyOneOverlay = false;
  bool m_portrait = false;
  int m_shownBackground = kAllHidden;
  std::atomic<int32_t> m_pendingSwitch{kNoSwitch};
  std::atomic<bool> m_fadeWithSwitch{false};
  // The page as the switch effects see it, shared with their callbacks:
  // cleared at release, so an effect still running (up to the switch delay)
  // stops instead of calling into the freed page.
  std::shared_ptr<std::atomic<OverlayPage*>> m_switchTarget = std::make_shared<std::atomic<OverlayPage*>>(this);
};
