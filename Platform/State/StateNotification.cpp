#include "Platform/State/StateNotification.h"

#include <mutex>

namespace plat {
namespace {
bool DwordOf(const RegistryValue& value, uint32_t* word) {
  if (value.type != REG_DWORD || value.data.size() != 4) return false;
  *word = value.data[0] | (value.data[1] << 8) | (value.data[2] << 16) | (static_cast<uint32_t>(value.data[3]) << 24);
  return true;
}
}  // namespace

struct StateNotification::Watch {
  RegistryRoot root = RegistryRoot::LocalMachine;
  std::wstring path;
  std::wstring name;
  uint32_t mask = 0;
  Callback callback;
  // Held over each call: serialises the calls and lets Close wait for one.
  // Recursive so that a callback may close its own notification.
  std::recursive_mutex callLock;
  bool open = true;
  bool hadValue = false;  // the last value seen, for the change mask
  uint32_t lastWord = 0;
  RegistryStore::WatchId id = 0;

  void Changed() {
    std::lock_guard<std::recursive_mutex> lock(callLock);
    if (!open) return;
    RegistryValue value;
    const bool exists = RegistryStore::Get().QueryValue(root, path, name, &value);
    if (mask != 0) {
      uint32_t word = 0;
      const bool isWord = exists && DwordOf(value, &word);
      if (isWord == hadValue && (!isWord || ((word ^ lastWord) & mask) == 0)) return;
      hadValue = isWord;
      lastWord = word;
    }
    if (callback) callback(exists ? &value : nullptr);
  }
};

StateNotification::StateNotification(std::shared_ptr<Watch> watch) : m_watch(std::move(watch)) {}

std::unique_ptr<StateNotification> StateNotification::Register(RegistryRoot root, const std::wstring& path,
                                                               const std::wstring& name, Callback callback,
                                                               uint32_t changeMask) {
  auto watch = std::make_shared<Watch>();
  watch->root = root;
  watch->path = path;
  watch->name = name;
  watch->mask = changeMask;
  watch->callback = std::move(callback);
  {
    // The value changes are measured from is read once the watch is in
    // place, under the lock its calls take: a change made before is in it,
    // and one made after is told (its call waits for the read).
    std::lock_guard<std::recursive_mutex> lock(watch->callLock);
    std::weak_ptr<Watch> weak = watch;
    watch->id = RegistryStore::Get().Watch(root, path, name, [weak]() {
      if (std::shared_ptr<Watch> w = weak.lock()) w->Changed();
    });
    watch->hadValue = ReadDword(root, path, name, &watch->lastWord);
  }
  if (watch->id == 0) return nullptr;
  return std::unique_ptr<StateNotification>(new StateNotification(std::move(watch)));
}

StateNotification::~StateNotification() { Close(); }

void StateNotification::Close() {
  if (m_watch == nullptr) return;
  RegistryStore::Get().Unwatch(m_watch->id);
  {
    std::lock_guard<std::recursive_mutex> lock(m_watch->callLock);
    m_watch->open = false;
  }
}

bool StateNotification::ReadDword(RegistryRoot root, const std::wstring& path, const std::wstring& name,
                                  uint32_t* value) {
  return RegistryStore::Get().GetDword(root, path, name, value);
}

}  // namespace plat
