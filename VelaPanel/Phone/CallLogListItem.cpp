/*
 * Shows one call of the log as a row: an icon, a first line with the name or number, and a second
 * line that alternates between time and number when the call has a name. The row starts with a
 * placeholder and asks the provider for its record once, after it has been visible for a set
 * delay. CollectDrawList drives this on each frame pass: it adds up the visible time, loads the
 * content and starts the fades. The fade's events update two fade factors, which are multiplied by
 * the row's own alpha before they reach the labels.
 */
#include "VelaPanel/Phone/CallLogListItem.h"

#include <cwchar>
#include <limits>
#include <new>

#include "Platform/Core/Clock.h"
#include "Source/Components/MxpUIComponentImage.h"
#include "Source/Engine/MxpUIEngine.h"
#include "Source/Components/UIComponentText.h"
#include "Source/Factory/MxpUIComponentFactory.h"
#include "Source/Runtime/MxpLog.h"
#include "Source/Strings/MxpStringTable.h"
#include "Source/UI/Effects/MxpUIEffectCallback.h"
#include "Source/UI/Effects/MxpUIEffectManager.h"
#include "Source/UI/Effects/MxpUIInterpolationEffect.h"
#include "Source/UI/MxpUILogic.h"
#include "Source/Util/MxpStringUtils.h"
#include "Source/Util/MxpTimeFormat.h"
#include "VelaPanel/Phone/ICallLogAndLongpressProvider.h"
#include "VelaPanel/Phone/PhoneRowParts.h"
#include "Source/Runtime/MxpFrameScheduler.h"

namespace {
constexpr MxpFixed F(int32_t pixels) { return MxpIntToFixed(pixels); }
constexpr uint32_t kYesterdayId = 60062;
// Indexed by SYSTEMTIME's wDayOfWeek, where 0 is Sunday. The ids follow no sequence, so the order
// of this table is what matches day to name.
constexpr uint32_t kWeekdayIds[7] = {60051, 60028, 60054, 60059, 60052, 60019, 60048};

std::wstring StringOf(uint32_t id) {
  std::wstring text;
  MxpStringTable::GetInstance()->GetString(text, id);
  return text;
}

// Does no zone conversion of its own: callers pass seconds already shifted to local time, so the
// fields come out local.
SYSTEMTIME SystemTimeOf(int32_t seconds) {
  SYSTEMTIME time;
  MxpStringUtils::UnixTimeToSystemTime(time, seconds);
  return time;
}
}  // namespace

// The static is built on the first call and lives until the program ends, so each row can keep a
// plain pointer to it.
const CallLogListItem::Layout& CallLogListItem::WvgaLayout() {
  // The rows leave the list's right edge to the page's arrows and keypad
  // button, which take their taps.
  static const Layout layout{350, 530, 97, 40, 48, 50, 80, 8, 10, 32, 54, 26};
  return layout;
}

const CallLogListItem::Layout& CallLogListItem::QvgaLayout() {
  static const Layout layout{172, 205, 42, 17, 21, 20, 34, 4, 3, 15, 23, 12};
  return layout;
}

CallLogListItem::CallLogListItem(MxpUIEngine* engine, uint32_t index, MxpUIInputManager* input,
                                 ICallLogAndLongpressProvider* provider)
    : PressableListItem(engine, input), m_index(index), m_provider(provider), m_layout(&WvgaLayout()) {
  // The layout must be chosen before SetSize and Build, which read their measures from it.
  if (m_screenSet.ApplyScreen()) m_layout = &QvgaLayout();
  SetSize(F(m_layout->portraitWidth), F(m_layout->height));
  m_lastTick = plat::Clock::Get().TickCount();
  m_lastSwap = m_lastTick;
  Build();
  // Comes after Build because it resizes the labels and the click overlay to the current
  // orientation.
  OnOrientationChanged(engine != nullptr && engine->IsLandscape());
}

CallLogListItem::~CallLogListItem() { StopSwap(); }

// A part that fails ends the build and leaves the later ones null, which is why the other methods
// test each pointer before use. The number label is not made here but in LoadContent, and only for
// a call with a name.
bool CallLogListItem::Build() {
  const Layout& l = *m_layout;
  m_iconName = L"icon_recent_placeholder.png";
  m_icon = phoneui::AddIcon(this, m_screenSet.GetImagePath(m_iconName), l.iconX, l.iconY, l.iconSize, kLayer);
  if (m_icon == nullptr) return false;

  m_firstLine = AddText(l.firstY, l.firstFont, kNameColor);
  if (m_firstLine == nullptr) return false;
  m_timeLabel = AddText(l.secondY, l.secondFont, kDetailColor);
  if (m_timeLabel == nullptr) return false;
  return AddSizedClickOverlay(kLayer);
}

