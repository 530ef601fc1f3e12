#include "VelaPanel/Phone/PhonePage.h"

#include "Source/UI/UIPageManager.h"
#include "VelaPanel/Shell/ShellComponents.h"

bool PhonePage::IsCurrentPage() const {
  UIPageManager* pages = ShellPageManager();
  return pages != nullptr && pages->GetCurrentPage() == static_cast<const IUIPage*>(this);
}

void PhonePage::PlaceHidden(int32_t portraitX, int32_t portraitY, int32_t landscapeX, int32_t landscapeY) {
  ClearFlags(kFlagVisible, false);
  SetAlignment(kAlignLeft | kAlignTop);
  SetPortraitPosition(MxpIntToFixed(portraitX), MxpIntToFixed(portraitY));
  SetLandscapePosition(MxpIntToFixed(landscapeX), MxpIntToFixed(landscapeY));
}

void PhonePage::OnShowTransitionStep(int phase, MxpUIEffect* effect) {
  // Left meanwhile: the leaving slide places the page.
  if (phase == 0 && !IsCurrentPage()) return;
  Page::OnShowTransitionStep(phase, effect);
}

void PhonePage::OnHideTransitionStep(int phase, MxpUIEffect* effect) {
  const bool current = IsCurrentPage();
  // Entered again meanwhile: the entering slide places the page.
  if (phase == 0 && current) return;
  Page::OnHideTransitionStep(phase, effect);
  if (phase == 2 && current) SetFlags(kFlagVisible, false);
}
