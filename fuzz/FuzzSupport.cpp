/*
 * Keeps one temporary folder per process, writes fuzz inputs into it and converts paths for the
 * panel's readers. WriteInputFile asks InputFolder for the folder, whose static object deletes it
 * at normal exit. A failed setup or write aborts, so no target runs on a partial input.
 */
#include "fuzz/FuzzSupport.h"

#include <fcntl.h>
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
    // In memory where it can be: a file system on disk writes every
    // replaced input back, which costs more than most readers.
    const char* base = std::getenv("TMPDIR");
    std::error_code error;
    if (base == nullptr || *base == '\0') base = std::filesystem::is_directory("/dev/shm", error) ? "/dev/shm" : "/tmp";
    // mkdtemp fills in the X's in place, so this string must be writable and then holds the real
    // path.
    std::string pattern = std::string(base) + "/vela-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror("vela fuzz: mkdtemp");
      std::abort();
    }
    m_path = pattern;
  }
  ~TempFolder() {
    // With an error code, a failed removal does not throw from the destructor.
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
  // A failure here shows up when open fails below.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
  const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  bool written = file >= 0;
  // A write may be short: 6 of 10 bytes sets done to 6, and the next asks for 4. Size 0 skips the
  // loop, so data may be null.
  for (size_t done = 0; written && done < size;) {
    const ssize_t n = ::write(file, data + done, size - done);
    written = n > 0;
    if (written) done += static_cast<size_t>(n);
  }
  if (file >= 0 && ::close(file) != 0) written = false;
  if (!written) {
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
