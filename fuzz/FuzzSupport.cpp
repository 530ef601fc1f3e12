#include "fuzz/FuzzSupport.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "Platform/Core/TextCodec.h"

namespace fuzz {

namespace {

// The folder of this process's input files, made on first use.
class TempFolder {
 public:
  TempFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/vela-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror("vela fuzz: mkdtemp");
      std::abort();
    }
    m_path = pattern;
  }
  ~TempFolder() {
    std::error_code error;
    std::filesystem::remove_all(m_path, error);
  }
  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
};

}  // namespace

const std::string& InputFolder() {
  static TempFolder folder;
  return folder.Path();
}

std::string WriteInputFile(const std::string& name, const uint8_t* data, size_t size) {
  const std::string path = InputFolder() + "/" + name;
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr || (size > 0 && std::fwrite(data, 1, size, file) != size) || std::fclose(file) != 0) {
    std::perror("vela fuzz: writing the input file");
    std::abort();
  }
  return path;
}

std::wstring DevicePath(const std::string& path) {
  std::wstring wide = plat::Utf8ToWide(path);
  for (wchar_t& c : wide) {
    if (c == L'/') c = L'\\';
  }
  return wide;
}

}  // namespace fuzz
