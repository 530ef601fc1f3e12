/*
 * Builds a row from an icon, a text and two buttons, and places them from a table of pixel
 * positions chosen once for the screen and read per orientation. The buttons report to the row,
 * which matches the sender by pointer and hands the matching item to its listener. The icon and
 * text are children of the row, not of the right button, so the press handlers move them
 * themselves. The items and the listener can be replaced at any time; a click reads whatever is
 * set then.
 */
#include "VelaPanel/Music/PlayFromFolderItem.h"

#include "Source/Components/MxpUIComponentButton.h"
#include "Source/Components/MxpUIComponentImage.h"
#include "Source/Components/UIComponentText.h"
#include "Source/Engine/MxpUIEngine.h"
#include "Source/Factory/MxpUIComponentDescriptor.h"
#include "Source/Runtime/MxpLog.h"
#include "Source/Strings/MxpStringTable.h"
#include "VelaPanel/Music/PlaylistHeaderButtons.h"
#include "VelaPanel/Music/PlaylistItemListener.h"
#include "VelaPanel/Shell/ShellComponents.h"

namespace {
constexpr MxpFixed F(int32_t pixels) { return MxpIntToFixed(pixels); }
constexpr uint32_t kLeftTop = MxpUINode::kAlignLeft | MxpUINode::kAlignTop;
}  // namespace

const PlayFromFolderItem::Layout& PlayFromFolderItem::WvgaLayout() {
  // Values follow the field order of Orientation, portrait first, font height last. In portrait
  // the left button's 101 and the right one's 379 fill the 480 wide row, so rightX is 101 too; a
  // changed width needs its neighbour's numbers changed with it.
  static const Layout layout{
      {480, 118, 101, 87, 379, 87, 0, 22, 101, 22, 167, 39, 290, 44, 112, 42},
      {662, 118, 140, 87, 479, 87, 20, 10, 160, 10, 226, 27, 380, 38, 171, 30},
      38};
  return layout;
}

const PlayFromFolderItem::Layout& PlayFromFolderItem::QvgaLayout() {
  static const Layout layout{
      {240, 47, 55, 34, 190, 34, 0, 9, 50, 9, 83, 16, 145, 17, 56, 17},
      {265, 60, 56, 44, 191, 44, 8, 5, 64, 5, 90, 13, 152, 19, 68, 15},
      19};
  return layout;
}

PlayFromFolderItem::PlayFromFolderItem(MxpUIEngine* engine, MxpFixed pressX, MxpFixed pressY)
    : UIFocusableComponent(engine), m_pressX(pressX), m_pressY(pressY), m_layout(&WvgaLayout()) {
  // The table must be settled before Build, which reads sizes and the font height from it.
  if (m_screenSet.ApplyScreen()) m_layout = &QvgaLayout();
  if (!Build()) {
    MXP_LOG_ERROR("Failed to initialize components\n");
    return;
  }
  SetSize(F(m_layout->portrait.rowWidth), F(m_layout->portrait.rowHeight));
  // Called from the constructor, this runs this class's version even for a derived object.
  OnOrientationChanged(IsLandscapeScreen());
}

bool PlayFromFolderItem::IsLandscapeScreen() const { return m_engine != nullptr && m_engine->IsLandscape(); }

const PlayFromFolderItem::Orientation& PlayFromFolderItem::Current() const {
  return IsLandscapeScreen() ? m_layout->landscape : m_layout->portrait;
}

