/*
 * Lays out three marked-up text lines and fills them either with one end of a track or with its
 * figures. The address row reads its file once when built and again in the draw pass after a
 * change has marked it, so the observer call does no file or node work. The figures row computes
 * its texts from values fixed at construction, and its plain-text lines use the same helpers as
 * its marked-up ones. Text from outside the markup goes through MarkupSafe before it is put
 * between tags.
 */
#include "VelaPanel/Car/DriveLogItem.h"

#include <charconv>
#include <cmath>

#include "Source/Components/UIComponentText.h"
#include "Source/Engine/MxpUIEngine.h"
#include "Source/Factory/MxpUIComponentDescriptor.h"
#include "Source/Runtime/MxpFrameScheduler.h"
#include "Source/Strings/MxpStringTable.h"
#include "Source/Util/MxpStringUtils.h"
#include "VelaPanel/Car/DriveLogObserverRegistry.h"
#include "VelaPanel/Car/LogfileHelper.h"
#include "VelaPanel/Shell/ShellComponents.h"

namespace {
constexpr MxpFixed F(int32_t pixels) { return MxpIntToFixed(pixels); }

constexpr uint32_t kDepartureString = 60012;
constexpr uint32_t kDestinationString = 60013;
constexpr uint32_t kDistanceString = 60016;
constexpr uint32_t kDurationString = 60017;
constexpr uint32_t kAverageSpeedString = 60004;

std::wstring Text(uint32_t id) {
  std::wstring text;
  MxpStringTable::GetInstance()->GetString(text, id);
  return text;
}

std::function<void(int32_t)>& AfterAddressRead() {
  // Made on first use, so it needs no set order of start-up among static objects.
  static std::function<void(int32_t)> hook;
  return hook;
}
}  // namespace

// ---- DriveLogItem ----

DriveLogItem::DriveLogItem(MxpUIEngine* engine) : MxpUIComponent(engine) {
  // Has to come before IsQvga, whose answer sets the sizes of the lines here.
  m_screenSet.ApplyScreen();
  const bool qvga = m_screenSet.IsQvga();
  const int32_t lineHeight = qvga ? 14 : 28;
  const int32_t width = qvga ? 200 : 400;
  SetSize(F(width), F(lineHeight * kLineCount));
  for (int i = 0; i < kLineCount; ++i) {
    MxpUIComponentDescriptor descriptor;
    descriptor.typeCode = MxpUIComponentDescriptor::kTypeText;
    descriptor.alignment = kAlignLeft | kAlignTop;
    descriptor.width = F(width);
    descriptor.height = F(lineHeight);
    auto* line = CreateShellComponentAs<UIComponentText>(&descriptor, true);
    // The remaining pointers stay null, and the loops and SetLine pass over them.
    if (line == nullptr) break;
    // Every text given to SetLine is therefore parsed as markup.
    line->SetMarkupEnabled(true);
    line->SetFont(F(lineHeight), L"", false, false, false, false);
    line->SetColorRGB(kTextColor);
    line->SetEllipsisMode(UIComponentText::kEllipsisLastLine);
    line->SetLayer(kLayer);
    line->SetPosition(0, F(lineHeight * i), 0);
    AddChild(line);
    m_lines[i] = line;
  }
}

void DriveLogItem::Release() {
  if (DeferRelease()) return;
  // Taken by reference, so the array itself is cleared; calls that come during the base release
  // then find no line.
  for (UIComponentText*& line : m_lines) line = nullptr;
  MxpUIComponent::Release();
}

UIComponentText* DriveLogItem::GetLine(int index) const {
  return index >= 0 && index < kLineCount ? m_lines[index] : nullptr;
}

void DriveLogItem::SetLine(int index, const std::wstring& markup) {
  // GetLine gives null for an index out of range as well as for a line not made, so one test
  // covers both.
  UIComponentText* line = GetLine(index);
  if (line != nullptr) line->SetText(markup, false);
}

void DriveLogItem::OnOrientationChanged(bool landscape) {
  const bool qvga = m_screenSet.IsQvga();
  const int32_t lineHeight = qvga ? 14 : 28;
  const int32_t width = qvga ? 200 : (landscape ? 500 : 400);
  // Four line heights, 4 x 28 = 112 or 4 x 14 = 56, one more than the lines fill. This replaces
  // the three-line height the base constructor set, since both derived rows call this method when
  // they are built.
  SetSize(F(width), F(qvga ? 56 : 112));
  for (UIComponentText* line : m_lines) {
    if (line != nullptr) line->SetSize(F(width), F(lineHeight));
  }
  MxpUIComponent::OnOrientationChanged(landscape);
}

void DriveLogItem::SetAlpha(MxpFixed alpha) {
  MxpUIComponent::SetAlpha(alpha);
  for (UIComponentText* line : m_lines) {
    if (line != nullptr) line->SetAlpha(alpha);
  }
}

std::wstring DriveLogItem::MarkupSafe(const std::wstring& text) {
  std::wstring safe = text;
  for (wchar_t& c : safe) {
    if (c == L'<') c = L'\u2039';
  }
  return safe;
}

// ---- DriveLogAddressItem ----

DriveLogAddressItem::DriveLogAddressItem(MxpUIEngine* engine, int32_t logId, uint32_t endTime, bool destination)
    : DriveLogItem(engine), m_destination(destination), m_logId(logId) {
  SetLine(0, L"<font color=\"#FFFFFF\"><b>" + GetLabel() + L":</b></font>");
  // The log's id is itself the Unix time of its start, so the departure row needs no other source
  // for its time.
  LogfileHelper::FormatLogTime(destination ? static_cast<int32_t>(endTime) : logId, m_timeText);
  SetLine(2, kValueFont + MarkupSafe(m_timeText) + L"</font>");
  // Told of changes before the first read: addresses written after it come
  // with a code that reads them again.
  m_registered = DriveLogObserverRegistry::Register(this, logId);
  RefreshAddress();
  OnOrientationChanged(engine != nullptr && engine->IsLandscape());
}

