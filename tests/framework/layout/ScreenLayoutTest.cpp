/*
 * Checks how the panel picks its WVGA or QVGA layout and image names from the screen size. A test
 * writes a size into the shared ScreenMetrics, then has a choice made from it: SelectForScreen for
 * the application's ScreenLayout, ApplyScreen for a single ScreenSet, or ChooseDeviceScreen for
 * the whole device. ScreenLayout carries positions and sizes, and its ScreenSet carries the folder
 * and file names. The metrics, the module folder and the device choice outlive a test, so the
 * fixture has to put them back.
 */
#include <gtest/gtest.h>

#include <string>

#include "Platform/Window/ScreenMetrics.h"
#include "Source/Host/ModulePaths.h"
#include "VelaPanel/Layout/ScreenLayout.h"
#include "VelaPanel/Layout/ScreenSet.h"

namespace {

// Converts to 16.16 fixed point, so 28.5 becomes 1867776. The cast truncates, which loses nothing
// for the whole and half values used here.
constexpr MxpFixed Fx(double value) { return static_cast<MxpFixed>(value * 65536.0); }

// Each test sets the screen size it needs; the metrics, the module folder
// and the application's set come back at the end.
class ScreenLayoutTest : public testing::Test {
 protected:
  void SetUp() override {
    m_oldScreen = plat::ScreenMetrics::Get();
    m_oldFolder = ModulePaths::GetInstance()->GetModuleFolder();
  }
  void TearDown() override {
    // The order matters: SelectForScreen goes by the metrics, so they are restored first, and a
    // device choice left by a test must be forgotten before it can override them. Selecting any
    // earlier could leave the next test with this test's layout.
    plat::ScreenMetrics::Set(m_oldScreen);
    ModulePaths::GetInstance()->SetModuleFolder(m_oldFolder);
    ScreenSet::ForgetDeviceScreen();
    ScreenLayout::SelectForScreen();
  }
  // Changes the two sizes and keeps the rest of the state. The selected layout does not follow by
  // itself, so SelectForScreen has to be called afterwards.
  static void Screen(int32_t width, int32_t height) {
    plat::ScreenState state = plat::ScreenMetrics::Get();
    state.width = width;
    state.height = height;
    plat::ScreenMetrics::Set(state);
  }

 private:
  plat::ScreenState m_oldScreen;
  std::wstring m_oldFolder;
};

}  // namespace

