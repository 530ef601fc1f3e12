// One row of the call log: an icon for the kind of call, the caller's name
// (or the number when the call log has no name) and, below it, when the
// call was made; for a named caller the second line takes turns with the
// number every 3 seconds, with a half-second cross-fade. The row reads its
// record only after it has been on screen for half a second, so a long log
// scrolls without reading every record. A tap calls the number back; a long
// press on a named row opens that contact (the page decides).
//
// Threads: built on the UI task thread (the page's list fill); everything
// else on the render thread.
#pragma once

#include <cstdint>
#include <string>

#include "Source/Runtime/RefPtr.h"
#include "VelaPanel/Layout/ScreenSet.h"
#include "VelaPanel/Phone/CallLogDataItem.h"
#include "VelaPanel/Phone/PressableListItem.h"

class ICallLogAndLongpressProvider;
class MxpUIComponentImage;
class MxpUIEffect;
class UIComponentText;

class CallLogListItem : public PressableListItem {
 public:
  static constexpr uint32_t kLoadDelayMs = 500;
  static constexpr uint32_t kSwapPeriodMs = 3000;
  static constexpr int32_t kSwapFadeMs = 500;
  static constexpr uint32_t kNameColor = 0xFFFFFF;
  static constexpr uint32_t kDetailColor = 0x6AA599;
  static constexpr int kLayer = 2;

  // What the second line shows.
  static constexpr int32_t kShowingTime = 0;
  static constexpr int32_t kShowingNumber = 1;

  // Pixel values of one screen kind.
  struct Layout {
    int32_t portraitWidth, landscapeWidth, height;
    int32_t iconX, iconY, iconSize;  // icon centre
    int32_t textX, textMargin;
    int32_t firstY, firstFont, secondY, secondFont;
  };
  static const Layout& WvgaLayout();
  static const Layout& QvgaLayout();

  // index: the record of the call log; input: where pointer events come
  // from (null: none); provider: the page (not owned).
  CallLogListItem(MxpUIEngine* engine, uint32_t index, MxpUIInputManager* input,
                  ICallLogAndLongpressProvider* provider);

  // The per-frame pass: the delayed load and the second line's turns, then
  // the node's.
  void CollectDrawList(MxpUINode** heads) override;
  void Release() override;
  void OnOrientationChanged(bool landscape) override;
  // The icon and the first line take the alpha; the second line's texts
  // are drawn at the alpha times their cross-fade.
  void SetAlpha(MxpFixed alpha) override;
  // Only a named row (the one that took the long-press ring) reports it.
  void NotifyLongPress() override;

  // Reads the record and shows it; a record that cannot be read leaves the
  // row as it is.
  void LoadContent();
  // The swap effect's notifications.
  void OnSwapEffect(int event, MxpUIEffect* effect);

  // Null before the record is loaded.
  RefPtr<CallLogDataItem> GetCallLogItem() const { return m_item; }
  uint32_t GetIndex() const { return m_index; }
  bool IsLoaded() const { return m_loaded; }
  int32_t GetDisplayState() const { return m_displayState; }
  MxpUIComponentImage* GetIcon() const { return m_icon; }
  UIComponentText* GetFirstLine() const { return m_firstLine; }
  UIComponentText* GetNumberLabel() const { return m_numberLabel; }
  UIComponentText* GetTimeLabel() const { return m_timeLabel; }
  const std::wstring& GetIconName() const { return m_iconName; }

  // The second line's text for a call at Unix time t: the time of day
  // alone for today, else "Yesterday", the weekday name (within the last
  // six days) or the short date, a space and the time of day.
  static std::wstring FormatTime(uint32_t t);
  // On local wall-clock seconds (the local time read as if it were UTC).
  static std::wstring FormatDay(int32_t localSeconds);
  static std::wstring FormatLocalTime(int32_t localSeconds);
  static std::wstring FormatShortDate(int32_t localSeconds);
  // 0 = Sunday.
  static std::wstring GetWeekdayName(int dayOfWeek);

 protected:
  ~CallLogListItem() override;

 private:
  bool Build();
  UIComponentText* AddText(int32_t y, int32_t font, uint32_t color);
  void SetIconImage(const wchar_t* name);
  void StartSwap();
  void StopSwap();
  void ApplySecondLineAlpha();

  uint32_t m_index;
  ICallLogAndLongpressProvider* m_provider;
  ScreenSet m_screenSet;
  const Layout* m_layout;
  RefPtr<CallLogDataItem> m_item;
  std::wstring m_iconName;

  MxpUIComponentImage* m_icon = nullptr;
  UIComponentText* m_firstLine = nullptr;
  UIComponentText* m_numberLabel = nullptr;
  UIComponentText* m_timeLabel = nullptr;

  bool m_loaded = false;
  uint32_t m_visibleTime = 0;
  uint32_t m_lastTick = 0;
  bool m_wasShown = false;

  int32_t m_displayState = kShowingTime;
  uint32_t m_lastSwap = 0;
  MxpUIEffect* m_swapEffect = nullptr;
  MxpFixed m_rowAlpha = kMxpFixedOne;
  MxpFixed m_numberFade = 0;
  MxpFixed m_timeFade = kMxpFixedOne;
};
