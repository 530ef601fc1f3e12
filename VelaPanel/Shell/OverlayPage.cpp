/*
 * Keeps a page's background and content on a display node, picks one of four backgrounds by
 * orientation and night mode, and shapes the slide transitions. PrepareTransition must run before
 * the steps, since it fixes their form: fading the application's overlay when just one of the two
 * pages is an overlay page, or, between two in portrait, holding the display still while the old
 * content fades out and the new one in. A night mode change is stored as pending, timed by an
 * effect that reports through SwitchStep, and applied in OnSwitchEffect at phase 2.
 */
#include "VelaPanel/Shell/OverlayPage.h"

#include <algorithm>
#include <memory>
#include <new>
#include <utility>

#include "Source/Components/MxpUIComponentImage.h"
#include "Source/Engine/MxpUIEngine.h"
#include "Source/Runtime/MxpLog.h"
#include "Source/UI/Effects/IMxpUIEffectCallback.h"
#include "Source/UI/Effects/MxpUIEffectManager.h"
#include "Source/UI/Effects/MxpUIInterpolationEffect.h"
#include "Source/UI/MxpUILogic.h"
#include "Source/UI/UIPageManager.h"
#include "VelaPanel/App/VelaApplication.h"
#include "VelaPanel/Shell/ShellComponents.h"

namespace {
constexpr int32_t kBackgroundLayer = 2;

// PickDisplayBackground adds kPortraitNight to a day index, so the night images must follow the
// day ones in the same order, portrait before landscape.
constexpr const wchar_t* kBackgroundImages[OverlayPage::kBackgroundCount] = {
    L"\\display.png", L"\\landscape\\display_ls.png", L"\\display_dark.png", L"\\landscape\\display_dark_ls.png"};
}  // namespace

// The callback of a night switch effect: passes the steps on while the page
// lives; once the page is released it stops its effect, which the manager
// then deletes at its next tick. Both the steps and the release run on the
// render thread.
class OverlayPage::SwitchStep : public IMxpUIEffectCallback {
 public:
  explicit SwitchStep(std::shared_ptr<std::atomic<OverlayPage*>> target) : m_target(std::move(target)) {}

  void OnEffectEvent(int event, MxpUIEffect* effect) override {
    OverlayPage* page = m_target->load();
    if (page != nullptr) {
      page->OnSwitchEffect(event, effect);
    } else if (effect != nullptr) {
      effect->Stop();
    }
  }

 private:
  // Shared with the page in place of a plain pointer to it, so the slot can still be read when the
  // effect outlives the page.
  std::shared_ptr<std::atomic<OverlayPage*>> m_target;
};

OverlayPage::OverlayPage(MxpUIEngine* engine) : Page(engine) {
  m_screenSet.ApplyScreen();
  m_displayNode = new (std::nothrow) MxpUINode(engine);
  if (m_displayNode == nullptr) {
    MXP_LOG_ERROR("Failed to initialize display background for overlay page\n");
    return;
  }
  m_displayNode->SetAlignment(kAlignLeft | kAlignTop);
  m_displayNode->SetPosition(0, 0, 0);
  m_displayNode->SetSize(kMxpFixedOne, kMxpFixedOne);
  AddChild(m_displayNode);
  if (!InitializeDisplayBackgrounds()) {
    MXP_LOG_ERROR("Failed to initialize display backgrounds\n");
    return;
  }
  SetDisplayBackground(kAllHidden);
  if (VelaApplication::HasInstance()) VelaApplication::GetInstance()->AddNightModeListener(this);
}

bool OverlayPage::InitializeDisplayBackgrounds() {
  MxpUIComponentDescriptor descriptor;
  descriptor.typeCode = MxpUIComponentDescriptor::kTypeImage;
  descriptor.alignment = kAlignLeft | kAlignTop;
  for (int index = 0; index < kBackgroundCount; ++index) {
    descriptor.textureNames = {m_screenSet.GetImagePath(kBackgroundImages[index])};
    MxpUIComponentImage* image = CreateShellComponentAs<MxpUIComponentImage>(&descriptor, false);
    if (image == nullptr) return false;
    image->SetLayer(kBackgroundLayer);
    m_backgrounds[index] = image;
    m_displayNode->AddChild(image);
  }
  return true;
}

MxpUIComponentImage* OverlayPage::GetDisplayBackground(int index) const {
  return index >= 0 && index < kBackgroundCount ? m_backgrounds[index] : nullptr;
}

