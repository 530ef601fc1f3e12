// The rows of the drive-log page below its header: three lines of marked-up
// white text, one under the other. DriveLogAddressItem shows where the track
// began or ended and when; DriveLogStatsItem its duration, distance and
// average speed. A line that cannot be made is left out with the lines
// after it.
//
// Threads: built and changed on the render thread; DriveLogChanged comes on
// the writer's thread and only marks the row.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "Source/Components/MxpUIComponent.h"
#include "VelaPanel/Car/IDriveLogObserver.h"
#include "VelaPanel/Layout/ScreenSet.h"

class UIComponentText;

class DriveLogItem : public MxpUIComponent {
 public:
  static constexpr int kLineCount = 3;
  static constexpr int kLayer = 3;
  static constexpr uint32_t kTextColor = 0xFFFFFF;
  // Colour of the values within the markup.
  static constexpr const wchar_t* kValueFont = L"<font color=\"#6AA599\">";

  explicit DriveLogItem(MxpUIEngine* engine);

  void OnOrientationChanged(bool landscape) override;
  // Passed on to the lines.
  void SetAlpha(MxpFixed alpha) override;
  void Release() override;

  // Null when the line was not made.
  UIComponentText* GetLine(int index) const;
  const ScreenSet& GetScreenSet() const { return m_screenSet; }

  // Text shown inside the markup: "<" would end the markup text, so it is
  // shown as a look-alike.
  static std::wstring MarkupSafe(const std::wstring& text);

 protected:
  ~DriveLogItem() override = default;
  void SetLine(int index, const std::wstring& markup);

  ScreenSet m_screenSet;
  UIComponentText* m_lines[kLineCount] = {};
};

class DriveLogAddressItem : public DriveLogItem, public IDriveLogObserver {
 public:
  // endTime: the time of the last entry (shown by the destination row).
  DriveLogAddressItem(MxpUIEngine* engine, int32_t logId, uint32_t endTime, bool destination);

  virtual std::wstring GetAddress() const { return m_address; }
  virtual std::wstring GetTimeText() const { return m_timeText; }
  // "Departure" or "Destination".
  std::wstring GetLabel() const;
  bool IsDestination() const { return m_destination; }
  bool IsDirty() const { return m_dirty.load(); }

  // Re-reads addresses.txt; the address line shows the row's end.
  void RefreshAddress();
  // Tests: called on the reading thread after a row has read addresses.txt,
  // before it shows what it read (an empty function: none).
  static void SetAfterReadForTests(std::function<void(int32_t logId)> hook);
  // Code 5 marks both rows, code 4 the departure row.
  void DriveLogChanged(int32_t logId, DriveLogChange change) override;
  // Refreshes a marked row, then the node's pass.
  void CollectDrawList(MxpUINode** heads) override;
  void Release() override;

 protected:
  ~DriveLogAddressItem() override;

 private:
  void Unregister();

  std::atomic<bool> m_dirty{false};
  bool m_destination;
  int32_t m_logId;
  bool m_registered = false;
  std::wstring m_address;
  std::wstring m_timeText;
};

class DriveLogStatsItem : public DriveLogItem {
 public:
  static constexpr double kMilesPerKm = 0.621371192;
  static constexpr double kHoursPerSecond = 0.0002777777777777778;

  // distanceUnits: 0 kilometres, any other value miles.
  DriveLogStatsItem(MxpUIEngine* engine, int32_t durationSeconds, double distanceKm, uint32_t distanceUnits);

  // The plain lines of the e-mail: "Duration: 01:02:03",
  // "Distance: 12.35 km", "Avg. Speed: 6.21 mph".
  virtual std::wstring FormatDuration() const;
  virtual std::wstring FormatDistance() const;
  virtual std::wstring FormatSpeed() const;

  // The numbers as shown: duration text, distance and speed in the display
  // unit with two decimals (the speed empty for a duration of 0), units.
  std::wstring DurationText() const;
  std::wstring DistanceText() const;
  std::wstring SpeedText() const;
  const wchar_t* DistanceUnit() const { return m_distanceUnits == 0 ? L"km" : L"miles"; }
  const wchar_t* SpeedUnit() const { return m_distanceUnits == 0 ? L"km/h" : L"mph"; }

  // Two decimals in fixed notation, independent of the locale.
  static std::wstring FormatFixed2(double value);

 protected:
  ~DriveLogStatsItem() override = default;

 private:
  double DisplayDistance() const;

  int32_t m_duration;
  double m_distance;
  uint32_t m_distanceUnits;
};
