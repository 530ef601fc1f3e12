/*
 * Runs a page's moves on and off the screen and the reset and start of its load state. An enter or
 * leave asks GetTransitionType for a kind, a slide kind becomes a from/to pair for one value
 * effect, and the effect's callback feeds its steps back to the page, which moves the node,
 * switches the visible flag and tells the listener. m_transition ties this together: a step counts
 * only if its effect is the one stored there. The base saved when a slide starts must belong to
 * that same effect, since later positions are measured from it.
 */
#include "VelaPanel/Shell/Page.h"

#include <new>
#include <vector>

#include "Source/Engine/MxpUIEngine.h"
#include "Source/Runtime/MxpLog.h"
#include "Source/UI/Effects/IMxpUIEffectCallback.h"
#include "Source/UI/Effects/MxpUIEffectManager.h"
#include "Source/UI/Effects/MxpUIInterpolationEffect.h"
#include "Source/UI/MxpUILogic.h"
#include "Source/UI/UIPageManager.h"
#include "VelaPanel/Shell/ShellComponents.h"
#include "VelaPanel/Shell/ShellLayout.h"

namespace {
// Children of a node that are pages, taken under the node's child lock by
// index, as the node walks them itself.
std::vector<Page*> ChildPages(MxpUINode* node) {
  // Collected into a list first, so the callers can call into the child pages after the walk is
  // over. Children that are not pages fail the cast and are skipped.
  std::vector<Page*> pages;
  const int count = node->GetChildCount();
  for (int i = 0; i < count; ++i) {
    if (auto* page = dynamic_cast<Page*>(node->GetChildAt(i))) pages.push_back(page);
  }
  return pages;
}
}  // namespace

// The callback of a page's transition: passes the steps on only while its
// effect is the page's running transition.
class Page::TransitionStep : public IMxpUIEffectCallback {
 public:
  using Step = void (Page::*)(int, MxpUIEffect*);
  TransitionStep(Page* page, Step step) : m_page(page), m_step(step) {}

  void OnEffectEvent(int event, MxpUIEffect* effect) override {
    // Without this test the finished step of a replaced hide could clear the visible flag of a
    // page that is being shown again.
    if (effect == nullptr || effect != m_page->m_transition) return;
    // Cleared before the step runs: a step that starts a new transition stores its effect here,
    // and clearing afterwards would lose it.
    if (event == kEventFinished) m_page->m_transition = nullptr;
    (m_page->*m_step)(event, effect);
  }

 private:
  Page* m_page;
  Step m_step;
};

Page::Page(MxpUIEngine* engine) : UIFocusableComponent(engine) {}

void Page::RemoveFromParent() {
  MxpUINode* parent = GetParent();
  if (parent != nullptr) parent->RemoveChild(this, true);
}

void Page::SetLandscapePosition(MxpFixed x, MxpFixed y) {
  m_landscapeX = x;
  m_landscapeY = y;
}

void Page::SetPortraitPosition(MxpFixed x, MxpFixed y) {
  m_portraitX = x;
  m_portraitY = y;
}

MxpFixed Page::BaseX() const { return m_engine != nullptr && m_engine->IsLandscape() ? m_landscapeX : m_portraitX; }

MxpFixed Page::BaseY() const { return m_engine != nullptr && m_engine->IsLandscape() ? m_landscapeY : m_portraitY; }

// Only null is tested, so setting the same listener a second time also returns true.
bool Page::SetTransitionListener(IPageTransitionEventListener* listener) {
  const bool replaced = listener != nullptr && m_transitionListener != nullptr;
  m_transitionListener = listener;
  return replaced;
}

bool Page::IsVerticalSlide(int kind) {
  return kind == kSlideUpFromBelow || kind == kSlideUpFromBelowLate || kind == kSlideDownFromAbove ||
         kind == kSlideOutUp || kind == kSlideOutDown;
}

bool Page::StartValueEffect(void (Page::*step)(int, MxpUIEffect*), int kind, int32_t from, int32_t to, int32_t delay,
                            int easing) {
  MxpUILogic* logic = MxpUILogic::getInstance();
  MxpUIEffectManager* effects = logic != nullptr ? logic->GetEffectManager() : nullptr;
  if (effects == nullptr) return false;
  auto* callback = new (std::nothrow) TransitionStep(this, step);
  if (callback == nullptr) return false;
  MxpUIInterpolationEffect* effect = nullptr;
  if (FAILED(effects->CreateInterpolationEffect(callback, from, to, kTransitionMs, delay, MxpUIEffect::kCurveLinear,
                                                easing, &effect)) ||
      effect == nullptr) {
    return false;
  }
  // Effects are stepped on the render thread, where transitions start: the
  // tag and the newest transition are in place before the first step.
  effect->SetTag(kind);
  // Stopped only once the new effect exists, so that the failures above leave the old transition
  // running, and before the assignment, or it would stop the new effect.
  StopTransition();
  m_transition = effect;
  return true;
}

