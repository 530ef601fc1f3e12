#include "Platform/Window/MenuBar.h"

#include <map>
#include <mutex>

#include "Platform/Core/LastError.h"
#include "Platform/Core/Result.h"

namespace plat {
namespace {
struct Bars {
  std::mutex lock;
  std::map<uintptr_t, MenuBarState> bars;
  uintptr_t nextId = 0x20010;
  uint64_t changes = 0;
};

Bars& State() {
  static Bars* bars = new Bars();  // used by the host and the panel until the process ends
  return *bars;
}

uintptr_t ToId(MenuBarHandle handle) { return reinterpret_cast<uintptr_t>(handle); }

// The built-in menus: id -> the buttons' command ids.
std::vector<uint32_t> MenuCommands(uint32_t menuId) {
  if (menuId == kSoftKeyMenuId) return {kSoftKeyLeftCommand, kSoftKeyRightCommand};
  return {};
}
}  // namespace

MenuBarHandle MenuBar::Create(WindowHandle owner, uint32_t menuId, bool inputPanelButton) {
  if (owner == nullptr || !WindowManager::Get().IsWindow(owner)) {
    SetLastError(kErrorInvalidWindowHandle);
    return nullptr;
  }
  const std::vector<uint32_t> commands = MenuCommands(menuId);
  if (commands.empty()) {
    SetLastError(kErrorInvalidParameter);
    return nullptr;
  }
  Bars& s = State();
  std::lock_guard<std::mutex> lock(s.lock);
  for (const auto& [id, bar] : s.bars) {
    if (bar.owner == owner) {
      SetLastError(kErrorAlreadyExists);
      return nullptr;
    }
  }
  const uintptr_t id = s.nextId++;
  MenuBarState bar;
  bar.bar = reinterpret_cast<MenuBarHandle>(id);
  bar.owner = owner;
  bar.inputPanelButton = inputPanelButton;
  for (uint32_t command : commands) bar.buttons.push_back({command, std::wstring(), false});
  s.bars.emplace(id, std::move(bar));
  ++s.changes;
  return reinterpret_cast<MenuBarHandle>(id);
}

MenuBarHandle MenuBar::Find(WindowHandle owner) {
  if (owner == nullptr) return nullptr;
  Bars& s = State();
  std::lock_guard<std::mutex> lock(s.lock);
  for (const auto& [id, bar] : s.bars) {
    if (bar.owner == owner) return bar.bar;
  }
  return nullptr;
}

bool MenuBar::Destroy(MenuBarHandle handle) {
  Bars& s = State();
  std::lock_guard<std::mutex> lock(s.lock);
  if (s.bars.erase(ToId(handle)) == 0) {
    SetLastError(kErrorInvalidWindowHandle);
    return false;
  }
  ++s.changes;
  return true;
}

bool MenuBar::Show(MenuBarHandle handle, bool visible) {
  Bars& s = State();
  std::lock_guard<std::mutex> lock(s.lock);
  auto it = s.bars.find(ToId(handle));
  if (it == s.bars.end()) {
    SetLastError(kErrorInvalidWindowHandle);
    return false;
  }
  if (it->second.visible != visible) {
    it->second.visible = visible;
    ++s.changes;
  }
  return true;
}

bool MenuBar::SetButton(MenuBarHandle handle, uint32_t commandId, const std::wstring& text, bool enabled) {
  Bars& s = State();
  std::lock_guard<std::mutex> lock(s.lock);
  auto it = s.bars.find(ToId(handle));
  if (it == s.bars.end()) {
    SetLastError(kErrorInvalidWindowHandle);
    return false;
  }
  for (auto& button : it->second.buttons) {
    if (button.commandId != commandId) continue;
    if (button.text != text || button.enabled != enabled) {
      button.text = text;
      button.enabled = enabled;
      ++s.changes;
    }
    return true;
  }
  SetLastError(kErrorInvalidParameter);
  return false;
}

bool MenuBar::GetState(WindowHandle owner, MenuBarState* state) {
  if (owner == nullptr || state == nullptr) return false;
  Bars& s = State();
  std::lock_guard<std::mutex> lock(s.lock);
  for (const auto& [id, bar] : s.bars) {
    if (bar.owner == owner) {
      *state = bar;
      return true;
    }
  }
  return false;
}

uint64_t MenuBar::ChangeCount() {
  Bars& s = State();
  std::lock_guard<std::mutex> lock(s.lock);
  return s.changes;
}

void MenuBar::ResetForTests() {
  Bars& s = State();
  std::lock_guard<std::mutex> lock(s.lock);
  s.bars.clear();
  ++s.changes;
}

}  // namespace plat
