/*
 * Keeps the registry tree as one flat ordered map, from a folded id made of root and path to a key
 * with its values, and mirrors it in a line-based text file when one is attached. SetValue,
 * DeleteValue and DeleteKey edit the map under the recursive lock, have SaveLocked rewrite the
 * whole file, then leave the lock and call Changed, which runs the matching watchers. Loading goes
 * the other way: AttachFile or LoadFile reads the text and LoadText merges it into the map without
 * telling watchers. EnsureKey, LoadText and SaveLocked take no lock themselves, so their callers
 * must hold it.
 */
#include "Platform/Registry/RegistryStore.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "Platform/Core/CharClass.h"
#include "Platform/Core/Paths.h"
#include "Platform/Core/PlatformLog.h"
#include "Platform/Core/TextCodec.h"

namespace plat {
namespace {

// Gives equal paths one spelling: both slash kinds become a backslash, and leading, repeated and
// trailing ones are dropped. "/Software//App/" becomes "Software\App", and a path of separators
// alone becomes empty, which stands for the root itself.
std::wstring NormalizePath(const std::wstring& path) {
  std::wstring out;
  out.reserve(path.size());
  for (wchar_t c : path) {
    if (c == L'\\' || c == L'/') {
      if (!out.empty() && out.back() != L'\\') out.push_back(L'\\');
    } else {
      out.push_back(c);
    }
  }
  while (!out.empty() && out.back() == L'\\') out.pop_back();
  return out;
}

const char* RootName(RegistryRoot root) { return root == RegistryRoot::CurrentUser ? "HKCU" : "HKLM"; }

// Percent-escapes what would break the line format.
std::string Escape(const std::wstring& text) {
  const std::string utf8 = WideToUtf8(text);
  std::string out;
  for (unsigned char c : utf8) {
    // LoadText splits its fields at white space, so a space must go out as "%20", and '%' is
    // escaped so that Unescape can undo the result exactly. Bytes from 0x80 up, the parts of
    // longer UTF-8 characters, pass unchanged.
    if (c <= 0x20 || c == '%' || c == 0x7F) {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Undoes Escape. The bytes are collected first and decoded together, because one character may
// span several bytes, escaped or not. On a malformed escape *out is left as it was.
bool Unescape(const std::string& text, std::wstring* out) {
  std::string bytes;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%') {
      // Two digits must follow the '%': in "a%4" i is 1 and the size 3, so 1 + 2 >= 3 rejects it
      // before text[i + 2] is read.
      if (i + 2 >= text.size()) return false;
      const int hi = HexDigit(text[i + 1]);
      const int lo = HexDigit(text[i + 2]);
      if (hi < 0 || lo < 0) return false;
      bytes.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else {
      bytes.push_back(text[i]);
    }
  }
  *out = Utf8ToWide(bytes);
  return true;
}

// Reads the data field of a value line, two digits for each byte, in either case. A lone "-" is
// how SaveLocked writes empty data, since an empty field would vanish when the line is split.
// After a bad digit *out holds the bytes before it, so a caller must drop it on false.
bool ParseHex(const std::string& text, std::vector<uint8_t>* out) {
  if (text == "-") {
    out->clear();
    return true;
  }
  if (text.size() % 2 != 0) return false;
  out->clear();
  out->reserve(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    const int hi = HexDigit(text[i]);
    const int lo = HexDigit(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out->push_back(static_cast<uint8_t>(hi * 16 + lo));
  }
  return true;
}

}  // namespace

RegistryStore& RegistryStore::Get() {
  static RegistryStore store;
  return store;
}

RegistryStore::RegistryStore() = default;
RegistryStore::~RegistryStore() = default;

// Builds the map key: "/Software/App" under CurrentUser gives "U:software\app", and the root
// itself gives just "U:". The prefix keeps the two roots apart in one map, and the folding makes
// lookups ignore case.
std::wstring RegistryStore::KeyId(RegistryRoot root, const std::wstring& path) {
  return (root == RegistryRoot::CurrentUser ? L"U:" : L"M:") + ToLower(NormalizePath(path));
}

// Finds or creates a key; for "A\B\C" it makes "A", then "A\B", then the key itself. The reference
// stays valid while other keys are added, as std::map does not move its nodes, and ends when the
// key is erased. The caller holds m_lock.
RegistryStore::Key& RegistryStore::EnsureKey(RegistryRoot root, const std::wstring& path) {
  const std::wstring normalized = NormalizePath(path);
  // Parent keys exist whenever a child does.
  size_t pos = 0;
  while ((pos = normalized.find(L'\\', pos)) != std::wstring::npos) {
    const std::wstring parent = normalized.substr(0, pos);
    auto& key = m_keys[KeyId(root, parent)];
    // An empty path marks an entry that operator[] has just made. A key that was there before
    // keeps the spelling it was first created with.
    if (key.path.empty()) {
      key.root = root;
      key.path = parent;
    }
    // Steps past the separator just handled; otherwise find would return the same position
    // forever.
    ++pos;
  }
  Key& key = m_keys[KeyId(root, normalized)];
  if (key.path.empty()) {
    key.root = root;
    key.path = normalized;
  }
  return key;
}

// True also when the key was there already, in which case nothing is written. Watchers are not
// told of a new key.
bool RegistryStore::CreateKey(RegistryRoot root, const std::wstring& path) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  const bool existed = m_keys.count(KeyId(root, path)) != 0;
  EnsureKey(root, path);
  if (!existed) SaveLocked();
  return true;
}

bool RegistryStore::KeyExists(RegistryRoot root, const std::wstring& path) const {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  // A root counts as existing even when the map has no entry for it.
  return NormalizePath(path).empty() || m_keys.count(KeyId(root, path)) != 0;
}

bool RegistryStore::DeleteKey(RegistryRoot root, const std::wstring& path) {
  std::vector<std::wstring> changed;
  {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    const std::wstring id = KeyId(root, path);
    if (m_keys.count(id) == 0) return false;
    // The added backslash limits the match to real descendants: deleting "App" takes "M:app" and
    // "M:app\x" but leaves "M:apple".
    const std::wstring prefix = id + L"\\";
    for (auto it = m_keys.begin(); it != m_keys.end();) {
      if (it->first == id || it->first.compare(0, prefix.size(), prefix) == 0) {
        changed.push_back(it->first);
        // erase returns the next entry, so the loop goes on without touching the removed one.
        it = m_keys.erase(it);
      } else {
        ++it;
      }
    }
    SaveLocked();
  }
  // The empty name reaches each watcher of a removed key, whichever value it watches. The ids were
  // collected beforehand because the entries are gone by now.
  for (const auto& id : changed) Changed(id, std::wstring());
  return true;
}

bool RegistryStore::QueryValue(RegistryRoot root, const std::wstring& path, const std::wstring& name,
                               RegistryValue* value) const {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  auto key = m_keys.find(KeyId(root, path));
  if (key == m_keys.end()) return false;
  auto entry = key->second.values.find(ToLower(name));
  if (entry == key->second.values.end()) return false;
  // The copy is made under the lock, so later changes do not reach the caller's value. With a null
  // `value` the call only tests whether the value exists.
  if (value != nullptr) *value = entry->second.value;
  return true;
}

bool RegistryStore::SetValue(RegistryRoot root, const std::wstring& path, const std::wstring& name,
                             const RegistryValue& value) {
  const std::wstring id = KeyId(root, path);
  const std::wstring folded = ToLower(name);
  {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    Key& key = EnsureKey(root, path);
    auto& entry = key.values[folded];
    // The first spelling is kept: setting "Volume" and then "VOLUME" changes the data of one entry
    // still listed as "Volume".
    if (entry.name.empty()) entry.name = name;
    entry.value = value;
    // A save that fails is said once by SaveLocked and told by SaveFailing;
    // the value is set all the same.
    SaveLocked();
  }
  // Watchers are told even when the new data equals the old; no comparison is made.
  Changed(id, folded);
  return true;
}

bool RegistryStore::DeleteValue(RegistryRoot root, const std::wstring& path, const std::wstring& name) {
  const std::wstring id = KeyId(root, path);
  const std::wstring folded = ToLower(name);
  {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    auto key = m_keys.find(id);
    // A missing key or value ends here, with no save and no notification. A key stays in the store
    // after its last value is deleted.
    if (key == m_keys.end() || key->second.values.erase(folded) == 0) return false;
    SaveLocked();
  }
  Changed(id, folded);
  return true;
}

// Lists direct children only, in the order of their folded ids but with their stored spelling. A
// key that does not exist gives an empty list.
std::vector<std::wstring> RegistryStore::SubKeyNames(RegistryRoot root, const std::wstring& path) const {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  std::vector<std::wstring> names;
  const std::wstring id = KeyId(root, path);
  // Ids have no backslash after the root mark, so for a root the id "M:" is already the prefix;
  // "M:\" would match nothing.
  const std::wstring prefix = NormalizePath(path).empty() ? id : id + L"\\";
  for (const auto& [keyId, key] : m_keys) {
    // The size test also drops a root's own entry, whose id equals the prefix.
    if (keyId.size() <= prefix.size() || keyId.compare(0, prefix.size(), prefix) != 0) continue;
    // A further backslash means a deeper level: listing "A" takes "M:a\b" and skips "M:a\b\c".
    if (keyId.find(L'\\', prefix.size()) != std::wstring::npos) continue;
    const size_t slash = key.path.rfind(L'\\');
    names.push_back(slash == std::wstring::npos ? key.path : key.path.substr(slash + 1));
  }
  return names;
}

// The names come in folded order with their stored spelling. An unknown key gives the same empty
// list as a key without values.
std::vector<std::wstring> RegistryStore::ValueNames(RegistryRoot root, const std::wstring& path) const {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  std::vector<std::wstring> names;
  auto key = m_keys.find(KeyId(root, path));
  if (key == m_keys.end()) return names;
  for (const auto& [folded, entry] : key->second.values) names.push_back(entry.name);
  return names;
}

bool RegistryStore::GetDword(RegistryRoot root, const std::wstring& path, const std::wstring& name,
                             uint32_t* value) const {
  RegistryValue v;
  if (!QueryValue(root, path, name, &v) || v.type != REG_DWORD || v.data.size() != 4) return false;
  // The lowest byte comes first: 78 56 34 12 gives 0x12345678. The top byte is widened to unsigned
  // before its shift, since 0x80 or more shifted by 24 would not fit a signed int.
  if (value != nullptr) {
    *value = v.data[0] | (v.data[1] << 8) | (v.data[2] << 16) | (static_cast<uint32_t>(v.data[3]) << 24);
  }
  return true;
}

bool RegistryStore::SetDword(RegistryRoot root, const std::wstring& path, const std::wstring& name, uint32_t value) {
  RegistryValue v;
  v.type = REG_DWORD;
  // Each cast keeps the low 8 bits, so the stored order is the one GetDword expects whatever the
  // host's byte order: 1 becomes 01 00 00 00.
  v.data = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
            static_cast<uint8_t>(value >> 24)};
  return SetValue(root, path, name, v);
}

// Any other type gives false and leaves *value unchanged, as does a missing value.
bool RegistryStore::GetString(RegistryRoot root, const std::wstring& path, const std::wstring& name,
                              std::wstring* value) const {
  RegistryValue v;
  if (!QueryValue(root, path, name, &v) || (v.type != REG_SZ && v.type != REG_EXPAND_SZ)) return false;
  if (value != nullptr) *value = Utf16LeToWide(v.data.data(), v.data.size(), true);
  return true;
}

bool RegistryStore::SetString(RegistryRoot root, const std::wstring& path, const std::wstring& name,
                              const std::wstring& value) {
  RegistryValue v;
  // The type is replaced along with the data, so writing over a REG_EXPAND_SZ value turns it into
  // REG_SZ.
  v.type = REG_SZ;
  v.data = WideToUtf16Le(value, true);
  return SetValue(root, path, name, v);
}

namespace {
// The hook is shared by all stores, as its setter is static, so it has a lock of its own rather
// than a store's m_lock.
std::mutex g_watchHookLock;
std::function<void()> g_beforeNextWatch;
}  // namespace

void RegistryStore::BeforeNextWatchForTests(std::function<void()> change) {
  std::lock_guard<std::mutex> lock(g_watchHookLock);
  g_beforeNextWatch = std::move(change);
}

// The key need not exist yet: a watcher is matched by its folded id, so it also hears of a value
// set later in a key created later.
RegistryStore::WatchId RegistryStore::Watch(RegistryRoot root, const std::wstring& path, const std::wstring& name,
                                            Callback callback) {
  std::function<void()> change;
  {
    std::lock_guard<std::mutex> hook(g_watchHookLock);
    // The swap empties the hook, so it runs once, and lets it run after the hook lock is released.
    change.swap(g_beforeNextWatch);
  }
  if (change) change();
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  // Ids count up from 1 and are not handed out again after Unwatch.
  const WatchId id = m_nextWatch++;
  m_watchers[id] = Watcher{KeyId(root, path), ToLower(name), std::move(callback)};
  return id;
}

// Changed may have copied the callback already, so a call on another thread can still begin after
// this returns. What the callback uses must outlive that.
void RegistryStore::Unwatch(WatchId id) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  m_watchers.erase(id);
}

// Copies the matching callbacks under the lock and runs them after it, so a callback may call
// Watch, Unwatch or SetValue without disturbing the loop over m_watchers. Callers must have
// released their own hold on m_lock first: it is recursive, and an outer hold would last through
// the callbacks.
void RegistryStore::Changed(const std::wstring& keyId, const std::wstring& foldedName) {
  std::vector<Callback> calls;
  {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    for (const auto& [id, w] : m_watchers) {
      // An empty name on either side matches. A watcher of "volume" hears of "volume" and of the
      // whole key's deletion, but not of "mute".
      if (w.keyId == keyId && (w.foldedName.empty() || foldedName.empty() || w.foldedName == foldedName)) {
        calls.push_back(w.callback);
      }
    }
  }
  for (auto& call : calls) {
    // Calling an empty std::function would throw, so a watcher without a callback is passed over.
    if (call) call();
  }
}

// Watchers stay registered but are not called. An attached file is rewritten with its header line
// alone.
void RegistryStore::Clear() {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  m_keys.clear();
  SaveLocked();
}

namespace {

std::atomic<int> g_failNextRead{0};

// Renames `path` to the first free name of `path + suffix`, then with ".1"
// up to ".99" appended, so that a file kept aside earlier is never replaced.
// The name used, or empty (errno set) when none could be used.
std::string MoveAside(const std::string& path, const std::string& suffix) {
  for (int i = 0; i < 100; ++i) {
    const std::string aside = path + suffix + (i == 0 ? std::string() : "." + std::to_string(i));
    // The kernel checks the new name and renames in one step, so a file that appears there at the
    // last moment is not replaced.
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) return aside;
    if (errno == EINVAL) {
      // A file system without the no-replace rename: look first.
      struct stat st {};
      if (::lstat(aside.c_str(), &st) == 0) continue;
      if (std::rename(path.c_str(), aside.c_str()) == 0) return aside;
    }
    // Only a taken name is worth another try; ENOTEMPTY can come from renaming a folder onto one
    // with contents. Any other error ends the search with errno kept for the caller's log.
    if (errno != EEXIST && errno != ENOTEMPTY) return std::string();
  }
  errno = EEXIST;
  return std::string();
}

// The first name of `path + suffix`, then with ".1" up to ".99" appended,
// that nothing has yet; empty when all are taken.
std::string FreeAsideName(const std::string& path, const std::string& suffix) {
  for (int i = 0; i < 100; ++i) {
    const std::string aside = path + suffix + (i == 0 ? std::string() : "." + std::to_string(i));
    struct stat st {};
    // Only ENOENT proves a name free; after any other error the next name is tried. lstat makes a
    // link that leads nowhere count as taken.
    if (::lstat(aside.c_str(), &st) != 0 && errno == ENOENT) return aside;
  }
  return std::string();
}

}  // namespace

