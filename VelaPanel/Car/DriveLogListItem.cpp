/*
 * Draws one log as an icon, a title and an address line that fades back and forth between
 * departure and destination, and turns touches into clicks and long presses. A change to the log
 * only marks the texts as stale; CollectDrawList reads the files again once the row has been
 * visible for long enough. RefreshTexts then restarts the address display and, if there are two
 * different addresses, a repeating timer whose updates each start one cross-fade. OnFadeEvent
 * moves the two alphas and swaps the display mode at the end. Both effects are stopped before the
 * row goes.
 */
#include "VelaPanel/Car/DriveLogListItem.h"

#include <cstdlib>
#include <new>
#include <string>

#include "Platform/Core/Clock.h"
#include "Source/Components/IMxpUIComponentButtonListener.h"
#include "Source/Components/MxpUIComponentImage.h"
#include "Source/Components/UIComponentText.h"
#include "Source/Engine/MxpUIEngine.h"
#include "Source/Engine/MxpUINodeSprite.h"
#include "Source/Factory/MxpUIComponentDescriptor.h"
#include "Source/Runtime/MxpFrameScheduler.h"
#include "Source/Runtime/MxpLog.h"
#include "Source/UI/Effects/MxpUIEffectCallback.h"
#include "Source/UI/Effects/MxpUIEffectManager.h"
#include "Source/UI/Effects/MxpUIInterpolationEffect.h"
#include "Source/UI/Effects/MxpUITimerEffect.h"
#include "Source/UI/MxpUIInputManager.h"
#include "Source/UI/MxpUILogic.h"
#include "VelaPanel/Car/DriveLogObserverRegistry.h"
#include "VelaPanel/Car/LogfileHelper.h"
#include "VelaPanel/Lists/PagedList.h"
#include "VelaPanel/Shell/ShellComponents.h"

namespace {
constexpr MxpFixed F(int32_t pixels) { return MxpIntToFixed(pixels); }

MxpUIEffectManager* Effects() {
  MxpUILogic* logic = MxpUILogic::getInstance();
  return logic != nullptr ? logic->GetEffectManager() : nullptr;
}

MxpFixed Times(MxpFixed a, MxpFixed b) { return MxpFixedMul(a, b); }
}  // namespace

const DriveLogListItem::Layout& DriveLogListItem::WvgaLayout() {
  // One table shared by the rows; its static lifetime keeps the pointer in m_layout valid.
  static const Layout layout{364, 550, 117, 32, 48, 38, 45, 75, 21, 300, 490, 44, 75, 62, 28, 480, 662, 393, 575};
  return layout;
}

// The address line sits 3 px lower than the small screen's layout table
// gives, where it ran into the title's descenders.
const DriveLogListItem::Layout& DriveLogListItem::QvgaLayout() {
  static const Layout layout{182, 220, 58, 15, 20, 15, 22, 37, 8, 150, 196, 22, 37, 28, 14, 240, 265, 197, 222};
  return layout;
}

// InitLayout goes first because Build takes its sizes and image path from the chosen screen. Build
// leaves the texts empty; RefreshTexts fills them later. The orientation comes last, when there
// are children to size.
DriveLogListItem::DriveLogListItem(MxpUIEngine* engine, const DriveLogInfo& entry, MxpUIInputManager* input)
    : ListItemWithClickFeedback(engine, input), m_entry(entry), m_layout(&WvgaLayout()) {
  InitLayout();
  Build();
  m_registered = DriveLogObserverRegistry::Register(this, m_entry.logId);
  OnOrientationChanged(engine != nullptr && engine->IsLandscape());
}

// Repeats the clean-up for a row that goes without a completed Release. The effects' callbacks
// were made for this row, so neither effect may outlast it.
DriveLogListItem::~DriveLogListItem() {
  LeaveInputAndObservers();
  StopFade();
  StopAddressTimer();
}

void DriveLogListItem::InitLayout() {
  if (m_screenSet.ApplyScreen()) m_layout = &QvgaLayout();
  SetSize(F(m_layout->portraitWidth), F(m_layout->height));
}

