// What the host and the panel library agree on: the exported ordinal table,
// the record handed to the create export, and the host's window messages.
#pragma once

#include <cstddef>
#include <cstdint>

// One entry of the library's export table; the table ends with ordinal 0.
struct PanelExportEntry {
  uint32_t ordinal;
  void* function;
};

// The one symbol the panel library exports.
#define VELA_PANEL_EXPORT_TABLE "VelaPanelExportTable"

constexpr uint32_t kPanelOrdinalCreate = 240;   // (PanelCreateInfo*, host window) -> panel window or 0
constexpr uint32_t kPanelOrdinal241 = 241;      // () -> 0
constexpr uint32_t kPanelOrdinalRelease = 242;  // () -> 0
constexpr uint32_t kPanelOrdinal243 = 243;      // () -> E_NOTIMPL
constexpr uint32_t kPanelOrdinal244 = 244;      // (uint32_t*) -> 0, writes 200

// Host messages to the panel window.
constexpr uint32_t kPanelMsgActivate = 6024;
constexpr uint32_t kPanelMsgDeactivate = 6025;
constexpr uint32_t kPanelMsgBringToFront = 6026;
constexpr uint32_t kPanelMsgIgnored = 6027;
// Private messages of the panel window.
constexpr uint32_t kPanelMsgSoftKeyRebuild = 1135;
constexpr uint32_t kPanelMsgRotation = 1139;

// The host's record; offsets are fixed. Both strings are NUL-terminated
// UTF-16LE; the module path is the library's full path in device form
// (backslash separators).
struct PanelCreateInfo {
  static constexpr size_t kHostTextOffset = 0;
  static constexpr size_t kModulePathOffset = 88;
  static constexpr size_t kModulePathUnits = 260;
  static constexpr size_t kSize = kModulePathOffset + kModulePathUnits * 2;
  uint8_t bytes[kSize];
};
