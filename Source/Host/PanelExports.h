// The panel library's entry points, called by the host by ordinal.
#pragma once

#include <cstdint>

#include "PanelInterface.h"
#include "Platform/Core/Module.h"
#include "Platform/Core/Result.h"
#include "Platform/Window/WindowManager.h"

// Load-hook reasons.
constexpr uint32_t kProcessDetach = 0;
constexpr uint32_t kProcessAttach = 1;

int32_t PanelLoadHook(plat::ModuleHandle instance, uint32_t reason);

plat::WindowHandle CreatePanel(const PanelCreateInfo* info, plat::WindowHandle hostWindow);
int32_t PanelExport241();
int32_t ReleaseCustomItem();
HRESULT PanelExport243();
int32_t PanelExport244(uint32_t* value);

// The module instance kept by the load hook.
plat::ModuleHandle PanelModuleInstance();