bool DriveLogListItem::Build() {
  const Layout& l = *m_layout;
  MxpUIComponentDescriptor descriptor;
  descriptor.typeCode = MxpUIComponentDescriptor::kTypeImage;
  descriptor.alignment = kAlignCenter;
  descriptor.width = F(l.iconWidth);
  descriptor.height = F(l.iconHeight);
  descriptor.textureNames.push_back(m_screenSet.GetImagePath(L"\\icon_trackdoc.png"));
  // Loaded at once (the one icon is cached after the first row): a texture
  // task of the factory outlives a row dropped before it ran.
  m_icon = CreateShellComponentAs<MxpUIComponentImage>(&descriptor, false);
  if (m_icon == nullptr) return false;
  m_icon->SetLayer(kLayer);
  m_icon->SetPosition(F(l.iconX), F(l.iconY), 0);
  AddChild(m_icon);

  m_title = AddText(l.titleX, l.titleY, l.titleFont, kTitleColor);
  if (m_title == nullptr) return false;
  m_departure = AddText(l.addressX, l.addressY, l.addressFont, kAddressColor);
  if (m_departure == nullptr) return false;
  // Placed exactly over the departure, so that the cross-fade changes the text without moving it.
  // It stays hidden and transparent until a fade brings it in.
  m_destination = AddText(l.addressX, l.addressY, l.addressFont, kAddressColor);
  if (m_destination == nullptr) return false;
  ShowNode(m_destination, false);
  m_destination->SetAlpha(0);

  return AddClickOverlay(kLayer) != nullptr;
}

UIComponentText* DriveLogListItem::AddText(int32_t x, int32_t y, int32_t font, uint32_t color) {
  MxpUIComponentDescriptor descriptor;
  descriptor.typeCode = MxpUIComponentDescriptor::kTypeText;
  descriptor.alignment = kAlignLeft | kAlignTop;
  // A starting width; SizeTexts sets the one for the orientation and the arrows.
  descriptor.width = F(m_layout->portraitTextWidth);
  descriptor.height = F(font);
  auto* text = CreateShellComponentAs<UIComponentText>(&descriptor, true);
  if (text == nullptr) return nullptr;
  text->SetFont(F(font), L"", false, false, false, false);
  text->SetColorRGB(color);
  text->SetLayer(kLayer);
  text->SetEllipsisMode(UIComponentText::kEllipsisLastLine);
  text->SetPosition(F(x), F(y), 0);
  AddChild(text);
  return text;
}

void DriveLogListItem::LeaveInputAndObservers() {
  LeaveInput();
  if (m_registered) {
    DriveLogObserverRegistry::Unregister(this, m_entry.logId);
    m_registered = false;
  }
}

void DriveLogListItem::Release() {
  if (DeferRelease()) return;
  // Input and changes are cut off first, so neither arrives while the pointers below are being
  // cleared.
  LeaveInputAndObservers();
  m_listener = nullptr;
  StopFade();
  if (m_addressTimer != nullptr) m_addressTimer->Pause();
  StopAddressTimer();
  m_icon = nullptr;
  m_title = nullptr;
  m_departure = nullptr;
  m_destination = nullptr;
  SetClickOverlay(nullptr);
  ListItemWithClickFeedback::Release();
}

// ---- observer ----

void DriveLogListItem::DriveLogChanged(int32_t logId, DriveLogChange change) {
  // Stale texts already have a refresh due, so further codes join it: a name, a departure and both
  // addresses written in a row cost one read.
  if (logId != m_entry.logId || !m_textsCurrent.load()) return;
  if (change == kDriveLogNameWritten || change == kDriveLogDepartureWritten || change == kDriveLogAddressesWritten) {
    m_textsCurrent = false;
    MxpFrameScheduler::Wake();  // the next pass counts the delay to the refresh
  }
}

// ---- frame pass ----

