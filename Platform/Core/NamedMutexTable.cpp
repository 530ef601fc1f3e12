/*
 * Counts the open handles of each name for the whole process; nothing here is ever locked or
 * waited on in a mutex's name. Create adds a handle and Close removes it, both under one lock that
 * keeps the two maps in step.
 */
#include "Platform/Core/NamedMutexTable.h"

#include <map>
#include <mutex>

#include "Platform/Core/LastError.h"
#include "Platform/Core/Result.h"

namespace plat {
namespace {
struct Table {
  std::mutex lock;
  std::map<std::wstring, size_t> counts;
  std::map<NamedMutexHandle, std::wstring> handles;
  NamedMutexHandle next = 1;
};
Table& GetTable() {
  static Table table;
  return table;
}
}  // namespace

NamedMutexHandle NamedMutexTable::Create(const std::wstring& name, bool* existed) {
  Table& t = GetTable();
  std::lock_guard<std::mutex> lock(t.lock);
  // A new name is inserted with count 0, so the tests below must come before the increment.
  size_t& count = t.counts[name];
  if (existed != nullptr) *existed = count > 0;
  SetLastError(count > 0 ? kErrorAlreadyExists : kErrorSuccess);
  ++count;
  const NamedMutexHandle handle = t.next++;
  t.handles[handle] = name;
  return handle;
}

bool NamedMutexTable::Close(NamedMutexHandle handle) {
  Table& t = GetTable();
  std::lock_guard<std::mutex> lock(t.lock);
  auto it = t.handles.find(handle);
  if (it == t.handles.end()) {
    SetLastError(kErrorInvalidHandle);
    return false;
  }
  auto count = t.counts.find(it->second);
  // The name goes with its last handle: two Creates give count 2, the first Close leaves 1, the
  // second erases it.
  if (count != t.counts.end() && --count->second == 0) t.counts.erase(count);
  t.handles.erase(it);
  return true;
}

bool NamedMutexTable::Exists(const std::wstring& name) { return OpenHandles(name) > 0; }

size_t NamedMutexTable::OpenHandles(const std::wstring& name) {
  Table& t = GetTable();
  std::lock_guard<std::mutex> lock(t.lock);
  auto it = t.counts.find(name);
  return it == t.counts.end() ? 0 : it->second;
}

}  // namespace plat
