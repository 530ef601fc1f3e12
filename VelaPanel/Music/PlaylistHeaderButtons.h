// The buttons of the playlist page's header rows: a narrow left button and
// a wide right one on the top-bar frames ("Topbar_l_*" / "Topbar_r_*", and
// "Topbar_ls_*" in landscape), each frame made at the button's size of its
// orientation.
#pragma once

#include <cstdint>
#include <string>

#include "Source/Engine/MxpFixed.h"

class IMxpUIComponentButtonListener;
class MxpUIComponentButton;

namespace PlaylistHeaderButtons {

struct Size {
  int32_t portraitWidth, portraitHeight, landscapeWidth, landscapeHeight;  // pixels
};

// A push button (left-top aligned, fires on release) with the left or
// right frames and, when `iconPath` is not empty, that icon centred; its
// listener is set. Null when the factory cannot make it.
MxpUIComponentButton* Make(bool left, const Size& size, const std::wstring& iconPath,
                           IMxpUIComponentButtonListener* listener);

}  // namespace PlaylistHeaderButtons
