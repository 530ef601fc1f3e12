/*
 * Compares the page manager's current page with this object; without a page manager the answer is
 * false.
 */
#include "VelaPanel/Phone/PhonePage.h"

#include "Source/UI/UIPageManager.h"
#include "VelaPanel/Shell/ShellComponents.h"

bool PhonePage::IsCurrentPage() const {
  UIPageManager* pages = ShellPageManager();
  return pages != nullptr && pages->GetCurrentPage() == static_cast<const IUIPage*>(this);
}
