// Loaded modules: the handle of the library that holds an address, and its path.
#pragma once

#include <string>

namespace plat {

using ModuleHandle = const void*;  // the module's load address; null is none

ModuleHandle ModuleOf(const void* address);
std::string ModuleFilePath(ModuleHandle module);
// Keeps a loaded library mapped to the end of the process, whoever unloads
// it (for a thread left running in its code at shutdown). False when the
// module is not a loaded library.
bool PinModule(ModuleHandle module);

}  // namespace plat
