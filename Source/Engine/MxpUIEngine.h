// The render engine: owns the drawing surface on the panel window and draws
// frames on the UI/render thread.
#pragma once

#include <cstdint>

#include "Platform/Core/Result.h"
#include "Platform/Window/WindowManager.h"

class MxpUIEngine {
 public:
  MxpUIEngine() = default;
  ~MxpUIEngine() = default;

  HRESULT Init(plat::WindowHandle window);
  void Release();

  // Texture uploads and draw lists.
  void PrepareFrame();
  // Draws and swaps.
  void RenderFrame();
  // Notes an orientation change; without force only when landscape changed.
  void UpdateOrientation(bool force);
  // The window was moved or resized: renew the surface at the next frame.
  void RenewWindowPlacement();

  uint64_t FramesRendered() const { return m_framesRendered; }

 private:
  plat::WindowHandle m_window = nullptr;
  bool m_landscape = false;
  bool m_orientationChanged = false;
  bool m_placementDirty = false;
  uint64_t m_framesRendered = 0;
};
