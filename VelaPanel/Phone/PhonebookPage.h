// The page "phonebook": the phone tab's first page, a paged list of the
// phone's call log in the order the call log delivers it, with a keypad
// button that opens the dialer ("phonesearch"). A tap on a row calls the
// number back; a long press on a named row opens the contact page
// ("contact") for the contact that owns the number. The page counts the
// missed calls that arrive while it is not shown and hands that count to
// the tab bar's missed-call badge (0 when the page is entered).
//
// Threads: built on the page loader's thread; the list is rebuilt as a UI
// task; the phone-state monitor calls in on its own thread and only sets
// flags; the contacts filter reports on its worker; everything else runs
// on the render thread. The reload lock guards the load state against the
// rebuild; the call-log lock serialises the reads of the call log between
// the rebuild and the rows.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Core/Sync.h"
#include "Source/Components/IMxpUIComponentButtonListener.h"
#include "Source/Contacts/IContactsCacheListener.h"
#include "Source/Jobs/IMxpTaskListener.h"
#include "VelaPanel/Phone/ICallLogAndLongpressProvider.h"
#include "VelaPanel/Phone/IPhoneCallListener.h"
#include "VelaPanel/Phone/IPhoneCallLogListener.h"
#include "VelaPanel/Phone/PhonePage.h"

class ContactsFilter;
class IBackgroundMgr;
class MxpUIComponentButton;
class MxpUITaskManager;
class PagedList;
class PagedListControl;
class VelaContentMgr;

class PhonebookPage : public PhonePage,
                      public IMxpUIComponentButtonListener,
                      public IPhoneCallListener,
                      public IContactsCacheListener,
                      public IMxpTaskListener,
                      public ICallLogAndLongpressProvider {
 public:
  static constexpr const wchar_t* kPageId = L"phonebook";
  static constexpr const wchar_t* kSearchPageId = L"phonesearch";
  static constexpr const wchar_t* kContactPageId = L"contact";
  static constexpr uint32_t kNoCallsStringId = 60032;
  static constexpr int kKeypadLayer = 4;
  static constexpr int kInfoLayer = 5;

  // Pixel values of one screen kind and orientation; the page takes the
  // tab area of the application's screen layout.
  struct Metrics {
    int32_t listWidth, listHeight;
    int32_t arrowsX, arrowsY, arrowGap;
    int32_t keypadX, keypadY;
  };
  static const Metrics& WvgaMetrics(bool landscape);
  static const Metrics& QvgaMetrics(bool landscape);

  // contactsManager: where the contacts filter's jobs run (null: the
  // priority-0 background manager); tasks: the UI task ring that rebuilds
  // the list (null: the UI logic's). Neither is owned.
  explicit PhonebookPage(MxpUIEngine* engine, IBackgroundMgr* contactsManager = nullptr,
                         MxpUITaskManager* tasks = nullptr);

  // The tab bar's badge (not owned; null: nobody is told).
  void SetCallLogListener(IPhoneCallLogListener* listener) { m_callLogListener = listener; }
  // Where the call log is read (not owned); null: the application's
  // content manager.
  void SetContentManager(VelaContentMgr* content) { m_contentManager = content; }
  // The ring the named rows lend (not owned); null: the application's.
  void SetLongpressIndicator(LongpressIndicator* indicator) { m_longpressIndicator = indicator; }

  // Enter: the transition, input on, and no missed call is unseen any
  // longer. The parameters are not used.
  void Activate(PageParameters& parameters) override;
  // Leave: the transition and input off.
  void Deactivate() override;
  int GetTransitionType(std::wstring fromId, std::wstring toId) override;

  // The per-frame pass: a rebuild finished before it tells the badge its
  // count; a set reload flag resets the list and loads it again; then the
  // node's pass.
  void CollectDrawList(MxpUINode** heads) override;
  // Not loaded, and the list emptied; a rebuild queued or running before
  // is overtaken and drops its rows.
  void ResetLoadState() override;
  // From not loaded only: loading, and the rebuild queued as a UI task.
  void BeginLoad() override;
  void OnOrientationChanged(bool landscape) override;
  void Release() override;

  // The UI task: rebuilds the list from the call log (its parameter is
  // the load it was queued for).
  HRESULT DoTask(uintptr_t parameter, uint16_t taskId) override;

  // IPhoneCallListener: a missed call or a call that ended reloads the list;
  // a missed call while the page is not shown is counted for the badge.
  void OnMissedCall() override;
  void OnIncomingCall() override {}
  void OnOutgoingCall() override {}
  void OnCallEnded() override;

  // The contacts filter is ready for number look-ups.
  void OnFilterResult(uint32_t count, uint32_t cookie) override;

  // The keypad button opens the dialer; a row calls its number.
  void OnButtonClicked(MxpUIComponent* button) override;
  // A named row opens the contact that owns its number.
  void OnButtonLongPress(MxpUIComponent* button) override;

  bool GetCallLogItem(RefPtr<CallLogDataItem>& out, uint32_t index) override;
  LongpressIndicator* GetLongpressIndicator() override;

  // The object id of the contact with the call's number, first among the
  // contacts that have a field starting with the name's first character,
  // then among all; 0 when there is none or the contacts are not ready.
  uint32_t FindContactForNumber(std::wstring number, std::wstring name);

  // Inspection.
  MxpUIComponentButton* GetKeypadButton() const { return m_keypadButton; }
  PagedList* GetCallList() const { return m_callList; }
  PagedListControl* GetArrowControl() const { return m_arrowControl; }
  uint32_t GetUnseenMissedCalls() const { return m_unseenMissedCalls.load(); }
  bool IsReloadPending() const { return m_reload.load(); }
  bool AreContactsReady() const { return m_contactsReady.load(); }
  const Metrics& GetMetrics(bool landscape) const;

 protected:
  ~PhonebookPage() override;

 private:
  bool Init(IBackgroundMgr* contactsManager);
  VelaContentMgr* ContentManager() const;
  MxpUITaskManager* TaskManager() const;
  // Rebuilds the list for the load `load`; a newer reset drops its rows.
  void ReloadCallList(uint32_t load);
  void Teardown();
  static void DestroyRows(std::vector<MxpUINode*>& rows);

  bool m_qvga = false;
  MxpUIComponentButton* m_keypadButton = nullptr;
  PagedList* m_callList = nullptr;
  PagedListControl* m_arrowControl = nullptr;
  std::unique_ptr<ContactsFilter> m_filter;
  std::atomic<bool> m_reload{false};
  std::atomic<uint32_t> m_unseenMissedCalls{0};
  // Set by a finished rebuild: the render thread's pass tells the badge the
  // count as it is then (while the page is hidden), so a count from before
  // the page was entered cannot follow the 0 of entering.
  std::atomic<bool> m_badgeDue{false};
  IPhoneCallLogListener* m_callLogListener = nullptr;
  std::atomic<bool> m_contactsReady{false};
  bool m_listeningToPhone = false;

  VelaContentMgr* m_contentManager = nullptr;
  LongpressIndicator* m_longpressIndicator = nullptr;
  plat::CriticalSection m_reloadLock;
  plat::CriticalSection m_callLogLock;
  MxpUITaskManager* m_tasks = nullptr;
  std::atomic<bool> m_taskQueued{false};
  uint16_t m_taskId = 0;
};
