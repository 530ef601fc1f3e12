/*
 * Writes the file source's class id under each extension's key, skipping empty names and
 * extensions whose value can already be read, so a source registered earlier is kept.
 */
#include "Platform/Media/MediaSourceRegistry.h"

namespace plat {

int MediaSourceRegistry::RegisterFileSource(RegistryStore& registry, const std::vector<std::wstring>& extensions) {
  int added = 0;
  for (const std::wstring& extension : extensions) {
    if (extension.empty()) continue;
    const std::wstring key = std::wstring(kClassesExtensionsKey) + L"\\" + extension;
    std::wstring existing;
    if (registry.GetString(RegistryRoot::LocalMachine, key, kSourceFilterValue, &existing)) continue;
    // A failed write is just not counted, and the loop goes on.
    if (registry.SetString(RegistryRoot::LocalMachine, key, kSourceFilterValue, kFileSourceClassId)) ++added;
  }
  return added;
}

std::vector<std::wstring> MediaSourceRegistry::DefaultExtensions() {
  return {L".wav", L".wave", L".m4a", L".aac", L".mp4", L".3gp", L".3g2", L".amr", L".m4v", L".wmv", L".asf"};
}

}  // namespace plat
