// Named mutexes shared by everything loaded in the process. Creating a name
// that exists opens it; the mutex goes away with its last handle.
#pragma once

#include <cstdint>
#include <string>

namespace plat {

using NamedMutexHandle = uint64_t;  // 0 is no handle

class NamedMutexTable {
 public:
  // Creates or opens the named mutex (not initially owned). `existed` tells
  // whether the name was already there.
  static NamedMutexHandle Create(const std::wstring& name, bool* existed = nullptr);
  static bool Close(NamedMutexHandle handle);
  static bool Exists(const std::wstring& name);
  static size_t OpenHandles(const std::wstring& name);
};

}  // namespace plat
