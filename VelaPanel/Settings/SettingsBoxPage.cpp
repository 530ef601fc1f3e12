/*
 * Runs a modal box over a dimmed page: a frame with a paged list of rows inside and arrows beside
 * or around it. Entering starts a fade whose first step builds a frame for each orientation; its
 * updates scale frames and dim together, and its end starts a short countdown in Update, after
 * which FillList places the list and calls FillRows. Leaving empties the list at once but keeps
 * the frames until the fade-out ends. m_state follows these steps and decides what OnPointerEvent
 * does, while PlaceBox is the shared layout step for building, filling and turning.
 */
#include "VelaPanel/Settings/SettingsBoxPage.h"

#include <algorithm>
#include <new>

#include "Source/Components/MxpUIComponentButton.h"
#include "Source/Components/MxpUIComponentImage.h"
#include "Source/Engine/MxpUIEngine.h"
#include "Source/Engine/MxpUINodeSprite.h"
#include "Source/Factory/MxpUIComponentDescriptor.h"
#include "Source/Runtime/MxpLog.h"
#include "Source/Strings/MxpStringTable.h"
#include "Source/UI/Effects/IMxpUIEffectCallback.h"
#include "Source/UI/Effects/MxpUIEffect.h"
#include "Source/UI/MxpUIInputManager.h"
#include "Source/UI/MxpUILogic.h"
#include "Source/UI/UIPageManager.h"
#include "VelaPanel/Lists/PagedList.h"
#include "VelaPanel/Lists/PagedListControl.h"
#include "VelaPanel/Settings/SettingsListItem.h"
#include "VelaPanel/Shell/ShellComponents.h"
#include "VelaPanel/Shell/ShellLayout.h"
#include "Source/Runtime/MxpFrameScheduler.h"

namespace {
// PlaceBox gives the list and the arrows top-left corners, so they need this alignment; the frames
// are centre-aligned instead.
constexpr uint32_t kLeftTop = MxpUINode::kAlignLeft | MxpUINode::kAlignTop;

MxpUIInputManager* Input() {
  MxpUILogic* logic = MxpUILogic::getInstance();
  return logic != nullptr ? logic->GetInputManager() : nullptr;
}

// A null node is ignored, so frames and dim can be passed before they exist.
void Show(MxpUINode* node, bool shown) {
  if (node == nullptr) return;
  if (shown) {
    node->SetFlags(MxpUINode::kFlagVisible, false);
  } else {
    node->ClearFlags(MxpUINode::kFlagVisible, false);
  }
}

bool IsLandscape(MxpUIEngine* engine) { return engine != nullptr && engine->IsLandscape(); }
}  // namespace

// m_layout points at the caller's layout and is not a copy, so both layouts must outlive the page.
// An allocation failure ends the constructor early and leaves the later members null, which is why
// the other methods test them.
SettingsBoxPage::SettingsBoxPage(MxpUIEngine* engine, const BoxLayout& wvga, const BoxLayout& qvga,
                                 const char* className)
    : Page(engine), m_layout(&wvga) {
  if (m_screenSet.ApplyScreen()) m_layout = &qvga;
  SetAlignment(kLeftTop);
  ClearFlags(kFlagVisible, false);
  const PageArea portrait = FullContentArea(false);
  const PageArea landscape = FullContentArea(true);
  SetPortraitPosition(portrait.x, portrait.y);
  SetLandscapePosition(landscape.x, landscape.y);

  m_list = new (std::nothrow) PagedList(engine);
  if (m_list == nullptr) {
    MXP_LOG_ERROR("Out of memory creating a list in the %s.\n", className);
    return;
  }
  m_list->SetAlignment(kLeftTop);
  AddFocusableChild(m_list);

  m_control = new (std::nothrow) PagedListControl(engine);
  if (m_control == nullptr) {
    MXP_LOG_ERROR("Out of memory creating a list control item in the SettingsPage.\n");
    return;
  }
  m_control->SetAlignment(kLeftTop);
  m_control->SetLayer(kControlLayer);
  // The landscape size is only the start: OnOrientationChanged replaces it unless the layout keeps
  // its spacing or puts the arrows around the box.
  m_control->SetSize(m_layout->landscapeControl.width, m_layout->landscapeControl.height);
  m_control->ClearFlags(kFlagVisible, false);
  AddChild(m_control);
  // List and control are linked both ways: each is the other's listener.
  m_control->SetListener(m_list);
  m_list->SetListener(m_control);

  m_dim = new (std::nothrow) MxpUINodeSprite(engine, nullptr);
  if (m_dim == nullptr) {
    MXP_LOG_ERROR("Out of memory creating a sprite in the %s.\n", className);
    return;
  }
  m_dim->SetLayer(kDimLayer);
  m_dim->SetAlignment(kLeftTop);
  m_dim->SetPosition(0, 0, 0);
  // Full alpha holds only until the first fade step, when ApplyFadeValue sets the real one; the
  // sprite is hidden until then.
  m_dim->SetColor(0, 0, 0, kMxpFixedOne);
  m_dim->ClearFlags(kFlagVisible, false);
  AddChild(m_dim);

  // Needs the list, control and dim made above. Called from a constructor, it runs this class's
  // version even if a derived page overrides it.
  OnOrientationChanged(IsLandscape(engine));
  SetInputActive(false);
}