void OverlayPage::SetDisplayBackgroundPosition(int index, MxpFixed x, MxpFixed y) {
  MxpUIComponentImage* image = GetDisplayBackground(index);
  if (image == nullptr) {
    MXP_LOG_ERROR("Unknown display background\n");
    return;
  }
  image->SetPosition(x, y, 0);
}

void OverlayPage::AddToDisplayNode(MxpUINode* node) {
  if (m_displayNode != nullptr) m_displayNode->AddChild(node);
}

// kAllHidden is accepted too and matches no image, so the loop hides them all. A refused index
// leaves m_shownBackground and the images as they were.
void OverlayPage::SetDisplayBackground(int index) {
  for (MxpUIComponentImage* image : m_backgrounds) {
    if (image == nullptr) {
      MXP_LOG_ERROR("Can't set display background\n");
      return;
    }
  }
  if (index < 0 || index > kAllHidden) {
    MXP_LOG_ERROR("Unknown display background\n");
    return;
  }
  m_shownBackground = index;
  for (int i = 0; i < kBackgroundCount; ++i) {
    if (i == index) {
      m_backgrounds[i]->SetFlags(kFlagVisible, false);
    } else {
      m_backgrounds[i]->ClearFlags(kFlagVisible, false);
    }
  }
}

void OverlayPage::PickDisplayBackground(bool keepHidden) {
  // A page whose background a transition has hidden must not get it back just because the screen
  // turned.
  if (keepHidden && m_shownBackground == kAllHidden) return;
  const bool landscape = m_engine != nullptr && m_engine->IsLandscape();
  SetDisplayBackground((landscape ? kLandscapeDay : kPortraitDay) + (m_night ? kPortraitNight : 0));
}

// Both answers are kept for the whole transition, so a turn of the screen midway cannot switch the
// steps from one form to another. A null page counts as no overlay page, since the cast gives
// null.
void OverlayPage::PrepareTransition(IUIPage* from, IUIPage* to) {
  const bool fromOverlay = dynamic_cast<OverlayPage*>(from) != nullptr;
  const bool toOverlay = dynamic_cast<OverlayPage*>(to) != nullptr;
  m_exactlyOneOverlay = fromOverlay != toOverlay;
  m_portrait = m_engine == nullptr || !m_engine->IsLandscape();
}

// The ends may run either way: from 800 to 0, a value of 600 gives -200 / -800, a quarter, or
// 16384. Equal ends count as finished, which also avoids a division by zero, and an effect of
// another kind gives 0.
MxpFixed OverlayPage::Progress(MxpUIEffect* effect) {
  auto* slide = dynamic_cast<MxpUIInterpolationEffect*>(effect);
  if (slide == nullptr) return 0;
  const int64_t from = slide->GetFromValue();
  const int64_t span = static_cast<int64_t>(slide->GetToValue()) - from;
  if (span == 0) return kMxpFixedOne;
  return MxpFixedSaturate((static_cast<int64_t>(slide->GetValue()) - from) * kMxpFixedOne / span);
}

void OverlayPage::ResetDisplay() {
  if (m_displayNode != nullptr) m_displayNode->SetPosition(0, 0, 0);
  SetDisplayChildrenAlpha(kMxpFixedOne);
}

void OverlayPage::SetDisplayChildrenAlpha(MxpFixed alpha) {
  if (m_displayNode == nullptr) return;
  const int count = m_displayNode->GetChildCount();
  for (int i = 0; i < count; ++i) {
    auto* component = dynamic_cast<MxpUIComponent*>(m_displayNode->GetChildAt(i));
    if (component == nullptr) continue;
    // The backgrounds are switched by their visible flag alone, so they are left out of the
    // content's fade.
    if (std::find(std::begin(m_backgrounds), std::end(m_backgrounds), component) != std::end(m_backgrounds)) continue;
    component->SetAlpha(alpha);
  }
}

// With the page 300 pixels along its slide the display stands at -300 within it, and so appears at
// rest on the screen.
void OverlayPage::MoveDisplayAgainst(MxpUIEffect* effect) {
  if (m_displayNode == nullptr || effect == nullptr) return;
  // A turn of the screen during the slide moves the base, not the distance
  // (the page goes on from the new base), so the display comes to rest at
  // the page's top-left corner either way.
  const MxpFixed back = MxpFixedSaturate(-static_cast<int64_t>(SlideDistance(effect)));
  if (IsVerticalSlide(effect->GetTag())) {
    m_displayNode->SetPosition(0, back, 0);
  } else {
    m_displayNode->SetPosition(back, 0, 0);
  }
}

