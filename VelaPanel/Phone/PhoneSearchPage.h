// The page "phonesearch": the dialer. Its keys type a phone number and at
// the same time search the contacts by the letters printed on them: every
// key typed adds one step, the key's digit and letters, to the page's
// contacts filter, which works on the contacts worker and reports how many
// contacts match; the page then lists them as contact rows. The call key
// dials the typed number, a tap on a row dials that contact's number, a
// long press on a row opens the contact page ("contact"), and the
// call-list key goes back to "phonebook". In portrait the keypad can slide
// away to show the whole result list.
//
// Threads: the page's work runs on the render thread; the filter's results
// arrive on the contacts worker, which builds the rows and hands them over
// through two locked queues (rows and list events) that the per-frame pass
// drains. The text lock guards the entered text; the filter lock guards
// the cookie, the requests and the walk over the filter's results; the
// result lock guards the queues. The filter lock is taken before the
// result lock and never while the text lock is held; the filter's requests
// are posted with none of the page's locks held.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Core/Sync.h"
#include "Source/Components/IMxpUIComponentButtonListener.h"
#include "Source/Contacts/IContactsCacheListener.h"
#include "VelaPanel/Phone/PhonePage.h"
#include "VelaPanel/Shell/ShellLayout.h"

class ContactsFilter;
class IBackgroundMgr;
class LongpressIndicator;
class MxpUIComponentButton;
class MxpUIEffect;
class MxpUINodeSprite;
class PagedList;
class PagedListControl;
class PhoneBookListItem;
class UIComponentText;

class PhoneSearchPage : public PhonePage, public IMxpUIComponentButtonListener, public IContactsCacheListener {
 public:
  static constexpr const wchar_t* kPageId = L"phonesearch";
  static constexpr const wchar_t* kCallLogPageId = L"phonebook";
  static constexpr const wchar_t* kContactPageId = L"contact";

  // Keypad states.
  static constexpr int32_t kKeypadHidden = 0;
  static constexpr int32_t kKeypadShown = 1;
  static constexpr int32_t kKeypadSlidingIn = 2;
  static constexpr int32_t kKeypadSlidingOut = 3;

  // Dialer keys carry the id kFirstKeyId + index: 0-9 the digits, then the
  // call key and the call-list key.
  static constexpr uint32_t kFirstKeyId = 166040;
  static constexpr int kKeyCount = 12;
  static constexpr int kCallKey = 10;
  static constexpr int kCallListKey = 11;

  static constexpr size_t kMaxTextLength = 40;
  static constexpr size_t kMaxResultRows = 1001;
  static constexpr int32_t kSlideMs = 300;
  static constexpr uint32_t kHintStringId = 60018;

  // List events.
  static constexpr uint32_t kEventAddRow = 0;
  static constexpr uint32_t kEventClearList = 1;

  // Pixel values of one screen kind and orientation, in the page's area
  // (PageAreaFor).
  struct Metrics {
    int32_t dialerX, dialerY, dialerWidth, dialerHeight;
    int32_t enteredX, enteredY, enteredWidth, enteredHeight;
    int32_t hintX, hintY, hintWidth, hintHeight;
    int32_t countX, countY;
    int32_t listX, listY, listWidth, listHeight, listHeightWithoutKeypad;
    int32_t eraseX, eraseY, moreX, moreY, keypadX, keypadY;
    int32_t stripX, stripY, stripWidth, stripHeight;
    int32_t arrowsX, arrowsY;
  };
  // The keys of one dialer: three columns, four rows, the key size.
  struct Grid {
    int32_t columns[3];
    int32_t rows[4];
    int32_t keyWidth, keyHeight;
  };
  static const Metrics& WvgaMetrics(bool landscape);
  static const Metrics& QvgaMetrics(bool landscape);
  // The page's place and size in the application's screen layout.
  static PageArea PageAreaFor(bool landscape);
  static const Grid& BigGrid(bool qvga);
  static const Grid& SmallGrid(bool qvga);

  // The filter step of a typed key: its digit and letters ("2" gives
  // "2abc" and the accented letters that go with them); "+" for "+"; empty
  // for anything else.
  static std::wstring GetKeyCharacters(wchar_t key);

  // contactsManager: where the contacts filter's jobs run (null: the
  // priority-0 background manager).
  explicit PhoneSearchPage(MxpUIEngine* engine, IBackgroundMgr* contactsManager = nullptr);

  // The ring the rows lend (not owned); null: the application's.
  void SetLongpressIndicator(LongpressIndicator* indicator) { m_longpressIndicator = indicator; }

  // Enter: unless coming back from "contact" or "settings", a new search
  // with the keypad shown.
  void Activate(PageParameters& parameters) override;
  void Deactivate() override;
  int GetTransitionType(std::wstring fromId, std::wstring toId) override;
  // After sliding out: the search is dropped unless "contact" is shown.
  void OnHideFinished() override;
  void ClearSearchUnlessContact();

  // The per-frame pass: sends the next filter request, takes the rows and
  // list events the worker queued, then the node's pass.
  void CollectDrawList(MxpUINode** heads) override;
  void OnOrientationChanged(bool landscape) override;
  void Release() override;

  void OnButtonClicked(MxpUIComponent* button) override;
  void OnButtonStateChanged(MxpUIComponent* button, uint32_t state) override;
  void OnButtonDown(MxpUIComponent* button) override;
  void OnButtonLongPress(MxpUIComponent* button) override;

  // The contacts worker's report: rebuilds the result rows.
  void OnFilterResult(uint32_t count, uint32_t cookie) override;