UIComponentText* CallLogListItem::AddText(int32_t y, int32_t font, uint32_t color) {
  const Layout& l = *m_layout;
  // Relies on the overlay being the last child. During Build there is none yet, so the index is -1
  // and nothing is swapped. Later, with the overlay at index 3, a new label arrives at 4 and the
  // swap leaves the label at 3 and the overlay at 4.
  const int overlayIndex = GetClickOverlay() != nullptr ? GetChildCount() - 1 : -1;
  UIComponentText* text =
      phoneui::AddText(this, l.textX, y, l.portraitWidth - l.textX - l.textMargin, font, color, kLayer);
  // Placed before the click overlay, so drawn above it.
  if (text != nullptr && overlayIndex >= 0) SwapChildren(overlayIndex, GetChildCount() - 1);
  return text;
}

void CallLogListItem::Release() {
  if (DeferRelease()) return;
  // The effect's callback holds a plain pointer to this row, so the fade is stopped before the
  // labels go.
  StopSwap();
  m_provider = nullptr;
  m_icon = nullptr;
  m_firstLine = nullptr;
  m_numberLabel = nullptr;
  m_timeLabel = nullptr;
  PressableListItem::Release();
}

// ---- content ----

void CallLogListItem::SetIconImage(const wchar_t* name) {
  MxpUILogic* logic = MxpUILogic::getInstance();
  MxpUIComponentFactory* factory = logic != nullptr ? logic->GetComponentFactory() : nullptr;
  if (m_icon == nullptr || factory == nullptr) return;
  MxpUITexture* texture = nullptr;
  // On failure the old texture and m_iconName both stay, so the name keeps matching the image on
  // screen.
  if (FAILED(factory->LoadTexture(m_screenSet.GetImagePath(name), 0, &texture, false, 0, 0, 0))) return;
  m_icon->SetTexture(texture);
  m_iconName = name;
}

void CallLogListItem::LoadContent() {
  // Tried once: a record that cannot be read now is not read again every
  // frame; the page rebuilds its rows when the log changes.
  m_loaded = true;
  RefPtr<CallLogDataItem> item;
  // Without a record the placeholder icon stays and the labels are left as they were.
  if (m_provider == nullptr || !m_provider->GetCallLogItem(item, m_index) || !item) return;
  m_item = item;

  // A kind other than missed or incoming gets the outgoing icon.
  if (item->IsMissed()) {
    SetIconImage(L"icon_missed_call.png");
  } else if (item->IsIncoming()) {
    SetIconImage(L"icon_incoming_call.png");
  } else {
    SetIconImage(L"icon_outgoing_call.png");
  }

  const std::wstring name = item->GetName();
  // A call without a name shows its number here and gets no number label, so its second line never
  // alternates.
  if (m_firstLine != nullptr) m_firstLine->SetText(name.empty() ? item->GetNumber() : name, false);
  if (!name.empty() && m_numberLabel == nullptr) {
    m_numberLabel = AddText(m_layout->secondY, m_layout->secondFont, kDetailColor);
    if (m_numberLabel != nullptr) {
      m_numberLabel->SetText(item->GetNumber(), false);
      // Starts hidden with a fade of 0, because the time has the first turn on the second line.
      phoneui::Show(m_numberLabel, false);
      m_numberFade = 0;
    }
    SetRowLongpressIndicator(m_provider->GetLongpressIndicator());
  }
  if (m_timeLabel != nullptr) m_timeLabel->SetText(FormatTime(item->GetTime()), false);
  ApplySecondLineAlpha();
  // AddText sizes a label for portrait; this gives a newly made number label the width of the
  // current orientation.
  OnOrientationChanged(m_engine != nullptr && m_engine->IsLandscape());
}

// The indicator is set in LoadContent for named calls only; without one the long press is dropped.
void CallLogListItem::NotifyLongPress() {
  if (GetRowLongpressIndicator() != nullptr) PressableListItem::NotifyLongPress();
}

// ---- frame pass ----

