// The page "drive-log-list": every recorded drive log, newest first, one
// DriveLogListItem per log, or the row "No tracks". A click opens the log
// on the page "drive-log" (made on first use): a log still being recorded
// only shows the notice "Recording track", and while the phone roams the
// user is asked first whether the map service may be used. The page deletes
// all logs as a background job when the settings ask for it ("deleteallitems")
// and drops its rows when it is left for anything but the log it opened, or
// when asked to ("reloadpage"); entering it fills the list again on the UI
// task thread.
//
// Threads: page operations on the render thread; the fill on the UI task
// thread, handing its rows over under the page lock; the delete-all job on
// the priority-0 background worker, guarded by the delete-all lock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Platform/Core/Sync.h"
#include "Source/Components/IMxpUIComponentButtonListener.h"
#include "Source/Jobs/IBackgroundJob.h"
#include "Source/Jobs/IBackgroundMgr.h"
#include "Source/Jobs/IMxpTaskListener.h"
#include "Source/Runtime/RefPtr.h"
#include "Source/UI/IUIPageChangeListener.h"
#include "VelaPanel/Car/DriveLogInfo.h"
#include "VelaPanel/Dialogs/IConfirmDialogPageListener.h"
#include "VelaPanel/Layout/ScreenSet.h"
#include "VelaPanel/Shell/Page.h"

class DriveLogListItem;
class InfoListItem;
class MxpUITaskManager;
class PagedList;
class PagedListControl;

// The paged list and its arrows of the drive-log pages, made on the engine,
// joined to each other and added to the owner's focus chain (left-top
// aligned). Either stays null when it cannot be made (logged).
void CreateDriveLogList(UIFocusableComponent* owner, MxpUIEngine* engine, PagedList** list,
                        PagedListControl** control);

class DriveLogListPage : public Page,
                         public IMxpUIComponentButtonListener,
                         public IMxpTaskListener,
                         public IUIPageChangeListener,
                         public IConfirmDialogPageListener,
                         public IBackgroundJob {
 public:
  static constexpr const wchar_t* kPageId = L"drive-log-list";
  static constexpr const wchar_t* kLogPageId = L"drive-log";

  // Dialog modes.
  static constexpr int32_t kNoDialog = 0;
  static constexpr int32_t kRoamingQuestion = 1;
  static constexpr int32_t kRecordingNotice = 2;

  static constexpr int kInfoLayer = 5;

  // tasks: the UI task ring that fills the list (null: the UI logic's; not
  // owned).
  explicit DriveLogListPage(MxpUIEngine* engine, MxpUITaskManager* tasks = nullptr);

  // Page.
  void Activate(PageParameters& parameters) override;
  void Deactivate() override;
  int GetTransitionType(std::wstring fromId, std::wstring toId) override;
  void OnHideFinished() override;
  void OnShowFinished() override;
  // Not loaded, and the rows dropped; a fill queued or running before is
  // overtaken and drops its rows.
  void ResetLoadState() override;
  void BeginLoad() override;
  // Starts a requested fill once no delete-all runs, then the node's pass.
  void CollectDrawList(MxpUINode** heads) override;
  void OnOrientationChanged(bool landscape) override;
  // Node: leaves the page manager's page-change listeners, then the page's
  // release.
  void Release() override;

  // A click on a row.
  void OnButtonClicked(MxpUIComponent* component) override;
  // UI task: fills the list (its parameter is the load it was queued for).
  HRESULT DoTask(uintptr_t parameter, uint16_t taskId) override;
  void OnPageChanged(std::wstring newPageName) override;
  void OnConfirmDialogAccepted() override;
  void OnConfirmDialogDeclined() override;
  // The delete-all job.
  HRESULT executeJob(bool* touch, BackgroundMgr::JobHelper* helper) override;
  void releaseJob() override;

  // Selects "drive-log" with the log's "timestamp" and "allowdownload".
  virtual void OpenLog(const DriveLogInfo& record, uint32_t allowDownload);

  PagedList* GetList() const { return m_list; }
  PagedListControl* GetArrowControl() const { return m_arrowControl; }
  int32_t GetDialogMode() const { return m_dialogMode; }
  DriveLogListItem* GetPendingRow() const { return m_pendingRow; }
  bool IsDeleteAllRunning();
  bool IsReloadRequested() const { return m_reloadRequested; }
  std::vector<DriveLogInfo> GetLogRecords();

 protected:
  ~DriveLogListPage() override;

 private:
  void Init();
  // The fill for the load `load` (UI task thread).
  void FillList(uint32_t load);
  // The "No tracks" row, not yet added; null when it cannot be made.
  InfoListItem* MakeNoTracksRow();
  // Adds the "No tracks" row while the page is loaded or loading.
  void AddNoTracksRow();
  void ShowRoamingQuestion();

  ScreenSet m_screenSet;
  PagedList* m_list = nullptr;
  PagedListControl* m_arrowControl = nullptr;
  std::vector<DriveLogInfo> m_logRecords;
  plat::CriticalSection m_recordsLock;
  MxpUITaskManager* m_tasks = nullptr;
  bool m_logOpened = false;
  bool m_itemDeleted = false;
  DriveLogListItem* m_pendingRow = nullptr;
  bool m_reloadRequested = false;
  bool m_deleteAllRunning = false;
  // Whether the running delete-all counts a loading activity (begun on
  // entry while it runs, ended when it ends or on leaving).
  bool m_deleteAllShowsLoading = false;
  int32_t m_dialogMode = kNoDialog;
  plat::CriticalSection m_deleteAllLock;
  // Where the delete-all job was queued last (under the delete-all lock).
  RefPtr<IBackgroundMgr> m_deleteAllManager;
};
