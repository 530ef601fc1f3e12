// One row of the drive-log list: a document icon, the track's name and its
// departure address; when the destination differs, the two addresses take
// turns every 3 seconds with a half-second cross-fade. The row reads its
// texts from the log folder only after it has been visible for half a
// second (scrolling past many rows reads nothing), and again when the
// observers report that the log's name or addresses were written. A tap
// flashes the row and then reports a click to the listener; a long press
// is reported once, and the tap that ends it gives no click.
//
// Threads: built on the UI task thread (the list's fill) or the render
// thread; DriveLogChanged comes on the writer's thread and only clears a
// flag; everything else runs on the render thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "Source/Engine/MxpFixed.h"
#include "VelaPanel/Car/DriveLogInfo.h"
#include "VelaPanel/Car/IDriveLogObserver.h"
#include "VelaPanel/Layout/ScreenSet.h"
#include "VelaPanel/Lists/ListItemWithClickFeedback.h"

class IMxpUIComponentButtonListener;
class MxpUIComponentImage;
class MxpUIEffect;
class MxpUIInputManager;
class UIComponentText;

class DriveLogListItem : public ListItemWithClickFeedback, public IDriveLogObserver {
 public:
  // Node flag set on the row's texts while the row is hidden.
  static constexpr uint32_t kFlagRowHidden = 16;
  static constexpr uint32_t kTitleColor = 0xFFFFFF;
  static constexpr uint32_t kAddressColor = 0x6AA599;
  static constexpr int kLayer = 2;
  static constexpr uint32_t kRefreshDelayMs = 500;
  static constexpr int32_t kAddressPeriodMs = 3000;
  static constexpr int32_t kAddressFadeMs = 500;
  // A drag this far (pixels, in x or in y) from the press cancels it.
  static constexpr int32_t kDragSlop = 6;

  // Display modes.
  static constexpr int32_t kShowingDeparture = 0;
  static constexpr int32_t kShowingDestination = 1;

  // Pixel values of one screen kind.
  struct Layout {
    int32_t portraitWidth, landscapeWidth, height;
    int32_t iconX, iconY, iconWidth, iconHeight;
    int32_t titleX, titleY, portraitTextWidth, landscapeTextWidth, titleFont;
    int32_t addressX, addressY, addressFont;
    int32_t portraitOverlayWidth, landscapeOverlayWidth;
    // Width of the texts while no list arrows stand beside the row: to the
    // row's right end, less its margin.
    int32_t portraitRowTextWidth, landscapeRowTextWidth;
  };
  static const Layout& WvgaLayout();
  static const Layout& QvgaLayout();

  // input: the manager the row takes pointer events from once joined
  // (null: none).
  DriveLogListItem(MxpUIEngine* engine, const DriveLogInfo& entry, MxpUIInputManager* input);

  // Not owned; null: clicks go nowhere.
  virtual void SetListener(IMxpUIComponentButtonListener* listener) { m_listener = listener; }
  virtual void NotifyClick(uintptr_t argument);
  virtual void NotifyLongPress(uintptr_t argument);

  // Codes 2, 4 and 5 of the row's log mark the texts for a re-read.
  void DriveLogChanged(int32_t logId, DriveLogChange change) override;

  void OnPointerEvent(uint32_t type, const MxpPoint* point, uint32_t time, bool* handled) override;
  // The per-frame pass: the delayed read of the texts, then the node's.
  void CollectDrawList(MxpUINode** heads) override;
  void Release() override;
  void OnOrientationChanged(bool landscape) override;
  // Icon and title take alpha; each address text alpha x its fade.
  void SetAlpha(MxpFixed alpha) override;
  void OnClickFeedbackFinished() override;

  // Starts the cross-fade to the other address unless one runs.
  void StartAddressFade();
  void OnFadeEvent(int event, MxpUIEffect* effect);
  void OnAddressTimer(int event, MxpUIEffect* effect);

  const DriveLogInfo& GetEntry() const { return m_entry; }
  int32_t GetLogId() const { return m_entry.logId; }
  bool AreTextsCurrent() const { return m_textsCurrent.load(); }
  int32_t GetDisplayMode() const { return m_displayMode; }
  bool IsPressed() const { return m_pressed; }
  bool IsAddressTimerRunning() const { return m_addressTimer != nullptr; }
  bool IsFading() const { return m_fadeEffect != nullptr; }
  UIComponentText* GetTitle() const { return m_title; }
  UIComponentText* GetDepartureText() const { return m_departure; }
  UIComponentText* GetDestinationText() const { return m_destination; }
  MxpUIComponentImage* GetIcon() const { return m_icon; }
  const ScreenSet& GetScreenSet() const { return m_screenSet; }

 protected:
  ~DriveLogListItem() override;

 private:
  void InitLayout();
  bool Build();
  UIComponentText* AddText(int32_t x, int32_t y, int32_t font, uint32_t color);
  // Reads name and addresses and shows them (render thread).
  void RefreshTexts();
  // The name, at the layout's font or a little smaller when it does not fit.
  void SetTitle(const std::wstring& name);
  void StopAddressTimer();
  void StopFade();
  // Shows the departure alone, fully.
  void ResetAddressDisplay();
  void ApplyAddressAlpha();
  void MarkTextsHidden(bool hidden);
  // The texts' width for the orientation and the list's arrows.
  void SizeTexts();
  void LeaveInputAndObservers();

  DriveLogInfo m_entry;
  ScreenSet m_screenSet;
  const Layout* m_layout;
  MxpUIComponentImage* m_icon = nullptr;
  UIComponentText* m_title = nullptr;
  UIComponentText* m_departure = nullptr;
  UIComponentText* m_destination = nullptr;
  IMxpUIComponentButtonListener* m_listener = nullptr;
  bool m_registered = false;

  bool m_pressed = false;
  bool m_longPressed = false;
  int32_t m_pressX = 0;
  int32_t m_pressY = 0;

  std::atomic<bool> m_textsCurrent{false};
  uint32_t m_visibleTime = 0;
  uint32_t m_lastTick = 0;
  // Whether the previous frame pass saw the row visible: only time between
  // two visible passes counts.
  bool m_wasVisible = false;
  bool m_textsMarkedHidden = false;
  bool m_landscape = false;
  // The list's arrows stand beside the row: the texts end before them.
  bool m_besideArrows = true;

  MxpUIEffect* m_addressTimer = nullptr;
  MxpUIEffect* m_fadeEffect = nullptr;
  int32_t m_displayMode = kShowingDeparture;
  MxpFixed m_departureFade = kMxpFixedOne;
  MxpFixed m_destinationFade = kMxpFixedOne;
  MxpFixed m_rowAlpha = kMxpFixedOne;
};
