/*
 * Maps an address to the load address of the module that holds it, and that handle back to a path,
 * both through dladdr. PinModule first recognises the program itself, then reopens a library by
 * its path so that it stays mapped. A handle is a plain address and holds no reference, so it
 * means nothing once its library is unloaded.
 */
#include "Platform/Core/Module.h"

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cstdint>

namespace plat {

ModuleHandle ModuleOf(const void* address) {
  Dl_info info{};
  if (address == nullptr || dladdr(address, &info) == 0) return nullptr;
  return info.dli_fbase;
}

namespace {

// The program itself, which is never unloaded (dlopen does not find it by
// its path).
bool IsMainProgram(ModuleHandle module) {
  struct Search {
    ModuleHandle module;
    bool found;
  } search{module, false};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) -> int {
        auto* search = static_cast<Search*>(data);
        uintptr_t lowest = UINTPTR_MAX;
        for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& header = info->dlpi_phdr[i];
          if (header.p_type != PT_LOAD) continue;
          const uintptr_t align = header.p_align > 1 ? static_cast<uintptr_t>(header.p_align) : 1;
          // Rounding down to the alignment gives the start of the mapping: p_vaddr 0x400123 with
          // alignment 0x1000 becomes 0x400000. The load bias is added afterwards.
          lowest = std::min<uintptr_t>(lowest, static_cast<uintptr_t>(header.p_vaddr) & ~(align - 1));
        }
        search->found = lowest != UINTPTR_MAX && reinterpret_cast<ModuleHandle>(info->dlpi_addr + lowest) == search->module;
        return 1;  // the program comes first
      },
      &search);
  return search.found;
}

}  // namespace

bool PinModule(ModuleHandle module) {
  if (module == nullptr) return false;
  if (IsMainProgram(module)) return true;
  const std::string path = ModuleFilePath(module);
  if (path.empty()) return false;
  // Another reference that no dlclose takes away; nothing is loaded anew.
  return dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
}

std::string ModuleFilePath(ModuleHandle module) {
  Dl_info info{};
  // The load address lies inside the module, so dladdr takes it like an address of its code.
  if (module == nullptr || dladdr(module, &info) == 0 || info.dli_fname == nullptr) return {};
  return info.dli_fname;
}

}  // namespace plat
