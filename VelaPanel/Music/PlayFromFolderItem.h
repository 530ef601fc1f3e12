// The header row above the list of playlists: a left "back" button and a
// wide right button with a folder icon and "Play from folder" (string
// 60043). Each button stands for one playlist item that the page hands
// over; a press passes that item to the listener (the playlist page), which
// decides what it means. While the right button is held its text and icon
// move by the press offset.
//
// Render thread only.
#pragma once

#include <cstdint>

#include "Source/Components/IMxpUIComponentButtonListener.h"
#include "Source/Components/UIFocusableComponent.h"
#include "Source/Runtime/RefPtr.h"
#include "VelaPanel/Layout/ScreenSet.h"
#include "VelaPanel/Music/PlaylistDataItem.h"

class MxpUIComponentButton;
class MxpUIComponentImage;
class PlaylistItemListener;
class UIComponentText;

class PlayFromFolderItem : public UIFocusableComponent, public IMxpUIComponentButtonListener {
 public:
  static constexpr int kLayer = 4;
  static constexpr uint32_t kTextColor = 0xFFFFFF;
  static constexpr uint32_t kTextId = 60043;

  // Pixels, per orientation.
  struct Orientation {
    int32_t rowWidth, rowHeight;
    int32_t leftWidth, leftHeight, rightWidth, rightHeight;
    int32_t leftX, leftY, rightX, rightY;
    int32_t textX, textY, textWidth, textHeight;
    int32_t iconX, iconY;
  };
  struct Layout {
    Orientation portrait, landscape;
    int32_t fontHeight;
  };
  static const Layout& WvgaLayout();
  static const Layout& QvgaLayout();

  // pressX, pressY: the press offset (16.16).
  PlayFromFolderItem(MxpUIEngine* engine, MxpFixed pressX, MxpFixed pressY);

  // The item of the left and the right button (the old one is let go).
  virtual void SetFirstItem(RefPtr<PlaylistDataItem> item) { m_first = item; }
  virtual void SetSecondItem(RefPtr<PlaylistDataItem> item) { m_second = item; }
  // Not owned; null: presses pass nothing.
  virtual void SetListener(PlaylistItemListener* listener) { m_listener = listener; }
  // The visible flag of the row and of both buttons.
  virtual void SetVisible(bool show);

  void OnOrientationChanged(bool landscape) override;
  void Release() override;

  // Only while the row is visible and a listener is set: the left button
  // passes the first item, the right one the second.
  void OnButtonClicked(MxpUIComponent* button) override;
  void OnButtonDown(MxpUIComponent* button) override;
  void OnButtonEnter(MxpUIComponent* button) override { OnButtonDown(button); }
  void OnButtonUp(MxpUIComponent* button) override;
  void OnButtonLeave(MxpUIComponent* button) override { OnButtonUp(button); }

  bool IsInitialized() const { return m_rightButton != nullptr; }
  MxpUIComponentButton* GetLeftButton() const { return m_leftButton; }
  MxpUIComponentButton* GetRightButton() const { return m_rightButton; }
  UIComponentText* GetText() const { return m_text; }
  MxpUIComponentImage* GetIcon() const { return m_icon; }

 protected:
  ~PlayFromFolderItem() override = default;

 private:
  bool Build();
  // The text and the icon, with the press offset or without.
  void LayOutContent(bool withOffset);
  const Orientation& Current() const;
  bool IsLandscapeScreen() const;

  PlaylistItemListener* m_listener = nullptr;
  RefPtr<PlaylistDataItem> m_first;
  RefPtr<PlaylistDataItem> m_second;
  MxpUIComponentButton* m_leftButton = nullptr;
  MxpUIComponentButton* m_rightButton = nullptr;
  UIComponentText* m_text = nullptr;
  MxpUIComponentImage* m_icon = nullptr;
  MxpFixed m_pressX;
  MxpFixed m_pressY;
  ScreenSet m_screenSet;
  const Layout* m_layout;
};
