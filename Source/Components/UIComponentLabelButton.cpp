#include "Source/Components/UIComponentLabelButton.h"

#include "Source/Components/UIComponentText.h"

UIComponentLabelButton::UIComponentLabelButton(MxpUIEngine* engine, MxpUIInputManager* input,
                                               MxpUIEffectManager* effects)
    : MxpUIComponentButton(engine, input, effects, false) {
  JoinInput();
}

void UIComponentLabelButton::SetLabel(UIComponentText* label) {
  if (label == m_label) return;
  if (m_label != nullptr) RemoveChild(m_label, true);
  m_label = label;
  if (label == nullptr) return;
  AddChild(label);
  UpdateIconPosition();
}

void UIComponentLabelButton::SetLabelText(const std::wstring& text) {
  if (m_label == nullptr) return;
  m_label->SetSize(GetWidth(), GetHeight());
  // The label takes the size of its text (and so stays centred on the
  // button); an unchanged text is fitted again, since sizing it above laid
  // it out at the button's size.
  if (m_label->GetText() == text) {
    m_label->FitToText();
  } else {
    m_label->SetText(text, true);
  }
  UpdateIconPosition();
}

void UIComponentLabelButton::SetLabelFont(MxpFixed height, const std::wstring& face, bool bold, bool italic,
                                          bool underline, bool strikeOut) {
  if (m_label == nullptr) return;
  m_label->SetFont(height, face, bold, italic, underline, strikeOut);
  m_label->SetSize(GetWidth(), GetHeight());
  m_label->FitToText();
  UpdateIconPosition();
}

void UIComponentLabelButton::SetLabelColorRGB(uint32_t rgb) {
  if (m_label != nullptr) m_label->SetColorRGB(rgb);
}

void UIComponentLabelButton::SetLabelColor(MxpFixed red, MxpFixed green, MxpFixed blue) {
  if (m_label != nullptr) m_label->SetColor(red, green, blue);
}

void UIComponentLabelButton::SetLabelAlpha(MxpFixed alpha) {
  if (m_label != nullptr) m_label->SetAlpha(alpha);
}

void UIComponentLabelButton::SetLabelLineMode(uint32_t mode, uint32_t maxLines) {
  if (m_label != nullptr) m_label->SetLineMode(mode, maxLines);
}

void UIComponentLabelButton::SetLabelAlignment(uint32_t alignment) {
  if (m_label != nullptr) m_label->SetTextAlignment(alignment);
}

uint32_t UIComponentLabelButton::GetButtonState() { return GetState(); }

void UIComponentLabelButton::SetLayer(int layer) {
  if (m_label != nullptr) m_label->SetLayer(layer + kLabelLayerOffset);
  MxpUIComponentButton::SetLayer(layer);
}

void UIComponentLabelButton::SetSize(MxpFixed width, MxpFixed height) {
  MxpUIComponentButton::SetSize(width, height);
  if (m_label != nullptr) m_label->SetSize(GetWidth(), GetHeight());
  UpdateIconPosition();
}

void UIComponentLabelButton::SetIconPosition(MxpFixed x, MxpFixed y) {
  if (m_label != nullptr) {
    // The label's centre goes to the centre of the button's rectangle,
    // which lies around the position point as the button's alignment says.
    int64_t labelX = x;
    int64_t labelY = y;
    if (m_alignment & kAlignLeft) {
      labelX += GetWidth() / 2;
    } else if (m_alignment & kAlignRight) {
      labelX -= GetWidth() / 2;
    }
    if (m_alignment & kAlignTop) {
      labelY += GetHeight() / 2;
    } else if (m_alignment & kAlignBottom) {
      labelY -= GetHeight() / 2;
    }
    m_label->SetAlignment(kAlignCenter);
    m_label->SetPosition(MxpFixedSaturate(labelX), MxpFixedSaturate(labelY), m_label->GetPosition().z);
  }
  MxpUIComponentButton::SetIconPosition(x, y);
}

void UIComponentLabelButton::Release() {
  if (DeferRelease()) return;
  // The label is a child: it goes with the node tree.
  m_label = nullptr;
  MxpUIComponentButton::Release();
}
