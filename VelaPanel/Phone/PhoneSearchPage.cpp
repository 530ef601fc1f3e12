/*
 * Searches the contacts by what is typed on a keypad and lists the matches, which can be called or
 * opened. Presses change the entered text and queue filter steps; CollectDrawList posts one step
 * at a time, and the filter's worker answers in OnFilterResult, which builds rows and leaves them
 * for a later CollectDrawList to put into the list. A cookie that moves on with each request marks
 * older reports as stale. The text, the filter steps and the finished rows have a lock each; where
 * locks nest, the filter lock is taken first. The keypad exists twice, big for upright and small
 * for sideways, and can slide away to make room for the list.
 */
#include "VelaPanel/Phone/PhoneSearchPage.h"

#include <cwchar>
#include <mutex>
#include <new>

#include "Source/Components/MxpUIComponentButton.h"
#include "Source/Components/UIComponentText.h"
#include "Source/Contacts/ContactsFilter.h"
#include "Source/Engine/MxpUIEngine.h"
#include "Source/Engine/MxpUINodeSprite.h"
#include "Source/Factory/MxpUIComponentDescriptor.h"
#include "Source/Runtime/MxpLog.h"
#include "Source/Strings/MxpStringTable.h"
#include "Source/UI/Effects/MxpUIEffectCallback.h"
#include "Source/UI/Effects/MxpUIEffectManager.h"
#include "Source/UI/Effects/MxpUIInterpolationEffect.h"
#include "Source/UI/MxpUILogic.h"
#include "Source/UI/UIPageManager.h"
#include "VelaPanel/App/VelaApplication.h"
#include "VelaPanel/Layout/ScreenSet.h"
#include "VelaPanel/Lists/PagedList.h"
#include "VelaPanel/Lists/PagedListControl.h"
#include "VelaPanel/Phone/ContactOid.h"
#include "VelaPanel/Phone/PhoneBookListItem.h"
#include "VelaPanel/Phone/PhoneCalling.h"
#include "VelaPanel/Phone/PhoneRowParts.h"
#include "VelaPanel/Shell/ShellComponents.h"
#include "VelaPanel/Shell/ShellLayout.h"

namespace {
constexpr MxpFixed F(int32_t pixels) { return MxpIntToFixed(pixels); }
// Stands in the tables for a part that has no place in an orientation. The part is moved far away
// instead of hidden, so code that shows or hides it needs no case for the orientation.
constexpr int32_t kOffScreen = 10000;
constexpr int kDialerLayer = 6;
constexpr int kKeyLayer = 7;
constexpr int kButtonLayer = 4;
constexpr int kHintLayer = 4;
constexpr int kEnteredLayer = 3;
constexpr int kCountLayer = 4;
constexpr int kStripLayer = 2;
constexpr uint32_t kHintColor = 0x66B0A1;
constexpr uint32_t kEnteredColor = 0xB2DEA9;
constexpr uint32_t kCountColor = 0xFFFFFF;
// The width of the count's place, and of its label, which ends with it.
constexpr int32_t kCountPlace = 70;
constexpr int32_t kQvgaCountPlace = 36;
constexpr int32_t kCountWidth = 120;
constexpr int32_t kQvgaCountWidth = 60;
constexpr MxpFixed kStripAlpha = 0x3232;
// How far the keypad slides down out of sight.
constexpr int32_t kSlideDistance = 428;
// Both distances are two pixels more than the height of the upright dialer, 426 and 160, so at the
// end of the slide its top edge lies below where its bottom edge was.
constexpr int32_t kQvgaSlideDistance = 162;

MxpUIInputManager* InputManager() {
  MxpUILogic* logic = MxpUILogic::getInstance();
  return logic != nullptr ? logic->GetInputManager() : nullptr;
}

using phoneui::Show;

std::wstring StringOf(uint32_t id) {
  std::wstring text;
  MxpStringTable::GetInstance()->GetString(text, id);
  return text;
}
}  // namespace

// ---- layout tables ----

const PhoneSearchPage::Metrics& PhoneSearchPage::WvgaMetrics(bool landscape) {
  // The list has two heights, the first for when the keypad shows and the second for when it is
  // hidden: here 200 and 500 pixels from the same top.
  static const Metrics portrait{0,    272,  480, 426,                   // dialer
                                12,   13,   366, 80,                    // entered text
                                48,   126,  384, 200,                   // hint
                                409,  165,                              // count
                                0,    75,   480, 200, 500,              // result list
                                386,  12,   386, 200, 356, 450,         // erase, more, keypad
                                0,    14,   340, 61,                    // strip
                                385,  206};                             // arrows
  // Sideways the dialer stands beside the list, so both list heights are the same. The count, the
  // "more" key and the keypad key are off screen, which leaves no key here to slide the keypad
  // with.
  static const Metrics wide{0,    0,    404, 376,                      // dialer
                            430,  12,   280, 80,                       // entered text
                            409,  105,  384, 200,                      // hint
                            kOffScreen, kOffScreen,                    // count
                            415,  95,   384, 275, 275,                 // result list
                            707,  8,    kOffScreen, kOffScreen, kOffScreen, kOffScreen,
                            417,  10,   340, 61,                       // strip
                            709,  100};                                // arrows
  return landscape ? wide : portrait;
}

const PhoneSearchPage::Metrics& PhoneSearchPage::QvgaMetrics(bool landscape) {
  static const Metrics portrait{0,    108,  240, 160,                   // dialer
                                6,    6,    183, 40,                    // entered text
                                24,   48,   192, 56,                    // hint
                                200,  52,                               // count
                                0,    37,   240, 70, 231,               // result list
                                193,  6,    193, 72, 188, 222,          // erase, more, keypad
                                0,    7,    136, 30,                    // strip
                                192,  103};                             // arrows
  static const Metrics wide{0,    0,   160, 188,                       // dialer
                            168,  6,   110, 40,                        // entered text
                            164,  52,  150, 100,                       // hint
                            kOffScreen, kOffScreen,                    // count
                            166,  47,  154, 138, 138,                  // result list
                            278,  4,   kOffScreen, kOffScreen, kOffScreen, kOffScreen,
                            166,  5,   136, 30,                        // strip
                            276,  48};                                 // arrows
  return landscape ? wide : portrait;
}

const PhoneSearchPage::Grid& PhoneSearchPage::BigGrid(bool qvga) {
  // Left edges of the three columns, top edges of the four rows, then the key's width and height,
  // all within the dialer. The last column ends at 322 + 158 = 480, the dialer's width, and the
  // last row at 322 + 102 = 424 of 426.
  static const Grid wvga{{1, 162, 322}, {4, 110, 216, 322}, 158, 102};
  // The keys fill the 240 x 160 dialer without overlapping.
  static const Grid small{{1, 81, 161}, {0, 40, 80, 120}, 79, 40};
  return qvga ? small : wvga;
}