  // Dials the text unless it is empty.
  void CallNumber(const std::wstring& text);
  void UpdateEnteredText();
  // n rows found: beyond two, "(n - 2)" and the "more" key while the keypad
  // is shown.
  void SetResultCountText(uint32_t rows);
  void RefreshKeypadButtons();
  void OnSlideEffect(int event, MxpUIEffect* effect);

  // Inspection.
  std::wstring GetEnteredText();
  int32_t GetKeypadState() const { return m_keypadState.load(); }
  uint32_t GetResultCount() const { return m_resultCount.load(); }
  uint32_t GetCookie() const { return m_cookie.load(); }
  bool IsRequestInFlight() const { return m_requestInFlight.load(); }
  bool IsPageLeft() const { return m_pageLeft.load(); }
  size_t GetQueuedKeyCount();
  uint32_t GetPendingRemoves();
  MxpUIComponentButton* GetKey(bool small, int index) const;
  MxpUINodeSprite* GetDialer(bool small) const { return small ? m_smallDialer : m_bigDialer; }
  MxpUIComponentButton* GetEraseButton() const { return m_eraseButton; }
  MxpUIComponentButton* GetMoreButton() const { return m_moreButton; }
  MxpUIComponentButton* GetKeypadButton() const { return m_keypadButton; }
  UIComponentText* GetEnteredLabel() const { return m_enteredLabel; }
  UIComponentText* GetHintLabel() const { return m_hintLabel; }
  UIComponentText* GetCountLabel() const { return m_countLabel; }
  PagedList* GetResultList() const { return m_resultList; }
  PagedListControl* GetArrowControl() const { return m_arrowControl; }
  const Metrics& GetMetrics(bool landscape) const;

 protected:
  ~PhoneSearchPage() override;

 private:
  bool Init();
  bool CreateDialer(bool small);
  MxpUIComponentButton* MakeButton(const std::vector<std::wstring>& images);
  MxpUIComponentButton* MakeKey(int index, bool small);
  UIComponentText* MakeLabel(uint32_t color, int32_t font, int layer);
  bool IsLandscape() const;
  // Requests to the filter. Each is decided under the filter lock (the
  // cookie moved on, marked in flight) and posted after it is let go: the
  // filter's report may come before the post returns, and it takes the
  // page's locks.
  enum { kRequestNone, kRequestInitialize, kRequestEmpty, kRequestRemove, kRequestAdd };
  // A new cookie and an empty request, held back while another request is
  // in flight.
  void SendEmpty(uint32_t cookieStep);
  // Under the filter lock: moves the cookie on by cookieStep; true with the
  // empty's cookie when it is to be posted now, false when it waits for the
  // request in flight (or there is no filter).
  bool PrepareEmpty(uint32_t cookieStep, uint32_t* cookie);
  // Posts a request decided under the filter lock (key: the typed key of an
  // add); when it cannot be posted nothing is in flight. False then.
  bool PostRequest(int request, uint32_t cookie, wchar_t key = 0);
  // Result lock taken: rows and events dropped.
  void DropPendingRows();
  void EmptyResultList();
  // The search starts over: text, queue, rows and the filter.
  void ClearAll();
  void PlaceArrowControl();
  void PlaceDialers();
  void StartSlide(bool out);
  void StopSlide();
  void ApplyDeferredLabels();
  LongpressIndicator* RowLongpressIndicator();

  bool m_qvga = false;
  MxpUIEffect* m_slideEffect = nullptr;
  std::atomic<int32_t> m_keypadState{kKeypadShown};
  MxpUINodeSprite* m_bigDialer = nullptr;
  MxpUINodeSprite* m_smallDialer = nullptr;
  MxpUIComponentButton* m_bigKeys[kKeyCount] = {};
  MxpUIComponentButton* m_smallKeys[kKeyCount] = {};
  MxpUIComponentButton* m_eraseButton = nullptr;
  MxpUIComponentButton* m_moreButton = nullptr;
  MxpUIComponentButton* m_keypadButton = nullptr;
  UIComponentText* m_enteredLabel = nullptr;
  UIComponentText* m_hintLabel = nullptr;
  UIComponentText* m_countLabel = nullptr;
  MxpUINodeSprite* m_strip = nullptr;
  PagedList* m_resultList = nullptr;
  PagedListControl* m_arrowControl = nullptr;
  std::unique_ptr<ContactsFilter> m_filter;
  LongpressIndicator* m_longpressIndicator = nullptr;

  // Text lock.
  plat::CriticalSection m_textLock;
  std::wstring m_enteredText;
  bool m_longPressFlag = false;

  // Filter lock (the key queue and the pending removes are written on the
  // render thread only).
  plat::CriticalSection m_filterLock;
  std::atomic<uint32_t> m_cookie{0};
  std::atomic<bool> m_requestInFlight{false};
  std::deque<wchar_t> m_keyQueue;
  uint32_t m_pendingRemoves = 0;
  // An empty asked for while a request was in flight: sent first by the
  // next tick with nothing in flight.
  bool m_emptyPending = false;

  // Result lock.
  plat::CriticalSection m_resultLock;
  std::vector<PhoneBookListItem*> m_pendingRows;
  std::vector<uint32_t> m_listEvents;

  std::atomic<uint32_t> m_resultCount{0};
  std::atomic<bool> m_pageLeft{false};
  // Set by the worker, shown by the next frame pass.
  std::atomic<bool> m_hintWanted{true};
  std::atomic<int32_t> m_countWanted{-1};
};
