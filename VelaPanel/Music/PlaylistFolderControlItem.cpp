/*
 * Builds and runs the header row: the constructor picks a pixel table for the screen, makes the
 * children and places them. SetFolderItem moves the count subscription to the new folder and
 * redraws title and count. Later counts arrive on another thread as a flag, which CollectDrawList
 * turns into text, a call to the tracks listener and a new layout. Layout depends on whether the
 * count text has any width, so the count text has to be set before LayOut runs.
 */
#include "VelaPanel/Music/PlaylistFolderControlItem.h"

#include <algorithm>

#include "Source/Components/MxpUIComponentButton.h"
#include "Source/Components/MxpUIComponentImage.h"
#include "Source/Components/UIComponentText.h"
#include "Source/Engine/MxpUIEngine.h"
#include "Source/Factory/MxpUIComponentDescriptor.h"
#include "Source/Runtime/MxpLog.h"
#include "VelaPanel/Music/ITracksChangeListener.h"
#include "VelaPanel/Music/PlaylistHeaderButtons.h"
#include "VelaPanel/Music/PlaylistItemListener.h"
#include "VelaPanel/Music/TrackCountText.h"
#include "VelaPanel/Shell/ShellComponents.h"

namespace {
constexpr MxpFixed F(int32_t pixels) { return MxpIntToFixed(pixels); }
constexpr uint32_t kLeftTop = MxpUINode::kAlignLeft | MxpUINode::kAlignTop;
}  // namespace

int32_t PlaylistFolderControlItem::TitleWidth(const Orientation& o, bool counted) {
  if (counted) return o.titleWidth;
  // Without the play icon the title reaches the play button's right end,
  // kept in by the inset it has on the left.
  const int32_t inset = o.titleX - o.playX;
  // For the upright WVGA table the inset is 112 - 101 = 11, so an uncounted title gets 101 + 379 -
  // 11 - 112 = 357 pixels instead of 280 and ends at 469, 11 short of the button's end at 480.
  return std::max(o.titleWidth, o.playX + o.playWidth - inset - o.titleX);
}

// The numbers fill Orientation by position, so its fields and these rows must keep the same order.
// The table is a static local, which lets the row keep a plain pointer to it.
const PlaylistFolderControlItem::Layout& PlaylistFolderControlItem::WvgaLayout() {
  static const Layout layout{
      {480, 118, 101, 87, 379, 87, 0, 22, 101, 22, 112, 26, 40, 280, 44, 112, 64, 280, 28, 395, 43},
      {662, 106, 140, 87, 479, 87, 20, 10, 160, 10, 171, 14, 28, 380, 38, 171, 52, 380, 28, 557, 31},
      38,
      28};
  return layout;
}

const PlaylistFolderControlItem::Layout& PlaylistFolderControlItem::QvgaLayout() {
  // Upright as sideways: the title and the count stand in boxes as tall as
  // their fonts, one below the other, from 2 pixels below the buttons' top,
  // and the play icon is centred on the button's height.
  static const Layout layout{
      {240, 47, 50, 44, 190, 44, 0, 9, 50, 9, 56, 11, 15, 140, 19, 56, 30, 140, 14, 197, 19},
      {265, 53, 56, 44, 192, 44, 8, 5, 64, 5, 68, 7, 11, 152, 19, 68, 26, 152, 14, 223, 15},
      19,
      14};
  return layout;
}

std::wstring PlaylistFolderControlItem::TitleFor(const std::wstring& name) {
  if (name.empty()) return L"\\";
  if (name == L"\\") return L"..\\";
  return L"..\\" + name;
}

PlaylistFolderControlItem::PlaylistFolderControlItem(MxpUIEngine* engine, MxpFixed pressX, MxpFixed pressY)
    : UIFocusableComponent(engine), m_pressX(pressX), m_pressY(pressY), m_layout(&WvgaLayout()) {
  // Must come before Build, which takes sizes from m_layout and image paths from m_screenSet.
  if (m_screenSet.ApplyScreen()) m_layout = &QvgaLayout();
  // A failed Build leaves the remaining child pointers null, which is why the other methods test
  // them. The play button is made last, so IsInitialized needs to look at nothing else.
  if (!Build()) {
    MXP_LOG_ERROR("Failed to initialize components\n");
    return;
  }
  OnOrientationChanged(IsLandscapeScreen());
}

PlaylistFolderControlItem::~PlaylistFolderControlItem() { StopListening(); }

// Without an engine the row counts as upright.
bool PlaylistFolderControlItem::IsLandscapeScreen() const { return m_engine != nullptr && m_engine->IsLandscape(); }

const PlaylistFolderControlItem::Orientation& PlaylistFolderControlItem::Current() const {
  return IsLandscapeScreen() ? m_layout->landscape : m_layout->portrait;
}