void RegistryStore::FailNextReadForTests(int error) { g_failNextRead = error; }

// Merges the file into what the store already holds: values in the file win over equal names, and
// the rest stays and is saved with them. m_file is set only near the end, so each early return
// leaves the store without a file.
bool RegistryStore::AttachFile(const std::string& path) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  // Drops any file attached before, so a failure below cannot leave later changes going to the old
  // one.
  m_file.clear();
  std::string text;
  struct stat st {};
  bool present = true;
  // stat would report ENOENT for a link whose target is missing and make it look like no file at
  // all; lstat sees the link itself.
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) {
      // Whether a file is there cannot be told: saving might replace it.
      PlatformLog("registry file %s cannot be looked at (%s); settings are not saved", path.c_str(),
                  std::strerror(errno));
      return false;
    }
    present = false;
  } else if (S_ISLNK(st.st_mode)) {
    // A link is read and saved through; one that leads nowhere (its disk not
    // there) or round in a loop is neither moved aside nor replaced.
    std::string target;
    if (!ResolveWriteTarget(path, &target)) {
      PlatformLog("registry file %s cannot be followed; settings are not saved", path.c_str());
      return false;
    }
  }
  bool read = false;
  if (present) {
    // Taking the injected error also resets it to 0, so it fails one read only. A path with no
    // file does not use it up.
    const int injected = g_failNextRead.exchange(0);
    read = injected == 0 && ReadWholeFile(path, &text);
    if (injected != 0) errno = injected;
  }
  if (present && !read) {
    // There but unreadable (an I/O error, no permission, a folder, a special
    // file): saving would replace what may still be recoverable, so it is
    // moved aside first, and without that the registry stays in memory only.
    const std::string reason = std::strerror(errno);
    const std::string aside = MoveAside(path, ".unreadable");
    if (aside.empty()) {
      PlatformLog("registry file %s cannot be read (%s) nor moved aside (%s); settings are not saved",
                  path.c_str(), reason.c_str(), std::strerror(errno));
      return false;
    }
    PlatformLog("registry file %s cannot be read (%s); moved aside as %s", path.c_str(), reason.c_str(),
                aside.c_str());
  } else if (present) {
    // False still means that the good lines are in the store; the SaveLocked call below then
    // writes only those back to `path`.
    if (!LoadText(text)) {
      // A copy, not a rename: the file stays in place until the readable part
      // has replaced it, so a crash in between loses nothing. A copy kept
      // earlier stays as it is.
      const std::string aside = FreeAsideName(path, ".corrupt");
      if (!aside.empty() && WriteFileAtomically(aside, text.data(), text.size())) {
        PlatformLog("registry file %s has unreadable lines; kept as %s", path.c_str(), aside.c_str());
      } else {
        PlatformLog("registry file %s has unreadable lines; cannot keep a copy beside it", path.c_str());
      }
    }
  }
  // What was read is in the store: a file that cannot be written now (a
  // full disk, a read-only folder, an immutable file) only keeps the
  // changes from being saved; each later change tries again.
  m_file = path;
  // The flag may stem from another file; cleared, it lets a first failure with this one be logged.
  m_saveFailing = false;
  // Saves at once, which creates a missing file. The result is ignored because a failed write does
  // not undo the attachment.
  SaveLocked();
  return true;
}

