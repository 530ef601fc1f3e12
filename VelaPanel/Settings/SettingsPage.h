// The page "settings": the settings that belong to the page it was opened
// from (the calling page), as a framed box of rows over the dimmed screen.
// Toggle rows (auto track, night mode) write their setting at once; switching
// auto track off asks first. Sub-page rows (display units, auto stop, map
// application) open "subsettings", whose choices come back here as the
// rows' listener. "Delete all tracks" asks and then hands the deletion to
// "drive-log-list"; "Set email address" opens the edit box; "Legal Notice"
// opens the map service's terms page. Every way out of this page and of the
// pages it opens ends on the calling page, except a tap outside the
// sub-page's box, which comes back here.
//
// While the page or a page it opened is shown, the right soft key is
// "Close": the page pushes that soft-key state when it is first shown and
// pops it when it has hidden onto another page, or when the sub-page or
// dialog it opened has gone onto another page. A page selected over these
// by anyone else (the tab bar, say) takes the state off at once, so that
// the keys of whatever comes then are never popped in its place.
//
// To hear a page's transitions the page becomes that page's transition
// listener for a while: the listener it replaces keeps hearing them through
// this page and is put back when the page has gone.
//
// Render thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Source/Components/IMxpUIComponentButtonListener.h"
#include "Source/UI/IUIPageChangeListener.h"
#include "Source/UI/ISoftKeyBarListener.h"
#include "VelaPanel/Dialogs/IConfirmDialogPageListener.h"
#include "VelaPanel/Dialogs/IEditBoxPageListener.h"
#include "VelaPanel/Settings/ISettingsItemListener.h"
#include "VelaPanel/Settings/SettingsBoxPage.h"
#include "VelaPanel/Shell/IPageTransitionEventListener.h"

class SettingsPage : public SettingsBoxPage,
                     public IMxpUIComponentButtonListener,
                     public ISoftKeyBarListener,
                     public ISettingsItemListener,
                     public IEditBoxPageListener,
                     public IConfirmDialogPageListener,
                     public IPageTransitionEventListener,
                     public IUIPageChangeListener {
 public:
  // Pending confirmations.
  static constexpr int32_t kConfirmNone = 0;
  static constexpr int32_t kConfirmDeleteAllTracks = 1;
  static constexpr int32_t kConfirmAutoTrackOff = 2;

  // String ids.
  static constexpr uint32_t kCloseText = 60008;
  static constexpr uint32_t kOnText = 60042;
  static constexpr uint32_t kOffText = 60040;
  static constexpr uint32_t kOkText = 60041;
  static constexpr uint32_t kCancelText = 60006;
  static constexpr uint32_t kAutoTrackOffQuestion = 60007;
  static constexpr uint32_t kDeleteAllQuestion = 60010;

  static const BoxLayout& WvgaLayout();
  static const BoxLayout& QvgaLayout();

  // The box's parts, hidden; the toggles' copies from the settings store.
  explicit SettingsPage(MxpUIEngine* engine);

  // Enter: the calling page is the previous page unless the page comes back
  // from the sub-page or the edit box.
  void Activate(PageParameters& parameters) override;
  // Node: leaves the page manager's listeners, then the box page's release.
  void Release() override;
  // 10 (fade out) to another page; 11 (fade in after the calling page's
  // 250 ms) from "navigation", else 9.
  int GetTransitionType(std::wstring fromId, std::wstring toId) override;
  // Pushes the "Close" soft-key state, unless back from the sub-page.
  void OnShowFinished() override;
  // Pops it when it hides onto a page it did not open.
  void OnHideFinished() override;

  // The "Close" key, while this page or the sub-page is shown.
  void OnSoftKey(int32_t key) override;

  void OnItemToggled(SettingsListItem* item, bool wasOn) override;
  void OnItemSelected(SettingsListItem* item, std::wstring text) override;
  void OnConfirmDialogAccepted() override;
  void OnConfirmDialogDeclined() override;
  void OnEditBoxCancelled() override;
  void OnEditBoxAccepted(std::wstring text) override;

  // Passed on to the listener the page had before. A page listened to that
  // has finished hiding is no longer listened to; the soft-key state goes
  // unless this page or one it opens is current.
  void OnTransitionStarted(std::wstring pageId) override;
  void OnTransitionFinished(std::wstring pageId) override;
  // Another page than this one or one it opens, selected by someone else
  // while the soft-key state is pushed: the state goes.
  void OnPageChanged(std::wstring pageId) override;

  // The number of rows for a calling page (0, logged, for an unknown one).
  int GetSettingsItemCount(const std::wstring& pageId);
  // The trigger ids of a calling page's rows, top to bottom.
  static std::vector<uint32_t> RowsFor(const std::wstring& pageId);
  // The address the legal-notice row opens.
  static std::wstring TermsPageAddress();

  const std::wstring& GetCallingPageId() const { return m_callingPageId; }
  int32_t GetPendingConfirm() const { return m_pendingConfirm; }
  bool GetAutoTrackCopy() const { return m_autoTrack; }
  bool GetNightModeCopy() const { return m_nightMode; }
  bool HasSoftKeys() const { return m_softKeysPushed; }

 protected:
  ~SettingsPage() override = default;

  int GetFrameRowCount(bool landscape) override;
  void FillRows() override;
  // Back to the calling page.
  void OnPressOutside() override;

 private:
  // The row at `index` of the calling page's rows; null (logged) when the
  // index is unknown or the row cannot be made.
  SettingsListItem* CreateSettingsItem(const std::wstring& pageId, int index);
  // Back to the calling page; a sub-page or dialog that is current gets
  // this page as its transition listener first.
  void ReturnToCallingPage();
  // Selects a page with m_selecting set, so that the change is known as
  // this page's own.
  void Select(const std::wstring& pageId, const PageParameters& parameters);
  void ListenToCurrentPage();
  void ListenTo(Page* page);
  // The listener the page had before this one, or null; false when the
  // page is not listened to.
  bool ListenedBefore(const std::wstring& pageId, IPageTransitionEventListener** previous) const;
  // Puts the page's former listener back.
  void StopListening(const std::wstring& pageId);
  // The settings page or a page it opens: the soft keys stay while one of
  // them is current.
  static bool IsSettingsPage(const std::wstring& pageId);
  void OpenLegalNotice();
  void PushSoftKeys();
  void PopSoftKeys();

  std::wstring m_callingPageId;
  bool m_autoTrack = false;
  bool m_nightMode = false;
  int32_t m_pendingConfirm = kConfirmNone;
  bool m_softKeysPushed = false;
  bool m_selecting = false;
  struct Listened {
    std::wstring pageId;
    IPageTransitionEventListener* previous;  // not owned
  };
  std::vector<Listened> m_listened;
};