const PhoneSearchPage::Grid& PhoneSearchPage::SmallGrid(bool qvga) {
  static const Grid wvga{{1, 135, 269}, {2, 96, 190, 284}, 132, 92};
  static const Grid small{{2, 55, 108}, {2, 48, 94, 140}, 53, 46};
  return qvga ? small : wvga;
}

// The page covers the whole content area: its keys stand where the tab
// bar is (below it upright, beside it sideways).
PageArea PhoneSearchPage::PageAreaFor(bool landscape) { return FullContentArea(landscape); }

// The screen class is settled once in the constructor; only the orientation varies between calls.
const PhoneSearchPage::Metrics& PhoneSearchPage::GetMetrics(bool landscape) const {
  return m_qvga ? QvgaMetrics(landscape) : WvgaMetrics(landscape);
}

// Lists the characters one press can stand for: the key itself first, then its letters with their
// accented forms. PostRequest hands the whole string to the filter as a single step, so one key is
// one level of filter depth. A key that is not on the keypad gives an empty string.
std::wstring PhoneSearchPage::GetKeyCharacters(wchar_t key) {
  switch (key) {
    case L'+': return L"+";
    case L'0': return L"0";
    case L'1': return L"1";
    case L'2': return L"2abc\u00E5\u00E4\u00E7\u00E0\u00E2\u00E1";
    case L'3': return L"3def\u00E9\u00E8\u00EA\u00EB";
    case L'4': return L"4ghi\u00EE\u00EF\u00ED";
    case L'5': return L"5jkl";
    case L'6': return L"6mno\u00F6\u00F4\u00F3\u00F1";
    case L'7': return L"7pqrs\u00DF";
    case L'8': return L"8tuv\u00F9\u00FB\u00FA\u00FC";
    case L'9': return L"9wxyz";
    default: return L"";
  }
}

// ---- construction ----

PhoneSearchPage::PhoneSearchPage(MxpUIEngine* engine, IBackgroundMgr* contactsManager) : PhonePage(engine) {
  // Must be known before Init, which picks grids, fonts and images by it.
  m_qvga = ScreenSet::IsQvgaScreen();
  const PageArea portrait = PageAreaFor(false);
  const PageArea landscape = PageAreaFor(true);
  PlaceHidden(portrait.x, portrait.y, landscape.x, landscape.y);
  Init();
  // Created after Init, because the reports it sends to this page read the result list. If it
  // cannot be made, PostRequest fails and the page stays up without results.
  m_filter.reset(new (std::nothrow) ContactsFilter(this, kContactAllFields, contactsManager));
  uint32_t cookie;
  {
    plat::Lock lock(m_filterLock);
    cookie = ++m_cookie;
    // In flight before it is posted: the worker may report at once.
    m_requestInFlight = true;
  }
  if (!PostRequest(kRequestInitialize, cookie)) MXP_LOG_ERROR("Initializing the Contacts object failed.\n");
  // Gives the labels, the list and the buttons their real places and hides the dialer of the other
  // orientation.
  OnOrientationChanged(IsLandscape());
}

PhoneSearchPage::~PhoneSearchPage() {
  // The worker's report may still be under way: it ends before the filter.
  m_filter.reset();
  // Only now can no report add another row, so none is left behind.
  DropPendingRows();
}

void PhoneSearchPage::Release() {
  if (DeferRelease()) return;
  // The slide's callback holds a pointer to this page, so it ends before the parts it moves are
  // given up.
  StopSlide();
  std::unique_ptr<ContactsFilter> filter;
  {
    // A report under way sees no filter at its next row and ends; the
    // filter's deletion waits for it.
    plat::Lock lock(m_filterLock);
    // Taken out under the lock but deleted after it: a report under way locks m_filterLock again
    // after making a row, and the deletion waits for that report, so deleting it here would leave
    // each waiting for the other.
    filter = std::move(m_filter);
  }
  filter.reset();
  // Comes after the filter's end, as a report could still have queued rows until then.
  DropPendingRows();
  for (MxpUIComponentButton*& key : m_bigKeys) key = nullptr;
  for (MxpUIComponentButton*& key : m_smallKeys) key = nullptr;
  m_bigDialer = m_smallDialer = nullptr;
  m_eraseButton = m_moreButton = m_keypadButton = nullptr;
  m_enteredLabel = m_hintLabel = m_countLabel = nullptr;
  m_strip = nullptr;
  // OnFilterResult tests this pointer before it queues a row, and the other methods test theirs
  // before use, so a late call finds nothing to work on.
  m_resultList = nullptr;
  m_arrowControl = nullptr;
  PhonePage::Release();
}

MxpUIComponentButton* PhoneSearchPage::MakeButton(const std::vector<std::wstring>& images) {
  MxpUIComponentDescriptor descriptor;
  descriptor.typeCode = MxpUIComponentDescriptor::kTypeButton;
  descriptor.alignment = kAlignLeft | kAlignTop;
  descriptor.textureNames = images;
  auto* button = CreateShellComponentAs<MxpUIComponentButton>(&descriptor, false);
  if (button == nullptr) return nullptr;
  // Clicks, presses and long presses of all buttons made here come to this page, which tells them
  // apart by pointer or by id.
  button->SetListener(this);
  return button;
}

// Builds one key of either dialer. The index is the digit itself for 0 to 9, or kCallKey or
// kCallListKey; it selects the pictures, the id, the trigger and the place in the grid.
MxpUIComponentButton* PhoneSearchPage::MakeKey(int index, bool small) {
  const ScreenSet screenSet = m_qvga ? ScreenSet::Qvga() : ScreenSet();
  const Grid& grid = small ? SmallGrid(m_qvga) : BigGrid(m_qvga);
  const int32_t w = grid.keyWidth;
  const int32_t h = grid.keyHeight;
  std::vector<std::wstring> images;
  if (index == kCallListKey) {
    images.push_back(StretchTemplateName(small ? L"Button_keypad_call_list_small_default"
                                               : L"Button_keypad_call_list_default", w, h));
    images.push_back(small ? L"" : StretchTemplateName(L"Button_keypad_call_list_pressed", w, h));
  } else {
    images.push_back(StretchTemplateName(small ? L"Button_dialer_key_small_default" : L"Button_dialer_key_default", w, h));
    images.push_back(StretchTemplateName(small ? L"Button_dialer_key_small_pressed" : L"Button_dialer_key_pressed", w, h));
  }
  // Two backgrounds and these three entries make five, so the picture pushed next has index 5 for
  // whichever key is made.
  images.insert(images.end(), 3, L"");
  if (index == kCallKey) {
    images.push_back(screenSet.GetImagePath(L"icon_call_big.png"));
  } else if (index == kCallListKey) {
    images.push_back(screenSet.GetImagePath(L"phone.png"));
  } else {
    wchar_t name[40];
    std::swprintf(name, 40, small ? L"numbers\\button_green_%d.png" : L"numbers\\%d.png", index);
    images.push_back(screenSet.GetImagePath(name));
  }
  MxpUIComponentButton* key = MakeButton(images);
  if (key == nullptr) return nullptr;
  // Keys of both dialers share their ids, so the handlers turn an id back into an index without
  // asking which dialer was used.
  key->SetId(kFirstKeyId + static_cast<uint32_t>(index));
  key->SetLayer(kKeyLayer);
  // Digits and the call key act as soon as they are pressed; 0 acts on
  // release and reports a long press (which types "+").
  if (index == 0) {
    key->SetTrigger(MxpUIComponentButton::kTriggerLongPress);
  } else if (index != kCallListKey) {
    key->SetTrigger(MxpUIComponentButton::kTriggerPress);
  }
  // Keys 1-3 are row 0, 4-6 row 1, 7-9 row 2; row 3 holds 0 in the middle,
  // the call key and the call-list key at the sides.
  int column = 1;
  int row = 3;
  // Counts from zero: key 6 gives column 5 % 3 = 2 and row 5 / 3 = 1. Key 0 keeps the defaults,
  // column 1 and row 3.
  if (index >= 1 && index <= 9) {
    column = (index - 1) % 3;
    row = (index - 1) / 3;
  } else if (index == kCallKey) {
    // The two dialers mirror the bottom row: the call key is at the left of the big one and at the
    // right of the small one, with the call-list key opposite.
    column = small ? 2 : 0;
  } else if (index == kCallListKey) {
    column = small ? 0 : 2;
  }
  key->SetPosition(F(grid.columns[column]), F(grid.rows[row]), 0);
  return key;
}