bool RegistryStore::LoadFile(const std::string& path) {
  std::string text;
  // The file is read before the lock is taken, so a slow disk does not hold up other users of the
  // store.
  if (!ReadWholeFile(path, &text)) return false;
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  return LoadText(text);
}

// The keys stay in memory and the file stays on disk; from here SaveLocked has nothing to write
// and reports success.
void RegistryStore::DetachFile() {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  m_file.clear();
  m_saveFailing = false;
}

// Reads "K" lines that name a key and "V" lines that belong to the last one, such as "K HKCU
// Software\App" then "V :Volume 4 01000000". A bad line is skipped and makes the result false,
// while the others are kept.
bool RegistryStore::LoadText(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  // Stays valid while later lines add keys, because map nodes do not move.
  Key* current = nullptr;
  bool clean = true;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string tag;
    fields >> tag;
    if (tag == "K") {
      std::string root, path;
      fields >> root >> path;
      std::wstring widePath;
      if ((root != "HKLM" && root != "HKCU") || !Unescape(path == "-" ? std::string() : path, &widePath)) {
        clean = false;
        // Without this, the values after a bad key line would land in the key before it; now they
        // are rejected as well.
        current = nullptr;
        continue;
      }
      current = &EnsureKey(root == "HKCU" ? RegistryRoot::CurrentUser : RegistryRoot::LocalMachine, widePath);
    } else if (tag == "V" && current != nullptr) {
      std::string name, hex;
      uint32_t type = 0;
      fields >> name >> type >> hex;
      std::wstring wideName;
      RegistryValue value;
      value.type = type;
      // The ':' in front lets an empty value name still form a field, written as ":" alone. Data
      // parsed before a failure is discarded with the local `value`.
      if (fields.fail() || name.empty() || name[0] != ':' || !Unescape(name.substr(1), &wideName) ||
          !ParseHex(hex, &value.data)) {
        clean = false;
        continue;
      }
      // When two lines fold to the same name, the later one wins, spelling included.
      Entry& entry = current->values[ToLower(wideName)];
      entry.name = wideName;
      entry.value = std::move(value);
    } else {
      clean = false;
    }
  }
  return clean;
}

