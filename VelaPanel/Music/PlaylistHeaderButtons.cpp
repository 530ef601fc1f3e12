/*
 * Turns a side, a set of sizes and an icon path into one finished button. The sizes pick the frame
 * textures of both orientations at once, the shell factory creates the component from that
 * description, and the listener is attached last, so a caller gets either a ready button or null.
 */
#include "VelaPanel/Music/PlaylistHeaderButtons.h"

#include "Source/Components/MxpUIComponentButton.h"
#include "Source/Factory/MxpUIComponentDescriptor.h"
#include "VelaPanel/Shell/ShellComponents.h"

namespace PlaylistHeaderButtons {

MxpUIComponentButton* Make(bool left, const Size& size, const std::wstring& iconPath,
                           IMxpUIComponentButtonListener* listener) {
  const int32_t pw = size.portraitWidth;
  const int32_t ph = size.portraitHeight;
  const int32_t lw = size.landscapeWidth;
  const int32_t lh = size.landscapeHeight;
  MxpUIComponentDescriptor descriptor;
  descriptor.typeCode = MxpUIComponentDescriptor::kTypeButton;
  descriptor.alignment = MxpUINode::kAlignLeft | MxpUINode::kAlignTop;
  // The component starts at its portrait size; the landscape size enters only through the frame
  // names of slots 7 and 8.
  descriptor.width = MxpIntToFixed(pw);
  descriptor.height = MxpIntToFixed(ph);
  // Slots: 0 up, 1 down, 5 icon; 7 and 8 the landscape up and down, 12 the
  // landscape icon.
  descriptor.textureNames = {StretchTemplateName(left ? L"Topbar_l_default" : L"Topbar_r_default", pw, ph),
                             StretchTemplateName(left ? L"Topbar_l_pressed" : L"Topbar_r_pressed", pw, ph),
                             L"",
                             L"",
                             L"",
                             iconPath,
                             L"",
                             StretchTemplateName(left ? L"Topbar_ls_l_default" : L"Topbar_ls_r_default", lw, lh),
                             StretchTemplateName(left ? L"Topbar_ls_l_pressed" : L"Topbar_ls_r_pressed", lw, lh),
                             L"",
                             L"",
                             L"",
                             iconPath};
  // Cuts 13 slots to 9, so slot 12 is gone while 7 and 8 stay; slot 5 also stays, with an empty
  // name.
  if (iconPath.empty()) descriptor.textureNames.resize(9);
  auto* button = CreateShellComponentAs<MxpUIComponentButton>(&descriptor, false);
  if (button == nullptr) return nullptr;
  button->SetListener(listener);
  return button;
}

}  // namespace PlaylistHeaderButtons
