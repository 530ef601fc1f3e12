// The application's screen layout values: the screen, the host's bars, the
// tab bar, the backgrounds, the rounded overlay and the waiting indicator,
// and the content and page areas derived from them. 16.16 fixed point,
// except the values marked as pixels (plain integers that size textures,
// such as "<Background>(%d,%d)").
//
// There are two sets, WVGA (480 x 800) and QVGA (320 x 240). The
// application's set is the WVGA one until SelectForScreen chose by the
// device's screen (ScreenSet::IsQvgaScreen); the application object does
// that once when it is made.
// Both sets are immutable, so the values may be read from any thread.
#pragma once

#include <cstdint>

#include "Source/Engine/MxpFixed.h"
#include "VelaPanel/Layout/ScreenSet.h"

class ScreenLayout {
 public:
  // The application's set.
  static const ScreenLayout& Get();
  // Makes the application's set the QVGA one on a QVGA device
  // (ScreenSet::IsQvgaScreen), else the WVGA one.
  static void SelectForScreen();
  static const ScreenLayout& Wvga();
  static const ScreenLayout& Qvga();

  // The set's resource sub-folder and "q_" rule.
  const ScreenSet& GetScreenSet() const { return m_screenSet; }
  bool IsQvga() const { return m_screenSet.IsQvga(); }

  // Base values.
  MxpFixed LayoutScreenLongSide = 0;
  MxpFixed LayoutScreenShortSide = 0;
  MxpFixed LayoutHostBar1Height = 0;  // first host bar taken off the screen
  MxpFixed LayoutHostBar2Height = 0;  // second host bar taken off the screen
  MxpFixed LayoutTabBarHeight = 0;    // in portrait
  MxpFixed LayoutTabBarWidth = 0;     // in landscape
  MxpFixed LayoutPortraitBackgroundX = 0;
  MxpFixed LayoutPortraitBackgroundY = 0;
  MxpFixed LayoutLandscapeBackgroundX = 0;
  MxpFixed LayoutLandscapeBackgroundY = 0;
  int32_t LayoutPortraitBackgroundWidth = 0;  // pixels
  int32_t LayoutPortraitBackgroundHeight = 0;
  int32_t LayoutLandscapeBackgroundWidth = 0;
  int32_t LayoutLandscapeBackgroundHeight = 0;
  MxpFixed LayoutOverlayX = 0;
  MxpFixed LayoutOverlayYOffset = 0;  // from the portrait background's y
  int32_t LayoutOverlayWidth = 0;     // pixels
  int32_t LayoutOverlayHeight = 0;
  MxpFixed LayoutRimPortraitX = 0;  // waiting indicator
  MxpFixed LayoutRimLandscapeY = 0;
  MxpFixed LayoutExtraMargin1 = 0;  // taken off the content sizes
  MxpFixed LayoutExtraMargin2 = 0;
  MxpFixed LayoutExtraMargin3 = 0;

  // Derived values.
  MxpFixed LayoutPortraitContentHeight = 0;
  MxpFixed LayoutPortraitContentWidth = 0;
  MxpFixed LayoutLandscapeContentHeight = 0;
  MxpFixed LayoutLandscapeContentWidth = 0;
  MxpFixed LayoutPortraitPageHeight = 0;
  MxpFixed LayoutPortraitPageWidth = 0;
  MxpFixed LayoutLandscapePageHeight = 0;
  MxpFixed LayoutLandscapePageWidth = 0;
  MxpFixed LayoutPortraitInnerHeight = 0;
  MxpFixed LayoutPortraitInnerWidth = 0;
  MxpFixed LayoutLandscapeInnerHeight = 0;
  MxpFixed LayoutLandscapeTabPageWidth = 0;
  MxpFixed LayoutPortraitTabPageHeight = 0;
  MxpFixed LayoutPortraitTabPageWidth = 0;
  MxpFixed LayoutLandscapeTabPageHeight = 0;
  MxpFixed LayoutLandscapeTabPageWidth2 = 0;
  MxpFixed LayoutPortraitPageX = 0;
  MxpFixed LayoutPortraitPageY = 0;
  MxpFixed LayoutLandscapePageX = 0;
  MxpFixed LayoutLandscapePageY = 0;
  MxpFixed LayoutPortraitPageX2 = 0;
  MxpFixed LayoutLandscapePageX2 = 0;
  MxpFixed LayoutPortraitHalfHeight = 0;
  MxpFixed LayoutLandscapeHalfHeight = 0;
  MxpFixed LayoutRimPortraitY = 0;
  MxpFixed LayoutRimLandscapeX = 0;

 private:
  ScreenLayout() = default;
  static ScreenLayout MakeWvga();
  static ScreenLayout MakeQvga();
  // Fills the derived values from the base values.
  void Derive();

  ScreenSet m_screenSet;
};