UIComponentText* PlaylistFolderControlItem::AddText(int32_t width, int32_t height, int32_t fontHeight,
                                                     uint32_t color) {
  MxpUIComponentDescriptor descriptor;
  descriptor.typeCode = MxpUIComponentDescriptor::kTypeText;
  descriptor.alignment = kLeftTop;
  descriptor.width = F(width);
  descriptor.height = F(height);
  auto* label = CreateShellComponentAs<UIComponentText>(&descriptor, false);
  if (label == nullptr) return nullptr;
  label->SetFont(F(fontHeight), L"", false, false, false, false);
  label->SetColorRGB(color);
  label->SetLayer(kLayer);
  label->SetEllipsisMode(UIComponentText::kEllipsisLastLine);
  label->SetText(L"", false);
  AddChild(label);
  return label;
}

bool PlaylistFolderControlItem::Build() {
  const Orientation& p = m_layout->portrait;
  const Orientation& l = m_layout->landscape;

  MxpUIComponentDescriptor icon;
  icon.typeCode = MxpUIComponentDescriptor::kTypeImage;
  icon.alignment = kLeftTop;
  icon.textureNames.push_back(m_screenSet.GetImagePath(L"\\play_small.png"));
  m_playIcon = CreateShellComponentAs<MxpUIComponentImage>(&icon, false);
  if (m_playIcon == nullptr) return false;
  m_playIcon->SetLayer(kLayer);
  // Hidden until ShowCount gets a count above zero.
  ShowNode(m_playIcon, false);
  AddChild(m_playIcon);

  m_title = AddText(p.titleWidth, p.titleHeight, m_layout->titleFontHeight, kTitleColor);
  if (m_title == nullptr) return false;
  m_count = AddText(p.countWidth, p.countHeight, m_layout->countFontHeight, kCountColor);
  if (m_count == nullptr) return false;

  // The button gets its sizes for both orientations, and this row as its listener.
  m_upButton = PlaylistHeaderButtons::Make(true, {p.upWidth, p.upHeight, l.upWidth, l.upHeight},
                                           m_screenSet.GetImagePath(L"\\folder_up.png"), this);
  if (m_upButton == nullptr) return false;
  AddFocusableChild(m_upButton);
  m_playButton =
      PlaylistHeaderButtons::Make(false, {p.playWidth, p.playHeight, l.playWidth, l.playHeight}, L"", this);
  if (m_playButton == nullptr) return false;
  AddFocusableChild(m_playButton);
  return true;
}

void PlaylistFolderControlItem::StopListening() {
  // Waits for a count event being delivered to this row.
  if (m_folderItem) m_folderItem->RemoveListener(this);
}

void PlaylistFolderControlItem::Release() {
  // When the release is deferred nothing is torn down yet: the subscription, items and listeners
  // stay in place.
  if (DeferRelease()) return;
  // Needs m_folderItem, so it runs before that reference is dropped.
  StopListening();
  m_folderItem.Release();
  m_upItem.Release();
  m_itemListener = nullptr;
  m_tracksListener = nullptr;
  UIFocusableComponent::Release();
}

void PlaylistFolderControlItem::SetFolderItem(RefPtr<PlaylistDataItem> item) {
  // Setting the same folder again keeps the subscription but still refreshes the texts below.
  if (item != m_folderItem) {
    StopListening();
    m_folderItem = item;
    if (m_folderItem) m_folderItem->AddListener(this);
  }
  // The count now in force is shown here; a change noted before is old.
  m_countChanged = false;
  if (m_title != nullptr) m_title->SetText(TitleFor(m_folderItem ? m_folderItem->GetName() : std::wstring()), false);
  // Read after the flag is cleared: a count stored earlier is picked up here, and an event that
  // comes later sets the flag again for the next frame. The tracks listener is not told from here.
  ShowCount(m_folderItem ? m_folderItem->GetTrackCount() : 0);
  LayOut(false);
}

void PlaylistFolderControlItem::ShowCount(int32_t count) {
  if (m_count == nullptr) return;
  m_count->SetText(TrackCountText::Format(count), false);
  ShowNode(m_playIcon, count > 0);
}

// The play icon is left alone, because its visibility follows the count.
void PlaylistFolderControlItem::SetVisible(bool show) {
  ShowNode(this, show);
  ShowNode(m_upButton, show);
  ShowNode(m_playButton, show);
}

