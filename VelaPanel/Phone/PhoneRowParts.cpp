/*
 * Makes the small pieces that rows are built from: one-line texts, square icons and a switch for a
 * node's visibility. Each maker fills a descriptor, has the shell create the component, sets it up
 * and adds it to the parent last, so a failed creation leaves the parent as it was.
 */
#include "VelaPanel/Phone/PhoneRowParts.h"

#include "Source/Components/MxpUIComponentImage.h"
#include "Source/Components/UIComponentText.h"
#include "Source/Factory/MxpUIComponentDescriptor.h"
#include "VelaPanel/Shell/ShellComponents.h"

namespace phoneui {

void Show(MxpUINode* node, bool shown) {
  if (node == nullptr) return;
  if (shown) {
    node->SetFlags(MxpUINode::kFlagVisible, false);
  } else {
    node->ClearFlags(MxpUINode::kFlagVisible, false);
  }
}

UIComponentText* AddText(MxpUINode* parent, int32_t x, int32_t y, int32_t width, int32_t font, uint32_t color,
                         int layer) {
  MxpUIComponentDescriptor descriptor;
  descriptor.typeCode = MxpUIComponentDescriptor::kTypeText;
  descriptor.alignment = MxpUINode::kAlignLeft | MxpUINode::kAlignTop;
  descriptor.width = MxpIntToFixed(width);
  // The box follows from the font in whole pixels: 32 gives 32 + 8 = 40, and 29 gives 29 + 7 = 36.
  descriptor.height = MxpIntToFixed(LineHeight(font));
  auto* text = CreateShellComponentAs<UIComponentText>(&descriptor, false);
  if (text == nullptr) return nullptr;
  text->SetFont(MxpIntToFixed(font), L"", false, false, false, false);
  text->SetColorRGB(color);
  text->SetLayer(layer);
  text->SetEllipsisMode(UIComponentText::kEllipsisLastLine);
  text->SetPosition(MxpIntToFixed(x), MxpIntToFixed(y), 0);
  parent->AddChild(text);
  return text;
}

MxpUIComponentImage* AddIcon(MxpUINode* parent, const std::wstring& path, int32_t x, int32_t y, int32_t size,
                             int layer) {
  MxpUIComponentDescriptor descriptor;
  descriptor.typeCode = MxpUIComponentDescriptor::kTypeImage;
  // Centred, unlike the texts: an icon of size 40 placed at (50, 50) covers 30 to 70 both ways.
  descriptor.alignment = MxpUINode::kAlignCenter;
  descriptor.width = MxpIntToFixed(size);
  descriptor.height = MxpIntToFixed(size);
  descriptor.textureNames.push_back(path);
  auto* icon = CreateShellComponentAs<MxpUIComponentImage>(&descriptor, false);
  if (icon == nullptr) return nullptr;
  icon->SetLayer(layer);
  icon->SetPosition(MxpIntToFixed(x), MxpIntToFixed(y), 0);
  parent->AddChild(icon);
  return icon;
}

}  // namespace phoneui