// Makes the background and all keys for one orientation; the small dialer is the sideways one, so
// the flag also selects the metrics. The keys are children of the sprite, which lets a slide move
// the sprite alone.
bool PhoneSearchPage::CreateDialer(bool small) {
  auto* dialer = new (std::nothrow) MxpUINodeSprite(m_engine, nullptr);
  if (dialer == nullptr) return false;
  const Metrics& m = GetMetrics(small);
  dialer->SetColor(0, 0, 0, kMxpFixedOne);
  dialer->SetAlignment(kAlignLeft | kAlignTop);
  dialer->SetSize(F(m.dialerWidth), F(m.dialerHeight));
  dialer->SetPosition(F(m.dialerX), F(m.dialerY), 0);
  dialer->SetLayer(kDialerLayer);
  AddChild(dialer);
  (small ? m_smallDialer : m_bigDialer) = dialer;
  MxpUIComponentButton** keys = small ? m_smallKeys : m_bigKeys;
  for (int i = 0; i < kKeyCount; ++i) {
    keys[i] = MakeKey(i, small);
    // The dialer is already a child of the page and its member is set, so a failure here leaves it
    // in place with only some of its keys.
    if (keys[i] == nullptr) return false;
    dialer->AddChild(keys[i]);
  }
  return true;
}

UIComponentText* PhoneSearchPage::MakeLabel(uint32_t color, int32_t font, int layer) {
  MxpUIComponentDescriptor descriptor;
  descriptor.typeCode = MxpUIComponentDescriptor::kTypeText;
  descriptor.alignment = kAlignLeft | kAlignTop;
  // Only a starting width: OnOrientationChanged sets the size of all three labels from the
  // metrics.
  descriptor.width = F(100);
  descriptor.height = F(font + font / 4);
  auto* label = CreateShellComponentAs<UIComponentText>(&descriptor, false);
  if (label == nullptr) return nullptr;
  label->SetFont(F(font), L"", false, false, false, false);
  label->SetColorRGB(color);
  label->SetLayer(layer);
  AddChild(label);
  return label;
}

// Creates the parts in order and stops at the first that fails, returning false. What was made
// before stays in use, and the methods that run later test for parts that are not there.
bool PhoneSearchPage::Init() {
  m_resultList = new (std::nothrow) PagedList(m_engine);
  if (m_resultList == nullptr) {
    MXP_LOG_ERROR("Failed to create a list.\n");
    return false;
  }
  m_resultList->SetAlignment(kAlignLeft | kAlignTop);
  m_resultList->SetSize(F(GetMetrics(false).listWidth), F(GetMetrics(false).listHeightWithoutKeypad));
  AddFocusableChild(m_resultList);

  m_arrowControl = new (std::nothrow) PagedListControl(m_engine);
  if (m_arrowControl == nullptr) {
    MXP_LOG_ERROR("Failed to create a list control.\n");
    return false;
  }
  m_arrowControl->SetAlignment(kAlignLeft | kAlignTop);
  m_arrowControl->ClearFlags(kFlagVisible, false);
  // The list and its arrows listen to each other, so both have to exist before either is
  // connected.
  m_arrowControl->SetListener(m_resultList);
  m_resultList->SetListener(m_arrowControl);
  AddFocusableChild(m_arrowControl);

  if (!CreateDialer(false) || !CreateDialer(true)) return false;

  m_hintLabel = MakeLabel(kHintColor, m_qvga ? 16 : 32, kHintLayer);
  if (m_hintLabel == nullptr) return false;
  m_hintLabel->SetLineMode(UIComponentText::kLineWrapped, 0);
  m_hintLabel->SetText(StringOf(kHintStringId), false);
  m_enteredLabel = MakeLabel(kEnteredColor, m_qvga ? 29 : 58, kEnteredLayer);
  if (m_enteredLabel == nullptr) return false;
  m_countLabel = MakeLabel(kCountColor, m_qvga ? 16 : 32, kCountLayer);
  if (m_countLabel == nullptr) return false;
  // The count ends where its place ends and grows to the left.
  m_countLabel->SetTextAlignment(UIComponentText::kAlignTextRight);
  // Hidden until a search finds more than two rows, as are the "more" key and its count in
  // SetResultCountText.
  Show(m_countLabel, false);

  m_strip = new (std::nothrow) MxpUINodeSprite(m_engine, nullptr);
  if (m_strip == nullptr) return false;
  m_strip->SetAlignment(kAlignLeft | kAlignTop);
  m_strip->SetLayer(kStripLayer);
  // White, fading out to the right.
  m_strip->SetVertexColor(MxpUINodeSprite::kCornerTopLeft, kMxpFixedOne, kMxpFixedOne, kMxpFixedOne, kStripAlpha);
  m_strip->SetVertexColor(MxpUINodeSprite::kCornerBottomLeft, kMxpFixedOne, kMxpFixedOne, kMxpFixedOne, kStripAlpha);
  m_strip->SetVertexColor(MxpUINodeSprite::kCornerTopRight, kMxpFixedOne, kMxpFixedOne, kMxpFixedOne, 0);
  m_strip->SetVertexColor(MxpUINodeSprite::kCornerBottomRight, kMxpFixedOne, kMxpFixedOne, kMxpFixedOne, 0);
  AddChild(m_strip);

  const ScreenSet screenSet = m_qvga ? ScreenSet::Qvga() : ScreenSet();
  m_eraseButton = MakeButton({screenSet.GetImagePath(L"button_erase.png"), screenSet.GetImagePath(L"button_erase_down.png")});
  if (m_eraseButton == nullptr) return false;
  // A click takes off the last character, a long press clears the whole search.
  m_eraseButton->SetTrigger(MxpUIComponentButton::kTriggerLongPress);
  m_moreButton = MakeButton({screenSet.GetImagePath(L"arrow_more.png"), screenSet.GetImagePath(L"arrow_more_pressed.png")});
  if (m_moreButton == nullptr) return false;
  m_keypadButton = MakeButton({screenSet.GetImagePath(L"button_keypad.png"), screenSet.GetImagePath(L"button_keypad_down.png")});
  if (m_keypadButton == nullptr) return false;
  for (MxpUIComponentButton* button : {m_eraseButton, m_moreButton, m_keypadButton}) {
    button->SetLayer(kButtonLayer);
    AddChild(button);
  }
  Show(m_moreButton, false);
  Show(m_keypadButton, false);
  return true;
}

