#include "VelaPanel/Car/NavigationPageLayout.h"

#include "Source/Engine/MxpFixed.h"

namespace {

using L = NavigationLayout;

L::Point P(int32_t x, int32_t y, L::Anchor anchor = L::kFromLeft) { return L::Point{x, y, anchor}; }

// 480 x 800: the page is 480 x 584 in portrait and 662 x 376 in landscape.
// Portrait: the display (LCD by day) on top, the navigation and history
// buttons on the left under it with the speed panel and the average on the
// right, the record panel at the bottom. Landscape: the LCD on top with the
// speed panel over its right end, the record panel at the bottom left, the
// two buttons (three quarters size) on the right, the average between.
L MakeWvga() {
  L l;
  l.dayDisplay = {P(0, 0), P(20, 0)};
  l.nightDisplay = {P(0, 0), P(-256, 0, L::kFromMiddle)};

  l.elapsed = {P(15, 14), P(32, 10)};
  l.elapsedFont = {{34, 220}, {30, 200}};
  l.clockRightTop = {P(465, 14), P(-258, 10, L::kFromRight)};
  l.clockFont = {{34, 160}, {30, 150}};
  l.distanceFirstGap = {15, 32};
  l.distanceGap2 = {15, 12};
  l.distanceGap3 = {16, 12};
  l.distanceUnitY = {102, 80};
  l.distanceValueY = {92, 72};
  l.distanceLabelFont = {{30, 200}, {26, 180}};
  l.distanceValueFont = {{44, 200}, {38, 180}};
  l.firstName = {P(15, 52), P(32, 44)};
  l.secondName = {P(15, 98), P(32, 86)};
  l.nameFont = {{40, 370}, {36, 290}};
  l.bluetoothIcon = {P(400, 106), P(336, 90)};

  l.navigationButton = {P(15, 176), P(-180, 152, L::kFromRight)};
  l.historyButton = {P(15, 306), P(-180, 258, L::kFromRight)};
  l.buttonScale = {kMxpFixedOne, kMxpFixedOne * 3 / 4};
  l.buttonLabelRest = P(18, 42);
  l.buttonLabelPressOffset = P(2, 2);
  l.buttonLabelFont = {28, 140};

  l.speedPanel = {P(244, 180), P(-248, 3, L::kFromRight)};
  l.daySpeedCentre = {P(359, 0), P(-128, 0, L::kFromRight)};
  l.daySpeedIntegerY = {198, 21};
  l.daySpeedTenthsY = {208, 31};
  l.daySpeedUnitY = {255, 78};
  l.daySpeedIntegerFont = {64, 200};
  l.daySpeedTenthsFont = {54, 120};
  l.daySpeedUnitFont = {24, 160};

  l.averageLabel = {P(359, 324), P(24, 186)};
  l.averageValue = {P(359, 356), P(84, 186)};
  l.averageLabelFont = {26, 200};
  l.averageValueFont = {46, 200};

  l.nightSpeedCentre = {P(240, 0), P(0, 0, L::kFromMiddle)};
  l.nightSpeedIntegerY = {43, 28};
  l.nightSpeedTenthsY = {58, 43};
  l.nightSpeedUnitY = {89, 74};
  l.nightUnitGap = 12;
  l.nightSpeedIntegerFont = {96, 240};
  l.nightSpeedTenthsFont = {81, 120};
  l.nightSpeedUnitFont = {40, 160};

  l.background = {P(8, 435), P(8, 222)};
  l.dayRecordButtons = {P(15, 445), P(15, 232)};
  l.nightRecordButtons = {P(182, 320), P(-58, 178, L::kFromMiddle)};
  l.statusTextHeight = 28;
  l.dayStatus = {P(152, 503), P(152, 295)};
  // Landscape: to the record panel's right edge.
  l.dayStatusWidth = {325, 300};
  l.nightStatus = {P(240, 450), P(0, 300, L::kFromMiddle)};
  l.nightStatusWidth = {325, 325};
  return l;
}

// 320 x 240: the page is 263 x 188 in landscape (the screen's own
// orientation) and 240 x 212 in portrait. The buttons are half size and
// stand between the display and the record panel.
L MakeQvga() {
  L l;
  l.dayDisplay = {P(0, 0), P(8, 0)};
  l.nightDisplay = {P(0, 0), P(-103, 0, L::kFromMiddle)};

  l.elapsed = {P(6, 4), P(14, 4)};
  l.elapsedFont = {{15, 100}, {13, 90}};
  l.clockRightTop = {P(234, 4), P(-126, 4, L::kFromRight)};
  l.clockFont = {{15, 80}, {13, 70}};
  l.distanceFirstGap = {7, 14};
  l.distanceGap2 = {7, 5};
  l.distanceGap3 = {8, 5};
  l.distanceUnitY = {40, 40};
  l.distanceValueY = {36, 37};
  l.distanceLabelFont = {{13, 90}, {11, 80}};
  l.distanceValueFont = {{18, 90}, {16, 80}};
  l.firstName = {P(7, 22), P(14, 18)};
  l.secondName = {P(7, 42), P(14, 40)};
  l.nameFont = {{16, 180}, {18, 88}};
  l.bluetoothIcon = {P(200, 42), P(104, 46)};

  l.navigationButton = {P(4, 70), P(8, 73)};
  l.historyButton = {P(4, 107), P(72, 73)};
  l.buttonScale = {kMxpFixedOne * 55 / 100, kMxpFixedOne * 55 / 100};
  l.buttonLabelRest = P(7, 21);
  l.buttonLabelPressOffset = P(2, 2);
  l.buttonLabelFont = {14, 70};

  l.speedPanel = {P(125, 70), P(-122, 2, L::kFromRight)};
  l.daySpeedCentre = {P(182, 0), P(-62, 0, L::kFromRight)};
  l.daySpeedIntegerY = {80, 12};
  l.daySpeedTenthsY = {80, 12};
  l.daySpeedUnitY = {102, 38};
  l.daySpeedIntegerFont = {24, 100};
  l.daySpeedTenthsFont = {24, 60};
  l.daySpeedUnitFont = {11, 80};

  l.averageLabel = {P(96, 76), P(148, 90)};
  l.averageValue = {P(96, 92), P(172, 90)};
  l.averageLabelFont = {11, 56};
  l.averageValueFont = {18, 56};

  l.nightSpeedCentre = {P(120, 0), P(0, 0, L::kFromMiddle)};
  l.nightSpeedIntegerY = {17, 14};
  l.nightSpeedTenthsY = {23, 21};
  l.nightSpeedUnitY = {35, 37};
  l.nightUnitGap = 6;
  l.nightSpeedIntegerFont = {40, 120};
  l.nightSpeedTenthsFont = {34, 60};
  l.nightSpeedUnitFont = {18, 80};

  l.background = {P(4, 144), P(4, 109)};
  l.dayRecordButtons = {P(7, 149), P(7, 119)};
  l.nightRecordButtons = {P(91, 84), P(-29, 89, L::kFromMiddle)};
  l.statusTextHeight = 14;
  l.dayStatus = {P(76, 178), P(76, 151)};
  l.dayStatusWidth = {162, 150};
  l.nightStatus = {P(120, 148), P(0, 150, L::kFromMiddle)};
  l.nightStatusWidth = {162, 162};
  return l;
}

}  // namespace

const NavigationLayout& NavigationLayout::Wvga() {
  static const NavigationLayout layout = MakeWvga();
  return layout;
}

const NavigationLayout& NavigationLayout::Qvga() {
  static const NavigationLayout layout = MakeQvga();
  return layout;
}
