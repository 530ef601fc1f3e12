/*
 * Gives the benchmarks their smoke switch, read from the environment, and their file plumbing. The
 * scratch folder is made on the first request and held by a function-local static, whose
 * destructor deletes the tree at normal exit.
 */
#include "bench/BenchSupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "Platform/Core/TextCodec.h"

namespace fs = std::filesystem;

namespace bench {

// Unset, empty or starting with 0 counts as off: "0" and "01" give false, "1" and "yes" give true.
bool Smoke() {
  const char* value = std::getenv("VELA_BENCH_SMOKE");
  return value != nullptr && value[0] != '\0' && value[0] != '0';
}

namespace {
struct Scratch {
  std::string path;
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "vela-bench-XXXXXX").string();
    // mkdtemp fills in the X's in place, so it needs a writable buffer. On failure the path stays
    // empty and the destructor removes nothing.
    if (mkdtemp(pattern.data()) != nullptr) path = pattern;
  }
  ~Scratch() {
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
  }
};
}  // namespace

const std::string& ScratchFolder() {
  static Scratch scratch;
  return scratch.path;
}

std::wstring DevicePath(const std::string& path) {
  std::wstring wide = plat::Utf8ToWide(path);
  for (auto& c : wide) {
    if (c == L'/') c = L'\\';
  }
  return wide;
}

bool WriteTextFile(const std::string& path, const std::string& text) {
  std::error_code ec;
  // An error here is not tested: without the folder the open fails, and the flush then returns
  // false.
  fs::create_directories(fs::path(path).parent_path(), ec);
  std::ofstream out(path, std::ios::binary);
  out << text;
  return static_cast<bool>(out.flush());
}

}  // namespace bench
