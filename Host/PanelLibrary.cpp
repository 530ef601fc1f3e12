/*
 * Loads a shared library at run time and calls its functions by ordinal through a table the
 * library exports. Load checks that the whole range of ordinals is present; the call wrappers rely
 * on this and call what Entry returns untested, so they may be used only between a successful Load
 * and Unload.
 */
#include "Host/PanelLibrary.h"

#include <dlfcn.h>

PanelLibrary::~PanelLibrary() { Unload(); }

bool PanelLibrary::Load(const std::string& path, std::string* error) {
  // RTLD_NOW makes unresolved symbols fail here, with a message, and not at a later call.
  m_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (m_handle == nullptr) {
    const char* why = dlerror();
    *error = "cannot load the panel library " + path + ": " + (why != nullptr ? why : "unknown error");
    return false;
  }
  m_table = static_cast<const PanelExportEntry*>(dlsym(m_handle, VELA_PANEL_EXPORT_TABLE));
  if (m_table == nullptr) {
    *error = "the panel library " + path + " has no export table";
    Unload();
    return false;
  }
  for (uint32_t ordinal = kPanelOrdinalCreate; ordinal <= kPanelOrdinal244; ++ordinal) {
    if (Entry(ordinal) == nullptr) {
      *error = "the panel library lacks ordinal " + std::to_string(ordinal);
      Unload();
      return false;
    }
  }
  return true;
}

void PanelLibrary::Unload() {
  if (m_handle != nullptr) dlclose(m_handle);
  m_handle = nullptr;
  // The table lies inside the library's memory, so its pointer is void once the library is closed.
  m_table = nullptr;
}

void* PanelLibrary::Entry(uint32_t ordinal) const {
  if (m_table == nullptr) return nullptr;
  // An entry with ordinal 0 ends the table.
  for (const PanelExportEntry* e = m_table; e->ordinal != 0; ++e) {
    if (e->ordinal == ordinal) return e->function;
  }
  return nullptr;
}

plat::WindowHandle PanelLibrary::Create(const PanelCreateInfo* info, plat::WindowHandle host) {
  using Fn = plat::WindowHandle (*)(const PanelCreateInfo*, plat::WindowHandle);
  // The table holds untyped pointers: this signature must match the library's function exactly.
  return reinterpret_cast<Fn>(Entry(kPanelOrdinalCreate))(info, host);
}

int32_t PanelLibrary::Release() { return reinterpret_cast<int32_t (*)()>(Entry(kPanelOrdinalRelease))(); }
int32_t PanelLibrary::Call241() { return reinterpret_cast<int32_t (*)()>(Entry(kPanelOrdinal241))(); }
HRESULT PanelLibrary::Call243() { return reinterpret_cast<HRESULT (*)()>(Entry(kPanelOrdinal243))(); }
int32_t PanelLibrary::Call244(uint32_t* value) {
  return reinterpret_cast<int32_t (*)(uint32_t*)>(Entry(kPanelOrdinal244))(value);
}
