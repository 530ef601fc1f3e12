/*
 * Shows a rim that turns at a steady rate whatever the frame rate, and fades it in and out. Update
 * advances the angle from clock ticks; Activate restarts that clock, begins the fade and pushes a
 * blank soft-key state, which Deactivate pops, so the two must be called in pairs. The fade steps
 * set the rim's alpha and switch the page's visible flag at the ends.
 */
#include "VelaPanel/Shell/LoadingPage.h"

#include "Platform/Core/Clock.h"
#include "Source/Components/MxpUIComponentImage.h"
#include "Source/Engine/MxpUIEngine.h"
#include "Source/Runtime/MxpLog.h"
#include "Source/UI/Effects/MxpUIEffect.h"
#include "Source/UI/UIPageManager.h"
#include "Source/UI/UISoftKeyBarManager.h"
#include "VelaPanel/Shell/ShellComponents.h"
#include "VelaPanel/Shell/ShellLayout.h"

namespace {
constexpr int32_t kRimLayer = 3;
}  // namespace

LoadingPage::LoadingPage(MxpUIEngine* engine) : Page(engine) {
  m_screenSet.ApplyScreen();
  PlaceHiddenInTabArea();

  MxpUIComponentDescriptor descriptor;
  descriptor.typeCode = MxpUIComponentDescriptor::kTypeImage;
  descriptor.alignment = kAlignCenter;
  descriptor.textureNames.push_back(m_screenSet.GetImagePath(L"\\rim_load.png"));
  m_rim = CreateShellComponentAs<MxpUIComponentImage>(&descriptor, false);
  if (m_rim == nullptr) {
    MXP_LOG_ERROR("Failed to create loading image!\n");
  } else {
    m_rim->SetLayer(kRimLayer);
    m_rim->ClearFlags(kFlagVisible, false);
    AddChild(m_rim);
  }
  LayOut(engine != nullptr && engine->IsLandscape());
}

// One millisecond is 250 * 65536 / 1000 = 16384 units, so 40 ms turn the rim by 10 degrees. After
// 200 s the turn is 50000 degrees, more than 16.16 holds; the 64-bit remainder brings it down to
// 320 before the narrowing cast.
void LoadingPage::Update() {
  const uint32_t now = plat::Clock::Get().TickCount();
  const uint32_t elapsed = plat::TicksSince(now, m_lastTick);
  m_lastTick = now;
  if (m_rim == nullptr) return;
  // Degrees in 16.16, kept below 360 so that a long pause cannot overflow.
  const int64_t turn = static_cast<int64_t>(elapsed) * kDegreesPerSecond * kMxpFixedOne / 1000;
  const int64_t full = static_cast<int64_t>(360) * kMxpFixedOne;
  m_rim->SetRotation(static_cast<MxpFixed>((m_rim->GetRotation() + turn % full) % full));
}

// Only toId decides, so an empty fromId, as when there is no page manager, changes nothing.
int LoadingPage::GetTransitionType(std::wstring fromId, std::wstring toId) {
  return toId == GetPageName() ? kFadeIn : kFadeOut;
}

void LoadingPage::Activate(PageParameters&) {
  // The rim turns from here: the time since the page was last shown is not
  // its to make up.
  m_lastTick = plat::Clock::Get().TickCount();
  std::wstring previous;
  UIPageManager* pages = ShellPageManager();
  if (pages != nullptr) pages->GetPreviousPageName(&previous);
  StartFadeTransition(GetTransitionType(previous, GetPageName()));
  PushBlankSoftKeys();
}

void LoadingPage::Deactivate() {
  // The page manager makes the entered page current before it leaves this one.
  std::wstring current;
  UIPageManager* pages = ShellPageManager();
  if (pages != nullptr) pages->GetCurrentPageName(&current);
  StartFadeTransition(GetTransitionType(GetPageName(), current));
  UISoftKeyBarManager* softKeys = ShellSoftKeys();
  if (softKeys != nullptr) softKeys->PopState();
}

void LoadingPage::OnFadeInStep(int phase, MxpUIEffect* effect) {
  if (phase == 1) SetFlags(kFlagVisible, true);
  if (m_rim != nullptr && effect != nullptr) m_rim->SetAlpha(effect->GetValue());
}

// The page is hidden at phase 2, after the last alpha is set; hiding it earlier would cut the fade
// short.
void LoadingPage::OnFadeOutStep(int phase, MxpUIEffect* effect) {
  if (m_rim != nullptr && effect != nullptr) m_rim->SetAlpha(effect->GetValue());
  if (phase == 2) ClearFlags(kFlagVisible, true);
}

void LoadingPage::LayOut(bool landscape) {
  const PageArea area = TabContentArea(landscape);
  SetSize(area.width, area.height);
  // The rim is aligned by its centre, so half the area's size puts it in the middle in either
  // orientation.
  if (m_rim != nullptr) m_rim->SetPosition(area.width / 2, area.height / 2, 0);
  SetPosition(area.x, area.y, 0);
}

void LoadingPage::OnOrientationChanged(bool landscape) {
  LayOut(landscape);
  Page::OnOrientationChanged(landscape);
}
