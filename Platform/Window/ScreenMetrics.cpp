#include "Platform/Window/ScreenMetrics.h"

#include <mutex>

namespace plat {
namespace {
std::mutex g_lock;
ScreenState g_state;
}  // namespace

ScreenState ScreenMetrics::Get() {
  std::lock_guard<std::mutex> lock(g_lock);
  return g_state;
}

void ScreenMetrics::Set(const ScreenState& state) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_state = state;
}

bool ScreenMetrics::QueryInputPanel(bool* shown) {
  if (shown == nullptr) return false;
  std::lock_guard<std::mutex> lock(g_lock);
  *shown = g_state.inputPanelShown;
  return true;
}

}  // namespace plat