// ---- helpers ----

bool PhoneSearchPage::IsLandscape() const { return m_engine != nullptr && m_engine->IsLandscape(); }

MxpUIComponentButton* PhoneSearchPage::GetKey(bool small, int index) const {
  // An index outside the keypad gives null instead of reading past the arrays.
  if (index < 0 || index >= kKeyCount) return nullptr;
  return small ? m_smallKeys[index] : m_bigKeys[index];
}

// Returns a copy made under the lock, since the filter's worker reads the text while key presses
// change it.
std::wstring PhoneSearchPage::GetEnteredText() {
  plat::Lock lock(m_textLock);
  return m_enteredText;
}

size_t PhoneSearchPage::GetQueuedKeyCount() {
  plat::Lock lock(m_filterLock);
  return m_keyQueue.size();
}

uint32_t PhoneSearchPage::GetPendingRemoves() {
  plat::Lock lock(m_filterLock);
  return m_pendingRemoves;
}

LongpressIndicator* PhoneSearchPage::RowLongpressIndicator() {
  // An indicator set on the page goes before the application's. The result is null when neither
  // exists.
  if (m_longpressIndicator != nullptr) return m_longpressIndicator;
  return VelaApplication::HasInstance() ? VelaApplication::GetInstance()->GetLongpressIndicator() : nullptr;
}

// Decides under the lock and posts after it, because PostRequest takes the same lock when posting
// fails.
void PhoneSearchPage::SendEmpty(uint32_t cookieStep) {
  uint32_t cookie = 0;
  bool post;
  {
    plat::Lock lock(m_filterLock);
    post = PrepareEmpty(cookieStep, &cookie);
  }
  if (post) PostRequest(kRequestEmpty, cookie);
}

// Expects the caller to hold m_filterLock. The cookie moves on even if nothing can be posted,
// which makes a report under way stale. With step 1 a cookie of 7 becomes 8 and the request
// carries 8, so its report counts as current. With step 2 it becomes 9 while the request carries
// 8, so the report of the empty itself is stale too. True means the caller must post.
bool PhoneSearchPage::PrepareEmpty(uint32_t cookieStep, uint32_t* cookie) {
  m_cookie += cookieStep;
  if (m_filter == nullptr) return false;
  // One request at a time, as the in-flight flag stands for one report:
  // an empty asked for while a step is on its way goes at the tick after
  // that step's report.
  if (m_requestInFlight.load()) {
    m_emptyPending = true;
    return false;
  }
  // The empty job reports too: no step is sent before it has, so the
  // steps that follow start from an empty filter.
  m_requestInFlight = true;
  *cookie = m_cookie.load() - (cookieStep - 1);
  return true;
}

// Hands one request to the filter; the key matters only for an add. Callers set m_requestInFlight
// beforehand and do not hold m_filterLock, which the failing path takes.
bool PhoneSearchPage::PostRequest(int request, uint32_t cookie, wchar_t key) {
  // Stays a failure when there is no filter or the request is unknown, so those cases also clear
  // the in-flight flag below.
  HRESULT hr = E_FAIL;
  if (m_filter != nullptr) {
    switch (request) {
      case kRequestInitialize:
        hr = m_filter->RequestInitialize(cookie);
        break;
      case kRequestEmpty:
        hr = m_filter->RequestEmpty(cookie);
        break;
      case kRequestRemove:
        hr = m_filter->RequestRemoveFilter(cookie);
        break;
      case kRequestAdd:
        hr = m_filter->RequestAddFilter(GetKeyCharacters(key), cookie);
        break;
      default:
        break;
    }
  }
  if (SUCCEEDED(hr)) return true;
  // Nothing was posted, so nothing reports: the next request may go.
  plat::Lock lock(m_filterLock);
  m_requestInFlight = false;
  return false;
}

void PhoneSearchPage::DropPendingRows() {
  std::vector<PhoneBookListItem*> rows;
  {
    plat::Lock lock(m_resultLock);
    // Rows and events go together, as an add event left behind would find no row to add.
    rows.swap(m_pendingRows);
    m_listEvents.clear();
  }
  // Released without the result lock: a row takes the input manager's lock
  // as it goes, and input dispatch comes into the page holding that lock.
  for (PhoneBookListItem* row : rows) row->Release();
}

void PhoneSearchPage::EmptyResultList() {
  if (m_resultList != nullptr) m_resultList->RemoveAllChildren();
}

// Resets the page's own side of a search: steps, text, rows and labels. The filter keeps its
// depth, so Activate follows this with SendEmpty.
void PhoneSearchPage::ClearAll() {
  {
    plat::Lock lock(m_filterLock);
    m_keyQueue.clear();
    m_pendingRemoves = 0;
  }
  {
    plat::Lock lock(m_textLock);
    m_enteredText.clear();
  }
  m_resultCount = 0;
  DropPendingRows();
  EmptyResultList();
  // Discards a count the worker left for the next frame; otherwise ApplyDeferredLabels would show
  // the old number again.
  m_countWanted = -1;
  SetResultCountText(0);
  m_hintWanted = true;
  UpdateEnteredText();
}

// ---- enter and leave ----

void PhoneSearchPage::Activate(PageParameters&) {
  // Lets OnFilterResult queue rows again; while the flag is set it releases each row it has made.
  m_pageLeft = false;
  std::wstring previous;
  UIPageManager* pages = ShellPageManager();
  if (pages != nullptr) pages->GetPreviousPageName(&previous);
  EnterWithTransition();
  const bool landscape = IsLandscape();
  // Only the dialer that fits the orientation stays active.
  if (m_bigDialer != nullptr && landscape) m_bigDialer->Deactivate();
  if (m_smallDialer != nullptr && !landscape) m_smallDialer->Deactivate();
  // Coming back from these two pages starts no new search, so the entered text stays.
  if (previous == kContactPageId || previous == L"settings") return;

  // A new search.
  ClearAll();
  // Also moves the cookie on, so a report of the previous search that is still being worked
  // through adds no more rows.
  SendEmpty(1);
  if (m_keypadState.load() != kKeypadShown) {
    StopSlide();
    // Set before the two calls below, because PlaceArrowControl goes by this state when
    // RefreshKeypadButtons calls it.
    m_keypadState = kKeypadShown;
    PlaceDialers();
    RefreshKeypadButtons();
  }
  const Metrics& m = GetMetrics(landscape);
  if (m_resultList != nullptr) m_resultList->SetSize(F(m.listWidth), F(m.listHeight));
  PlaceArrowControl();
}

