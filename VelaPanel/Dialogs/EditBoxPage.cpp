/*
 * Runs one text question from fade-in to answer. Activate stores the strings and starts the show,
 * OnShowFinished pushes the soft keys and focuses the input, and from then on the soft keys, Enter
 * and a press outside end in Decide or Cancel. Those two only tell the listener; they do not hide
 * the page. OnHideFinished clears the strings and the listener, so a listener serves one use. A
 * visual may be null, so calls through these pointers test for it first.
 */
#include "VelaPanel/Dialogs/EditBoxPage.h"

#include "Source/Components/MxpUIComponentImage.h"
#include "Source/Components/UIComponentText.h"
#include "Source/Components/UIComponentTextInput.h"
#include "Source/Runtime/MxpLog.h"
#include "Source/UI/UISoftKeyBarManager.h"
#include "VelaPanel/Shell/ShellComponents.h"

EditBoxPage::EditBoxPage(MxpUIEngine* engine) : DialogPage(engine) {
  const Sizes& sizes = GetSizes();
  m_title = CreateText(sizes.TitleWidth(), sizes.titleHeight, sizes.fontHeight);
  if (m_title == nullptr) {
    // A failure here or at the input ends the construction before LayOut and leaves the later
    // pointers null, but the page object still exists.
    MXP_LOG_ERROR("Failed to create the edit box's title.\n");
    return;
  }
  AddChild(m_title);

  MxpUIComponentDescriptor descriptor;
  descriptor.typeCode = MxpUIComponentDescriptor::kTypeTextInput;
  descriptor.alignment = kAlignCenter;
  // Widths derive from the box: on WVGA 435 - 40 gives a title of 395 and 395 - 7 an input of 388;
  // on QVGA they are 190 and 187.
  descriptor.width = MxpIntToFixed(sizes.InputWidth());
  descriptor.height = MxpIntToFixed(sizes.inputHeight);
  m_input = CreateShellComponentAs<UIComponentTextInput>(&descriptor, true);
  if (m_input == nullptr) {
    MXP_LOG_ERROR("Failed when creating an input box.");
    return;
  }
  m_input->SetFont(MxpIntToFixed(sizes.fontHeight), L"", false, false, false, false);
  m_input->SetColor(0, 0, 0);
  m_input->SetLayer(kContentLayer);
  m_input->SetMaxLength(kMaxTextLength);
  m_input->SetListener(this);
  AddFocusableChild(m_input);

  m_frame = CreateFrame(L"Text_input_box", sizes.TitleWidth(), sizes.inputHeight);
  if (m_frame != nullptr) AddChild(m_frame);
  m_box = CreateFrame(L"Settings_box", sizes.boxWidth, sizes.boxHeight);
  if (m_box != nullptr) AddChild(m_box);
  if (!CreateDimLayer()) {
    MXP_LOG_ERROR("Out of memory creating a sprite in the EditBoxPage.\n");
    return;
  }
  LayOut();
}

void EditBoxPage::SetEditBoxListener(IEditBoxPageListener* listener) {
  // Clearing with null or setting the same listener again is silent, and the new value is stored
  // in every case.
  if (listener != nullptr && m_listener != nullptr && listener != m_listener) {
    MXP_LOG_ERROR("EditBoxPage::SetEditBoxListener(): Taking over the edit box listener. Is this intended?\n");
  }
  m_listener = listener;
}

void EditBoxPage::ApplyParameters(PageParameters& parameters) {
  m_titleText = Parameter(parameters, L"title");
  m_initialText = Parameter(parameters, L"text");
  m_leftLabel = Parameter(parameters, L"lsk");
  m_rightLabel = Parameter(parameters, L"rsk");
  if (m_title != nullptr) m_title->SetText(m_titleText, false);
  if (m_input != nullptr) {
    m_input->SetText(m_initialText);
    // The selection follows SetText because it covers the text just set.
    m_input->SetSelection(0, -1);
  }
}

void EditBoxPage::Activate(PageParameters& parameters) {
  ApplyParameters(parameters);
  BeginShow();
}

void EditBoxPage::Deactivate() { BeginHide(); }