DriveLogAddressItem::~DriveLogAddressItem() { Unregister(); }

void DriveLogAddressItem::Unregister() {
  if (!m_registered) return;
  DriveLogObserverRegistry::Unregister(this, m_logId);
  m_registered = false;
}

void DriveLogAddressItem::Release() {
  if (DeferRelease()) return;
  // Ends the notifications before the base class lets go of the lines.
  Unregister();
  DriveLogItem::Release();
}

std::wstring DriveLogAddressItem::GetLabel() const {
  return Text(m_destination ? kDestinationString : kDepartureString);
}

void DriveLogAddressItem::SetAfterReadForTests(std::function<void(int32_t logId)> hook) {
  AfterAddressRead() = std::move(hook);
}

void DriveLogAddressItem::RefreshAddress() {
  // Cleared before the read: a code that comes while it reads marks the
  // row for the next pass.
  m_dirty = false;
  std::wstring departure;
  std::wstring destination;
  const HRESULT read = LogfileHelper::ReadAddresses(m_logId, departure, destination);
  // Runs between the read and its display, also after a failed read, so a test can bring in a
  // change at exactly this point.
  if (AfterAddressRead()) AfterAddressRead()(m_logId);
  // A failed read keeps the address and the line as they were.
  if (SUCCEEDED(read)) {
    m_address = m_destination ? destination : departure;
    SetLine(1, kValueFont + MarkupSafe(m_address) + L"</font>");
  }
}

void DriveLogAddressItem::DriveLogChanged(int32_t logId, DriveLogChange change) {
  if (logId != m_logId) return;
  // A departure-only file has nothing new for the destination row, so code 4 passes for the
  // departure row alone.
  if (change != kDriveLogAddressesWritten && (change != kDriveLogDepartureWritten || m_destination)) return;
  m_dirty = true;
  MxpFrameScheduler::Wake();  // the next pass reads the addresses
}

void DriveLogAddressItem::CollectDrawList(MxpUINode** heads) {
  // Refreshed ahead of the base pass, which then draws the new address in this frame.
  if (m_dirty.load()) RefreshAddress();
  DriveLogItem::CollectDrawList(heads);
}

// ---- DriveLogStatsItem ----

DriveLogStatsItem::DriveLogStatsItem(MxpUIEngine* engine, int32_t durationSeconds, double distanceKm,
                                     uint32_t distanceUnits)
    : DriveLogItem(engine),
      // A track whose clock went backwards has lasted no time, not years.
      m_duration(durationSeconds > 0 ? durationSeconds : 0),
      m_distance(std::isfinite(distanceKm) && distanceKm > 0.0 ? distanceKm : 0.0),
      m_distanceUnits(distanceUnits) {
  const std::wstring open = L"<b>";
  // The wstring is needed because two character pointers cannot be added. A finished line reads
  // "<b>Duration: </b>", then the value's font tag, the value and the closing tag.
  const std::wstring close = L": </b>" + std::wstring(kValueFont);
  SetLine(0, open + Text(kDurationString) + close + DurationText() + L"</font>");
  SetLine(1, open + Text(kDistanceString) + close + DistanceText() + L" " + DistanceUnit() + L"</font>");
  SetLine(2, open + Text(kAverageSpeedString) + close + SpeedText() + L" " + SpeedUnit() + L"</font>");
  OnOrientationChanged(engine != nullptr && engine->IsLandscape());
}

double DriveLogStatsItem::DisplayDistance() const {
  // 20 km shown in miles is 20 x 0.621371192 = 12.427, formatted as "12.43".
  return m_distanceUnits == 0 ? m_distance : m_distance * kMilesPerKm;
}

std::wstring DriveLogStatsItem::FormatFixed2(double value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
  // A number too long for the buffer, which takes more than 60 digits before the point, becomes
  // "0.00" instead of a cut-off text.
  if (result.ec != std::errc()) return L"0.00";
  // to_chars writes no terminating zero, so the end comes from result.ptr.
  return std::wstring(buffer, result.ptr);
}

std::wstring DriveLogStatsItem::DurationText() const {
  std::wstring text;
  // The constructor raised negative durations to 0, so the cast cannot turn one into a huge value.
  MxpStringUtils::FormatDuration(text, static_cast<uint32_t>(m_duration));
  return text;
}

std::wstring DriveLogStatsItem::DistanceText() const { return FormatFixed2(DisplayDistance()); }

std::wstring DriveLogStatsItem::SpeedText() const {
  const double hours = m_duration * kHoursPerSecond;
  // Guards the division when the duration is 0. Example: 1800 s is 0.5 hours, so 10 km gives
  // "20.00" in km/h and "12.43" in mph.
  return hours > 0.0 ? FormatFixed2(DisplayDistance() / hours) : std::wstring();
}

// Shares DurationText with the marked-up line, so the plain text and the row show the same value.
std::wstring DriveLogStatsItem::FormatDuration() const { return Text(kDurationString) + L": " + DurationText(); }

std::wstring DriveLogStatsItem::FormatDistance() const {
  return Text(kDistanceString) + L": " + DistanceText() + L" " + DistanceUnit();
}

std::wstring DriveLogStatsItem::FormatSpeed() const {
  return Text(kAverageSpeedString) + L": " + SpeedText() + L" " + SpeedUnit();
}