// Tells the listener nothing: m_transitionTold stays set, so the start of a slide that takes over
// is swallowed and its finish closes the run.
void Page::StopTransition() {
  // A stopped effect is dropped at the next tick without further steps.
  if (m_transition != nullptr) m_transition->Stop();
  m_transition = nullptr;
}

void Page::StartSlideTransition(int kind) {
  const MxpFixed bx = BaseX();
  const MxpFixed by = BaseY();
  const MxpFixed w = GetWidth();
  const MxpFixed h = GetHeight();
  // Added in 64 bits and clamped, because a base plus a size can pass the 32-bit range of 16.16,
  // just under 32768 pixels.
  auto plus = [](MxpFixed a, MxpFixed b) { return MxpFixedSaturate(static_cast<int64_t>(a) + b); };
  auto minus = [](MxpFixed a, MxpFixed b) { return MxpFixedSaturate(static_cast<int64_t>(a) - b); };
  int32_t from = 0;
  int32_t to = 0;
  int32_t delay = 0;
  switch (kind) {
    // With base y 40 and height 400 the value runs from 440 down to 40 pixels; kSlideOutUp runs
    // from 40 to -360.
    case kSlideUpFromBelow: from = plus(by, h), to = by; break;
    case kSlideUpFromBelowLate: from = plus(by, h), to = by, delay = kTransitionMs; break;
    case kSlideDownFromAbove: from = minus(by, h), to = by; break;
    case kSlideInFromLeft: from = minus(bx, w), to = bx; break;
    case kSlideInFromRight: from = plus(bx, w), to = bx; break;
    case kSlideOutUp: from = by, to = minus(by, h); break;
    case kSlideOutDown: from = by, to = plus(by, h); break;
    case kSlideOutRight: from = bx, to = plus(bx, w); break;
    case kSlideOutLeft: from = bx, to = minus(bx, w); break;
    default: from = plus(bx, w), to = bx; break;
  }
  // Relies on the showing kinds being numbered without a gap; a showing kind added outside this
  // range would end hidden.
  const bool shows = kind >= kSlideUpFromBelow && kind <= kSlideInFromRight;
  if (StartValueEffect(shows ? &Page::OnShowTransitionStep : &Page::OnHideTransitionStep, kind, from, to, delay,
                       MxpUIEffect::kEasingQuartOut)) {
    // Saved only on success: otherwise a slide still running would be measured from a base it was
    // not made from.
    m_slideBaseX = bx;
    m_slideBaseY = by;
  }
}

// Only produces a value between 0 and 1.0 for the fade steps; nothing here changes the visible
// flag or tells the listener.
void Page::StartFadeTransition(int kind) {
  int32_t from = kMxpFixedOne;
  int32_t to = kMxpFixedOne;
  int32_t delay = 0;
  switch (kind) {
    case kFadeIn: from = 0, to = kMxpFixedOne; break;
    case kFadeOut: from = kMxpFixedOne, to = 0; break;
    case kFadeInLate: from = 0, to = kMxpFixedOne, delay = kTransitionMs; break;
    case kFadeOutLate: from = kMxpFixedOne, to = 0, delay = kTransitionMs; break;
    default: break;
  }
  const bool fadesIn = kind == kFadeIn || kind == kFadeInLate;
  StartValueEffect(fadesIn ? &Page::OnFadeInStep : &Page::OnFadeOutStep, kind, from, to, delay,
                   MxpUIEffect::kEasingLinear);
}

MxpFixed Page::SlideDistance(MxpUIEffect* effect) const {
  if (effect == nullptr) return 0;
  const int64_t base = IsVerticalSlide(effect->GetTag()) ? m_slideBaseY : m_slideBaseX;
  return MxpFixedSaturate(static_cast<int64_t>(effect->GetValue()) - base);
}

// The slide's axis gets base plus distance, the other axis its plain base. If a slide made from y
// 40 has reached 140, the distance is 100; after a turn to a base y of 20 the page stands at 120,
// and a showing slide still ends at distance 0.
void Page::MoveForStep(MxpUIEffect* effect) {
  if (effect == nullptr) return;
  // The distance from the base the slide was made from, put on the base of
  // the orientation in force now.
  const int64_t distance = SlideDistance(effect);
  if (IsVerticalSlide(effect->GetTag())) {
    SetPosition(BaseX(), MxpFixedSaturate(distance + BaseY()), 0);
  } else {
    SetPosition(MxpFixedSaturate(distance + BaseX()), BaseY(), 0);
  }
}

