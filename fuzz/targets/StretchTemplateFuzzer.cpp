// The stretch-template file as the panel reads it at start-up, then every
// template measured at sizes around its natural one, the way a component
// asks for a composite (without an engine no image is read).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Source/Textures/UITextureStretchManager.h"
#include "Source/Textures/UITextureStretchTemplate.h"
#include "fuzz/FuzzSupport.h"

namespace {

using Entries = std::vector<UITextureStretchTemplate::Entry>;

// A size the grid accepts must split into entries that add up to it.
void CheckSplit(const Entries& entries, int32_t natural, int32_t fixed, int32_t wanted) {
  std::vector<int32_t> sizes;
  if (FAILED(UITextureStretchTemplate::ComputeSizes(entries, natural, fixed, wanted, &sizes))) std::abort();
  if (sizes.size() != entries.size()) std::abort();
  int64_t sum = 0;
  for (size_t i = 0; i < sizes.size(); ++i) {
    if (sizes[i] < 0 || (!entries[i].repeat && sizes[i] != entries[i].size)) std::abort();
    sum += sizes[i];
  }
  if (sum != wanted) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::WriteInputFile("StretchTemplates.txt", data, size);
  UITextureStretchManager manager(nullptr);
  manager.AddDataFromFile(fuzz::DevicePath(path), L"");
  for (const std::wstring& name : manager.GetTemplateNames()) {
    const UITextureStretchTemplate* stretch = manager.FindTemplate(name);
    if (stretch == nullptr) std::abort();
    const int32_t width = stretch->GetNaturalWidth();
    const int32_t height = stretch->GetNaturalHeight();
    if (width < 1 || height < 1 || width > UITextureStretchTemplate::kMaxSide ||
        height > UITextureStretchTemplate::kMaxSide ||
        stretch->GetColumns().size() * stretch->GetRows().size() > UITextureStretchTemplate::kMaxCells) {
      std::abort();
    }
    // Every template can be built at its natural size.
    if (FAILED(stretch->ValidateSize(width, height))) std::abort();
    const int32_t sides[][2] = {{width, height},
                                {width + 37, height + 11},
                                {stretch->GetFixedWidth(), stretch->GetFixedHeight()},
                                {(width + stretch->GetFixedWidth()) / 2, (height + stretch->GetFixedHeight()) / 2},
                                {UITextureStretchTemplate::kMaxSide, UITextureStretchTemplate::kMaxSide}};
    for (const auto& side : sides) {
      if (FAILED(stretch->ValidateSize(side[0], side[1]))) continue;
      CheckSplit(stretch->GetColumns(), width, stretch->GetFixedWidth(), side[0]);
      CheckSplit(stretch->GetRows(), height, stretch->GetFixedHeight(), side[1]);
    }
  }
  return 0;
}
