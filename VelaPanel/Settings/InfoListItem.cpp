/*
 * Keeps one text label centred in an area that is fixed per orientation. The constructor picks the
 * margins and font, creates the label and runs the first layout. Later texts and turns of the
 * screen go through the same OnOrientationChanged, so position, width and wrapping follow one
 * path. If the label could not be created, the row stays empty and its methods skip the label.
 */
#include "VelaPanel/Settings/InfoListItem.h"

#include "Source/Components/UIComponentText.h"
#include "Source/Engine/MxpUIEngine.h"
#include "Source/Factory/MxpUIComponentDescriptor.h"
#include "Source/Runtime/MxpLog.h"
#include "VelaPanel/Layout/ScreenSet.h"
#include "VelaPanel/Shell/ShellComponents.h"

namespace {
constexpr uint32_t kMaxLines = 5;
// The text component's wrapping mode that stops at the line limit.
constexpr uint32_t kLineWrappedLimited = 3;
}  // namespace

InfoListItem::InfoListItem(MxpUIEngine* engine, MxpFixed portraitWidth, MxpFixed portraitHeight,
                           MxpFixed landscapeWidth, MxpFixed landscapeHeight)
    : MxpUIComponent(engine),
      m_portraitWidth(portraitWidth),
      m_portraitHeight(portraitHeight),
      m_landscapeWidth(landscapeWidth),
      m_landscapeHeight(landscapeHeight) {
  // Must come before CreateLabel, which reads m_fontHeight; the margins are read by the first
  // layout at the end of the constructor.
  if (ScreenSet::IsQvgaScreen()) {
    m_portraitMargin = MxpIntToFixed(28);
    m_landscapeMargin = MxpIntToFixed(40);
    m_fontHeight = MxpIntToFixed(20);
  }
  if (!CreateLabel()) {
    MxpLog("Couldn't initialize label for InfoListItem\n");
    return;
  }
  SetSize(kMxpFixedOne, kMxpFixedOne);
  SetPosition(0, 0, 0);
  OnOrientationChanged(IsLandscapeScreen());
}

bool InfoListItem::IsLandscapeScreen() const { return m_engine != nullptr && m_engine->IsLandscape(); }

bool InfoListItem::CreateLabel() {
  MxpUIComponentDescriptor descriptor;
  descriptor.typeCode = MxpUIComponentDescriptor::kTypeText;
  descriptor.alignment = kAlignCenter;
  m_label = CreateShellComponentAs<UIComponentText>(&descriptor, false);
  if (m_label == nullptr) return false;
  m_label->SetFont(m_fontHeight, L"", false, false, false, false);
  m_label->SetColorRGB(kTextColor);
  m_label->SetLineMode(kLineWrappedLimited, kMaxLines);
  m_label->SetEllipsisMode(UIComponentText::kEllipsisLastLine);
  m_label->SetTextAlignment(UIComponentText::kAlignTextCenter);
  m_label->SetText(L"", false);
  AddChild(m_label);
  return true;
}

void InfoListItem::SetText(const std::wstring& text) {
  if (m_label == nullptr) return;
  m_label->SetText(text, true);
  // The new text is wrapped by the same pass that handles a turn of the screen.
  OnOrientationChanged(IsLandscapeScreen());
}

// No layout is run from here; the next SetText or turn fits the label again.
void InfoListItem::SetFontSize(MxpFixed height) {
  if (m_label != nullptr) m_label->SetFont(height, L"", false, false, false, false);
}

void InfoListItem::SetLayer(int layer) {
  if (m_label != nullptr) m_label->SetLayer(layer);
}

void InfoListItem::OnOrientationChanged(bool landscape) {
  if (m_label != nullptr) {
    const MxpFixed width = landscape ? m_landscapeWidth : m_portraitWidth;
    const MxpFixed height = landscape ? m_landscapeHeight : m_portraitHeight;
    const MxpFixed margin = landscape ? m_landscapeMargin : m_portraitMargin;
    m_label->SetPosition(width / 2, height / 2, 0);
    // The margin comes off both sides: an area 480 pixels wide with a 70 pixel margin leaves 340.
    // The 64-bit sum cannot overflow before it is saturated.
    m_label->SetSize(MxpFixedSaturate(static_cast<int64_t>(width) - 2 * static_cast<int64_t>(margin)),
                     m_label->GetHeight());
    // Wrapped again for the new width: a message laid out for the wider
    // landscape needs more lines in portrait.
    m_label->FitToText();
  }
  MxpUIComponent::OnOrientationChanged(landscape);
}
