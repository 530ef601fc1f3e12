// Per-thread component-system initialisation. Nothing on Linux needs it; the
// calls keep their place in the start-up and shutdown order and count so that
// unbalanced use is visible.
#pragma once

#include "Platform/Core/Result.h"

namespace plat {

constexpr unsigned kComMultithreaded = 0;

HRESULT ComInitialize(unsigned model);
void ComUninitialize();
// Initialisations of the calling thread not yet undone.
int ComInitCount();

}  // namespace plat