// The flag is set even without a listener, so one that is stored during the run still hears the
// finish.
void Page::TellTransitionStarted() {
  if (m_transitionTold) return;
  m_transitionTold = true;
  if (m_transitionListener != nullptr) m_transitionListener->OnTransitionStarted(GetPageName());
}

void Page::TellTransitionFinished() {
  if (!m_transitionTold) return;
  m_transitionTold = false;
  if (m_transitionListener != nullptr) m_transitionListener->OnTransitionFinished(GetPageName());
}

void Page::OnShowTransitionStep(int phase, MxpUIEffect* effect) {
  switch (phase) {
    case 0:
      MoveForStep(effect);
      break;
    case 1:
      SetFlags(kFlagVisible, false);
      TellTransitionStarted();
      break;
    case 2:
      // The page's own finish work comes first, so the listener is told when that is done.
      OnShowFinished();
      TellTransitionFinished();
      break;
    default:
      break;
  }
}

void Page::OnHideTransitionStep(int phase, MxpUIEffect* effect) {
  switch (phase) {
    case 0:
      MoveForStep(effect);
      break;
    case 1:
      TellTransitionStarted();
      break;
    case 2:
      // The page stays visible while it slides out; a hide that is replaced never gets here and
      // leaves the flag set.
      ClearFlags(kFlagVisible, false);
      OnHideFinished();
      TellTransitionFinished();
      break;
    default:
      break;
  }
}

void Page::Reload() {
  if (m_loadState.load() == kLoaded) ResetLoadState();
  // The state is read again on purpose: the reset above has just made a loaded page not loaded,
  // while a loading page passes neither test.
  if (m_loadState.load() == kNotLoaded) BeginLoad();
}

void Page::ResetLoadState() {
  {
    // State and count change under one lock, so work that checks IsLoading under it cannot see
    // half a reset. The lock is let go before the children, which take their own.
    plat::Lock lock(m_pageLock);
    m_loadState = kNotLoaded;
    ++m_loadSerial;
  }
  for (Page* child : ChildPages(this)) child->ResetLoadState();
}

void Page::BeginLoad() {
  // The count stays as it is; only a reset raises it, so work queued after this carries the count
  // of the last reset.
  m_loadState = kLoading;
  for (Page* child : ChildPages(this)) child->BeginLoad();
}

// Only stores the two positions; the node itself is not moved here.
void Page::PlaceHidden(MxpFixed portraitX, MxpFixed portraitY, MxpFixed landscapeX, MxpFixed landscapeY) {
  ClearFlags(kFlagVisible, false);
  SetAlignment(kAlignLeft | kAlignTop);
  SetPortraitPosition(portraitX, portraitY);
  SetLandscapePosition(landscapeX, landscapeY);
}

void Page::PlaceHiddenInTabArea() {
  const PageArea portrait = TabContentArea(false);
  const PageArea landscape = TabContentArea(true);
  PlaceHidden(portrait.x, portrait.y, landscape.x, landscape.y);
}

void Page::SetInputActive(bool active) {
  if (active) {
    // The qualified names bypass the virtual call: a plain Deactivate() would run the page's
    // leave, which can come back here through LeaveWithTransition.
    MxpUINode::Activate();
  } else {
    MxpUINode::Deactivate();
  }
}

void Page::EnterWithTransition() { RunProtocolTransition(true); }

void Page::LeaveWithTransition() { RunProtocolTransition(false); }

void Page::RunProtocolTransition(bool entering) {
  // Entering: from the previous page to this one. Leaving: the page manager
  // made the entered page current already.
  std::wstring other;
  UIPageManager* pages = ShellPageManager();
  if (pages != nullptr) {
    if (entering) {
      pages->GetPreviousPageName(&other);
    } else {
      pages->GetCurrentPageName(&other);
    }
  }
  // Without a page manager the other id stays empty and the page still picks a kind. Input is
  // switched at once, not at the end of the slide, so a leaving page loses it before it has moved
  // out.
  const std::wstring id = GetPageName();
  const int kind = entering ? GetTransitionType(other, id) : GetTransitionType(id, other);
  if (!IsFadeKind(kind)) StartSlideTransition(kind);
  SetInputActive(entering);
}

void Page::Release() {
  if (DeferRelease()) return;
  // Must come before the base release, because the effect's callback holds a plain pointer to this
  // page.
  StopTransition();
  MxpPrint("Page::Release Id %ls\n", GetPageName().c_str());
  UIFocusableComponent::Release();
}
