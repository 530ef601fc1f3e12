/*
 * Fills a modal dialog with a message, a box behind it and two answers. Activate reads the
 * parameters, builds the box to fit the text, lays everything out and starts the fade of
 * DialogPage, which calls back into OnShowFinished and OnHideFinished. Soft keys and presses
 * outside the box both end in Answer, which passes the choice to the listener and leaves the
 * dialog's state as it is.
 */
#include "VelaPanel/Dialogs/ConfirmDialogPage.h"

#include <algorithm>

#include "Source/Components/MxpUIComponentImage.h"
#include "Source/Components/UIComponentText.h"
#include "Source/Runtime/MxpLog.h"
#include "Source/UI/UISoftKeyBarManager.h"

ConfirmDialogPage::ConfirmDialogPage(MxpUIEngine* engine) : DialogPage(engine) {
  const Sizes& sizes = GetSizes();
  m_text = CreateText(sizes.textWidth, sizes.textHeight, sizes.fontHeight);
  // The page stays usable without its text: the methods below allow for a null m_text, and the box
  // then takes its minimum height.
  if (m_text == nullptr) {
    MXP_LOG_ERROR("Failed to create the confirm dialog's text.\n");
    return;
  }
  m_text->SetLineMode(kLineMode, kMaxLines);
  m_text->SetTextAlignment(UIComponentText::kAlignTextCenter);
  AddChild(m_text);
  LayOut();
}

void ConfirmDialogPage::SetConfirmDialogPageListener(IConfirmDialogPageListener* listener) {
  if (listener != nullptr && m_listener != nullptr && listener != m_listener) {
    MXP_LOG_ERROR(
        "ConfirmDialogPage::SetConfirmDialogPageListener(): Taking over the confirm dialog listener. Is this "
        "intended?\n");
  }
  m_listener = listener;
}

void ConfirmDialogPage::ApplyParameters(PageParameters& parameters) {
  m_message = Parameter(parameters, L"text");
  m_leftLabel = Parameter(parameters, L"lsk");
  m_rightLabel = Parameter(parameters, L"rsk");
  if (m_text != nullptr) m_text->SetText(m_message, true);
}

void ConfirmDialogPage::Activate(PageParameters& parameters) {
  ApplyParameters(parameters);
  // Follows ApplyParameters because the box height comes from the text just set, and precedes
  // LayOut, which positions the new box.
  BuildVisuals();
  LayOut();
  BeginShow();
}

void ConfirmDialogPage::Deactivate() { BeginHide(); }

void ConfirmDialogPage::BuildVisuals() {
  // Entered again while fading out: the box follows the new text.
  ReleaseBox();
  const Sizes& sizes = GetSizes();
  const int32_t textHeight = m_text != nullptr ? MxpFixedToInt(m_text->GetHeight()) : 0;
  // With the WVGA sizes, a text 38 pixels high gives a box of 290, one of 310 a box of 310.
  m_box = CreateFrame(L"Settings_box", sizes.boxWidth, std::max(textHeight, sizes.boxMinHeight));
  if (m_box != nullptr) {
    // Starts at nothing; the fade's updates bring it to size through ScaleContent.
    m_box->SetScale(0);
    AddChild(m_box);
  } else {
    MXP_LOG_ERROR("Failed to create the confirm dialog's box.\n");
  }
  if (!CreateDimLayer()) MXP_LOG_ERROR("Out of memory creating a sprite in the ConfirmDialogPage.\n");
}

void ConfirmDialogPage::ReleaseBox() {
  if (m_box == nullptr) return;
  MxpUIComponentImage* box = m_box;
  // Cleared before the removal so that m_box does not point to a child that is going.
  m_box = nullptr;
  RemoveChild(box, true);
}

void ConfirmDialogPage::OnShowFinished() {
  PushSoftKeys(m_leftLabel, m_rightLabel);
  m_state = kStateShown;
}

void ConfirmDialogPage::OnHideFinished() {
  ReleaseSoftKeys();
  m_state = kStateIdle;
  m_message.clear();
  m_leftLabel.clear();
  m_rightLabel.clear();
  m_listener = nullptr;
  ReleaseDimLayer();
  ReleaseBox();
}

void ConfirmDialogPage::Answer(bool accepted) {
  IConfirmDialogPageListener* listener = m_listener;
  if (listener == nullptr) return;
  if (accepted) {
    listener->OnConfirmDialogAccepted();
  } else {
    listener->OnConfirmDialogDeclined();
  }
}

void ConfirmDialogPage::OnSoftKey(int32_t key) {
  // The keys stay on the bar until the fade-out is over, so a late press has to be ignored here.
  if (m_state != kStateShown) return;
  if (key == UISoftKeyBarManager::kLeftKey) {
    Answer(true);
  } else if (key == UISoftKeyBarManager::kRightKey) {
    Answer(false);
  }
}

void ConfirmDialogPage::OnShownPointerEvent(uint32_t type, const MxpPoint* point, uint32_t, bool*) {
  if (IsPressOutside(type, point, m_box)) Answer(false);
}

void ConfirmDialogPage::ScaleContent(MxpFixed scale) {
  if (m_box != nullptr) m_box->SetScale(scale);
  if (m_text != nullptr) m_text->SetScale(scale);
}

// The box needs no switching: it is built on entry at scale 0 and released after the fade-out.
void ConfirmDialogPage::ShowContent(bool visible) { SetVisible({m_text}, visible); }

void ConfirmDialogPage::PlaceContent(MxpFixed width, MxpFixed height) {
  const MxpFixed x = width / 2;
  const MxpFixed y = height / 2;
  if (m_box != nullptr) m_box->SetPosition(x, y, 0);
  if (m_text != nullptr) m_text->SetPosition(x, y - MxpIntToFixed(GetSizes().textRaise), 0);
}