void DriveLogListItem::CollectDrawList(MxpUINode** heads) {
  const uint32_t now = plat::Clock::Get().TickCount();
  const bool visible = HasFlag(kFlagVisible);
  if (visible && !m_textsCurrent.load()) {
    // Counts time between two visible passes. The first pass after the row appears adds nothing,
    // since the last tick belongs to a hidden pass.
    if (m_wasVisible) m_visibleTime += now - m_lastTick;
    // A row that scrolls by within the delay reads no files. The count is kept after a refresh and
    // goes back to 0 when the row is hidden, so a row that stays in view takes later changes at
    // its next pass.
    if (m_visibleTime > kRefreshDelayMs) {
      RefreshTexts();
    } else {
      // The test above needs more than the delay, hence the 1: with a delay of 500 ms and 120
      // counted, the pass is asked for within 381 ms.
      MxpFrameScheduler::RequestLoadWithin(kRefreshDelayMs + 1 - m_visibleTime);
    }
  }
  if (!visible) {
    // Unmarked again only when the texts are current, so a row that comes back with stale texts
    // does not show them before its refresh. A row already in view keeps its old texts until then.
    MarkTextsHidden(true);
    m_visibleTime = 0;
  } else if (m_textsCurrent.load()) {
    MarkTextsHidden(false);
  }
  m_wasVisible = visible;
  m_lastTick = now;
  const bool arrows = PagedList::ItemHasArrowsBeside(this);
  // Sized on a change only, because SizeTexts also fits the title's font again.
  if (arrows != m_besideArrows) {
    m_besideArrows = arrows;
    SizeTexts();
  }
  ListItemWithClickFeedback::CollectDrawList(heads);
}

void DriveLogListItem::MarkTextsHidden(bool hidden) {
  // The mark follows the last state set, so the flags are not written on every pass.
  if (hidden == m_textsMarkedHidden) return;
  m_textsMarkedHidden = hidden;
  for (MxpUINode* text : {static_cast<MxpUINode*>(m_title), static_cast<MxpUINode*>(m_departure),
                          static_cast<MxpUINode*>(m_destination)}) {
    if (text == nullptr) continue;
    if (hidden) {
      text->SetFlags(kFlagRowHidden, false);
    } else {
      text->ClearFlags(kFlagRowHidden, false);
    }
  }
}

void DriveLogListItem::RefreshTexts() {
  // Set before the reads: a change that comes during them clears it again and leads to another
  // refresh.
  m_textsCurrent = true;
  // The old timer and fade belong to the old pair of addresses; a new timer is made below only if
  // two addresses are to alternate.
  StopAddressTimer();
  StopFade();
  std::wstring name;
  std::wstring departure;
  std::wstring destination;
  LogfileHelper::ReadName(m_entry.logId, name);
  LogfileHelper::ReadAddresses(m_entry.logId, departure, destination);
  // A refresh may cut a cross-fade short: start again from the departure.
  ResetAddressDisplay();
  // An empty result leaves the text already shown in place, here and for the departure.
  if (!name.empty()) SetTitle(name);
  if (m_departure != nullptr && !departure.empty()) m_departure->SetText(departure, false);
  // With no destination, or one equal to the departure, there is nothing to alternate and the
  // departure stays.
  if (m_destination == nullptr || destination.empty() || destination == departure) return;
  m_destination->SetText(destination, false);
  MxpUIEffectManager* effects = Effects();
  if (effects == nullptr) return;
  auto* callback = new (std::nothrow) MxpUIEffectCallback<DriveLogListItem>(this, &DriveLogListItem::OnAddressTimer);
  if (callback == nullptr) return;
  MxpUITimerEffect* timer = nullptr;
  // If no timer can be made, the row simply keeps showing the departure.
  if (SUCCEEDED(effects->CreateTimerEffect(callback, kAddressPeriodMs, 0, &timer))) m_addressTimer = timer;
}

void DriveLogListItem::SetTitle(const std::wstring& name) {
  if (m_title == nullptr) return;
  const int32_t font = m_layout->titleFont;
  // Starts from the full size each time, so a shorter name or a wider row gets the larger font
  // back.
  m_title->SetFont(F(font), L"", false, false, false, false);
  m_title->SetText(name, false);
  // The fonts here run wider than the face the row was drawn for: a name
  // that does not fit (the log's time, say) gets a little smaller before it
  // is cut.
  const int32_t step = font / 11;
  // A font of 48 gives a step of 4 and a floor of 30, so 44, 40, 36 and 32 are tried until the
  // name fits. A font below 11 gives a step of 0, and the first condition then keeps the loop from
  // running for ever.
  for (int32_t smaller = font - step; step > 0 && smaller >= font * 5 / 8 && m_title->IsTruncated(); smaller -= step) {
    m_title->SetFont(F(smaller), L"", false, false, false, false);
  }
}

