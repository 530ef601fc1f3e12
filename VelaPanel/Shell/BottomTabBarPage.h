// The page "tab_bar": three tabs (car, music, phone) along the bottom of the
// content area in portrait and along its left edge in landscape, with a
// missed-call badge on the phone tab. It is selected once at start-up and
// stays on screen under every other page. A tab press selects the tab's
// page ("navigation", "player", "phonebook"), or "loading" until that page
// is registered, and the tab bar selects it by itself once it is; the
// highlighted tab follows whatever page is current.
//
// It is the transition listener of the tab pages: while any of their
// transitions runs the tabs take no input, and when a transition to the
// music or phone tab ends the soft keys are blanked (the car tab's come back
// when the car tab is pressed).
//
// Threads: everything arrives on the render thread, except the missed-call
// count, which the call-log page also reports from the UI task thread.
#pragma once

#include <cstdint>
#include <string>

#include "Source/Components/IButtonBarListener.h"
#include "Source/UI/IUIPageChangeListener.h"
#include "VelaPanel/Layout/ScreenSet.h"
#include "VelaPanel/Phone/IPhoneCallLogListener.h"
#include "VelaPanel/Shell/Page.h"

class ButtonBar;
class MxpUIComponentButton;
class MxpUIComponentImage;
class MxpUINodeSprite;
class UIComponentText;

class BottomTabBarPage : public Page,
                         public IButtonBarListener,
                         public IPageTransitionEventListener,
                         public IPhoneCallLogListener,
                         public IUIPageChangeListener {
 public:
  static constexpr int kCarTab = 0;
  static constexpr int kMusicTab = 1;
  static constexpr int kPhoneTab = 2;
  static constexpr int kTabCount = 3;
  // Soft-key states: the car tab's keys shown; a music or phone tab was
  // pressed and the keys are blanked when its transition ends; a blank
  // state is pushed.
  static constexpr int32_t kSoftKeysShown = 1;
  static constexpr int32_t kSoftKeysToBlank = 2;
  static constexpr int32_t kSoftKeysBlanked = 3;

  // The page of a tab, or empty for another id.
  static std::wstring TabPageId(int32_t tab);

  explicit BottomTabBarPage(MxpUIEngine* engine);

  // Shows the bar, slides it in and makes it take input; the parameters are
  // not used.
  void Activate(PageParameters& parameters) override;
  // The bar stays on screen under the other pages.
  void Deactivate() override {}

  virtual void SetTabEnabled(int tab, bool enabled);

  // Retries a page that was not registered when its tab was pressed, then
  // collects as any node.
  void CollectDrawList(MxpUINode** heads) override;
  void OnOrientationChanged(bool landscape) override;

  void OnButtonBarButtonClicked(int32_t newId, int32_t oldId) override;
  void OnTransitionStarted(std::wstring pageId) override;
  void OnTransitionFinished(std::wstring pageId) override;
  void OnMissedCallCountChanged(uint32_t count) override;
  void OnPageChanged(std::wstring pageId) override;

  // Inspection.
  ButtonBar* GetTabBar() const { return m_pTabBar; }
  MxpUIComponentButton* GetTab(int tab) const;
  MxpUIComponentImage* GetBadgeIcon() const { return m_badgeIcon; }
  UIComponentText* GetBadgeText() const { return m_badgeText; }
  int32_t GetSoftKeyState() const { return m_softKeyState; }
  uint32_t GetRunningTransitions() const { return m_runningTransitions; }
  const std::wstring& GetPendingPageId() const { return m_PendingPageId; }

 protected:
  ~BottomTabBarPage() override = default;

 private:
  void CreateTabs();
  void CreateBadge();
  void LayOut(bool landscape);
  // Places the badge for the present orientation; `pressed` moves it as the
  // phone tab's icon moves while the tab is down.
  void PlaceBadge(bool pressed);

  ScreenSet m_screenSet;
  ButtonBar* m_pTabBar = nullptr;
  MxpUIComponentButton* m_tabs[kTabCount] = {};
  MxpUIComponentImage* m_badgeIcon = nullptr;
  UIComponentText* m_badgeText = nullptr;
  int32_t m_softKeyState = kSoftKeysShown;
  MxpUINodeSprite* m_strip = nullptr;
  uint32_t m_runningTransitions = 0;
  std::wstring m_PendingPageId;
};