void PhoneSearchPage::Deactivate() {
  UIPageManager* pages = ShellPageManager();
  std::wstring next;
  if (pages != nullptr) pages->GetCurrentPageName(&next);
  LeaveWithTransition();
  // By this time the page manager names the page being opened. For the contact page and the
  // settings the worker may go on adding rows; for others it stops at its next row.
  if (next != kContactPageId && next != L"settings") m_pageLeft = true;
}

// Called for both directions: when this page is the target the result is the way it enters,
// otherwise the way it leaves.
int PhoneSearchPage::GetTransitionType(std::wstring fromId, std::wstring toId) {
  // The call log and the dialer stack vertically: the dialer comes up from
  // below and goes back down; the contact page lies to the right.
  if (toId == GetPageName()) {
    if (fromId == kCallLogPageId) return kSlideUpFromBelow;
    if (fromId == kContactPageId) return kSlideInFromLeft;
    if (fromId == L"settings") return kFadeIn;
    return kSlideInFromRight;
  }
  if (toId == kCallLogPageId) return kSlideOutDown;
  if (toId == kContactPageId) return kSlideOutLeft;
  if (toId == L"settings") return kFadeOut;
  return kSlideOutRight;
}

void PhoneSearchPage::OnHideFinished() {
  // A leave overtaken by a newer enter keeps what that enter set up.
  if (!IsCurrentPage()) ClearSearchUnlessContact();
}

void PhoneSearchPage::ClearSearchUnlessContact() {
  UIPageManager* pages = ShellPageManager();
  std::wstring current;
  if (pages != nullptr) pages->GetCurrentPageName(&current);
  // The contact page is opened from a result row, so the search behind it is kept for the way
  // back.
  if (current == kContactPageId) return;
  uint32_t cookie = 0;
  bool post;
  {
    plat::Lock lock(m_filterLock);
    // Steps not yet sent belong to the search that ends here; left in place, they would be applied
    // to the emptied filter.
    m_keyQueue.clear();
    m_pendingRemoves = 0;
    // Two ahead: a report of a request sent before is stale, and so is the
    // empty filter's own.
    post = PrepareEmpty(2, &cookie);
  }
  if (post) PostRequest(kRequestEmpty, cookie);
  // After the filter lock: a report under way adds no row once the cookie
  // moved on, and releasing rows takes the input manager's lock.
  DropPendingRows();
  EmptyResultList();
}

// ---- per frame ----

void PhoneSearchPage::CollectDrawList(MxpUINode** heads) {
  int request = kRequestNone;
  uint32_t cookie = 0;
  wchar_t key = 0;
  {
    plat::Lock lock(m_filterLock);
    if (!m_requestInFlight.load() && m_filter != nullptr) {
      // Empties go first, then removes, then keys. With "23" in the filter, an erase followed by 4
      // leaves one remove and one queued key: the remove is sent now, and the 4 goes after its
      // report, giving "24".
      const uint32_t depth = m_filter->GetFilterDepth();
      if (m_emptyPending) {
        m_emptyPending = false;
        request = kRequestEmpty;
      } else if (m_pendingRemoves > 0 && depth > 0) {
        request = kRequestRemove;
        --m_pendingRemoves;
      } else {
        // An empty filter has nothing to take off, and a remove kept for later would undo a key
        // that is typed next.
        if (depth == 0) m_pendingRemoves = 0;
        if (!m_keyQueue.empty()) {
          request = kRequestAdd;
          key = m_keyQueue.front();
          m_keyQueue.pop_front();
        }
      }
      if (request != kRequestNone) {
        m_requestInFlight = true;
        // Each request gets a number of its own, so OnFilterResult can tell whether its result is
        // still the latest.
        cookie = ++m_cookie;
      }
    }
  }
  // Posted outside the lock: the worker may report before the post returns.
  if (request != kRequestNone) PostRequest(request, cookie, key);
  if (m_resultList != nullptr) {
    // The steps are taken under the result lock and carried out after it:
    // emptying the list releases rows, which takes the input manager's lock.
    // A null step empties the list, any other adds its row.
    std::vector<PhoneBookListItem*> steps;
    {
      plat::Lock lock(m_resultLock);
      for (uint32_t event : m_listEvents) {
        if (event == kEventClearList) {
          // Keeps the clear in its place among the rows: those queued after it must survive it.
          steps.push_back(nullptr);
        } else if (m_pendingRows.empty()) {
          MXP_LOG_ERROR("Got add event but no item to add\n");
        } else {
          // Rows and add events are queued in pairs, so the front row belongs to this event.
          steps.push_back(m_pendingRows.front());
          m_pendingRows.erase(m_pendingRows.begin());
        }
      }
      m_listEvents.clear();
    }
    const bool current = IsCurrentPage();
    for (PhoneBookListItem* row : steps) {
      if (row == nullptr) {
        EmptyResultList();
        continue;
      }
      // Rows may arrive while another page is in front; they join the list without being
      // activated.
      if (current) row->Activate();
      m_resultList->AddItem(row, false);
    }
  }
  ApplyDeferredLabels();
  PhonePage::CollectDrawList(heads);
}

// Carries out what the worker can only ask for: it stores the wanted hint state and count, and the
// labels themselves are changed here, in the frame.
void PhoneSearchPage::ApplyDeferredLabels() {
  if (m_hintLabel != nullptr && m_hintLabel->HasFlag(kFlagVisible) != m_hintWanted.load()) {
    Show(m_hintLabel, m_hintWanted.load());
  }
  // Taking the value and leaving -1 applies each count once; -1 means there is nothing new.
  const int32_t count = m_countWanted.exchange(-1);
  if (count >= 0) SetResultCountText(static_cast<uint32_t>(count));
}

// ---- buttons ----

void PhoneSearchPage::CallNumber(const std::wstring& text) {
  if (!text.empty()) MakePhoneCall(text);
}

void PhoneSearchPage::UpdateEnteredText() {
  if (m_enteredLabel == nullptr) return;
  const std::wstring text = GetEnteredText();
  // Goes back to the full size each time, or a number that became shorter would keep the font an
  // earlier long one was shrunk to.
  m_enteredLabel->SetFont(F(m_qvga ? 29 : 58), L"", false, false, false, false);
  m_enteredLabel->SetText(text, false);
  // A long number shrinks to fit its line.
  m_enteredLabel->FitFontToBox(false);
}

