// Parts shared by the phone tab's rows and pages.
#pragma once

#include <cstdint>
#include <string>

class MxpUIComponentImage;
class MxpUINode;
class UIComponentText;

namespace phoneui {

// Sets or clears the node's visible flag (null: nothing).
void Show(MxpUINode* node, bool shown);
// A one-line text of `font` pixels, left-top at (x, y) and `width` wide,
// with "..." where it is cut, added to `parent`; null when it cannot be
// made. Built at once (rows are made off the render thread).
UIComponentText* AddText(MxpUINode* parent, int32_t x, int32_t y, int32_t width, int32_t font, uint32_t color,
                         int layer);
// An image of size x size centred at (x, y), added to `parent`.
MxpUIComponentImage* AddIcon(MxpUINode* parent, const std::wstring& path, int32_t x, int32_t y, int32_t size,
                             int layer);
// The height a line of `font` pixels takes.
constexpr int32_t LineHeight(int32_t font) { return font + font / 4; }

}  // namespace phoneui
