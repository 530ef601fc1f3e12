/*
 * Draws one list row and carries two flows through it. A tap starts the click feedback, its end
 * leads to OnClick, and that passes the item on to the listener. A track count comes the other
 * way: OnContentEvent raises an atomic flag, and CollectDrawList lowers it and rewrites the text.
 * The constructor registers the row with its item, and DetachFromItem must undo that before the
 * row goes, from Release or at the latest from the destructor.
 */
#include "VelaPanel/Music/PlaylistItem.h"

#include <algorithm>

#include "Source/Components/MxpUIComponentImage.h"
#include "Source/Components/UIComponentText.h"
#include "Source/Engine/MxpUIEngine.h"
#include "Source/Engine/MxpUINodeSprite.h"
#include "Source/Factory/MxpUIComponentDescriptor.h"
#include "Source/Runtime/MxpLog.h"
#include "Source/UI/MxpUIInputManager.h"
#include "VelaPanel/Music/PlaylistItemListener.h"
#include "VelaPanel/Music/TrackCountText.h"
#include "VelaPanel/Shell/ShellComponents.h"

namespace {
constexpr MxpFixed F(int32_t pixels) { return MxpIntToFixed(pixels); }
constexpr uint32_t kLeftTop = MxpUINode::kAlignLeft | MxpUINode::kAlignTop;
}  // namespace

const PlaylistItem::Layout& PlaylistItem::WvgaLayout() {
  static const Layout layout{F(375), F(550), F(112), F(112), F(18), F(24), F(50),  F(75),
                             F(21),  F(44),  F(75),  F(62),  F(28), F(480), F(662), F(112), F(112)};
  return layout;
}

const PlaylistItem::Layout& PlaylistItem::QvgaLayout() {
  static const Layout layout{F(187), F(220), F(45), F(56), F(9),   F(10),  F(20), F(37),
                             F(10),  F(22),  F(37), F(30), F(14), F(240), F(265), F(45), F(56)};
  return layout;
}

PlaylistItem::PlaylistItem(MxpUIEngine* engine, RefPtr<PlaylistDataItem> item)
    : ListItemWithClickFeedback(engine), m_item(item), m_layout(&WvgaLayout()) {
  if (m_screenSet.ApplyScreen()) m_layout = &QvgaLayout();
  // Listening starts before Build reads the count: a count that arrives in between sets
  // m_countChanged and is drawn in the next pass instead of being lost.
  if (m_item) {
    m_item->AddListener(this);
    m_listening = true;
  }
  if (!Build()) MXP_LOG_ERROR("Failed to initialize playlist item\n");
  // Runs after a failed Build too, which is why it tests the parts it resizes for null.
  OnOrientationChanged(IsLandscapeScreen());
}

PlaylistItem::~PlaylistItem() { DetachFromItem(); }

bool PlaylistItem::IsLandscapeScreen() const { return m_engine != nullptr && m_engine->IsLandscape(); }

UIComponentText* PlaylistItem::AddText(MxpFixed x, MxpFixed y, MxpFixed fontHeight, uint32_t color,
                                       const std::wstring& text) {
  MxpUIComponentDescriptor descriptor;
  descriptor.typeCode = MxpUIComponentDescriptor::kTypeText;
  descriptor.alignment = kLeftTop;
  // Reaches to the row's right edge in portrait, 375 - 75 = 300 pixels in the WVGA layout;
  // OnOrientationChanged sets the width anew.
  descriptor.width = m_layout->portraitWidth - x;
  descriptor.height = m_layout->nameHeight;
  auto* label = CreateShellComponentAs<UIComponentText>(&descriptor, false);
  if (label == nullptr) return nullptr;
  label->SetFont(fontHeight, L"", false, false, false, false);
  label->SetColorRGB(color);
  label->SetLayer(kLayer);
  // A name longer than the row ends in "...".
  label->SetEllipsisMode(UIComponentText::kEllipsisLastLine);
  label->SetText(text, false);
  label->SetPosition(x, y, 0);
  AddChild(label);
  return label;
}

bool PlaylistItem::Build() {
  const Layout& l = *m_layout;
  // Without an item the row is still built, as a playlist with an empty name and a count of 0.
  const int32_t kind = m_item ? m_item->GetKind() : PlaylistDataItem::kKindPlaylist;
  m_folderIcon = kind == PlaylistDataItem::kKindFolder || kind == PlaylistDataItem::kKindBrowseRoot;

  MxpUIComponentDescriptor icon;
  icon.typeCode = MxpUIComponentDescriptor::kTypeImage;
  icon.alignment = kLeftTop;
  icon.width = l.iconSize;
  icon.height = l.iconSize;
  icon.textureNames.push_back(m_screenSet.GetImagePath(m_folderIcon ? L"\\icon_folder.png" : L"\\playlist.png"));
  m_icon = CreateShellComponentAs<MxpUIComponentImage>(&icon, false);
  if (m_icon == nullptr) return false;
  m_icon->SetLayer(kLayer);
  m_icon->SetPosition(l.iconX, l.iconY, 0);
  AddChild(m_icon);

  m_name = AddText(l.nameX, l.nameY, l.nameHeight, kNameColor, m_item ? m_item->GetName() : std::wstring());
  if (m_name == nullptr) return false;
  m_count = AddText(l.countX, l.countY, l.countHeight, kCountColor,
                    TrackCountText::Format(m_item ? m_item->GetTrackCount() : 0));
  if (m_count == nullptr) return false;

  m_overlay = AddClickOverlay(kLayer);
  return m_overlay != nullptr;
}