// The label counts the rows beyond the first two: 5 rows give "(3)". With two rows or fewer both
// the count and the "more" key are hidden, which also keeps the subtraction from going below zero.
void PhoneSearchPage::SetResultCountText(uint32_t rows) {
  if (rows <= 2) {
    Show(m_moreButton, false);
    Show(m_countLabel, false);
    return;
  }
  if (m_countLabel != nullptr) m_countLabel->SetText(L"(" + std::to_wstring(rows - 2) + L")", false);
  // With the keypad hidden or moving only the text changes; RefreshKeypadButtons shows both parts
  // when the keypad comes back.
  if (m_keypadState.load() == kKeypadShown) {
    Show(m_moreButton, true);
    Show(m_countLabel, true);
  }
}

// Handles clicks from the keys, the other buttons and the result rows. A key changes the text and
// the queued steps by the same amount, each under its own lock, and the filter catches up in later
// frames.
void PhoneSearchPage::OnButtonClicked(MxpUIComponent* button) {
  if (button == nullptr) return;
  if (button == m_eraseButton) {
    bool erased = false;
    {
      plat::Lock lock(m_textLock);
      if (!m_enteredText.empty()) {
        m_enteredText.pop_back();
        erased = true;
      }
    }
    // An erase with nothing typed takes no step off the filter.
    if (erased) {
      plat::Lock lock(m_filterLock);
      // A key not yet sent is simply taken back; otherwise the filter has it, or will have it
      // soon, and a remove is noted. Removes are therefore noted only while the queue is empty, so
      // they are older than any queued key and may be sent before it.
      if (!m_keyQueue.empty()) {
        m_keyQueue.pop_back();
      } else {
        ++m_pendingRemoves;
      }
    }
  } else if (button->GetId() >= kFirstKeyId && button->GetId() < kFirstKeyId + kKeyCount) {
    const int index = static_cast<int>(button->GetId() - kFirstKeyId);
    if (index == kCallListKey) {
      UIPageManager* pages = ShellPageManager();
      if (pages != nullptr) pages->SelectPageByName(kCallLogPageId);
      // Leaves at once, as opening the call log changes neither the text nor the count.
      return;
    }
    if (index == kCallKey) {
      CallNumber(GetEnteredText());
    } else {
      const wchar_t digit = static_cast<wchar_t>(L'0' + index);
      bool typed = false;
      {
        plat::Lock lock(m_textLock);
        // The release that ends a long press of 0 must not type a 0 as well. A digit refused here
        // or for length is not queued either, since OnFilterResult lists rows only when the filter
        // is as deep as the text is long.
        if ((index != 0 || !m_longPressFlag) && m_enteredText.size() < kMaxTextLength) {
          m_enteredText.push_back(digit);
          typed = true;
        }
      }
      if (typed) {
        plat::Lock lock(m_filterLock);
        m_keyQueue.push_back(digit);
      }
    }
  } else if (button == m_moreButton) {
    // A second tap during the slide is ignored; it would start the movement again from the
    // beginning.
    if (m_keypadState.load() != kKeypadSlidingOut) StartSlide(true);
  } else if (button == m_keypadButton) {
    if (m_keypadState.load() != kKeypadSlidingIn) StartSlide(false);
  } else if (auto* row = dynamic_cast<PhoneBookListItem*>(button)) {
    // Only a row that is still in the list places a call.
    if (m_resultList != nullptr && row->GetParent() == m_resultList) MakePhoneCall(row->GetNumber());
  }
  // Without text no results count, so the "more" key does not return with the keypad.
  if (GetEnteredText().empty()) m_resultCount = 0;
  UpdateEnteredText();
}

void PhoneSearchPage::OnButtonStateChanged(MxpUIComponent* button, uint32_t state) {
  if (button != nullptr && button == m_bigKeys[0] && state == MxpUIComponentButton::kStateUp) {
    plat::Lock lock(m_textLock);
    m_longPressFlag = false;
  }
}

void PhoneSearchPage::OnButtonDown(MxpUIComponent*) {
  // Each press starts without the mark, so a 0 pressed after an earlier long press is typed again.
  plat::Lock lock(m_textLock);
  m_longPressFlag = false;
}

// A long press opens the contact of a row, types "+" on the 0 key or clears the search on the
// erase key. Other buttons do nothing here.
void PhoneSearchPage::OnButtonLongPress(MxpUIComponent* button) {
  if (button == nullptr) return;
  if (auto* row = dynamic_cast<PhoneBookListItem*>(button)) {
    uint32_t oid = 0;
    const std::wstring oidText = row->GetOidText();
    if (m_filter == nullptr || !contactoid::Parse(oidText, &oid)) return;
    // The contact page opens only if the filter still finds the contact; the row may have outlived
    // it.
    ContactsFilter::ResultIterator found = m_filter->FindByOid(oid);
    if (found.IsEnd() || found.GetContact() == nullptr) return;
    UIPageManager* pages = ShellPageManager();
    if (pages != nullptr) pages->SelectPage(kContactPageId, {{contactoid::kParameter, oidText}});
    return;
  }
  if (button->GetId() == kFirstKeyId) {
    bool typed = false;
    {
      plat::Lock lock(m_textLock);
      // Set even when no "+" is typed, so a long press of 0 behind other characters adds nothing
      // at all.
      m_longPressFlag = true;
      // "+" is accepted only as the first character.
      if (m_enteredText.empty()) {
        m_enteredText = L"+";
        typed = true;
      }
    }
    if (typed) {
      plat::Lock lock(m_filterLock);
      m_keyQueue.push_back(L'+');
    }
    UpdateEnteredText();
    return;
  }
  if (button == m_eraseButton) {
    {
      plat::Lock lock(m_filterLock);
      // Drops the steps not yet sent, for the text they belong to is cleared next.
      m_keyQueue.clear();
      m_pendingRemoves = 0;
    }
    {
      plat::Lock lock(m_textLock);
      m_enteredText.clear();
    }
    UpdateEnteredText();
    // A step still on its way reaches the filter after this: it is emptied
    // behind it, or the next search would start one step deep.
    if (m_filter != nullptr && (m_filter->GetFilterDepth() > 0 || m_requestInFlight.load())) SendEmpty(2);
    // The cookie has moved on by now if a step was under way, so the rows dropped below are not
    // filled in again by its report.
    m_resultCount = 0;
    DropPendingRows();
    EmptyResultList();
    SetResultCountText(0);
    m_hintWanted = true;
  }
}

// ---- the filter's report ----