// Writes the whole store each time, in map order, so equal contents give an equal file. With no
// file attached it returns true. It is const yet updates m_saveFailing, which is mutable.
bool RegistryStore::SaveLocked() const {
  if (m_file.empty()) return true;
  std::string out = "# registry\n";
  for (const auto& [id, key] : m_keys) {
    out += "K ";
    out += RootName(key.root);
    out += ' ';
    // "-" stands for a root's own key, so a key named "-" is escaped.
    out += key.path.empty() ? std::string("-") : key.path == L"-" ? std::string("%2D") : Escape(key.path);
    out += '\n';
    for (const auto& [folded, entry] : key.values) {
      out += "V :" + Escape(entry.name) + ' ' + std::to_string(entry.value.type) + ' ';
      if (entry.value.data.empty()) out += '-';
      static const char* kHex = "0123456789abcdef";
      for (uint8_t b : entry.value.data) {
        // The high half goes first, as ParseHex expects: 0x1F is written "1f".
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 15]);
      }
      out += '\n';
    }
  }
  if (!WriteFileAtomically(m_file, out.data(), out.size())) {
    // Said once, not at every change while it lasts.
    if (!m_saveFailing) {
      PlatformLog("registry file %s cannot be written (%s); changes are kept in memory and not saved until it can",
                  m_file.c_str(), std::strerror(errno));
    }
    m_saveFailing = true;
    return false;
  }
  if (m_saveFailing) PlatformLog("registry file %s is saved again", m_file.c_str());
  m_saveFailing = false;
  return true;
}

bool RegistryStore::SaveFailing() const {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  return m_saveFailing;
}

}  // namespace plat