std::wstring SettingsBoxPage::String(uint32_t id) {
  std::wstring text;
  MxpStringTable::GetInstance()->GetString(text, id);
  return text;
}

// ---- enter and leave ----

void SettingsBoxPage::BeginShow(int kind) {
  // Entered again before the fade-out ended: that fade stops without its
  // end, so the box is made again here for the rows of this entry.
  if (m_state == kStateFadingOut) ReleaseFrames();
  // Set before the page joins the input, so an event that arrives during the fade is already
  // swallowed.
  m_state = kStateFadingIn;
  if (MxpUIInputManager* input = Input()) input->AddListener(this, MxpUIInputManager::kMaskPointer);
  StartFadeTransition(kind);
  SetInputActive(true);
}

void SettingsBoxPage::Deactivate() {
  std::wstring current;
  if (UIPageManager* pages = ShellPageManager()) pages->GetCurrentPageName(&current);
  // The kind depends on where the user goes: from this page to the one the page manager names as
  // current. Without a manager that name is empty.
  const int kind = GetTransitionType(GetPageName(), current);
  m_state = kStateFadingOut;
  if (MxpUIInputManager* input = Input()) input->RemoveListener(this);
  StartFadeTransition(kind);
  SetInputActive(false);
  // Cancels a fill still counting down, which would otherwise put rows back into the list emptied
  // below.
  m_fillCountdown = 0;
  if (m_list != nullptr) m_list->RemoveAllChildren();
}

void SettingsBoxPage::Update() {
  // OnShowFinished sets 2. The first pass finds 2, only lowers it to 1 and asks for another pass;
  // the second finds 1, fills the list and lowers it to 0, so one showing fills once.
  if (m_fillCountdown == 1) FillList();
  if (m_fillCountdown > 0) --m_fillCountdown;
  // The list is filled a set number of passes after the box is shown.
  if (m_fillCountdown > 0) MxpFrameScheduler::RequestLoadWithin(0);
}

void SettingsBoxPage::OnShowFinished() {
  m_state = kStateShown;
  m_fillCountdown = 2;
}

void SettingsBoxPage::OnHideFinished() {
  // The next entry then builds frames for its own row count, as BuildFrames keeps a frame that
  // exists.
  ReleaseFrames();
  m_state = kStateIdle;
}

void SettingsBoxPage::Release() {
  if (DeferRelease()) return;
  // Leaves the input manager before the base releases the page, so that no event is sent to a
  // released listener. A deferred release changes nothing yet.
  if (MxpUIInputManager* input = Input()) input->RemoveListener(this);
  Page::Release();
}

// ---- fades ----

void SettingsBoxPage::ApplyFadeValue(MxpFixed value) {
  // The fade value scales the dim's own strength: at half way the alpha is half of kDimAlpha.
  if (m_dim != nullptr) m_dim->SetAlpha(MxpFixedMul(kDimAlpha, value));
  // The hidden frame grows and shrinks with the shown one: a turn of the
  // screen after the fade shows it at its full size, not at none.
  for (MxpUIComponentImage* frame : {m_portraitFrame, m_landscapeFrame}) {
    if (frame != nullptr) frame->SetScale(value);
  }
}

void SettingsBoxPage::OnFadeInStep(int phase, MxpUIEffect* effect) { FadeStep(phase, effect, true); }

void SettingsBoxPage::OnFadeOutStep(int phase, MxpUIEffect* effect) { FadeStep(phase, effect, false); }

