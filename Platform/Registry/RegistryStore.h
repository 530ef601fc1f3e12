// The registry: keys under two roots with case-insensitive key and value
// names, typed values (REG_SZ kept as the raw UTF-16LE bytes), change
// notifications, and an optional backing file saved atomically after every
// change so that settings survive a crash or a pulled power cable.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace plat {

enum class RegistryRoot : uint32_t { CurrentUser = 0x80000001u, LocalMachine = 0x80000002u };

constexpr uint32_t REG_NONE = 0;
constexpr uint32_t REG_SZ = 1;
constexpr uint32_t REG_EXPAND_SZ = 2;
constexpr uint32_t REG_BINARY = 3;
constexpr uint32_t REG_DWORD = 4;
constexpr uint32_t REG_MULTI_SZ = 7;

struct RegistryValue {
  uint32_t type = REG_NONE;
  std::vector<uint8_t> data;
};

class RegistryStore {
 public:
  using WatchId = uint64_t;
  using Callback = std::function<void()>;

  // The process's registry (in memory until a file is attached).
  static RegistryStore& Get();

  RegistryStore();
  ~RegistryStore();
  RegistryStore(const RegistryStore&) = delete;
  RegistryStore& operator=(const RegistryStore&) = delete;

  // Loads the file (when it exists) into the store and saves every later
  // change to it. A file that cannot be parsed is kept aside as
  // "<path>.corrupt" and the store starts from what could be read. One that
  // is there but cannot be read at all (an I/O error, no permission, a
  // folder or a special file) is never saved over: it is moved aside as
  // "<path>.unreadable" (".unreadable.1" ... when that name is taken) first,
  // and where that fails, or where it cannot even be told whether a file is
  // there, the store stays in memory only and the result is false.
  // A file that can be read but not written (a full disk, a read-only
  // folder, an immutable file) is attached all the same (true): the store
  // holds what it read, logs once that changes are not saved, and tries
  // again at every change. A symbolic link is read and saved through (its
  // target is replaced, the link stays); one whose target is missing or
  // that loops leaves the store in memory only (false).
  bool AttachFile(const std::string& path);
  void DetachFile();
  // True while the attached file could not be written at the last save.
  bool SaveFailing() const;
  // Reads a registry file into a store of its own, without attaching it:
  // the file is neither written nor moved, and no watcher is told. False
  // when it cannot be read or has unreadable lines (what could be read is
  // kept).
  bool LoadFile(const std::string& path);

  bool CreateKey(RegistryRoot root, const std::wstring& path);
  bool KeyExists(RegistryRoot root, const std::wstring& path) const;
  // Deletes the key with its sub-keys and values.
  bool DeleteKey(RegistryRoot root, const std::wstring& path);
  bool QueryValue(RegistryRoot root, const std::wstring& path, const std::wstring& name, RegistryValue* value) const;
  // Creates the key when needed. True once the value is set: a file that
  // cannot be written keeps it from being saved (logged once, SaveFailing),
  // not from being set.
  bool SetValue(RegistryRoot root, const std::wstring& path, const std::wstring& name, const RegistryValue& value);
  bool DeleteValue(RegistryRoot root, const std::wstring& path, const std::wstring& name);
  std::vector<std::wstring> SubKeyNames(RegistryRoot root, const std::wstring& path) const;
  std::vector<std::wstring> ValueNames(RegistryRoot root, const std::wstring& path) const;

  bool GetDword(RegistryRoot root, const std::wstring& path, const std::wstring& name, uint32_t* value) const;
  bool SetDword(RegistryRoot root, const std::wstring& path, const std::wstring& name, uint32_t value);
  // REG_SZ or REG_EXPAND_SZ decoded up to the first NUL.
  bool GetString(RegistryRoot root, const std::wstring& path, const std::wstring& name, std::wstring* value) const;
  bool SetString(RegistryRoot root, const std::wstring& path, const std::wstring& name, const std::wstring& value);

  // Calls `callback` after every change of the named value (any value of the
  // key when `name` is empty), on the thread that made the change, with no
  // lock of the store held.
  WatchId Watch(RegistryRoot root, const std::wstring& path, const std::wstring& name, Callback callback);
  void Unwatch(WatchId id);

  void Clear();

  // Tests: the next read of an attached file fails with this errno value.
  static void FailNextReadForTests(int error);
  // Tests: `change` runs once, inside the next Watch call before its
  // watcher is listed, with no lock of the store held: a change made just
  // before a watch is in place.
  static void BeforeNextWatchForTests(std::function<void()> change);

 private:
  struct Entry {
    std::wstring name;
    RegistryValue value;
  };
  struct Key {
    RegistryRoot root = RegistryRoot::LocalMachine;
    std::wstring path;                     // as first created
    std::map<std::wstring, Entry> values;  // by folded name
  };
  struct Watcher {
    std::wstring keyId;
    std::wstring foldedName;
    Callback callback;
  };

  static std::wstring KeyId(RegistryRoot root, const std::wstring& path);
  Key& EnsureKey(RegistryRoot root, const std::wstring& path);
  void Changed(const std::wstring& keyId, const std::wstring& foldedName);
  bool SaveLocked() const;
  bool LoadText(const std::string& text);

  mutable std::recursive_mutex m_lock;
  std::map<std::wstring, Key> m_keys;  // by KeyId
  std::map<WatchId, Watcher> m_watchers;
  WatchId m_nextWatch = 1;
  std::string m_file;
  mutable bool m_saveFailing = false;  // the last save of m_file failed
};

}  // namespace plat
