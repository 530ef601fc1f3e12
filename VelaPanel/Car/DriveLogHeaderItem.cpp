/*
 * Builds an icon and one line of text, fills the line with the log's name and keeps it current
 * through the observer registry. A change sets an atomic flag and wakes the frame scheduler; the
 * next CollectDrawList sees the flag and reads the name again, so the writer's thread touches no
 * node. Registration is undone by Release or the destructor, whichever runs first.
 */
#include "VelaPanel/Car/DriveLogHeaderItem.h"

#include <string>

#include "Source/Components/MxpUIComponentImage.h"
#include "Source/Components/UIComponentText.h"
#include "Source/Engine/MxpUIEngine.h"
#include "Source/Factory/MxpUIComponentDescriptor.h"
#include "Source/Runtime/MxpFrameScheduler.h"
#include "VelaPanel/Car/DriveLogObserverRegistry.h"
#include "VelaPanel/Car/LogfileHelper.h"
#include "VelaPanel/Shell/ShellComponents.h"

namespace {
constexpr MxpFixed F(int32_t pixels) { return MxpIntToFixed(pixels); }

// Pixel sizes for one screen class; only the widths depend on the orientation. In portrait the
// text reaches the right edge of the row: 43 + 373 = 416 in kWvga, 20 + 188 = 208 in kQvga.
struct HeaderLayout {
  int32_t iconWidth, iconHeight, iconX, iconY;
  int32_t textHeight, textX, textY;
  int32_t portraitWidth, landscapeWidth, height;
  int32_t portraitTextWidth, landscapeTextWidth;
};
constexpr HeaderLayout kWvga{38, 45, 0, 18, 34, 43, 18, 416, 598, 85, 373, 465};
constexpr HeaderLayout kQvga{18, 22, 0, 9, 17, 20, 9, 208, 233, 42, 188, 177};
}  // namespace

DriveLogHeaderItem::DriveLogHeaderItem(MxpUIEngine* engine, int32_t logId) : MxpUIComponent(engine), m_logId(logId) {
  const HeaderLayout& l = m_screenSet.ApplyScreen() ? kQvga : kWvga;
  SetSize(F(l.portraitWidth), F(l.height));

  MxpUIComponentDescriptor icon;
  icon.typeCode = MxpUIComponentDescriptor::kTypeImage;
  icon.alignment = kAlignLeft | kAlignTop;
  icon.width = F(l.iconWidth);
  icon.height = F(l.iconHeight);
  icon.textureNames.push_back(m_screenSet.GetImagePath(L"\\icon_trackdoc.png"));
  // Loaded at once: a texture task of the factory outlives a row dropped
  // before it ran.
  m_icon = CreateShellComponentAs<MxpUIComponentImage>(&icon, false);
  if (m_icon != nullptr) {
    m_icon->SetLayer(kLayer);
    m_icon->SetPosition(F(l.iconX), F(l.iconY), 0);
    AddChild(m_icon);
  }

  MxpUIComponentDescriptor text;
  text.typeCode = MxpUIComponentDescriptor::kTypeText;
  text.alignment = kAlignLeft | kAlignTop;
  text.width = F(l.portraitTextWidth);
  text.height = F(l.textHeight);
  m_text = CreateShellComponentAs<UIComponentText>(&text, true);
  if (m_text != nullptr) {
    // A name is shown as typed, markup characters included.
    m_text->SetMarkupEnabled(false);
    m_text->SetFont(F(l.textHeight), L"", false, false, false, false);
    m_text->SetColorRGB(kTextColor);
    m_text->SetEllipsisMode(UIComponentText::kEllipsisLastLine);
    m_text->SetLayer(kLayer);
    m_text->SetPosition(F(l.textX), F(l.textY), 0);
    AddChild(m_text);
  }
  ReadName();
  // The sizes above are the portrait ones; this puts in those of the current orientation. A null
  // engine counts as portrait.
  OnOrientationChanged(engine != nullptr && engine->IsLandscape());
  m_registered = DriveLogObserverRegistry::Register(this, logId);
}

DriveLogHeaderItem::~DriveLogHeaderItem() { Unregister(); }

void DriveLogHeaderItem::Unregister() {
  // Release and the destructor both come here; the flag lets the registration be removed once.
  if (!m_registered) return;
  DriveLogObserverRegistry::Unregister(this, m_logId);
  m_registered = false;
}

void DriveLogHeaderItem::Release() {
  // While the release is deferred the row stays whole and registered.
  if (DeferRelease()) return;
  Unregister();
  m_text = nullptr;
  m_icon = nullptr;
  MxpUIComponent::Release();
}

void DriveLogHeaderItem::ReadName() {
  // Cleared before the read, so a rename that arrives during it marks the row again for the next
  // pass.
  m_dirty = false;
  std::wstring name;
  LogfileHelper::ReadName(m_logId, name);
  if (m_text != nullptr) m_text->SetText(name, false);
}

void DriveLogHeaderItem::DriveLogChanged(int32_t logId, DriveLogChange change) {
  if (logId != m_logId || change != kDriveLogNameWritten) return;
  // Marked before the wake, so the pass it causes finds the flag set.
  m_dirty = true;
  MxpFrameScheduler::Wake();  // the next pass reads the name
}

void DriveLogHeaderItem::CollectDrawList(MxpUINode** heads) {
  // Read ahead of the base pass, so the new name is drawn in this same frame.
  if (m_dirty.load()) ReadName();
  MxpUIComponent::CollectDrawList(heads);
}

void DriveLogHeaderItem::OnOrientationChanged(bool landscape) {
  const HeaderLayout& l = m_screenSet.IsQvga() ? kQvga : kWvga;
  SetSize(F(landscape ? l.landscapeWidth : l.portraitWidth), F(l.height));
  if (m_text != nullptr) m_text->SetSize(F(landscape ? l.landscapeTextWidth : l.portraitTextWidth), F(l.textHeight));
  MxpUIComponent::OnOrientationChanged(landscape);
}

void DriveLogHeaderItem::SetAlpha(MxpFixed alpha) {
  MxpUIComponent::SetAlpha(alpha);
  // The children are given the alpha one by one; either may be null if it could not be made.
  if (m_text != nullptr) m_text->SetAlpha(alpha);
  if (m_icon != nullptr) m_icon->SetAlpha(alpha);
}
