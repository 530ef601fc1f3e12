// The page "drive-log": one recorded drive log. Under a bar of five buttons
// (back, rename, mail, trash, map) a paged list shows the log's name, its
// departure and destination with their times, and its duration, distance
// and average speed. Entered with "timestamp" (the log id) and
// "allowdownload"; when downloads are allowed and the addresses are missing
// it queues the address lookup (nothing else is fetched on opening). A map
// the log already has (map.png) lies under the rows, dimmed. A tap on the
// page opens the map view, the map alone: it shows map.png, or, when
// downloads are allowed, fetches it (the only place that does) under the
// waiting indicator and shows the list again when no map can be had; the
// next tap brings the rows back. The list's arrows show only with the list.
// The map is scaled to fit the page below the buttons in every screen set.
// Rename goes through the edit box, delete through the confirm dialog, the
// e-mail to the user's mail program, and the map button opens the route's
// map URL on the desktop.
//
// Threads: render thread, except DriveLogChanged (the writer's thread, with
// the observer registry's lock held), which only sets a flag, and the end
// of a map download, which the download job tells through a flag.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "Source/Components/IMxpUIComponentButtonListener.h"
#include "Source/Components/IUIListMovementListener.h"
#include "Source/Jobs/IMxpTaskListener.h"
#include "VelaPanel/Car/IDriveLogObserver.h"
#include "VelaPanel/Dialogs/IConfirmDialogPageListener.h"
#include "VelaPanel/Dialogs/IEditBoxPageListener.h"
#include "VelaPanel/Layout/ScreenSet.h"
#include "VelaPanel/Lists/IPagedListListener.h"
#include "VelaPanel/Shell/Page.h"

class MxpUIComponentButton;
class MxpUIComponentImage;
class MxpUIInputManager;
class MxpUINodeSprite;
class PagedList;
class PagedListControl;