void CallLogListItem::CollectDrawList(MxpUINode** heads) {
  // Tick differences are unsigned, so they stay right when the counter wraps: from 0xFFFFFFF0 to
  // 0x10 is 32 ms.
  const uint32_t now = plat::Clock::Get().TickCount();
  const bool shown = HasFlag(kFlagVisible);
  if (!m_loaded && shown && m_provider != nullptr) {
    // Only time between two passes that saw the row shown counts: a page
    // that was hidden for a while does not load every row at once.
    if (m_wasShown) m_visibleTime += now - m_lastTick;
    if (m_visibleTime > kLoadDelayMs) {
      LoadContent();
    } else {
      // The test above is strict, so the extra millisecond makes the requested pass fall just past
      // the delay rather than on it.
      MxpFrameScheduler::RequestLoadWithin(kLoadDelayMs + 1 - m_visibleTime);
    }
  }
  // A row that is hidden before it loads has to wait the whole delay again.
  if (!shown) m_visibleTime = 0;

  if (shown && m_numberLabel != nullptr && m_timeLabel != nullptr) {
    if (m_swapEffect == nullptr && now - m_lastSwap > kSwapPeriodMs) StartSwap();
    // Checked again because StartSwap may have started nothing; the next pass then tries once
    // more. The upper bound also keeps the unsigned subtraction below from wrapping.
    if (m_swapEffect == nullptr && now - m_lastSwap <= kSwapPeriodMs) {
      MxpFrameScheduler::RequestPassWithin(kSwapPeriodMs + 1 - (now - m_lastSwap));
    }
  } else if (m_swapEffect == nullptr) {
    // While the row is hidden or has no number label the period keeps restarting, so a row coming
    // back into view holds its line for a full period first.
    m_lastSwap = now;
  }
  m_wasShown = shown;
  m_lastTick = now;
  PressableListItem::CollectDrawList(heads);
}

// ---- the second line's turns ----

void CallLogListItem::StartSwap() {
  MxpUILogic* logic = MxpUILogic::getInstance();
  MxpUIEffectManager* effects = logic != nullptr ? logic->GetEffectManager() : nullptr;
  if (effects == nullptr) return;
  auto* callback = new (std::nothrow) MxpUIEffectCallback<CallLogListItem>(this, &CallLogListItem::OnSwapEffect);
  if (callback == nullptr) return;
  MxpUIInterpolationEffect* effect = nullptr;
  // The value runs from 0 to 1 whichever way the lines change; OnSwapEffect picks the direction
  // from m_displayState.
  if (SUCCEEDED(effects->CreateInterpolationEffect(callback, 0, kMxpFixedOne, kSwapFadeMs, 0,
                                                   MxpUIEffect::kCurveLinear, MxpUIEffect::kEasingLinear, &effect))) {
    m_swapEffect = effect;
  }
}

void CallLogListItem::StopSwap() {
  if (m_swapEffect == nullptr) return;
  m_swapEffect->Stop();
  // Clearing the pointer makes OnSwapEffect ignore any late event of this effect. The fades and
  // the display state stay where they were.
  m_swapEffect = nullptr;
}

void CallLogListItem::OnSwapEffect(int event, MxpUIEffect* effect) {
  if (effect == nullptr || effect != m_swapEffect) return;
  if (m_displayState != kShowingTime && m_displayState != kShowingNumber) {
    MXP_LOG_ERROR("Unknown display state encountered in CallLogListItem.\n");
    return;
  }
  // m_displayState changes only when a fade finishes, so the direction holds for the whole fade.
  const bool fromTime = m_displayState == kShowingTime;
  const MxpFixed v = effect->GetValue();
  switch (event) {
    case IMxpUIEffectCallback::kEventStarted:
      phoneui::Show(m_numberLabel, true);
      phoneui::Show(m_timeLabel, true);
      break;
    case IMxpUIEffectCallback::kEventUpdate:
      // The two factors add up to one: leaving the time with v at 0.25, the time has 0.75 and the
      // number 0.25.
      m_timeFade = fromTime ? kMxpFixedOne - v : v;
      m_numberFade = fromTime ? v : kMxpFixedOne - v;
      break;
    case IMxpUIEffectCallback::kEventFinished:
      m_swapEffect = nullptr;
      // Sets the exact end values, so the result does not depend on where the last update stood.
      m_timeFade = fromTime ? 0 : kMxpFixedOne;
      m_numberFade = fromTime ? kMxpFixedOne : 0;
      phoneui::Show(fromTime ? m_timeLabel : m_numberLabel, false);
      m_displayState = fromTime ? kShowingNumber : kShowingTime;
      // The next period counts from the end of the fade, not from its start.
      m_lastSwap = plat::Clock::Get().TickCount();
      break;
    default:
      return;
  }
  ApplySecondLineAlpha();
}

