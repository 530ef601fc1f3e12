#include "Source/Jobs/BackgroundMgrRegistry.h"

void BackgroundMgrRegistry::Release() {}