void EditBoxPage::OnShowFinished() {
  // The page's keys go first, because the focused input pushes its own soft-key state on top;
  // ReleaseSoftKeys takes them off in the opposite order.
  PushSoftKeys(m_leftLabel, m_rightLabel);
  if (m_input != nullptr) SetFocus(m_input);
  m_state = kStateShown;
}

void EditBoxPage::ReleaseSoftKeys() {
  if (HasSoftKeys() && SoftKeyBar() != nullptr) SoftKeyBar()->SetMode(0);
  // The input gives back the soft-key state it pushed with the focus.
  Unfocus();
  PopSoftKeys();
}

void EditBoxPage::OnHideFinished() {
  ReleaseSoftKeys();
  if (m_input != nullptr) m_input->SetText(L"");
  m_state = kStateIdle;
  m_titleText.clear();
  m_initialText.clear();
  m_leftLabel.clear();
  m_rightLabel.clear();
  m_listener = nullptr;
}

void EditBoxPage::Cancel() {
  if (m_listener != nullptr) m_listener->OnEditBoxCancelled();
}

void EditBoxPage::Decide() {
  IEditBoxPageListener* listener = m_listener;
  if (listener == nullptr) return;
  const std::wstring text = m_input != nullptr ? m_input->GetText() : std::wstring();
  // The comparison is exact: "Home" changed to "home" is accepted, "Home" left as it was is
  // cancelled.
  if (text != m_initialText) {
    listener->OnEditBoxAccepted(text);
  } else {
    listener->OnEditBoxCancelled();
  }
}

void EditBoxPage::OnSoftKey(int32_t key) {
  if (m_state != kStateShown) return;
  if (key == UISoftKeyBarManager::kLeftKey) {
    Decide();
  } else if (key == UISoftKeyBarManager::kRightKey) {
    Cancel();
  }
}

bool EditBoxPage::OnCharInput(UIComponentTextInput* input, wchar_t character) {
  return m_listener == nullptr || m_listener->OnEditBoxCharInput(input, character) != 0;
}

void EditBoxPage::OnEnterPressed(UIComponentTextInput*) {
  // Only while shown, as the soft keys: during the fade-in the user has not
  // seen the text yet, and the input keeps the focus while the box fades
  // out, when an Enter would answer a second time.
  if (m_state != kStateShown) return;
  Decide();
}

void EditBoxPage::OnShownPointerEvent(uint32_t type, const MxpPoint* point, uint32_t time, bool* handled) {
  // A press that the input marks as handled cannot cancel. handled must not be null, because it is
  // read even without an input.
  if (m_input != nullptr) m_input->OnPointerEvent(type, point, time, handled);
  if (!*handled && IsPressOutside(type, point, m_box)) Cancel();
}

void EditBoxPage::ScaleContent(MxpFixed scale) {
  if (m_box != nullptr) m_box->SetScale(scale);
  if (m_frame != nullptr) m_frame->SetScale(scale);
  if (m_title != nullptr) m_title->SetScale(scale);
  if (m_input != nullptr) m_input->SetScale(scale);
}

// m_box is not in the list, so this call leaves its visibility alone.
void EditBoxPage::ShowContent(bool visible) { SetVisible({m_frame, m_title, m_input}, visible); }

void EditBoxPage::PlaceContent(MxpFixed width, MxpFixed height) {
  const Sizes& sizes = GetSizes();
  const MxpFixed x = width / 2;
  const MxpFixed y = height / 2;
  // For 480 x 800 on the WVGA set the box lands at (240, 400), the title at (240, 353), the frame
  // at (237, 420) and the input at (241, 420).
  auto place = [x, y](MxpUINode* node, int32_t dx, int32_t dy) {
    if (node != nullptr) node->SetPosition(x + MxpIntToFixed(dx), y + MxpIntToFixed(dy), 0);
  };
  place(m_box, 0, 0);
  place(m_title, 0, sizes.titleDy);
  place(m_frame, sizes.frameDx, sizes.inputDy);
  place(m_input, sizes.inputDx, sizes.inputDy);
}