// Both fades share this path. The show or hide hook runs before the transition is reported
// finished, so whoever is told finds m_state already updated.
void SettingsBoxPage::FadeStep(int phase, MxpUIEffect* effect, bool fadingIn) {
  if (effect == nullptr) return;
  switch (phase) {
    case IMxpUIEffectCallback::kEventUpdate:
      ApplyFadeValue(effect->GetValue());
      break;
    case IMxpUIEffectCallback::kEventStarted:
      if (fadingIn) {
        Show(this, true);
        Show(m_dim, true);
        // The new frames start at scale 0, so nothing of the box shows until the first update
        // gives it a size.
        BuildFrames();
      }
      TellTransitionStarted();
      break;
    case IMxpUIEffectCallback::kEventFinished:
      if (fadingIn) {
        OnShowFinished();
      } else {
        Show(this, false);
        OnHideFinished();
      }
      TellTransitionFinished();
      break;
    default:
      break;
  }
}

// ---- the box ----

MxpUIComponentImage* SettingsBoxPage::CreateFrame(MxpFixed width, int rows, MxpFixed rowHeight, MxpFixed margin) {
  const int32_t w = MxpFixedToInt(width);
  // The sum is made in 64 bits and saturated. Five rows of 60 pixels with a margin of 20 give a
  // frame 320 pixels high.
  const int32_t h = MxpFixedToInt(MxpFixedSaturate(static_cast<int64_t>(rows) * rowHeight + margin));
  MxpUIComponentDescriptor descriptor;
  descriptor.typeCode = MxpUIComponentDescriptor::kTypeImage;
  descriptor.alignment = kAlignCenter;
  descriptor.width = MxpIntToFixed(w);
  descriptor.height = MxpIntToFixed(h);
  // The same whole-pixel size goes into the texture name and the descriptor, so the stretched
  // image matches the component.
  descriptor.textureNames.push_back(StretchTemplateName(kFrameTemplate, w, h));
  auto* frame = CreateShellComponentAs<MxpUIComponentImage>(&descriptor, false);
  if (frame == nullptr) {
    MXP_LOG_ERROR("Not enough memory to create the settings frame.");
    return nullptr;
  }
  frame->SetLayer(kFrameLayer);
  frame->SetScale(0);
  frame->SetPosition(GetWidth() / 2, GetHeight() / 2, 0);
  AddChild(frame);
  return frame;
}

// Takes rows off until box and arrows fit, but never goes below one. With 60 pixel rows, a margin
// of 20, 80 for the arrows and a room of 480, seven rows need 520 and six need 460, so six are
// returned. Arrows that do not stand around the box set no limit.
int SettingsBoxPage::RowsThatFit(bool landscape, int rows, MxpFixed rowHeight, MxpFixed margin) const {
  if (m_control == nullptr || !ControlPlaceFor(landscape).aroundBox) return rows;
  MxpUIComponentButton* up = m_control->GetUpButton();
  MxpUIComponentButton* down = m_control->GetDownButton();
  if (up == nullptr || down == nullptr) return rows;
  // The box with an arrow above and one below, each reaching at most
  // kArrowTuck pixels into its rim, in the room the tab bar leaves.
  const int64_t arrows = static_cast<int64_t>(up->GetHeight()) + down->GetHeight() - 2 * MxpIntToFixed(kArrowTuck);
  const int64_t room = TabContentArea(landscape).height;
  while (rows > 1 && static_cast<int64_t>(rows) * rowHeight + margin + arrows > room) --rows;
  return rows;
}

// Both orientations get their frame now, so a turn of the screen only swaps which one is visible.
// A frame that already exists keeps its size.
void SettingsBoxPage::BuildFrames() {
  const BoxLayout& l = *m_layout;
  if (m_portraitFrame == nullptr) {
    m_portraitFrame = CreateFrame(l.portraitFrameWidth,
                                  RowsThatFit(false, GetFrameRowCount(false), l.portraitRowHeight, l.portraitMargin),
                                  l.portraitRowHeight, l.portraitMargin);
  }
  if (m_landscapeFrame == nullptr) {
    m_landscapeFrame = CreateFrame(l.landscapeFrameWidth,
                                   RowsThatFit(true, GetFrameRowCount(true), l.landscapeRowHeight, l.landscapeMargin),
                                   l.landscapeRowHeight, l.landscapeMargin);
  }
  const bool landscape = IsLandscape(m_engine);
  Show(m_portraitFrame, !landscape);
  Show(m_landscapeFrame, landscape);
  // The box grows where its rows will stand.
  PlaceBox();
}

