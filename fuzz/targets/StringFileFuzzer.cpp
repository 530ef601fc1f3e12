// The string file as the panel reads it when the table is made: the input
// is the English file beside a library folder of this process, and every id
// is looked up.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Source/Host/ModulePaths.h"
#include "Source/Strings/MxpStringTable.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    // Only the English file is read, whatever the caller's locale.
    setenv("LC_ALL", "C", 1);
    ModulePaths::GetInstance()->SetModuleFolder(fuzz::DevicePath(fuzz::InputFolder() + "/module"));
    return true;
  }();
  (void)ready;
  fuzz::WriteInputFile("module/Resources/Strings/en_US.txt", data, size);
  MxpStringTable* table = MxpStringTable::GetInstance();
  std::wstring text;
  for (uint32_t id = MxpStringTable::kFirstId - 1; id <= MxpStringTable::kLastId + 1; ++id) {
    table->GetString(text, id);
    if (text.size() > MxpStringTable::kMaxLength) std::abort();
    // An id the system has always has a text.
    if (id >= MxpStringTable::kFirstId && id <= MxpStringTable::kLastId && text.empty()) std::abort();
  }
  MxpStringTable::Release();
  return 0;
}
