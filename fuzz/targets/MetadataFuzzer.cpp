// The metadata parsers, as the music library reads a file's tags: the input
// is written to a file whose suffix makes the parser factory choose the
// parser, and read through MxpParserUtils::ParseMetaDataFromFile. One
// binary per container (VELA_FUZZ_SUFFIXES names its suffixes); each input
// is read under every suffix of the container.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Source/Media/MxpMetaData.h"
#include "Source/Media/MxpParserUtils.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const char* const kSuffixes[] = {VELA_FUZZ_SUFFIXES};
  for (const char* suffix : kSuffixes) {
    const std::wstring path = fuzz::DevicePath(fuzz::WriteInputFile(std::string("input.") + suffix, data, size));
    MxpMetaData record{};
    uint32_t mediaClass = 0;
    MxpParserUtils::ParseMetaDataFromFile(path.c_str(), static_cast<int>(path.size()), &mediaClass, &record);
    MxpParserUtils::FreeMetaData(&record);
  }
  return 0;
}