// Stops at the first part that cannot be made and leaves the earlier ones attached, so the
// pointers of later parts stay null. The right button is made last because IsInitialized tests it
// alone.
bool PlayFromFolderItem::Build() {
  const Orientation& p = m_layout->portrait;
  const Orientation& l = m_layout->landscape;

  MxpUIComponentDescriptor icon;
  icon.typeCode = MxpUIComponentDescriptor::kTypeImage;
  icon.alignment = kLeftTop;
  icon.textureNames.push_back(m_screenSet.GetImagePath(L"\\icon_folder.png"));
  m_icon = CreateShellComponentAs<MxpUIComponentImage>(&icon, false);
  if (m_icon == nullptr) return false;
  m_icon->SetLayer(kLayer);
  AddChild(m_icon);

  MxpUIComponentDescriptor text;
  text.typeCode = MxpUIComponentDescriptor::kTypeText;
  text.alignment = kLeftTop;
  text.width = F(p.textWidth);
  text.height = F(p.textHeight);
  m_text = CreateShellComponentAs<UIComponentText>(&text, false);
  if (m_text == nullptr) return false;
  std::wstring label;
  MxpStringTable* strings = MxpStringTable::GetInstance();
  // Without a string table the label stays empty and the build goes on.
  if (strings != nullptr) strings->GetString(label, kTextId);
  m_text->SetFont(F(m_layout->fontHeight), L"", false, false, false, false);
  m_text->SetColorRGB(kTextColor);
  m_text->SetLayer(kLayer);
  m_text->SetEllipsisMode(UIComponentText::kEllipsisLastLine);
  m_text->SetText(label, false);
  AddChild(m_text);

  m_leftButton = PlaylistHeaderButtons::Make(true, {p.leftWidth, p.leftHeight, l.leftWidth, l.leftHeight},
                                             m_screenSet.GetImagePath(L"\\back.png"), this);
  if (m_leftButton == nullptr) return false;
  AddFocusableChild(m_leftButton);
  m_rightButton =
      PlaylistHeaderButtons::Make(false, {p.rightWidth, p.rightHeight, l.rightWidth, l.rightHeight}, L"", this);
  if (m_rightButton == nullptr) return false;
  AddFocusableChild(m_rightButton);
  return true;
}

void PlayFromFolderItem::Release() {
  // While the release is deferred, the listener and items stay set.
  if (DeferRelease()) return;
  m_listener = nullptr;
  m_first.Release();
  m_second.Release();
  UIFocusableComponent::Release();
}

void PlayFromFolderItem::SetVisible(bool show) {
  ShowNode(this, show);
  ShowNode(m_leftButton, show);
  ShowNode(m_rightButton, show);
}

void PlayFromFolderItem::LayOutContent(bool withOffset) {
  const Orientation& o = Current();
  // Positions are worked out from the table each time, not from where the nodes stand, so a down
  // followed by an enter doesn't add up: with a 2 pixel offset, WVGA portrait text goes from 167
  // to 169 and stays there.
  const MxpFixed dx = withOffset ? m_pressX : 0;
  const MxpFixed dy = withOffset ? m_pressY : 0;
  if (m_text != nullptr) m_text->SetPosition(F(o.textX) + dx, F(o.textY) + dy, 0);
  if (m_icon != nullptr) m_icon->SetPosition(F(o.iconX) + dx, F(o.iconY) + dy, 0);
}

void PlayFromFolderItem::OnOrientationChanged(bool landscape) {
  const Orientation& o = landscape ? m_layout->landscape : m_layout->portrait;
  SetSize(F(o.rowWidth), F(o.rowHeight));
  if (m_leftButton != nullptr) {
    m_leftButton->SetPosition(F(o.leftX), F(o.leftY), 0);
    m_leftButton->SetSize(F(o.leftWidth), F(o.leftHeight));
  }
  if (m_rightButton != nullptr) {
    m_rightButton->SetPosition(F(o.rightX), F(o.rightY), 0);
    m_rightButton->SetSize(F(o.rightWidth), F(o.rightHeight));
  }
  if (m_text != nullptr) m_text->SetSize(F(o.textWidth), F(o.textHeight));
  // Takes the orientation from the engine, not from the argument, so the engine must already
  // report the new one. A press offset in effect is dropped.
  LayOutContent(false);
  UIFocusableComponent::OnOrientationChanged(landscape);
}

void PlayFromFolderItem::OnButtonClicked(MxpUIComponent* button) {
  // The null check also keeps a null sender from matching a button that was never made.
  if (button == nullptr || !HasFlag(kFlagVisible) || m_listener == nullptr) return;
  if (button == m_leftButton) {
    m_listener->OnItemClicked(m_first);
  } else if (button == m_rightButton) {
    m_listener->OnItemClicked(m_second);
  }
}

void PlayFromFolderItem::OnButtonDown(MxpUIComponent* button) {
  if (button != nullptr && button == m_rightButton) LayOutContent(true);
}

void PlayFromFolderItem::OnButtonUp(MxpUIComponent* button) {
  if (button != nullptr && button == m_rightButton) LayOutContent(false);
}
