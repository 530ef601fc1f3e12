// The panel library loaded with dlopen, its entry points found by ordinal.
#pragma once

#include <cstdint>
#include <string>

#include "PanelInterface.h"
#include "Platform/Core/Result.h"
#include "Platform/Window/WindowManager.h"

class PanelLibrary {
 public:
  PanelLibrary() = default;
  ~PanelLibrary();
  PanelLibrary(const PanelLibrary&) = delete;
  PanelLibrary& operator=(const PanelLibrary&) = delete;

  // False with a message when the library or its export table is missing.
  bool Load(const std::string& path, std::string* error);
  void Unload();

  plat::WindowHandle Create(const PanelCreateInfo* info, plat::WindowHandle host);
  int32_t Release();
  int32_t Call241();
  HRESULT Call243();
  int32_t Call244(uint32_t* value);

  // The entry point of an ordinal, null when the table has none.
  void* Entry(uint32_t ordinal) const;

 private:
  void* m_handle = nullptr;
  const PanelExportEntry* m_table = nullptr;
};
