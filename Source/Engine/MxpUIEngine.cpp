#include "Source/Engine/MxpUIEngine.h"

#include "Platform/Gfx/FrameStats.h"
#include "Platform/Window/ScreenMetrics.h"

HRESULT MxpUIEngine::Init(plat::WindowHandle window) {
  if (window == nullptr) return E_INVALIDARG;
  m_window = window;
  const plat::ScreenState screen = plat::ScreenMetrics::Get();
  m_landscape = screen.width > screen.height;
  return S_OK;
}

void MxpUIEngine::Release() { m_window = nullptr; }

void MxpUIEngine::PrepareFrame() {
  if (m_placementDirty || m_orientationChanged) {
    m_placementDirty = false;
    m_orientationChanged = false;
  }
}

void MxpUIEngine::RenderFrame() {
  ++m_framesRendered;
  plat::FrameStats::CountPresented();
}

void MxpUIEngine::UpdateOrientation(bool force) {
  const plat::ScreenState screen = plat::ScreenMetrics::Get();
  const bool landscape = screen.width > screen.height;
  if (force || landscape != m_landscape) {
    m_landscape = landscape;
    m_orientationChanged = true;
  }
}

void MxpUIEngine::RenewWindowPlacement() { m_placementDirty = true; }