void SettingsBoxPage::ReleaseFrames() {
  for (MxpUIComponentImage** frame : {&m_landscapeFrame, &m_portraitFrame}) {
    if (*frame == nullptr) continue;
    // The member is cleared before the removal, so nothing that runs during it can reach the frame
    // through the page.
    MxpUIComponentImage* released = *frame;
    *frame = nullptr;
    RemoveChild(released, true);
  }
}

// Null until BuildFrames has run and again after ReleaseFrames; callers must test it.
MxpUIComponentImage* SettingsBoxPage::ShownFrame() const {
  return IsLandscape(m_engine) ? m_landscapeFrame : m_portraitFrame;
}

void SettingsBoxPage::PlaceBox() {
  MxpUIComponentImage* frame = ShownFrame();
  if (frame == nullptr || m_list == nullptr) return;
  const bool landscape = IsLandscape(m_engine);
  const MxpFixed fw = frame->GetWidth();
  const MxpFixed fh = frame->GetHeight();
  const MxpFixed iw = m_layout->insetWidth;
  const MxpFixed ih = m_layout->insetHeight;
  // The box stands in the page's middle; with arrows around it, box and
  // arrows stand together in the part of the page the tab bar leaves free
  // when they fit there, the arrows reaching at most kArrowTuck pixels
  // into the box's rim.
  MxpFixed boxTop = (GetHeight() - fh) / 2;
  if (m_control != nullptr && ControlPlaceFor(landscape).aroundBox) {
    // The spacing goes first because the next line reads the arrow height from the control's total
    // height, taken as the gap plus two arrows.
    m_control->SetButtonSpacing(fh);
    const MxpFixed arrowHeight = (m_control->GetHeight() - fh) / 2;
    const MxpFixed room = TabContentArea(landscape).height;
    const MxpFixed excess = fh + 2 * arrowHeight - room;
    // Half the excess goes to each end, rounded up so that the arrows surely fit. A box of 400
    // with arrows of 50 in a room of 480 is 20 over, so each arrow tucks in by 10: the gap becomes
    // 380, the control starts at 0 and the box at 40. With room to spare the tuck is 0.
    const MxpFixed tuck = std::max<MxpFixed>(0, (excess + 1) / 2);
    if (tuck <= MxpIntToFixed(kArrowTuck)) {
      m_control->SetButtonSpacing(fh - 2 * tuck);
      const MxpFixed controlTop = MxpIntToFixed(MxpFixedToInt((room - m_control->GetHeight()) / 2));
      boxTop = controlTop + arrowHeight - tuck;
      m_control->SetPosition((GetWidth() - m_control->GetWidth()) / 2, controlTop, 0);
    } else {
      // The arrows would cover too much of the rim, so the box stays in the page's middle and they
      // sit right against its edges.
      m_control->SetPosition((GetWidth() - m_control->GetWidth()) / 2, boxTop - arrowHeight, 0);
    }
  }
  m_list->SetSize(fw - iw, fh - ih);
  // Half the inset lies on each side. On a page 480 wide, a frame of 400 with an inset of 40
  // starts at 40 and its list at 60.
  m_list->SetPosition((GetWidth() - fw + iw) / 2, boxTop + ih / 2, 0);
  // The frame is aligned by its centre, so half its height is added to the top edge.
  frame->SetPosition(GetWidth() / 2, boxTop + fh / 2, 0);
}

const SettingsBoxPage::ControlPlace& SettingsBoxPage::ControlPlaceFor(bool landscape) const {
  return landscape ? m_layout->landscapeControl : m_layout->portraitControl;
}

// Rows are filled in either case; without a frame the list gets a fixed area, as there is no box
// to measure.
void SettingsBoxPage::FillList() {
  if (ShownFrame() != nullptr && m_list != nullptr) {
    PlaceBox();
  } else {
    MXP_LOG_ERROR("No frame on the settings page.");
    if (m_list != nullptr) {
      m_list->SetSize(MxpIntToFixed(300), MxpIntToFixed(300));
      m_list->SetPosition(MxpIntToFixed(90), MxpIntToFixed(5), 0);
    }
  }
  FillRows();
}

