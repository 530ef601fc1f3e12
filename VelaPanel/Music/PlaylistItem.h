// One row of the playlist page's lists: a folder or playlist icon, the
// item's name and its track count ("%d track" / "%d tracks", nothing while
// it is 0 or not counted). The row listens to its item, so a count that a
// background job works out later shows at once; a tap runs the click
// feedback and then hands the item to the page.
//
// Threads: built, laid out and clicked on the render thread. The count job
// tells the row on the background worker (OnContentEvent); the row only
// notes it there and rewrites the count text in its next frame pass.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "Source/Runtime/RefPtr.h"
#include "VelaPanel/Layout/ScreenSet.h"
#include "VelaPanel/Lists/ListItemWithClickFeedback.h"
#include "VelaPanel/Music/IContentEventListener.h"
#include "VelaPanel/Music/PlaylistDataItem.h"

class MxpUIComponentImage;
class MxpUINodeSprite;
class PlaylistItemListener;
class UIComponentText;

class PlaylistItem : public ListItemWithClickFeedback, public IContentEventListener {
 public:
  static constexpr int kLayer = 4;
  static constexpr uint32_t kNameColor = 0xFFFFFF;
  static constexpr uint32_t kCountColor = 0x6AA599;

  // Layout values, 16.16 pixels.
  struct Layout {
    MxpFixed portraitWidth, landscapeWidth, portraitHeight, landscapeHeight;
    MxpFixed iconX, iconY, iconSize;
    MxpFixed nameX, nameY, nameHeight;
    MxpFixed countX, countY, countHeight;
    MxpFixed overlayPortraitWidth, overlayLandscapeWidth, overlayPortraitHeight, overlayLandscapeHeight;
  };
  static const Layout& WvgaLayout();
  static const Layout& QvgaLayout();

  // Keeps the item and listens to it; builds the icon (folder for kinds 1
  // and 3, playlist otherwise), the name, the count and the click overlay.
  PlaylistItem(MxpUIEngine* engine, RefPtr<PlaylistDataItem> item);

  // The page that hears the click (not owned; null: nobody).
  virtual void SetListener(PlaylistItemListener* listener) { m_listener = listener; }
  // Stops listening to the item: count changes no longer reach the row.
  void DetachFromItem();

  // A tap release not handled yet starts the click feedback.
  void OnPointerEvent(uint32_t type, const MxpPoint* point, uint32_t time, bool* handled) override;
  // A count change noted by OnContentEvent is shown, then the base pass.
  void CollectDrawList(MxpUINode** heads) override;
  void OnOrientationChanged(bool landscape) override;
  // To the icon and both texts: a when a is 0 or at least 1.0, else
  // max(1.0 - 3 x (1.0 - a), 0).
  void SetAlpha(MxpFixed alpha) override;
  void Release() override;
  // The click feedback has ended: the listener gets the item.
  void OnClickFeedbackFinished() override;
  virtual void OnClick();

  // Event 2 for this row's item: the count text is rewritten in the next
  // frame pass.
  void OnContentEvent(int32_t event, void* data) override;

  RefPtr<PlaylistDataItem> GetItem() const { return m_item; }
  MxpUIComponentImage* GetIcon() const { return m_icon; }
  UIComponentText* GetNameText() const { return m_name; }
  UIComponentText* GetCountText() const { return m_count; }
  bool IsFolderIcon() const { return m_folderIcon; }
  bool IsListening() const { return m_listening; }

 protected:
  ~PlaylistItem() override;

 private:
  bool Build();
  UIComponentText* AddText(MxpFixed x, MxpFixed y, MxpFixed fontHeight, uint32_t color, const std::wstring& text);
  void UpdateCount();
  bool IsLandscapeScreen() const;

  MxpUIComponentImage* m_icon = nullptr;
  UIComponentText* m_name = nullptr;
  UIComponentText* m_count = nullptr;
  RefPtr<PlaylistDataItem> m_item;
  PlaylistItemListener* m_listener = nullptr;
  MxpUINodeSprite* m_overlay = nullptr;
  ScreenSet m_screenSet;
  const Layout* m_layout;
  bool m_folderIcon = false;
  bool m_listening = false;
  std::atomic<bool> m_countChanged{false};
};