// ---- look ----

void CallLogListItem::ApplySecondLineAlpha() {
  // A row at half alpha with a label halfway through its fade gives 0.25.
  if (m_timeLabel != nullptr) m_timeLabel->SetAlpha(MxpFixedMul(m_rowAlpha, m_timeFade));
  if (m_numberLabel != nullptr) m_numberLabel->SetAlpha(MxpFixedMul(m_rowAlpha, m_numberFade));
}

void CallLogListItem::SetAlpha(MxpFixed alpha) {
  // Kept so that later fade steps can scale by it; they would otherwise bring a dimmed row's
  // second line back to full strength.
  m_rowAlpha = alpha;
  if (m_icon != nullptr) m_icon->SetAlpha(alpha);
  if (m_firstLine != nullptr) m_firstLine->SetAlpha(alpha);
  ApplySecondLineAlpha();
}

void CallLogListItem::OnOrientationChanged(bool landscape) {
  const Layout& l = *m_layout;
  const int32_t width = landscape ? l.landscapeWidth : l.portraitWidth;
  SetSize(F(width), F(l.height));
  const MxpFixed textWidth = F(width - l.textX - l.textMargin);
  if (m_firstLine != nullptr) m_firstLine->SetSize(textWidth, F(phoneui::LineHeight(l.firstFont)));
  for (UIComponentText* text : {m_numberLabel, m_timeLabel}) {
    if (text != nullptr) text->SetSize(textWidth, F(phoneui::LineHeight(l.secondFont)));
  }
  // Follows SetSize, so that the overlay is fitted to the row's new width.
  FitClickOverlay();
  PressableListItem::OnOrientationChanged(landscape);
}

// ---- time text ----

std::wstring CallLogListItem::FormatTime(uint32_t t) {
  const int64_t utc = t;
  // The offset is asked for the moment of the call, not for now, so a call from before a clock
  // change keeps the hour it had then.
  int64_t local = utc + plat::Clock::Get().UtcOffsetSeconds(utc);
  // An unsigned time can reach 4294967295, beyond the signed maximum of 2147483647; without the
  // clamp the cast could turn a late time negative.
  if (local > std::numeric_limits<int32_t>::max()) local = std::numeric_limits<int32_t>::max();
  const int32_t localSeconds = static_cast<int32_t>(local);
  const std::wstring day = FormatDay(localSeconds);
  const std::wstring time = FormatLocalTime(localSeconds);
  return day.empty() ? time : day + L" " + time;
}

std::wstring CallLogListItem::FormatDay(int32_t localSeconds) {
  if (MxpStringUtils::IsToday(localSeconds)) return L"";
  if (MxpStringUtils::IsYesterday(localSeconds)) return StringOf(kYesterdayId);
  // A call six days back gets its weekday; at seven days that name would be today's own, so the
  // date is used instead.
  if (MxpStringUtils::DaysBeforeToday(localSeconds) >= 7) return FormatShortDate(localSeconds);
  return GetWeekdayName(SystemTimeOf(localSeconds).wDayOfWeek);
}

std::wstring CallLogListItem::GetWeekdayName(int dayOfWeek) {
  // Keeps the index inside the seven-entry table.
  if (dayOfWeek < 0 || dayOfWeek > 6) return L"";
  return StringOf(kWeekdayIds[dayOfWeek]);
}

std::wstring CallLogListItem::FormatLocalTime(int32_t localSeconds) {
  const SYSTEMTIME time = SystemTimeOf(localSeconds);
  wchar_t buffer[20];
  // Zero means that no text was produced, so the buffer, which is not initialised, must not be
  // read.
  if (MxpTimeFormat::GetTimeFormat(MxpTimeFormat::kUserDefaultLocale, MxpTimeFormat::kNoSeconds, &time, nullptr,
                                   buffer, 20) == 0) {
    return L"";
  }
  return buffer;
}

std::wstring CallLogListItem::FormatShortDate(int32_t localSeconds) {
  // The user's short date: month/day/two-digit year.
  const SYSTEMTIME time = SystemTimeOf(localSeconds);
  wchar_t buffer[30];
  // The remainder and the padding give two digits: 7 March 2009 becomes 3/7/09.
  std::swprintf(buffer, 30, L"%u/%u/%02u", static_cast<unsigned>(time.wMonth), static_cast<unsigned>(time.wDay),
                static_cast<unsigned>(time.wYear % 100));
  return buffer;
}