void OverlayPage::OnShowTransitionStep(int phase, MxpUIEffect* effect) {
  if (phase == 1) {
    PickDisplayBackground(false);
    ResetDisplay();
  }
  const MxpFixed p = Progress(effect);
  if (m_exactlyOneOverlay) {
    if (VelaApplication::HasInstance()) VelaApplication::GetInstance()->SetOverlayAlpha(p);
  } else if (m_portrait) {
    MoveDisplayAgainst(effect);
    // Zero for the first half of the slide, then rising: at 0.75 progress the alpha is 0.5. The
    // leaving page's content has faded out by the halfway point, so the two do not show through
    // each other.
    SetDisplayChildrenAlpha(std::clamp<MxpFixed>(2 * p - kMxpFixedOne, 0, kMxpFixedOne));
  }
  Page::OnShowTransitionStep(phase, effect);
}

void OverlayPage::OnHideTransitionStep(int phase, MxpUIEffect* effect) {
  if (phase == 1) ResetDisplay();
  const MxpFixed p = Progress(effect);
  if (m_exactlyOneOverlay) {
    if (VelaApplication::HasInstance()) VelaApplication::GetInstance()->SetOverlayAlpha(kMxpFixedOne - p);
  } else if (m_portrait) {
    // The entering overlay page shows its own background at phase 1 and holds it in the same
    // place, so this one is dropped at once.
    if (phase == 1) SetDisplayBackground(kAllHidden);
    MoveDisplayAgainst(effect);
    SetDisplayChildrenAlpha(kMxpFixedOne - std::clamp<MxpFixed>(2 * p, 0, kMxpFixedOne));
  }
  Page::OnHideTransitionStep(phase, effect);
}

void OverlayPage::OnOrientationChanged(bool landscape) {
  PickDisplayBackground(true);
  Page::OnOrientationChanged(landscape);
}

bool OverlayPage::IsOverlayPageOnScreen() {
  UIPageManager* pages = ShellPageManager();
  if (pages == nullptr) return false;
  if (dynamic_cast<OverlayPage*>(pages->GetCurrentPage()) != nullptr) return true;
  std::wstring current;
  if (FAILED(pages->GetCurrentPageName(&current))) return false;
  // Either of these two pages counts as an overlay page on screen if the page before it was one.
  return (current == L"settings" || current == L"edit-box") &&
         dynamic_cast<OverlayPage*>(pages->GetPreviousPage()) != nullptr;
}

// The latest change wins. When day and then night arrive in quick succession two effects run, but
// the first to end takes the stored value, night, and the second finds kNoSwitch and does nothing.
void OverlayPage::OnNightModeChanged(bool night) {
  m_pendingSwitch = night ? kSwitchToNight : kSwitchToDay;
  const bool onScreen = IsOverlayPageOnScreen();
  m_fadeWithSwitch = onScreen;
  MxpUILogic* logic = MxpUILogic::getInstance();
  MxpUIEffectManager* effects = logic != nullptr ? logic->GetEffectManager() : nullptr;
  if (effects == nullptr) return;
  auto* callback = new (std::nothrow) SwitchStep(m_switchTarget);
  if (callback == nullptr) return;
  MxpUIInterpolationEffect* effect = nullptr;
  effects->CreateInterpolationEffect(callback, 0, kMxpFixedOne, onScreen ? kSwitchDelayMs : 0, 0,
                                     MxpUIEffect::kCurveLinear, MxpUIEffect::kEasingLinear, &effect);
}

void OverlayPage::Release() {
  if (DeferRelease()) return;
  // No switch starts after the listener is gone (the manager tells its
  // listeners under the lock that removing one takes).
  if (VelaApplication::HasInstance()) VelaApplication::GetInstance()->RemoveNightModeListener(this);
  // Done before Page::Release, which may free the page: an effect still running finds null at its
  // next step and stops itself.
  m_switchTarget->store(nullptr);
  Page::Release();
}

void OverlayPage::OnSwitchEffect(int phase, MxpUIEffect*) {
  // The fade starts with the switch effect, on the render thread.
  if (phase == 1 && m_fadeWithSwitch.exchange(false) && VelaApplication::HasInstance()) {
    VelaApplication::GetInstance()->FadeThroughBlack(kFadeToBlackMs, kBlackHoldMs, kFadeFromBlackMs);
  }
  if (phase != 2) return;
  // The exchange takes the request and clears it in one step, so a change arriving at the same
  // moment is either taken here or left whole for its own effect.
  const int32_t pending = m_pendingSwitch.exchange(kNoSwitch);
  if (pending == kNoSwitch) return;
  m_night = pending == kSwitchToNight;
  RefreshDisplayBackground();
}
