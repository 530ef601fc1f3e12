// A button with a text label (a UIComponentText child) centred in it that
// moves with the button's icon, so that it follows the press offset while
// the button is down. The component factory makes the label: rendered at
// once (not on the text worker), alignment 18, layer 7.
#pragma once

#include <cstdint>
#include <string>

#include "Source/Components/MxpUIComponentButton.h"

class UIComponentText;

class UIComponentLabelButton : public MxpUIComponentButton {
 public:
  // Layer of the label above the button's.
  static constexpr int kLabelLayerOffset = 2;

  UIComponentLabelButton(MxpUIEngine* engine, MxpUIInputManager* input, MxpUIEffectManager* effects = nullptr);

  // Takes the label (owned from then on; a label set before is released),
  // adds it as a child and centres it in the button.
  void SetLabel(UIComponentText* label);
  UIComponentText* GetLabel() const { return m_label; }

  // The label gets the button's size and the text, then takes the size of
  // the text (the button's width bounds a wrapped label), centred on the
  // button.
  virtual void SetLabelText(const std::wstring& text);
  // The label's font; the label then takes the size of its text.
  virtual void SetLabelFont(MxpFixed height, const std::wstring& face, bool bold, bool italic, bool underline,
                            bool strikeOut);
  // 0xRRGGBB.
  virtual void SetLabelColorRGB(uint32_t rgb);
  virtual void SetLabelColor(MxpFixed red, MxpFixed green, MxpFixed blue);
  virtual void SetLabelAlpha(MxpFixed alpha);
  virtual void SetLabelLineMode(uint32_t mode, uint32_t maxLines);
  // The text's alignment inside the label (UIComponentText::kAlignText*).
  virtual void SetLabelAlignment(uint32_t alignment);
  virtual uint32_t GetButtonState();

  // The label goes kLabelLayerOffset above the button.
  void SetLayer(int layer) override;
  // The button's size, then the label gets the same size.
  void SetSize(MxpFixed width, MxpFixed height) override;
  // Also centres the label at the button's centre moved by (x, y).
  void SetIconPosition(MxpFixed x, MxpFixed y) override;
  void Release() override;

 protected:
  ~UIComponentLabelButton() override = default;

  UIComponentText* m_label = nullptr;
};
