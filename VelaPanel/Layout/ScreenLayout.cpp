/*
 * Builds the two layout sets and hands out the one in use. Each set is made on first request by
 * filling in its base values and then calling Derive, and is constant afterwards. SelectForScreen
 * publishes a pointer to one of them through an atomic, and Get reads it, so a reader sees a
 * complete set whichever thread made it.
 */
#include "VelaPanel/Layout/ScreenLayout.h"

#include <atomic>

namespace {

// In 16.16 fixed point a whole number is scaled by 65536, so Fx(52) is 3407872. The plain pixel
// fields must not go through it.
constexpr MxpFixed Fx(int32_t whole) { return MxpIntToFixed(whole); }

// Null until SelectForScreen has run; Get then answers with the WVGA set.
std::atomic<const ScreenLayout*> g_current{nullptr};

}  // namespace

const ScreenLayout& ScreenLayout::Wvga() {
  // A function-local static is initialised once even when threads race, and keeps its address, so
  // g_current can point to it.
  static const ScreenLayout layout = MakeWvga();
  return layout;
}

const ScreenLayout& ScreenLayout::Qvga() {
  static const ScreenLayout layout = MakeQvga();
  return layout;
}

const ScreenLayout& ScreenLayout::Get() {
  const ScreenLayout* current = g_current.load(std::memory_order_acquire);
  return current != nullptr ? *current : Wvga();
}

void ScreenLayout::SelectForScreen() {
  g_current.store(ScreenSet::IsQvgaScreen() ? &Qvga() : &Wvga(), std::memory_order_release);
}

ScreenLayout ScreenLayout::MakeWvga() {
  ScreenLayout l;
  l.LayoutScreenLongSide = Fx(800);
  l.LayoutScreenShortSide = Fx(480);
  l.LayoutHostBar1Height = Fx(52);
  l.LayoutHostBar2Height = Fx(52);
  l.LayoutTabBarHeight = Fx(112);
  l.LayoutTabBarWidth = Fx(138);
  l.LayoutPortraitBackgroundX = Fx(-240);
  // The origin is the middle of the content area: 800 - 52 - 52 leaves 696 rows, from -348 to 348.
  // Starting at -349 with 697 rows, the background ends at 348.
  l.LayoutPortraitBackgroundY = Fx(-349);
  l.LayoutLandscapeBackgroundX = Fx(-400);
  l.LayoutLandscapeBackgroundY = Fx(-189);
  l.LayoutPortraitBackgroundWidth = 480;
  l.LayoutPortraitBackgroundHeight = 697;
  l.LayoutLandscapeBackgroundWidth = 800;
  l.LayoutLandscapeBackgroundHeight = 377;
  l.LayoutOverlayX = 0;
  l.LayoutOverlayYOffset = Fx(169);
  l.LayoutOverlayWidth = 480;
  l.LayoutOverlayHeight = 579;
  // Must come after the last base value, since Derive reads the fields as they are and an unset
  // one counts as 0.
  l.Derive();
  return l;
}

// The QVGA column. Its derived values follow from its base values by the
// same rules as the WVGA ones. As in the WVGA set, each background starts
// one row above the content area the host's bars leave (268 pixels high
// upright, 188 sideways) and reaches its last row, and the pages start
// where the backgrounds do.
ScreenLayout ScreenLayout::MakeQvga() {
  ScreenLayout l;
  // A new layout carries the WVGA screen set, so without this line IsQvga would be false for the
  // QVGA values.
  l.m_screenSet = ScreenSet::Qvga();
  l.LayoutScreenLongSide = Fx(320);
  l.LayoutScreenShortSide = Fx(240);
  l.LayoutHostBar1Height = Fx(18);
  l.LayoutHostBar2Height = Fx(34);
  l.LayoutTabBarHeight = Fx(56);
  l.LayoutTabBarWidth = Fx(57);
  l.LayoutPortraitBackgroundX = Fx(-120);
  l.LayoutPortraitBackgroundY = Fx(-135);
  l.LayoutLandscapeBackgroundX = Fx(-160);
  l.LayoutLandscapeBackgroundY = Fx(-95);
  l.LayoutPortraitBackgroundWidth = 240;
  l.LayoutPortraitBackgroundHeight = 269;
  l.LayoutLandscapeBackgroundWidth = 320;
  l.LayoutLandscapeBackgroundHeight = 189;
  l.LayoutOverlayX = 0;
  l.LayoutOverlayYOffset = Fx(65);
  l.LayoutOverlayWidth = 240;
  l.LayoutOverlayHeight = 231;
  l.Derive();
  return l;
}

// The order matters: page sizes read the content sizes, inner sizes the page sizes, and tab page
// sizes the inner or page sizes. The extra margins are 0 in both sets, so page and content sizes
// are equal.
void ScreenLayout::Derive() {
  LayoutPortraitContentHeight = LayoutScreenLongSide - LayoutHostBar2Height - LayoutHostBar1Height;
  LayoutPortraitContentWidth = LayoutScreenShortSide;
  LayoutLandscapeContentHeight = LayoutScreenShortSide - LayoutHostBar2Height - LayoutHostBar1Height;
  LayoutLandscapeContentWidth = LayoutScreenLongSide;
  LayoutPortraitPageHeight = LayoutPortraitContentHeight - LayoutExtraMargin1;
  LayoutPortraitPageWidth = LayoutPortraitContentWidth;
  LayoutLandscapePageHeight = LayoutLandscapeContentHeight - LayoutExtraMargin2;
  LayoutLandscapePageWidth = LayoutLandscapeContentWidth;
  LayoutPortraitInnerHeight = LayoutPortraitPageHeight - LayoutExtraMargin3;
  LayoutPortraitInnerWidth = LayoutPortraitPageWidth;
  LayoutLandscapeInnerHeight = LayoutLandscapePageHeight;
  // Sideways the tab bar takes width, 800 - 138 = 662 on WVGA; upright it takes height, 696 - 112
  // = 584.
  LayoutLandscapeTabPageWidth = LayoutLandscapePageWidth - LayoutTabBarWidth;
  LayoutPortraitTabPageHeight = LayoutPortraitInnerHeight - LayoutTabBarHeight;
  LayoutPortraitTabPageWidth = LayoutPortraitInnerWidth;
  LayoutLandscapeTabPageHeight = LayoutLandscapeInnerHeight;
  LayoutLandscapeTabPageWidth2 = LayoutLandscapeTabPageWidth;
  LayoutPortraitPageX = LayoutPortraitBackgroundX;
  LayoutPortraitPageY = LayoutExtraMargin1 + LayoutPortraitBackgroundY;
  LayoutLandscapePageX = LayoutLandscapeBackgroundX;
  LayoutLandscapePageY = LayoutExtraMargin2 + LayoutLandscapeBackgroundY;
  LayoutPortraitPageX2 = LayoutPortraitBackgroundX;
  LayoutLandscapePageX2 = LayoutLandscapeBackgroundX;
  LayoutPortraitHalfHeight = LayoutScreenLongSide / 2 - LayoutTabBarHeight - LayoutHostBar2Height;
  LayoutLandscapeHalfHeight = LayoutScreenShortSide / 2 - LayoutTabBarHeight - LayoutHostBar2Height;
  LayoutRimPortraitY = -(LayoutTabBarHeight / 2);
  // The fraction is kept: QVGA's 57 halves to 28.5.
  LayoutRimLandscapeX = LayoutTabBarWidth / 2;
}