void DriveLogListItem::StopAddressTimer() {
  // Null means no timer is running, so repeated calls do nothing.
  if (m_addressTimer == nullptr) return;
  m_addressTimer->Stop();
  m_addressTimer = nullptr;
}

void DriveLogListItem::StopFade() {
  if (m_fadeEffect == nullptr) return;
  m_fadeEffect->Stop();
  m_fadeEffect = nullptr;
}

void DriveLogListItem::ResetAddressDisplay() {
  // Mode, fades and visibility are set together; the next fade takes its direction from the mode.
  m_displayMode = kShowingDeparture;
  m_departureFade = kMxpFixedOne;
  m_destinationFade = 0;
  ShowNode(m_departure, true);
  ShowNode(m_destination, false);
  ApplyAddressAlpha();
}

void DriveLogListItem::ApplyAddressAlpha() {
  // The cross-fade and the row's own alpha multiply: an address half faded in a row at half alpha
  // is drawn at a quarter.
  if (m_departure != nullptr) m_departure->SetAlpha(Times(m_departureFade, m_rowAlpha));
  if (m_destination != nullptr) m_destination->SetAlpha(Times(m_destinationFade, m_rowAlpha));
}

// ---- address cross-fade ----

void DriveLogListItem::OnAddressTimer(int event, MxpUIEffect* effect) {
  // Events of a timer that has since been replaced are dropped.
  if (effect != m_addressTimer || event != IMxpUIEffectCallback::kEventUpdate) return;
  StartAddressFade();
}

void DriveLogListItem::StartAddressFade() {
  // A fade still under way is left to finish; this tick of the timer is skipped.
  if (m_fadeEffect != nullptr) return;
  MxpUIEffectManager* effects = Effects();
  if (effects == nullptr) return;
  auto* callback = new (std::nothrow) MxpUIEffectCallback<DriveLogListItem>(this, &DriveLogListItem::OnFadeEvent);
  if (callback == nullptr) return;
  MxpUIInterpolationEffect* fade = nullptr;
  if (SUCCEEDED(effects->CreateInterpolationEffect(callback, 0, kMxpFixedOne, kAddressFadeMs, 0,
                                                   MxpUIEffect::kCurveLinear, MxpUIEffect::kEasingLinear, &fade))) {
    // OnFadeEvent accepts events of this effect alone, so nothing is applied before it is stored.
    m_fadeEffect = fade;
  }
}

void DriveLogListItem::OnFadeEvent(int event, MxpUIEffect* effect) {
  // The null test matters because m_fadeEffect is null between fades and would match a null
  // effect.
  if (effect == nullptr || effect != m_fadeEffect) return;
  if (m_departure == nullptr || m_destination == nullptr) {
    MXP_LOG_ERROR("Can't set Drive Log display mode\n");
    return;
  }
  if (m_displayMode != kShowingDeparture && m_displayMode != kShowingDestination) {
    MXP_LOG_ERROR("Unknown display state encountered in DriveLogListItem.\n");
    return;
  }
  const bool fromDeparture = m_displayMode == kShowingDeparture;
  const MxpFixed v = effect->GetValue();
  UIComponentText* hide = nullptr;
  switch (event) {
    case IMxpUIEffectCallback::kEventStarted:
      // The incoming address starts fully transparent before it is made visible below.
      if (fromDeparture) {
        m_destinationFade = 0;
      } else {
        m_departureFade = 0;
      }
      break;
    case IMxpUIEffectCallback::kEventUpdate:
      // The two shares add up to one: leaving the departure at v = 0.25, it has 0.75 and the
      // destination 0.25.
      m_departureFade = fromDeparture ? kMxpFixedOne - v : v;
      m_destinationFade = fromDeparture ? v : kMxpFixedOne - v;
      break;
    case IMxpUIEffectCallback::kEventFinished:
      // Cleared without a Stop, as the effect has ended by itself; StartAddressFade can now begin
      // the next one.
      m_fadeEffect = nullptr;
      m_displayMode = fromDeparture ? kShowingDestination : kShowingDeparture;
      hide = fromDeparture ? m_departure : m_destination;
      break;
    default:
      return;
  }
  // Both addresses are visible while hide is null, that is during the fade; at its end the one
  // that faded out is hidden.
  ShowNode(m_departure, m_departure != hide);
  ShowNode(m_destination, m_destination != hide);
  ApplyAddressAlpha();
}

