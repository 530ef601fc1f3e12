#include "VelaPanel/Layout/ScreenSet.h"

#include "Platform/Window/ScreenMetrics.h"
#include "Source/Host/ModulePaths.h"

ScreenSet ScreenSet::Qvga() {
  ScreenSet set;
  set.m_qvga = true;
  set.m_subFolder = kQvgaSubFolder;
  return set;
}

bool ScreenSet::IsQvgaScreen() {
  const plat::ScreenState screen = plat::ScreenMetrics::Get();
  return screen.width == kQvgaWidth && screen.height == kQvgaHeight;
}

bool ScreenSet::ApplyScreen() {
  if (!m_qvga && IsQvgaScreen()) *this = Qvga();
  return m_qvga;
}

std::wstring ScreenSet::FileName(const std::wstring& name) const {
  if (!m_qvga) return name;
  const size_t separator = name.find_last_of(L"\\/");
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
