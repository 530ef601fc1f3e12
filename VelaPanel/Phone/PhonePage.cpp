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