// Takes over the row: with no list to hold it, the row is released here, so the caller must not
// use it afterwards. Pass moreFollow as false for the last row, or a separator is left under it.
void SettingsBoxPage::AppendRow(SettingsListItem* row, bool moreFollow) {
  if (row == nullptr) return;
  if (m_list == nullptr) {
    row->Release();
    return;
  }
  m_list->AddItem(row, false);
  row->Activate();
  if (!moreFollow) return;
  const int32_t w = MxpFixedToInt(m_layout->lineWidth);
  const int32_t h = MxpFixedToInt(m_layout->lineHeight);
  MxpUIComponentDescriptor descriptor;
  descriptor.typeCode = MxpUIComponentDescriptor::kTypeImage;
  descriptor.width = MxpIntToFixed(w);
  descriptor.height = MxpIntToFixed(h);
  descriptor.textureNames.push_back(StretchTemplateName(kLineTemplate, w, h));
  auto* line = CreateShellComponentAs<MxpUIComponentImage>(&descriptor, false);
  // The row is already in the list, so a missing separator costs only the line.
  if (line == nullptr) return;
  line->SetLayer(kSeparatorLayer);
  m_list->AddItem(line, false);
}

// ---- orientation and input ----

void SettingsBoxPage::OnOrientationChanged(bool landscape) {
  const PageArea area = FullContentArea(landscape);
  SetSize(area.width, area.height);
  if (m_dim != nullptr) m_dim->SetSize(area.width, area.height);
  if (m_control != nullptr) {
    const ControlPlace& place = ControlPlaceFor(landscape);
    // Arrows around the box get their spacing from PlaceBox, which needs the frame's height;
    // kKeepSpacing leaves size and spacing as they are.
    if (place.gap != kKeepSpacing && !place.aroundBox) {
      m_control->SetSize(place.width, place.height);
      m_control->SetButtonSpacing(place.gap);
    }
    m_control->SetPosition(place.x, place.y, 0);
  }
  if (m_portraitFrame != nullptr) Show(m_portraitFrame, !landscape);
  if (m_landscapeFrame != nullptr) Show(m_landscapeFrame, landscape);
  // Runs after the page has its new size, which it reads to centre the box. It also replaces the
  // arrows' position set above when they go around a box that exists.
  PlaceBox();
  Page::OnOrientationChanged(landscape);
  SetPosition(landscape ? m_landscapeX : m_portraitX, landscape ? m_landscapeY : m_portraitY, 0);
}

// A missing or hidden node counts as not hit.
bool SettingsBoxPage::IsShownAndHit(MxpUINode* node, const MxpPoint* point) {
  return node != nullptr && node->HasFlag(kFlagVisible) && node->HitTest(point);
}

void SettingsBoxPage::OnPointerEvent(uint32_t type, const MxpPoint* point, uint32_t time, bool* handled) {
  bool local = false;
  // A caller may pass no flag; the local one still tells the code below whether the arrows took
  // the event.
  bool* flag = handled != nullptr ? handled : &local;
  if (m_state == kStateFadingIn || m_state == kStateFadingOut) {
    *flag = true;
    return;
  }
  // When idle, the event is left untouched for other listeners.
  if (m_state != kStateShown) return;
  // The page stands over everything below it: the arrows, which joined the
  // input before it, get the event from here, and what they leave stops
  // here too, so that no press reaches a page below through a part of the
  // control that takes nothing (an arrow at its end, the gap between them).
  const bool controlShown = m_control != nullptr && m_control->HasFlag(kFlagVisible);
  if (controlShown && point != nullptr) m_control->OnPointerEvent(type, point, time, flag);
  // An arrow at its end leaves the press unhandled, so the control's area is tested separately to
  // keep such a press from counting as outside the box.
  const bool onControl = controlShown && point != nullptr && m_control->HitTest(point);
  // Only the press counts, so the release of the same tap does not report a second time. The point
  // must lie on the dim but off the visible frame.
  if (!*flag && m_portraitFrame != nullptr && m_landscapeFrame != nullptr && type == MxpUIInputManager::kPointerPress &&
      point != nullptr && m_dim != nullptr && m_dim->HitTest(point) && !IsShownAndHit(ShownFrame(), point) &&
      !onControl) {
    OnPressOutside();
  }
  *flag = true;
}