void DriveLogListItem::SetAlpha(MxpFixed alpha) {
  // Remembered so that later steps of a cross-fade keep the row's alpha.
  m_rowAlpha = alpha;
  if (m_icon != nullptr) m_icon->SetAlpha(alpha);
  if (m_title != nullptr) m_title->SetAlpha(alpha);
  ApplyAddressAlpha();
}

// ---- input ----

void DriveLogListItem::OnPointerEvent(uint32_t type, const MxpPoint* point, uint32_t time, bool* handled) {
  if (point == nullptr || !HasFlag(kFlagVisible)) return;
  switch (type) {
    case MxpUIInputManager::kPointerPress:
      // A press elsewhere also ends a press the row still holds from a page
      // that lost the input before the release came.
      m_pressed = false;
      if (HitTestInView(point)) {
        m_pressed = true;
        m_longPressed = false;
        m_pressX = point->x;
        m_pressY = point->y;
      }
      break;
    case MxpUIInputManager::kPointerDrag:
      if (m_pressed) {
        // Widened to 64 bits before subtracting, so far-apart coordinates cannot overflow.
        const int64_t dx = static_cast<int64_t>(point->x) - m_pressX;
        const int64_t dy = static_cast<int64_t>(point->y) - m_pressY;
        // Once the pointer has left the row or moved by the slop in either direction the press is
        // lost; moving back does not restore it.
        m_pressed = HitTest(point) && std::llabs(dx) < kDragSlop && std::llabs(dy) < kDragSlop;
      }
      break;
    case MxpUIInputManager::kPointerReleaseAfterDrag:
      m_pressed = false;
      break;
    case MxpUIInputManager::kPointerTapRelease:
      // A release that ends a long press starts no click.
      if (m_pressed && !m_longPressed) {
        m_pressed = false;
        // The list forwards taps to its rows too: this one is taken.
        if (handled != nullptr) *handled = true;
        // The listener hears of the click when the animation is over, through
        // OnClickFeedbackFinished.
        StartClickAnimation();
      }
      break;
    case MxpUIInputManager::kPointerLongPress:
      if (HitTest(point) && m_pressed && !m_longPressed) {
        NotifyLongPress(0);
        // Keeps the same press from being reported twice and its release from counting as a click.
        m_longPressed = true;
      }
      break;
    default:
      break;
  }
}

void DriveLogListItem::OnClickFeedbackFinished() { NotifyClick(0); }

void DriveLogListItem::NotifyClick(uintptr_t) {
  // Without a listener, as after Release, the click is dropped.
  if (m_listener != nullptr) m_listener->OnButtonClicked(this);
}

void DriveLogListItem::NotifyLongPress(uintptr_t) {
  if (m_listener != nullptr) m_listener->OnButtonLongPress(this);
}

// ---- orientation ----

void DriveLogListItem::OnOrientationChanged(bool landscape) {
  const Layout& l = *m_layout;
  const MxpFixed width = F(landscape ? l.landscapeWidth : l.portraitWidth);
  SetSize(width, F(l.height));
  // Stored before SizeTexts, which reads it; a later change of the arrows uses it too.
  m_landscape = landscape;
  SizeTexts();
  if (GetClickOverlay() != nullptr) {
    GetClickOverlay()->SetSize(F(landscape ? l.landscapeOverlayWidth : l.portraitOverlayWidth), F(l.height));
  }
  ListItemWithClickFeedback::OnOrientationChanged(landscape);
}

void DriveLogListItem::SizeTexts() {
  const Layout& l = *m_layout;
  // One of four widths, by orientation and by whether arrows stand beside the row. Both addresses
  // get the same one, so they cover each other in the cross-fade.
  const int32_t width = m_besideArrows ? (m_landscape ? l.landscapeTextWidth : l.portraitTextWidth)
                                       : (m_landscape ? l.landscapeRowTextWidth : l.portraitRowTextWidth);
  if (m_title != nullptr) m_title->SetSize(F(width), F(l.titleFont));
  if (m_departure != nullptr) m_departure->SetSize(F(width), F(l.addressFont));
  if (m_destination != nullptr) m_destination->SetSize(F(width), F(l.addressFont));
  // The title's font fits the new width.
  if (m_title != nullptr && !m_title->GetText().empty()) SetTitle(m_title->GetText());
}
