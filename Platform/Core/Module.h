// Loaded modules: the handle of the library that holds an address, and its path.
#pragma once

#include <string>

namespace plat {

using ModuleHandle = const void*;  // the module's load address; null is none

ModuleHandle ModuleOf(const void* address);
std::string ModuleFilePath(ModuleHandle module);

}  // namespace plat
