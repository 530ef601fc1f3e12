/*
 * Decides between the WVGA and QVGA sets and builds resource paths for the one chosen. The
 * device's answer is shared by all sets through one atomic, while each ScreenSet keeps its own
 * flag and sub-folder. A set changes only when ApplyScreen is called on it.
 */
#include "VelaPanel/Layout/ScreenSet.h"

#include <atomic>

#include "Platform/Window/ScreenMetrics.h"
#include "Source/Host/ModulePaths.h"

ScreenSet ScreenSet::Qvga() {
  ScreenSet set;
  set.m_qvga = true;
  set.m_subFolder = kQvgaSubFolder;
  return set;
}

namespace {
// The device's screen as the application chose it: -1 none, 0 WVGA, 1 QVGA.
std::atomic<int> g_deviceScreen{-1};

// A QVGA device's screen, sideways or upright.
bool MetricsReadQvga() {
  // Width and height come from one reading, so a turn of the screen cannot mix two states.
  const plat::ScreenState screen = plat::ScreenMetrics::Get();
  return (screen.width == ScreenSet::kQvgaWidth && screen.height == ScreenSet::kQvgaHeight) ||
         (screen.width == ScreenSet::kQvgaHeight && screen.height == ScreenSet::kQvgaWidth);
}
}  // namespace

bool ScreenSet::IsQvgaScreen() {
  const int chosen = g_deviceScreen.load(std::memory_order_acquire);
  return chosen < 0 ? MetricsReadQvga() : chosen == 1;
}

void ScreenSet::ChooseDeviceScreen() { g_deviceScreen.store(MetricsReadQvga() ? 1 : 0, std::memory_order_release); }

void ScreenSet::ForgetDeviceScreen() { g_deviceScreen.store(-1, std::memory_order_release); }

bool ScreenSet::ApplyScreen() {
  // A set that is already QVGA skips the test, so a later WVGA answer does not switch it back.
  if (!m_qvga && IsQvgaScreen()) *this = Qvga();
  return m_qvga;
}

std::wstring ScreenSet::FileName(const std::wstring& name) const {
  if (!m_qvga) return name;
  const size_t separator = name.find_last_of(L"\\/");
  // Without a separator the prefix goes to the front: "lp1.png" becomes "q_lp1.png".
  const size_t start = separator == std::wstring::npos ? 0 : separator + 1;
  std::wstring prefixed = name;
  prefixed.insert(start, kQvgaPrefix);
  return prefixed;
}

std::wstring ScreenSet::GetResourceFolder() const {
  return ModulePaths::Join(ModulePaths::GetInstance()->GetModuleFile(kResourcesFolder), m_subFolder);
}

std::wstring ScreenSet::GetImagePath(const std::wstring& name) const {
  return ModulePaths::Join(GetResourceFolder(), FileName(name));
}
