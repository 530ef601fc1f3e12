// Helpers for the fuzz targets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// Readers that take a path read the input from a file: this writes the bytes
// to a file named `name` (its suffix chooses the reader) in a folder of this
// process, removed at exit, and returns the file's path. The file is
// replaced on every call; the folders a name holds ("data/logs/x") are
// made as needed.
std::string WriteInputFile(const std::string& name, const uint8_t* data, size_t size);

// That folder (made on first use), e.g. to serve as the device root.
const std::string& InputFolder();

// A Linux path in the form the panel's readers take: wide, with
// backslashes.
std::wstring DevicePath(const std::string& path);

}  // namespace fuzz
