// The registry file as the host attaches it at start-up: loaded, every key
// and value read back, and saved. What was saved must load and save again
// unchanged, or settings would drift from one start to the next.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Platform/Core/Paths.h"
#include "Platform/Registry/RegistryStore.h"
#include "fuzz/FuzzSupport.h"

namespace {

using plat::RegistryRoot;
using plat::RegistryStore;

// Reads every value under `path` and its sub-keys, as the settings do.
void ReadKey(const RegistryStore& store, RegistryRoot root, const std::wstring& path, int depth) {
  if (!store.KeyExists(root, path)) std::abort();
  for (const std::wstring& name : store.ValueNames(root, path)) {
    plat::RegistryValue value;
    if (!store.QueryValue(root, path, name, &value)) std::abort();
    std::wstring text;
    uint32_t number = 0;
    store.GetString(root, path, name, &text);
    store.GetDword(root, path, name, &number);
  }
  if (depth > 64) return;
  for (const std::wstring& child : store.SubKeyNames(root, path)) {
    ReadKey(store, root, path.empty() ? child : path + L"\\" + child, depth + 1);
  }
}

std::string Saved(const std::string& path) {
  std::string text;
  if (!plat::ReadWholeFile(path, &text)) std::abort();
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::WriteInputFile("registry", data, size);
  std::string first;
  {
    RegistryStore store;
    if (!store.AttachFile(path)) std::abort();
    ReadKey(store, RegistryRoot::LocalMachine, L"", 0);
    ReadKey(store, RegistryRoot::CurrentUser, L"", 0);
    first = Saved(path);
  }
  {
    RegistryStore store;
    if (!store.AttachFile(path)) std::abort();
    if (Saved(path) != first) std::abort();
  }
  std::remove((path + ".corrupt").c_str());
  return 0;
}