void PlaylistItem::DetachFromItem() {
  // Makes repeated calls harmless: the page, Release and the destructor may each get here.
  if (!m_listening) return;
  m_listening = false;
  // Waits for a count event being delivered to this row.
  if (m_item) m_item->RemoveListener(this);
}

void PlaylistItem::Release() {
  // When the release is put off, the row stays attached to its item, so an owner that needs
  // silence at once calls DetachFromItem itself.
  if (DeferRelease()) return;
  DetachFromItem();
  m_listener = nullptr;
  ListItemWithClickFeedback::Release();
}

void PlaylistItem::OnOrientationChanged(bool landscape) {
  const Layout& l = *m_layout;
  const MxpFixed width = landscape ? l.landscapeWidth : l.portraitWidth;
  SetSize(width, landscape ? l.landscapeHeight : l.portraitHeight);
  // In landscape the name of the WVGA layout gets 550 - 75 = 475 pixels.
  if (m_name != nullptr) m_name->SetSize(width - l.nameX, l.nameHeight);
  if (m_count != nullptr) m_count->SetSize(width - l.countX, l.nameHeight);
  if (m_overlay != nullptr) {
    m_overlay->SetSize(landscape ? l.overlayLandscapeWidth : l.overlayPortraitWidth,
                       landscape ? l.overlayLandscapeHeight : l.overlayPortraitHeight);
  }
  ListItemWithClickFeedback::OnOrientationChanged(landscape);
}

void PlaylistItem::SetAlpha(MxpFixed alpha) {
  MxpUIComponent::SetAlpha(alpha);
  // A row the list fades at its edge is gone a third of the way into the
  // fade, as the settings rows are: a sliver of a row below the view would
  // otherwise show its text over the tab bar.
  MxpFixed parts = alpha;
  if (alpha != 0 && alpha < kMxpFixedOne) {
    // Alpha 0.75 gives 1.0 - 3 x 0.25 = 0.25, and from two thirds down the result is 0. The 64-bit
    // arithmetic keeps the tripled difference from overflowing.
    parts = static_cast<MxpFixed>(std::max<int64_t>(kMxpFixedOne - 3 * (static_cast<int64_t>(kMxpFixedOne) - alpha), 0));
  }
  if (m_icon != nullptr) m_icon->SetAlpha(parts);
  if (m_name != nullptr) m_name->SetAlpha(parts);
  if (m_count != nullptr) m_count->SetAlpha(parts);
}

void PlaylistItem::OnPointerEvent(uint32_t type, const MxpPoint* point, uint32_t time, bool* handled) {
  // A null `handled` counts as not handled yet.
  if (type != MxpUIInputManager::kPointerTapRelease || (handled != nullptr && *handled)) return;
  StartClickAnimation();
  if (handled != nullptr) *handled = true;
}

void PlaylistItem::OnClickFeedbackFinished() { OnClick(); }

void PlaylistItem::OnClick() {
  // The listener may release this row: nothing of it is used afterwards.
  PlaylistItemListener* listener = m_listener;
  // This copy keeps the item alive should the row be released inside the call.
  RefPtr<PlaylistDataItem> item = m_item;
  if (listener != nullptr) listener->OnItemClicked(item);
}

void PlaylistItem::OnContentEvent(int32_t event, void* data) {
  // Compares addresses, so an event about another item leaves the row alone.
  if (event != kContentEventTrackCountChanged || data == nullptr || data != m_item.Get()) return;
  // Set before the scene is marked, so the pass that follows finds it.
  m_countChanged = true;
  MxpUINode::SetSceneChanged(true);
}

void PlaylistItem::UpdateCount() {
  if (m_count != nullptr) m_count->SetText(TrackCountText::Format(m_item ? m_item->GetTrackCount() : 0), false);
}

void PlaylistItem::CollectDrawList(MxpUINode** heads) {
  // The flag is cleared before the count is read: a change that arrives during UpdateCount raises
  // it again and is drawn one pass later. Several changes between two passes cost one rewrite.
  if (m_countChanged.exchange(false)) UpdateCount();
  ListItemWithClickFeedback::CollectDrawList(heads);
}