class DriveLogPage : public Page,
                     public IMxpUIComponentButtonListener,
                     public IMxpTaskListener,
                     public IDriveLogObserver,
                     public IEditBoxPageListener,
                     public IConfirmDialogPageListener,
                     public IUIListMovementListener,
                     public IPagedListListener {
 public:
  static constexpr const wchar_t* kPageId = L"drive-log";
  static constexpr const wchar_t* kListPageId = L"drive-log-list";
  static constexpr int kButtonLayer = 4;
  // Above the application's backgrounds (layer 1), below the rows (3).
  static constexpr int kMapLayer = 2;
  static constexpr int kMapOverlayLayer = 2;
  static constexpr MxpFixed kOverlayAlpha = 49152;  // 0.75

  enum Button { kBack = 0, kRename, kMail, kTrash, kMap, kButtonCount };

  explicit DriveLogPage(MxpUIEngine* engine);

  // Page.
  void Activate(PageParameters& parameters) override;
  void Deactivate() override;
  int GetTransitionType(std::wstring fromId, std::wstring toId) override;
  void OnHideFinished() override;
  void OnShowFinished() override;
  void ResetLoadState() override;
  void BeginLoad() override;
  virtual void LoadListItems();
  virtual void CreateMapOverlay();
  // Shows map.png when it is there; otherwise, when mayDownload and
  // downloads are allowed, queues its download (one at a time).
  virtual void LoadMapItems(bool mayDownload);

  // Node.
  void OnPointerEvent(uint32_t type, const MxpPoint* point, uint32_t time, bool* handled) override;
  // Builds the map view once map.png was written, ends a map download that
  // wrote nothing, then the node's pass.
  void CollectDrawList(MxpUINode** heads) override;
  void OnOrientationChanged(bool landscape) override;
  void Release() override;

  void OnButtonClicked(MxpUIComponent* component) override;
  void DriveLogChanged(int32_t logId, DriveLogChange change) override;
  // Edit box: the rename.
  void OnEditBoxCancelled() override;
  void OnEditBoxAccepted(std::wstring text) override;
  // Confirm dialog: the deletion.
  void OnConfirmDialogAccepted() override;
  void OnConfirmDialogDeclined() override;
  void OnListMoved(MxpFixed viewHeight, int64_t contentHeight, int64_t position) override;
  // The list's position, passed on to the arrows while the list shows.
  void OnPagePositionChanged(bool isFirstPage, bool isLastPage) override;

  // Composes the e-mail of the log for the user.
  void MailLog();
  // The e-mail's text, from the rows in the list.
  std::wstring BuildMailBody();
  // Opens the map view (the map, or its download) or goes back to the list.
  void ToggleMapView();

  int32_t GetLogId() const { return m_logId; }
  bool AreDownloadsAllowed() const { return m_downloadsAllowed; }
  bool IsMapShown() const { return m_mapShown; }
  bool IsMapDownloading() const { return m_mapDownload != nullptr; }
  PagedList* GetList() const { return m_list; }
  PagedListControl* GetArrowControl() const { return m_arrowControl; }
  MxpUIComponentButton* GetButton(int index) const;
  MxpUIComponentImage* GetMapImage() const { return m_mapImage; }
  MxpUINodeSprite* GetOverlaySprite() const { return m_overlaySprite; }

 protected:
  ~DriveLogPage() override;

 private:
  struct PageLayout {
    int32_t portraitButtonWidth, landscapeButtonWidth, buttonHeight;
    int32_t portraitButtonX[kButtonCount], portraitButtonY;
    int32_t landscapeButtonX[kButtonCount], landscapeButtonY;
    int32_t portraitListX, portraitListY, portraitListWidth, portraitListHeight;
    int32_t landscapeListX, landscapeListY, landscapeListWidth, landscapeListHeight;
    int32_t portraitArrowX, portraitArrowY, landscapeArrowX, landscapeArrowY;
    int32_t mapWidth, mapHeight;
    int32_t bandWidth, bandHeight, portraitBandY, landscapeBandY;
  };
  static const PageLayout& WvgaLayout();
  static const PageLayout& QvgaLayout();

  // Builds the five buttons.
  bool Layout();
  void Init();
  MxpUIComponentButton* MakeButton(const wchar_t* icon, const wchar_t* portraitFrame, const wchar_t* landscapeFrame,
                                   int32_t portraitWidth, int32_t landscapeWidth, int32_t height);
  void ReadParameters(const PageParameters& parameters);
  void RegisterObserver();
  void UnregisterObserver();
  void DropMapView();
  // The rows with their arrows, or the map alone.
  void ShowListView();
  void ShowMapView();
  // Ends the page's wait for a map download: it stops watching the job.
  void EndMapDownload();
  // Hides the waiting indicator the map view showed for its download.
  void StopWaiting();
  void SetMapButtonImage(const wchar_t* image);
  void PlaceMapImage();
  // Stretches the dimming sprite over the page and the map (page pixels).
  void CoverMap(int32_t mapTop, int32_t mapBottom);
  bool IsLandscapeScreen() const;

  ScreenSet m_screenSet;
  const PageLayout* m_layout;
  MxpUIComponentButton* m_buttons[kButtonCount] = {};
  PagedList* m_list = nullptr;
  PagedListControl* m_arrowControl = nullptr;
  MxpUIComponentImage* m_mapImage = nullptr;
  MxpUIComponentImage* m_mapOverlay = nullptr;
  MxpUINodeSprite* m_overlaySprite = nullptr;
  MxpUIInputManager* m_input = nullptr;
  int32_t m_logId = 0;
  // The log the page's observer is registered for, when it is.
  bool m_observing = false;
  int32_t m_observedLogId = 0;
  bool m_mapShown = false;
  std::atomic<bool> m_mapWritten{false};
  bool m_downloadsAllowed = false;
  // The list's last position, for the arrows when the list shows again.
  bool m_listAtFirstPage = true;
  bool m_listAtLastPage = true;
  // Set by the map download the page waits for when it has ended.
  std::shared_ptr<std::atomic<bool>> m_mapDownload;
  // The application's waiting indicator is shown for that download.
  bool m_waiting = false;
};
