/*
 * Translates a key symbol by looking in a table first, then by arithmetic on the ranges where both
 * codes run in the same order, and gives 0 when neither fits.
 */
#include "Host/HostKeyMap.h"

#include <X11/keysym.h>

#include "Platform/Window/Messages.h"

using namespace plat;

namespace {
struct KeyPair {
  uint64_t keysym;
  uint32_t key;
};
// Keys whose two codes have no arithmetic relation. Keypad keys share the code of their main-block
// twin, and XK_ISO_Left_Tab, which X gives for Shift+Tab, counts as Tab.
constexpr KeyPair kKeys[] = {
    {XK_Return, VK_RETURN},    {XK_KP_Enter, VK_RETURN},  {XK_Escape, VK_ESCAPE},      {XK_BackSpace, VK_BACK},
    {XK_Tab, VK_TAB},          {XK_ISO_Left_Tab, VK_TAB}, {XK_space, VK_SPACE},        {XK_Delete, VK_DELETE},
    {XK_KP_Delete, VK_DELETE}, {XK_Left, VK_LEFT},        {XK_KP_Left, VK_LEFT},       {XK_Up, VK_UP},
    {XK_KP_Up, VK_UP},         {XK_Right, VK_RIGHT},      {XK_KP_Right, VK_RIGHT},     {XK_Down, VK_DOWN},
    {XK_KP_Down, VK_DOWN},     {XK_Home, VK_HOME},        {XK_KP_Home, VK_HOME},       {XK_End, VK_END},
    {XK_KP_End, VK_END},       {XK_Prior, VK_PRIOR},      {XK_KP_Prior, VK_PRIOR},     {XK_Next, VK_NEXT},
    {XK_KP_Next, VK_NEXT},
};
}  // namespace

uint32_t HostKeyMap::VirtualKey(uint64_t keysym) {
  for (const auto& k : kKeys) {
    if (k.keysym == keysym) return k.key;
  }
  // Small letters move to the capital's code: XK_c is 2 past XK_a, so it gives 'A' + 2 = 'C'.
  if (keysym >= XK_a && keysym <= XK_z) return static_cast<uint32_t>('A' + (keysym - XK_a));
  if (keysym >= XK_A && keysym <= XK_Z) return static_cast<uint32_t>(keysym);
  if (keysym >= XK_0 && keysym <= XK_9) return static_cast<uint32_t>(keysym);
  // F1-F24 are consecutive in both codes.
  if (keysym >= XK_F1 && keysym <= XK_F24) return VK_F1 + static_cast<uint32_t>(keysym - XK_F1);
  return 0;
}
