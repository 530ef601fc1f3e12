// Where the navigation page puts its widgets, per screen kind (WVGA and
// QVGA) and orientation, in pixels from the page's (or the display's)
// top-left corner. Landscape x values may count from the right edge or the
// middle of the page; they are resolved against the page width that the
// application's screen layout gives.
#pragma once

#include <cstdint>

struct NavigationLayout {
  enum Anchor : uint8_t { kFromLeft, kFromRight, kFromMiddle };
  struct Point {
    int32_t x = 0;
    int32_t y = 0;
    Anchor anchor = kFromLeft;
    // The x on a page of the given width.
    int32_t X(int32_t pageWidth) const {
      return anchor == kFromRight ? pageWidth + x : anchor == kFromMiddle ? pageWidth / 2 + x : x;
    }
  };
  // A text: its font height and its text box.
  struct Font {
    int32_t height = 0;
    int32_t boxWidth = 0;
  };
  // Portrait and landscape.
  template <class T>
  struct Pair {
    T portrait;
    T landscape;
    const T& Of(bool landscapeNow) const { return landscapeNow ? landscape : portrait; }
  };

  // The display backgrounds of the overlay page (day, night).
  Pair<Point> dayDisplay;
  Pair<Point> nightDisplay;

  // The info area on the day display.
  Pair<Point> elapsed;
  Pair<Font> elapsedFont;
  Pair<Point> clockRightTop;  // the clock's right edge and top
  Pair<Font> clockFont;
  // Distance row: label, value and unit in one line with gaps between them
  // (the first gap is the label's x); tops of the label and unit, and of
  // the value.
  Pair<int32_t> distanceFirstGap;
  Pair<int32_t> distanceGap2;
  Pair<int32_t> distanceGap3;
  Pair<int32_t> distanceUnitY;
  Pair<int32_t> distanceValueY;
  Pair<Font> distanceLabelFont;  // label and unit
  Pair<Font> distanceValueFont;
  Pair<Point> firstName;
  Pair<Point> secondName;
  Pair<Font> nameFont;
  Pair<Point> bluetoothIcon;

  // Navigation and history buttons, their scale (16.16) and their labels.
  Pair<Point> navigationButton;
  Pair<Point> historyButton;
  Pair<int32_t> buttonScale;
  Point buttonLabelRest;
  Point buttonLabelPressOffset;
  Font buttonLabelFont;

  // Day speed: the integer and tenths pair centred on x, the unit centred
  // under them; the speed panel behind them.
  Pair<Point> speedPanel;
  Pair<Point> daySpeedCentre;  // x only
  Pair<int32_t> daySpeedIntegerY;
  Pair<int32_t> daySpeedTenthsY;
  Pair<int32_t> daySpeedUnitY;
  Font daySpeedIntegerFont;
  Font daySpeedTenthsFont;
  Font daySpeedUnitFont;

  // Average speed: label and value.
  Pair<Point> averageLabel;
  Pair<Point> averageValue;
  Font averageLabelFont;
  Font averageValueFont;
  // Portrait: both centred on their x (one above the other); landscape:
  // both left and vertically centred (side by side).
  bool averageSideBySideInLandscape = true;

  // Night speed row on the night display, centred on x.
  Pair<Point> nightSpeedCentre;  // x only
  Pair<int32_t> nightSpeedIntegerY;
  Pair<int32_t> nightSpeedTenthsY;
  Pair<int32_t> nightSpeedUnitY;
  int32_t nightUnitGap = 0;
  Font nightSpeedIntegerFont;
  Font nightSpeedTenthsFont;
  Font nightSpeedUnitFont;

  // The panel behind the record buttons and the status line.
  Pair<Point> background;
  // Record buttons and status text, by day and at night.
  Pair<Point> dayRecordButtons;
  Pair<Point> nightRecordButtons;
  int32_t statusTextHeight = 0;  // the font's line height
  Pair<Point> dayStatus;         // left edge, vertical middle
  Pair<int32_t> dayStatusWidth;
  Pair<Point> nightStatus;  // horizontal middle, top
  Pair<int32_t> nightStatusWidth;

  static const NavigationLayout& Wvga();
  static const NavigationLayout& Qvga();
};