TEST_F(ScreenLayoutTest, OnlyAScreenOf320By240EitherWayRoundTakesTheQvgaSet) {
  // Before any choice the application's set is the WVGA one.
  EXPECT_EQ(&ScreenLayout::Get(), &ScreenLayout::Wvga());
  struct Case {
    int32_t width, height;
    bool qvga;
  };
  // The WVGA size comes again at the end to show that the application's layout can go back after
  // QVGA, unlike a ScreenSet that has switched.
  const Case cases[] = {{480, 800, false}, {800, 480, false}, {320, 240, true}, {240, 320, true}, {480, 800, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    Screen(c.width, c.height);
    EXPECT_EQ(ScreenSet::IsQvgaScreen(), c.qvga);
    ScreenLayout::SelectForScreen();
    const ScreenLayout& layout = ScreenLayout::Get();
    // Addresses are compared, so Get has to return the shared set itself and not an equal copy.
    EXPECT_EQ(&layout, c.qvga ? &ScreenLayout::Qvga() : &ScreenLayout::Wvga());
    EXPECT_EQ(layout.IsQvga(), c.qvga);
    EXPECT_EQ(layout.GetScreenSet().GetSubFolder(), c.qvga ? L"\\QVGA" : L"\\WVGA");
    EXPECT_EQ(layout.GetScreenSet().FileName(L"\\rim_load.PNG"), c.qvga ? L"\\q_rim_load.PNG" : L"\\rim_load.PNG");
  }
}

TEST_F(ScreenLayoutTest, BothSetsHoldTheirColumns) {
  struct Case {
    const char* name;
    MxpFixed ScreenLayout::*field;
    double wvga, qvga;
  };
  // Many rows depend on each other. The sideways tab page is the content width less the tab bar,
  // 800 - 138 = 662 and 320 - 57 = 263; the upright one is 696 - 112 = 584 and 268 - 56 = 212
  // high. The LayoutRim offsets are half a tab bar: 138 / 2 = 69 and 57 / 2 = 28.5, which is why
  // the columns are doubles.
  const Case cases[] = {
      {"LayoutScreenLongSide", &ScreenLayout::LayoutScreenLongSide, 800, 320},
      {"LayoutHostBar2Height", &ScreenLayout::LayoutHostBar2Height, 52, 34},
      {"LayoutTabBarHeight", &ScreenLayout::LayoutTabBarHeight, 112, 56},
      {"LayoutTabBarWidth", &ScreenLayout::LayoutTabBarWidth, 138, 57},
      {"LayoutPortraitBackgroundY", &ScreenLayout::LayoutPortraitBackgroundY, -349, -135},
      {"LayoutLandscapeBackgroundX", &ScreenLayout::LayoutLandscapeBackgroundX, -400, -160},
      {"LayoutOverlayYOffset", &ScreenLayout::LayoutOverlayYOffset, 169, 65},
      {"LayoutPortraitContentHeight", &ScreenLayout::LayoutPortraitContentHeight, 696, 268},
      {"LayoutLandscapeContentHeight", &ScreenLayout::LayoutLandscapeContentHeight, 376, 188},
      {"LayoutLandscapeContentWidth", &ScreenLayout::LayoutLandscapeContentWidth, 800, 320},
      {"LayoutPortraitInnerHeight", &ScreenLayout::LayoutPortraitInnerHeight, 696, 268},
      {"LayoutLandscapeTabPageWidth", &ScreenLayout::LayoutLandscapeTabPageWidth, 662, 263},
      {"LayoutLandscapeTabPageWidth2", &ScreenLayout::LayoutLandscapeTabPageWidth2, 662, 263},
      {"LayoutPortraitTabPageHeight", &ScreenLayout::LayoutPortraitTabPageHeight, 584, 212},
      {"LayoutPortraitTabPageWidth", &ScreenLayout::LayoutPortraitTabPageWidth, 480, 240},
      {"LayoutLandscapeTabPageHeight", &ScreenLayout::LayoutLandscapeTabPageHeight, 376, 188},
      {"LayoutPortraitPageX", &ScreenLayout::LayoutPortraitPageX, -240, -120},
      {"LayoutPortraitPageY", &ScreenLayout::LayoutPortraitPageY, -349, -135},
      {"LayoutLandscapePageX2", &ScreenLayout::LayoutLandscapePageX2, -400, -160},
      {"LayoutLandscapePageY", &ScreenLayout::LayoutLandscapePageY, -189, -95},
      {"LayoutPortraitHalfHeight", &ScreenLayout::LayoutPortraitHalfHeight, 236, 70},
      {"LayoutLandscapeHalfHeight", &ScreenLayout::LayoutLandscapeHalfHeight, 76, 30},
      {"LayoutRimPortraitY", &ScreenLayout::LayoutRimPortraitY, -56, -28},
      {"LayoutRimLandscapeX", &ScreenLayout::LayoutRimLandscapeX, 69, 28.5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ScreenLayout::Wvga().*c.field, Fx(c.wvga)) << c.name;
    EXPECT_EQ(ScreenLayout::Qvga().*c.field, Fx(c.qvga)) << c.name;
  }
  struct Pixels {
    const char* name;
    int32_t ScreenLayout::*field;
    int32_t wvga, qvga;
  };
  // These are plain pixel counts, so they are compared without Fx. Each background height is one
  // more than its content height above, such as 697 against 696.
  const Pixels pixels[] = {
      {"LayoutPortraitBackgroundHeight", &ScreenLayout::LayoutPortraitBackgroundHeight, 697, 269},
      {"LayoutLandscapeBackgroundWidth", &ScreenLayout::LayoutLandscapeBackgroundWidth, 800, 320},
      {"LayoutLandscapeBackgroundHeight", &ScreenLayout::LayoutLandscapeBackgroundHeight, 377, 189},
      {"LayoutOverlayWidth", &ScreenLayout::LayoutOverlayWidth, 480, 240},
      {"LayoutOverlayHeight", &ScreenLayout::LayoutOverlayHeight, 579, 231},
  };
  for (const Pixels& p : pixels) {
    EXPECT_EQ(ScreenLayout::Wvga().*p.field, p.wvga) << p.name;
    EXPECT_EQ(ScreenLayout::Qvga().*p.field, p.qvga) << p.name;
  }
}

// The panel's view is centred on its content area (the screen less the
// host's bars): rows -H/2 to H/2 - 1. In both sets and both orientations
// the background covers every row, and the pages start with it, at most
// one row above the view.
TEST_F(ScreenLayoutTest, BackgroundsCoverTheContentAreaAndThePagesStartAtItsTop) {
  for (const ScreenLayout* layout : {&ScreenLayout::Wvga(), &ScreenLayout::Qvga()}) {
    for (const bool landscape : {false, true}) {
      SCOPED_TRACE(std::string(layout->IsQvga() ? "QVGA" : "WVGA") + (landscape ? " sideways" : " upright"));
      const int32_t height = MxpFixedToInt(landscape ? layout->LayoutLandscapeContentHeight
                                                     : layout->LayoutPortraitContentHeight);
      const int32_t top = MxpFixedToInt(landscape ? layout->LayoutLandscapeBackgroundY
                                                  : layout->LayoutPortraitBackgroundY);
      const int32_t backgroundHeight =
          landscape ? layout->LayoutLandscapeBackgroundHeight : layout->LayoutPortraitBackgroundHeight;
      // WVGA upright: the height is 696 and top is -349, which is not below -348, and -349 + 697 =
      // 348 just reaches the lower edge. A background one row shorter would leave the last row
      // bare.
      EXPECT_LE(top, -height / 2);
      EXPECT_GE(top + backgroundHeight, height / 2);
      const MxpFixed pageY = landscape ? layout->LayoutLandscapePageY : layout->LayoutPortraitPageY;
      // The table of columns above has no row for LayoutLandscapeBackgroundY; this ties it to
      // LayoutLandscapePageY, -189 or -95.
      EXPECT_EQ(MxpFixedToInt(pageY), top);
      EXPECT_GE(top, -height / 2 - 1);
    }
  }
}

TEST_F(ScreenLayoutTest, OnA320By240ScreenTheWaitingIndicatorSitsAtItsQvgaPlaces) {
  Screen(320, 240);
  ScreenLayout::SelectForScreen();
  const ScreenLayout& layout = ScreenLayout::Get();
  EXPECT_EQ(layout.LayoutRimPortraitX, 0);
  EXPECT_EQ(layout.LayoutRimPortraitY, Fx(-28.0));
  EXPECT_EQ(layout.LayoutRimLandscapeX, Fx(28.5));
  EXPECT_EQ(layout.LayoutRimLandscapeY, 0);
}

TEST_F(ScreenLayoutTest, AUnitsScreenSetSwitchesOnceAndNamesItsImages) {
  ModulePaths::GetInstance()->SetModuleFolder(L"\\Program Files\\Vela\\");
  ScreenSet set;
  Screen(480, 800);
  // The result tells whether the set is QVGA, not whether this call switched it: the third call
  // below returns true again although nothing changes.
  EXPECT_FALSE(set.ApplyScreen());
  EXPECT_EQ(set.GetSubFolder(), L"\\WVGA");
  EXPECT_EQ(set.GetImagePath(L"\\rim_load.PNG"), L"\\Program Files\\Vela\\Resources\\WVGA\\rim_load.PNG");
  EXPECT_EQ(set.FileName(L"longpress\\lp1.png"), L"longpress\\lp1.png");

  Screen(320, 240);
  EXPECT_TRUE(set.ApplyScreen());
  // A switched set stays so, whatever the metrics read later.
  Screen(480, 800);
  EXPECT_TRUE(set.ApplyScreen());
  EXPECT_TRUE(set.IsQvga());
  EXPECT_EQ(set.GetResourceFolder(), L"\\Program Files\\Vela\\Resources\\QVGA");

  struct Case {
    const wchar_t* name;
    const wchar_t* path;
  };
  // The q_ goes in front of the last part of the name, after any folder, so longpress\lp1.png
  // becomes longpress\q_lp1.png. A name with or without a leading backslash ends up with exactly
  // one separator after the QVGA folder.
  const Case cases[] = {
      {L"\\rim_load.PNG", L"\\Program Files\\Vela\\Resources\\QVGA\\q_rim_load.PNG"},
      {L"display.png", L"\\Program Files\\Vela\\Resources\\QVGA\\q_display.png"},
      {L"longpress\\lp1.png", L"\\Program Files\\Vela\\Resources\\QVGA\\longpress\\q_lp1.png"},
      {L"\\StretchTemplates.txt", L"\\Program Files\\Vela\\Resources\\QVGA\\q_StretchTemplates.txt"},
  };
  for (const Case& c : cases) EXPECT_EQ(set.GetImagePath(c.name), c.path);
}

// The device's set is chosen once from the screen the panel starts on: a
// QVGA screen, started either way round, keeps it for units built after a
// turn, and a WVGA device never takes the QVGA set. Forgotten, the metrics
// decide.
TEST_F(ScreenLayoutTest, TheDevicesSetIsChosenOnceAndOutlivesATurnOfTheScreen) {
  struct Case {
    int32_t startWidth, startHeight, turnedWidth, turnedHeight;
    bool qvga;
  };
  const Case cases[] = {{320, 240, 240, 320, true},
                        {240, 320, 320, 240, true},
                        {480, 800, 800, 480, false},
                        {800, 480, 480, 800, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.startWidth) + "x" + std::to_string(c.startHeight));
    Screen(c.startWidth, c.startHeight);
    // A further call replaces the earlier choice: the 480x800 row follows a QVGA row with no
    // ForgetDeviceScreen between them and must still come out as WVGA.
    ScreenSet::ChooseDeviceScreen();
    Screen(c.turnedWidth, c.turnedHeight);
    EXPECT_EQ(ScreenSet::IsQvgaScreen(), c.qvga);
    // Each row needs a new set, because one that has switched to QVGA would stay so in the WVGA
    // rows.
    ScreenSet built;
    EXPECT_EQ(built.ApplyScreen(), c.qvga);
    ScreenLayout::SelectForScreen();
    EXPECT_EQ(ScreenLayout::Get().IsQvga(), c.qvga);
  }
  ScreenSet::ForgetDeviceScreen();
  Screen(480, 800);
  EXPECT_FALSE(ScreenSet::IsQvgaScreen());
}