void PhoneSearchPage::OnFilterResult(uint32_t count, uint32_t cookie) {
  // Cleared first, so the next step can be sent while the rows of this one are still being made;
  // the cookie then ends this walk.
  m_requestInFlight = false;
  m_resultCount = count;
  {
    plat::Lock lock(m_textLock);
    // The hint shows only when there is neither a result nor any text.
    m_hintWanted = !(count > 0 || !m_enteredText.empty());
  }
  DropPendingRows();
  {
    plat::Lock lock(m_resultLock);
    // Queued before any row, so the old list is emptied even when the new result has none.
    m_listEvents.push_back(kEventClearList);
  }

  MxpUIInputManager* input = InputManager();
  LongpressIndicator* indicator = RowLongpressIndicator();
  uint32_t rows = 0;
  {
    // A lock that can be opened and closed again, as the loop lets go of it around the making of
    // each row.
    std::unique_lock<plat::CriticalSection> filterLock(m_filterLock);
    if (m_filter != nullptr) {
      for (ContactsFilter::ResultIterator it = m_filter->Begin(); !it.IsEnd() && rows < kMaxResultRows; ++it) {
        // The filter goes when the page is released; the walk ends then.
        if (m_filter == nullptr) break;
        std::wstring entered = GetEnteredText();
        // The result must belong to the text as it is now. With "23" typed but only the 2 in the
        // filter, the walk ends, and the report for the 3 brings the rows.
        if (entered.empty() || m_filter->GetFilterDepth() != entered.size()) break;
        std::shared_ptr<const plat::ContactRecord> contact = it.GetContact();
        if (!contact) continue;
        std::wstring name = contact->firstName;
        // The space goes in only between two names: "Ann" and "Lee" give "Ann Lee", a last name
        // alone stands without it. With neither, the display name is used.
        if (!contact->lastName.empty()) name += (name.empty() ? L"" : L" ") + contact->lastName;
        if (name.empty()) name = contact->displayName;
        // The first number the search matched, else the first there is.
        std::wstring fallback;
        std::wstring matched;
        // Tells which of the contact's fields the search matched.
        const uint32_t bits = it.GetBits();
        for (uint32_t bit : {kContactMobileNumber, kContactHomeNumber, kContactWorkNumber, kContactCarNumber,
                             kContactHome2Number, kContactWork2Number}) {
          const std::wstring* number = ContactFieldByBit(*contact, bit);
          if (number == nullptr || number->empty()) continue;
          // With mobile 555 and home 0123 where only the home number matched, the fallback becomes
          // 555 and the match 0123, and the row shows 0123.
          if (fallback.empty()) fallback = *number;
          if ((bits & bit) != 0) {
            matched = *number;
            break;
          }
        }
        // Name, number and id are all copies by now, so the row can be built while the filter is
        // unlocked and free to change.
        const std::wstring oidText = contactoid::ToText(contact->oid);

        // The row is made outside the filter lock; the walk goes on only
        // while its result is still the latest.
        filterLock.unlock();
        auto* row = new (std::nothrow) PhoneBookListItem(m_engine, input, indicator);
        if (row != nullptr) {
          row->SetListener(this);
          row->SetContent(name, matched.empty() ? fallback : matched, oidText);
          // A contact found by its name gets no marked digits, as its number is only the fallback.
          if (!matched.empty()) row->SetMatchedPrefix(entered);
          row->JoinInput();
        }
        filterLock.lock();
        if (row == nullptr) {
          MXP_LOG_ERROR("Failed to create a phone list item.\n");
          break;
        }
        // Much can change while the lock is open: the page may be released, a newer request sent
        // or the page left. In each case the row is not queued and the walk ends.
        if (m_resultList == nullptr || m_cookie.load() != cookie || m_pageLeft.load()) {
          filterLock.unlock();  // the row takes the input manager's lock as it goes
          row->Release();
          break;
        }
        ++rows;
        {
          plat::Lock resultLock(m_resultLock);
          // Row and event are added under one lock, so CollectDrawList does not see one without
          // the other.
          m_pendingRows.push_back(row);
          m_listEvents.push_back(kEventAddRow);
        }
        // Updated with each row, so the count grows along with the list over the frames.
        m_countWanted = static_cast<int32_t>(rows);
      }
    }
  }
  {
    plat::Lock lock(m_textLock);
    // The text may have been erased during the walk; the result then counts as none and the hint
    // returns.
    if (m_enteredText.empty()) {
      m_resultCount = 0;
      m_hintWanted = true;
    }
  }
  // Zero is a real count, unlike -1, and makes the next frame hide the count and the "more" key.
  if (m_resultCount.load() == 0) m_countWanted = 0;
  // The queued rows and labels are taken up only in CollectDrawList, so the scene is marked as
  // changed to get them drawn.
  MxpUINode::SetSceneChanged(true);
}

// ---- keypad ----

void PhoneSearchPage::PlaceDialers() {
  const Metrics& portrait = GetMetrics(false);
  const Metrics& landscape = GetMetrics(true);
  if (m_bigDialer != nullptr) m_bigDialer->SetPosition(F(portrait.dialerX), F(portrait.dialerY), 0);
  if (m_smallDialer != nullptr) m_smallDialer->SetPosition(F(landscape.dialerX), F(landscape.dialerY), 0);
}

void PhoneSearchPage::PlaceArrowControl() {
  if (m_arrowControl == nullptr) return;
  const bool landscape = IsLandscape();
  // In portrait the arrows share their place with the "more" key: they
  // are out of the way while the keypad shows.
  if (!landscape && m_keypadState.load() != kKeypadHidden) {
    // On the large upright screen the arrows belong at (385, 206) and the "more" key at (386,
    // 200), so only one of them can be used at a time.
    m_arrowControl->SetPosition(F(kOffScreen), F(kOffScreen), 0);
    return;
  }
  const Metrics& m = GetMetrics(landscape);
  m_arrowControl->SetPosition(F(m.arrowsX), F(m.arrowsY), 0);
}

// Brings back what goes with a visible keypad. m_keypadState must be set before the call, since
// the arrows are placed by it.
void PhoneSearchPage::RefreshKeypadButtons() {
  const bool landscape = IsLandscape();
  MxpUINodeSprite* dialer = landscape ? m_smallDialer : m_bigDialer;
  if (dialer != nullptr) {
    Show(dialer, true);
    // On a page that is not in front the dialer is shown but takes no part yet.
    if (IsCurrentPage()) dialer->Activate();
  }
  // The same limit as in SetResultCountText, where the first two rows are not counted.
  if (m_resultCount.load() > 2) {
    Show(m_moreButton, true);
    Show(m_countLabel, true);
  }
  Show(m_keypadButton, false);
  PlaceArrowControl();
}

void PhoneSearchPage::StopSlide() {
  if (m_slideEffect == nullptr) return;
  m_slideEffect->Stop();
  // With the pointer cleared, OnSlideEffect ignores an event that still arrives from this effect.
  m_slideEffect = nullptr;
}

