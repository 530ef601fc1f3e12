/*
 * Works out a page's rectangle for an orientation from the screen layout's values, with or without
 * room for the tab bar.
 */
#include "VelaPanel/Shell/ShellLayout.h"

#include "VelaPanel/Layout/ScreenLayout.h"

PageArea TabContentArea(bool landscape) {
  const ScreenLayout& l = ScreenLayout::Get();
  if (landscape) {
    // The bar stands at the left here: x 0, width 800 and a bar of 80 give x 80, width 720. In
    // portrait it shortens the height instead.
    return {l.LayoutLandscapePageX + l.LayoutTabBarWidth, l.LayoutLandscapePageY,
            l.LayoutLandscapeContentWidth - l.LayoutTabBarWidth, l.LayoutLandscapeContentHeight};
  }
  return {l.LayoutPortraitPageX, l.LayoutPortraitPageY, l.LayoutPortraitContentWidth,
          l.LayoutPortraitContentHeight - l.LayoutTabBarHeight};
}

PageArea FullContentArea(bool landscape) {
  const ScreenLayout& l = ScreenLayout::Get();
  if (landscape) {
    return {l.LayoutLandscapePageX, l.LayoutLandscapePageY, l.LayoutLandscapeContentWidth,
            l.LayoutLandscapeInnerHeight};
  }
  return {l.LayoutPortraitPageX, l.LayoutPortraitPageY, l.LayoutPortraitContentWidth, l.LayoutPortraitInnerHeight};
}
