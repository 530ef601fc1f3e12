#include "Platform/Window/InputInjector.h"

#include <cstdlib>
#include <mutex>

#include "Platform/Core/Clock.h"
#include "Platform/Core/TextCodec.h"

namespace plat {
namespace {
std::mutex g_lock;
bool g_havePress = false;
WindowHandle g_pressWindow = nullptr;
uint32_t g_pressTime = 0;
int g_pressX = 0;
int g_pressY = 0;

struct NamedKey {
  const char* name;
  uint32_t key;
};
constexpr NamedKey kNamedKeys[] = {
    {"BACK", VK_BACK},   {"TAB", VK_TAB},     {"RETURN", VK_RETURN}, {"ENTER", VK_RETURN}, {"ESCAPE", VK_ESCAPE},
    {"SPACE", VK_SPACE}, {"PRIOR", VK_PRIOR}, {"NEXT", VK_NEXT},     {"END", VK_END},      {"HOME", VK_HOME},
    {"LEFT", VK_LEFT},   {"UP", VK_UP},       {"RIGHT", VK_RIGHT},   {"DOWN", VK_DOWN},    {"DELETE", VK_DELETE},
    {"LWIN", VK_LWIN},   {"VOLUME_DOWN", VK_VOLUME_DOWN},            {"VOLUME_UP", VK_VOLUME_UP},
};
}  // namespace

void InputInjector::PointerDown(WindowHandle window, int x, int y) {
  const uint32_t now = Clock::Get().TickCount();
  bool doubleClick = false;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    doubleClick = g_havePress && g_pressWindow == window && now - g_pressTime <= kDoubleClickMs &&
                  std::abs(x - g_pressX) <= kDoubleClickDistance && std::abs(y - g_pressY) <= kDoubleClickDistance &&
                  (WindowManager::Get().GetClassStyle(window) & CS_DBLCLKS) != 0;
    // A double click ends the pair: a third press starts a new one.
    g_havePress = !doubleClick;
    g_pressWindow = window;
    g_pressTime = now;
    g_pressX = x;
    g_pressY = y;
  }
  WindowManager::Get().PostMessage(window, doubleClick ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN, 1, MakePointLParam(x, y));
}

void InputInjector::PointerMove(WindowHandle window, int x, int y) {
  WindowManager::Get().PostMessage(window, WM_MOUSEMOVE, 0, MakePointLParam(x, y));
}

void InputInjector::PointerUp(WindowHandle window, int x, int y) {
  WindowManager::Get().PostMessage(window, WM_LBUTTONUP, 0, MakePointLParam(x, y));
}

void InputInjector::KeyDown(WindowHandle window, uint32_t virtualKey) {
  WindowManager::Get().PostMessage(window, WM_KEYDOWN, virtualKey, 1);
}

void InputInjector::KeyUp(WindowHandle window, uint32_t virtualKey) {
  WindowManager::Get().PostMessage(window, WM_KEYUP, virtualKey, static_cast<LPARAM>(0xC0000001u));
}

void InputInjector::Text(WindowHandle window, const std::wstring& text) {
  const std::vector<uint8_t> units = WideToUtf16Le(text, false);
  for (size_t i = 0; i + 1 < units.size(); i += 2) {
    WindowManager::Get().PostMessage(window, WM_CHAR, static_cast<WPARAM>(units[i] | (units[i + 1] << 8)), 1);
  }
}

uint32_t InputInjector::VirtualKeyByName(const std::string& name) {
  if (name.empty()) return 0;
  std::string upper;
  for (char c : name) upper.push_back(static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c));
  for (const auto& k : kNamedKeys) {
    if (upper == k.name) return k.key;
  }
  if (upper.size() == 1 && ((upper[0] >= 'A' && upper[0] <= 'Z') || (upper[0] >= '0' && upper[0] <= '9'))) {
    return static_cast<uint32_t>(upper[0]);
  }
  if (upper.size() >= 2 && upper[0] == 'F') {
    char* end = nullptr;
    const long n = std::strtol(upper.c_str() + 1, &end, 10);
    if (*end == '\0' && n >= 1 && n <= 24) return VK_F1 + static_cast<uint32_t>(n - 1);
  }
  char* end = nullptr;
  const unsigned long value = std::strtoul(name.c_str(), &end, 0);
  if (*end == '\0' && value > 0 && value < 256) return static_cast<uint32_t>(value);
  return 0;
}

wchar_t InputInjector::TypedCharacter(uint32_t virtualKey) {
  switch (virtualKey) {
    case VK_RETURN: return L'\r';
    case VK_TAB: return L'\t';
    case VK_SPACE: return L' ';
    case VK_BACK: return L'\b';
    case VK_ESCAPE: return L'\x1B';
    default: break;
  }
  if (virtualKey >= 'A' && virtualKey <= 'Z') return static_cast<wchar_t>(virtualKey - 'A' + 'a');
  if (virtualKey >= '0' && virtualKey <= '9') return static_cast<wchar_t>(virtualKey);
  return 0;
}

void InputInjector::Reset() {
  std::lock_guard<std::mutex> lock(g_lock);
  g_havePress = false;
  g_pressWindow = nullptr;
}

}  // namespace plat
