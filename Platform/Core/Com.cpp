/*
 * Counts initialisations per thread; a surplus ComUninitialize leaves the count at 0.
 */
#include "Platform/Core/Com.h"

namespace plat {
namespace {
thread_local int t_comCount = 0;
}

HRESULT ComInitialize(unsigned) {
  ++t_comCount;
  return S_OK;
}

void ComUninitialize() {
  if (t_comCount > 0) --t_comCount;
}

int ComInitCount() { return t_comCount; }

}  // namespace plat
