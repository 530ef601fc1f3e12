// Where the registry names a source for each media file extension, and the
// one source this platform has: the file source, which hands the file to the
// media framework (it plays whatever the installed decoders can decode).
//
// The registry has no classes root of its own: what a classes root would
// hold lives under HKEY_LOCAL_MACHINE "Software\Classes". The host registers
// the file source there for the demo device (RegisterFileSource with
// DefaultExtensions); a device may add its own under the panel's key.
#pragma once

#include <string>
#include <vector>

#include "Platform/Registry/RegistryStore.h"

namespace plat {

class MediaSourceRegistry {
 public:
  MediaSourceRegistry() = delete;

  // Class id of the file source, as the registry writes it.
  static constexpr const wchar_t* kFileSourceClassId = L"{E436EBB5-524F-11CE-9F53-0020AF0BA770}";
  // Keys under HKEY_LOCAL_MACHINE whose sub-keys are extensions (".wav")
  // holding the string value kSourceFilterValue: the classes root's media
  // extensions first, then the panel's own.
  static constexpr const wchar_t* kClassesExtensionsKey = L"Software\\Classes\\Media Type\\Extensions";
  static constexpr const wchar_t* kPanelExtensionsKey = L"Software\\VOV\\DirectShow\\Extensions";
  static constexpr const wchar_t* kSourceFilterValue = L"Source Filter";

  // Registers the file source under the classes root's key for each
  // extension that has no source there yet; returns how many it added.
  static int RegisterFileSource(RegistryStore& registry, const std::vector<std::wstring>& extensions);
  // What the demo device registers: the extensions that do not play
  // through the player control.
  static std::vector<std::wstring> DefaultExtensions();
};

}  // namespace plat