// Positions are worked out from the table each time, not moved from where they stand, so repeated
// calls never add up the offset. The press offset is already 16.16 and is added after the pixels
// are converted. In the upright WVGA table the title sits at y 26 with a count below it and at y
// 40 without one.
void PlaylistFolderControlItem::LayOut(bool withOffset) {
  const Orientation& o = Current();
  const MxpFixed dx = withOffset ? m_pressX : 0;
  const MxpFixed dy = withOffset ? m_pressY : 0;
  const bool counted = m_count != nullptr && m_count->GetTextWidth() > 0;
  if (m_title != nullptr) {
    const MxpFixed titleWidth = F(TitleWidth(o, counted));
    if (m_title->GetWidth() != titleWidth) m_title->SetSize(titleWidth, F(o.titleHeight));
    m_title->SetPosition(F(o.titleX) + dx, F(counted ? o.titleYWithCount : o.titleYWithoutCount) + dy, 0);
  }
  if (m_count != nullptr) m_count->SetPosition(F(o.countX) + dx, F(o.countY) + dy, 0);
  if (m_playIcon != nullptr) m_playIcon->SetPosition(F(o.iconX) + dx, F(o.iconY) + dy, 0);
}

void PlaylistFolderControlItem::UpdatePressOffset() {
  // Asks the button for its state, so the offset can be restored after a call such as
  // SetFolderItem has laid the row out without it.
  LayOut(m_playButton != nullptr && m_playButton->GetState() == MxpUIComponentButton::kStateDown);
}

// Places everything without the press offset, even if the play button is held.
void PlaylistFolderControlItem::OnOrientationChanged(bool landscape) {
  const Orientation& o = landscape ? m_layout->landscape : m_layout->portrait;
  SetSize(F(o.rowWidth), F(o.rowHeight));
  if (m_upButton != nullptr) {
    m_upButton->SetPosition(F(o.upX), F(o.upY), 0);
    m_upButton->SetSize(F(o.upWidth), F(o.upHeight));
  }
  if (m_playButton != nullptr) {
    m_playButton->SetPosition(F(o.playX), F(o.playY), 0);
    m_playButton->SetSize(F(o.playWidth), F(o.playHeight));
  }
  if (m_count != nullptr) m_count->SetSize(F(o.countWidth), F(o.countHeight));
  // Laid out for the orientation being entered: the engine may not have
  // switched yet.
  const bool counted = m_count != nullptr && m_count->GetTextWidth() > 0;
  if (m_title != nullptr) m_title->SetSize(F(TitleWidth(o, counted)), F(o.titleHeight));
  if (m_title != nullptr) m_title->SetPosition(F(o.titleX), F(counted ? o.titleYWithCount : o.titleYWithoutCount), 0);
  if (m_count != nullptr) m_count->SetPosition(F(o.countX), F(o.countY), 0);
  if (m_playIcon != nullptr) m_playIcon->SetPosition(F(o.iconX), F(o.iconY), 0);
  UIFocusableComponent::OnOrientationChanged(landscape);
}

void PlaylistFolderControlItem::OnButtonClicked(MxpUIComponent* button) {
  if (button == nullptr || !HasFlag(kFlagVisible) || m_itemListener == nullptr) return;
  if (button == m_upButton) {
    // The item is passed as it stands, null if none was set.
    m_itemListener->OnItemClicked(m_upItem);
  } else if (button == m_playButton) {
    m_itemListener->OnItemClicked(m_folderItem);
  }
}

void PlaylistFolderControlItem::OnButtonDown(MxpUIComponent* button) {
  // The up button is ignored, since the texts and the icon belong to the play button.
  if (button != nullptr && button == m_playButton) LayOut(true);
}

void PlaylistFolderControlItem::OnButtonUp(MxpUIComponent* button) {
  if (button != nullptr && button == m_playButton) LayOut(false);
}

void PlaylistFolderControlItem::OnContentEvent(int32_t event, void* data) {
  // Reading m_folderItem on the worker relies on SetFolderItem and Release changing it only after
  // the listener has been removed, which waits for a delivery in progress.
  if (event != kContentEventTrackCountChanged || data == nullptr || data != m_folderItem.Get()) return;
  // Set before the scene is marked changed, so a frame drawn for that mark finds it.
  m_countChanged = true;
  MxpUINode::SetSceneChanged(true);
}

void PlaylistFolderControlItem::CollectDrawList(MxpUINode** heads) {
  // The exchange reads and clears in one step, so a change arriving during this pass is kept for
  // the next one. Several changes between two frames become one update with the latest count.
  if (m_countChanged.exchange(false) && m_count != nullptr) {
    const int32_t count = m_folderItem ? m_folderItem->GetTrackCount() : 0;
    ShowCount(count);
    if (m_tracksListener != nullptr) m_tracksListener->OnTracksChanged(count);
    // The title's width and height on screen may change when the count text appears or vanishes,
    // so the layout follows ShowCount.
    LayOut(false);
  }
  // Runs last, so the base pass works with the new text and positions in this same frame.
  UIFocusableComponent::CollectDrawList(heads);
}
