// The header row above the list while a folder is browsed: the left button
// goes one folder up; the wide right button shows the folder as "..\" and
// its name, its track count and, when it holds tracks, a small play icon,
// and plays the folder. A press passes the item of the button to the item
// listener (the playlist page). The row follows the folder's track count
// and tells it to the tracks listener (the page). While the play button is
// held its texts and icon move by the press offset.
//
// Threads: render thread, except OnContentEvent, which the folder's count
// job calls on the background worker: it only notes the change, which the
// row's next frame pass shows and tells.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "Source/Components/IMxpUIComponentButtonListener.h"
#include "Source/Components/UIFocusableComponent.h"
#include "Source/Runtime/RefPtr.h"
#include "VelaPanel/Layout/ScreenSet.h"
#include "VelaPanel/Music/IContentEventListener.h"
#include "VelaPanel/Music/PlaylistDataItem.h"

class ITracksChangeListener;
class MxpUIComponentButton;
class MxpUIComponentImage;
class PlaylistItemListener;
class UIComponentText;

class PlaylistFolderControlItem : public UIFocusableComponent,
                                  public IMxpUIComponentButtonListener,
                                  public IContentEventListener {
 public:
  static constexpr int kLayer = 4;
  static constexpr uint32_t kTitleColor = 0xFFFFFF;
  static constexpr uint32_t kCountColor = 0x6AA599;

  // Pixels, per orientation.
  struct Orientation {
    int32_t rowWidth, rowHeight;
    int32_t upWidth, upHeight, playWidth, playHeight;
    int32_t upX, upY, playX, playY;
    int32_t titleX, titleYWithCount, titleYWithoutCount, titleWidth, titleHeight;
    int32_t countX, countY, countWidth, countHeight;
    int32_t iconX, iconY;
  };
  struct Layout {
    Orientation portrait, landscape;
    int32_t titleFontHeight, countFontHeight;
  };
  static const Layout& WvgaLayout();
  static const Layout& QvgaLayout();
  // The title's width: beside the play icon while a track count shows.
  static int32_t TitleWidth(const Orientation& o, bool counted);

  // pressX, pressY: the press offset (16.16).
  PlaylistFolderControlItem(MxpUIEngine* engine, MxpFixed pressX, MxpFixed pressY);

  // The item the up button passes.
  virtual void SetUpItem(RefPtr<PlaylistDataItem> item) { m_upItem = item; }
  // The folder shown: the row listens to it from now on (and no longer to
  // the one before); title, count and play icon follow it.
  virtual void SetFolderItem(RefPtr<PlaylistDataItem> item);
  // Not owned; null: presses pass nothing.
  virtual void SetItemListener(PlaylistItemListener* listener) { m_itemListener = listener; }
  // The visible flag of the row and of both buttons.
  virtual void SetVisible(bool show);
  // Not owned; null: nobody is told.
  virtual void SetTracksListener(ITracksChangeListener* listener) { m_tracksListener = listener; }
  // Lays the texts out with the press offset while the play button is down.
  virtual void UpdatePressOffset();

  void OnOrientationChanged(bool landscape) override;
  // A count change noted by OnContentEvent is shown and told, then the
  // base pass.
  void CollectDrawList(MxpUINode** heads) override;
  void Release() override;

  // Only while the row is visible and an item listener is set: the up
  // button passes the up item, the play button the folder item.
  void OnButtonClicked(MxpUIComponent* button) override;
  void OnButtonDown(MxpUIComponent* button) override;
  void OnButtonEnter(MxpUIComponent* button) override { OnButtonDown(button); }
  void OnButtonUp(MxpUIComponent* button) override;
  void OnButtonLeave(MxpUIComponent* button) override { OnButtonUp(button); }

  // Event 2 for the folder item.
  void OnContentEvent(int32_t event, void* data) override;

  // "..\" and the name; "..\" alone for a name that is a backslash; a
  // backslash for no name.
  static std::wstring TitleFor(const std::wstring& name);

  bool IsInitialized() const { return m_playButton != nullptr; }
  RefPtr<PlaylistDataItem> GetFolderItem() const { return m_folderItem; }
  MxpUIComponentButton* GetUpButton() const { return m_upButton; }
  MxpUIComponentButton* GetPlayButton() const { return m_playButton; }
  UIComponentText* GetTitle() const { return m_title; }
  UIComponentText* GetCount() const { return m_count; }
  MxpUIComponentImage* GetPlayIcon() const { return m_playIcon; }

 protected:
  ~PlaylistFolderControlItem() override;

 private:
  bool Build();
  UIComponentText* AddText(int32_t width, int32_t height, int32_t fontHeight, uint32_t color);
  // Count text and play icon from the folder's count.
  void ShowCount(int32_t count);
  void LayOut(bool withOffset);
  void StopListening();
  const Orientation& Current() const;
  bool IsLandscapeScreen() const;

  PlaylistItemListener* m_itemListener = nullptr;
  ITracksChangeListener* m_tracksListener = nullptr;
  RefPtr<PlaylistDataItem> m_upItem;
  RefPtr<PlaylistDataItem> m_folderItem;
  MxpUIComponentButton* m_upButton = nullptr;
  MxpUIComponentButton* m_playButton = nullptr;
  UIComponentText* m_title = nullptr;
  UIComponentText* m_count = nullptr;
  MxpUIComponentImage* m_playIcon = nullptr;
  MxpFixed m_pressX;
  MxpFixed m_pressY;
  ScreenSet m_screenSet;
  const Layout* m_layout;
  std::atomic<bool> m_countChanged{false};
};