// Runs an offset from 0 to the slide distance to hide the keypad, or back to 0 to show it.
// m_keypadState changes only when the effect reports its start, so a return on failure leaves the
// state as it was.
void PhoneSearchPage::StartSlide(bool out) {
  StopSlide();
  MxpUILogic* logic = MxpUILogic::getInstance();
  MxpUIEffectManager* effects = logic != nullptr ? logic->GetEffectManager() : nullptr;
  if (effects == nullptr) return;
  auto* callback = new (std::nothrow) MxpUIEffectCallback<PhoneSearchPage>(this, &PhoneSearchPage::OnSlideEffect);
  if (callback == nullptr) return;
  const int32_t distance = m_qvga ? kQvgaSlideDistance : kSlideDistance;
  MxpUIInterpolationEffect* effect = nullptr;
  if (FAILED(effects->CreateInterpolationEffect(callback, out ? 0 : distance, out ? distance : 0, kSlideMs, 0,
                                                MxpUIEffect::kCurveLinear, MxpUIEffect::kEasingQuartOut, &effect))) {
    return;
  }
  // Keeps the direction for OnSlideEffect. It is set before m_slideEffect, because events are
  // accepted once that pointer matches.
  effect->SetTag(out ? 1 : 0);
  m_slideEffect = effect;
}

void PhoneSearchPage::OnSlideEffect(int event, MxpUIEffect* effect) {
  // Events of a slide that was stopped or replaced must not move the dialer or change the state.
  if (effect == nullptr || effect != m_slideEffect) return;
  const bool out = effect->GetTag() == 1;
  const bool landscape = IsLandscape();
  const Metrics& m = GetMetrics(landscape);
  MxpUINodeSprite* dialer = landscape ? m_smallDialer : m_bigDialer;
  switch (event) {
    case IMxpUIEffectCallback::kEventUpdate:
      // The offset is added to the resting place: on the large upright screen the top moves from
      // 272 to 272 + 428 = 700. The keys move along as children.
      if (dialer != nullptr) dialer->SetPosition(F(m.dialerX), F(m.dialerY + effect->GetValue()), 0);
      break;
    case IMxpUIEffectCallback::kEventStarted:
      if (out) {
        m_keypadState = kKeypadSlidingOut;
        Show(m_moreButton, false);
        Show(m_countLabel, false);
        // The list grows as the slide starts, so the rows are there when the dialer uncovers them.
        // On the way back it shrinks only at the end, when they are covered again.
        if (m_resultList != nullptr) m_resultList->SetSize(F(m.listWidth), F(m.listHeightWithoutKeypad));
      } else {
        m_keypadState = kKeypadSlidingIn;
        // The dialer has to be visible before it moves in, and the arrows clear their place for
        // the "more" key.
        RefreshKeypadButtons();
      }
      break;
    case IMxpUIEffectCallback::kEventFinished:
      m_slideEffect = nullptr;
      if (out) {
        m_keypadState = kKeypadHidden;
        Show(m_keypadButton, true);
        // Both dialers are hidden and made inactive; RefreshKeypadButtons shows the one that fits
        // the orientation when the keypad returns.
        for (MxpUINodeSprite* d : {m_bigDialer, m_smallDialer}) {
          if (d == nullptr) continue;
          Show(d, false);
          d->Deactivate();
        }
        // Works only after the state has become hidden; before that the upright arrows would stay
        // off screen.
        PlaceArrowControl();
      } else {
        m_keypadState = kKeypadShown;
        if (m_resultList != nullptr) m_resultList->SetSize(F(m.listWidth), F(m.listHeight));
      }
      break;
    default:
      break;
  }
}

// ---- layout ----

void PhoneSearchPage::OnOrientationChanged(bool landscape) {
  // Lays out the whole page for one orientation from its table. It also serves as the first
  // layout, called at the end of the constructor, so it tests each part before use.
  const Metrics& m = GetMetrics(landscape);
  const PageArea area = PageAreaFor(landscape);
  SetSize(area.width, area.height);
  // A turn brings the keypad back.
  StopSlide();
  m_keypadState = kKeypadShown;
  // The slide may have been stopped half way, so the dialers return to their resting places.
  PlaceDialers();
  MxpUINodeSprite* shown = landscape ? m_smallDialer : m_bigDialer;
  MxpUINodeSprite* hidden = landscape ? m_bigDialer : m_smallDialer;
  if (hidden != nullptr) {
    Show(hidden, false);
    // A hidden dialer is also made inactive, as both hold keys with the same ids.
    hidden->Deactivate();
  }
  if (shown != nullptr) {
    Show(shown, true);
    if (IsCurrentPage()) shown->Activate();
  }
  if (m_enteredLabel != nullptr) {
    m_enteredLabel->SetSize(F(m.enteredWidth), F(m.enteredHeight));
    m_enteredLabel->SetPosition(F(m.enteredX), F(m.enteredY), 0);
  }
  if (m_hintLabel != nullptr) {
    m_hintLabel->SetSize(F(m.hintWidth), F(m.hintHeight));
    m_hintLabel->SetPosition(F(m.hintX), F(m.hintY), 0);
  }
  if (m_countLabel != nullptr) {
    // The place at (countX, countY) is kCountPlace wide; the label reaches
    // to its right edge and far enough to the left for "(999)", the most
    // the list holds, so no count runs off the screen.
    const int32_t right = m.countX + (m_qvga ? kQvgaCountPlace : kCountPlace);
    const int32_t width = m_qvga ? kQvgaCountWidth : kCountWidth;
    m_countLabel->SetSize(F(width), F(m_qvga ? 20 : 40));
    // On the large upright screen the right edge is 409 + 70 = 479, so a label 120 wide starts at
    // 359; on the small one it is 200 + 36 = 236, and a label 60 wide starts at 176.
    m_countLabel->SetPosition(F(right - width), F(m.countY), 0);
  }
  if (m_resultList != nullptr) {
    m_resultList->SetPosition(F(m.listX), F(m.listY), 0);
    m_resultList->SetSize(F(m.listWidth), F(m.listHeight));
  }
  if (m_eraseButton != nullptr) m_eraseButton->SetPosition(F(m.eraseX), F(m.eraseY), 0);
  if (m_moreButton != nullptr) m_moreButton->SetPosition(F(m.moreX), F(m.moreY), 0);
  if (m_keypadButton != nullptr) m_keypadButton->SetPosition(F(m.keypadX), F(m.keypadY), 0);
  if (m_strip != nullptr) {
    m_strip->SetSize(F(m.stripWidth), F(m.stripHeight));
    m_strip->SetPosition(F(m.stripX), F(m.stripY), 0);
  }
  // The key that calls the keypad back is not needed while the keypad shows.
  Show(m_keypadButton, false);
  if (m_resultCount.load() > 2) {
    Show(m_moreButton, true);
    Show(m_countLabel, true);
  }
  // Follows the new m_keypadState: upright the arrows go off screen, sideways they get their place
  // beside the list.
  PlaceArrowControl();
  SetPosition(area.x, area.y, 0);
  PhonePage::OnOrientationChanged(landscape);
}
