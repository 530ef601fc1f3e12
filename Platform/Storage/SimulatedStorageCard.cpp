/*
 * Plays a removable card by making a folder appear at, or vanish from, one path under the device
 * root. Insert, Remove and MoveCard change the file system under m_lock, and look at the folder
 * before and after, outside that lock. Look is where changes become events: it compares the
 * folder's device and inode with the last ones seen and tells the change notifier. The watch begun
 * by StartWatching calls the same Look, so a change made by anyone else takes the same path.
 */
#include "Platform/Storage/SimulatedStorageCard.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Platform/Core/ActionWords.h"
#include "Platform/Core/Paths.h"
#include "Platform/Core/PlatformLog.h"
#include "Platform/Core/TextCodec.h"
#include "Platform/Registry/RegistryStore.h"
#include "Platform/Storage/CardWatch.h"
#include "Platform/Storage/ChangeNotifier.h"

namespace plat {

namespace {

// A trailing slash would make lstat and rename follow a link instead of acting on the link itself.
// The root "/" is kept.
std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

bool Stands(const std::string& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

SimulatedStorageCard& SimulatedStorageCard::Instance() {
  static SimulatedStorageCard instance;
  return instance;
}

// The change notifier it tells is made first, so that it outlives this one
// and the watch this one may still stop at the process's end.
SimulatedStorageCard::SimulatedStorageCard() { ChangeNotifier::Get(); }

SimulatedStorageCard::~SimulatedStorageCard() = default;

std::wstring SimulatedStorageCard::CardFolder() const {
  std::wstring name;
  if (!RegistryStore::Get().GetString(RegistryRoot::LocalMachine, kProfileKey, kProfileValue, &name)) {
    name = kDefaultFolderName;
  }
  for (wchar_t& c : name) {
    if (c == L'/') c = L'\\';
  }
  while (!name.empty() && name.front() == L'\\') name.erase(name.begin());
  while (!name.empty() && name.back() == L'\\') name.pop_back();
  // A value made only of separators is empty by now; without the default the result would name the
  // device root itself.
  if (name.empty()) name = kDefaultFolderName;

  std::wstring root = Environment::DeviceRoot();
  for (wchar_t& c : root) {
    if (c == L'/') c = L'\\';
  }
  while (!root.empty() && root.back() == L'\\') root.pop_back();
  return root + L"\\" + name;
}

bool SimulatedStorageCard::Insert(const std::string& contents) {
  // This look records what stood there before the change. A first look tells nothing, so without
  // it the look at the end could pass over the new card.
  Look();
  {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_inserted) {
      PlatformLog("SimulatedStorageCard: a card is in already");
      return false;
    }
    char resolved[PATH_MAX];
    struct stat st{};
    // realpath makes the target absolute: a relative link would be resolved from the link's own
    // folder, not from the working directory.
    if (::realpath(contents.c_str(), resolved) == nullptr || ::stat(resolved, &st) != 0 || !S_ISDIR(st.st_mode)) {
      PlatformLog("SimulatedStorageCard: %s is not a folder", contents.c_str());
      return false;
    }
    const std::string link = ToNativePath(CardFolder());
    struct stat existing{};
    if (::lstat(link.c_str(), &existing) == 0) {
      // A card's link left by an earlier run is replaced; anything else
      // stays.
      if (!S_ISLNK(existing.st_mode) || ::unlink(link.c_str()) != 0) {
        PlatformLog("SimulatedStorageCard: %s is in the way of the card", link.c_str());
        return false;
      }
    }
    if (::symlink(resolved, link.c_str()) != 0) {
      PlatformLog("SimulatedStorageCard: cannot make %s (errno %d)", link.c_str(), errno);
      return false;
    }
    m_inserted = true;
    // Kept so that Remove unlinks this very path even if the registry's folder name changes
    // meanwhile.
    m_link = link;
  }
  Look();
  return true;
}

bool SimulatedStorageCard::Remove() {
  Look();
  {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_inserted) {
      PlatformLog("SimulatedStorageCard: no card is in");
      return false;
    }
    // A link that is already gone counts as removed; otherwise m_inserted would stay set and
    // Insert would keep refusing.
    if (::unlink(m_link.c_str()) != 0 && errno != ENOENT) {
      PlatformLog("SimulatedStorageCard: cannot remove %s (errno %d)", m_link.c_str(), errno);
      return false;
    }
    m_inserted = false;
    m_link.clear();
  }
  Look();
  return true;
}

bool SimulatedStorageCard::IsInserted() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_inserted;
}

void SimulatedStorageCard::CardPaths(std::string* card, std::string* kept) const {
  // Both are found, as device paths are, without regard to case.
  const std::wstring folder = CardFolder();
  // CardFolder puts a backslash before the name, so the search finds one. For \Storage Card the
  // value is 1 and the kept path is \.Storage Card.out, in the same parent folder.
  const size_t separator = folder.find_last_of(L'\\') + 1;
  *card = WithoutTrailingSlashes(ToNativePath(folder));
  *kept = WithoutTrailingSlashes(ToNativePath(folder.substr(0, separator) + L"." + folder.substr(separator) + L".out"));
}

bool SimulatedStorageCard::IsTakenOut() const {
  std::string card;
  std::string kept;
  CardPaths(&card, &kept);
  return Stands(kept);
}

bool SimulatedStorageCard::TakeOut(std::string* error) { return MoveCard(true, error); }

bool SimulatedStorageCard::PutBack(std::string* error) { return MoveCard(false, error); }

// Goes by what stands on disk and leaves m_inserted alone, so a card is moved whether or not
// Insert made it.
bool SimulatedStorageCard::MoveCard(bool out, std::string* error) {
  Look();
  {
    std::lock_guard<std::mutex> lock(m_lock);
    std::string card;
    std::string kept;
    CardPaths(&card, &kept);
    const std::string& from = out ? card : kept;
    const std::string& to = out ? kept : card;
    if (!Stands(from)) return ActionWords::Refuse(error, out ? "no card is in" : "no card was taken out");
    // rename can replace what stands at the target, such as an empty folder, so an occupied target
    // is refused first.
    if (Stands(to)) {
      return ActionWords::Refuse(error,
                                 out ? "a card taken out earlier is kept at " + kept : "a card is in at " + card);
    }
    if (::rename(from.c_str(), to.c_str()) != 0) {
      return ActionWords::Refuse(error, "cannot move " + from + " to " + to + ": " + std::strerror(errno));
    }
    SyncFolderOf(card);
  }
  Look();
  return true;
}

bool SimulatedStorageCard::Control(const std::string& line, std::string* error) {
  const ActionWords words(line);
  if (words.TooMany() || !words.Argument().empty()) return ActionWords::Refuse(error, "too many words");
  if (words.Verb() == "out") return TakeOut(error);
  if (words.Verb() == "in") return PutBack(error);
  return ActionWords::Refuse(error, "unknown card action");
}

// An absent card leaves device and inode at 0, so two absences in a row compare equal. A plain
// file there counts as absent.
SimulatedStorageCard::Seen SimulatedStorageCard::SeenAt(const std::wstring& folder) {
  Seen seen;
  seen.folder = folder;
  struct stat st{};
  // A link is followed: a card mounted where it points is the card.
  if (::stat(ToNativePath(folder).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    seen.present = true;
    seen.device = static_cast<uint64_t>(st.st_dev);
    seen.inode = static_cast<uint64_t>(st.st_ino);
  }
  return seen;
}

void SimulatedStorageCard::Look() {
  // Held while the notifier is told, so nothing called from there may call Look on the same
  // thread.
  std::lock_guard<std::mutex> lock(m_lookLock);
  const Seen now = SeenAt(CardFolder());
  const bool known = m_seenKnown && m_seen.folder == now.folder;
  const Seen before = m_seen;
  m_seen = now;
  m_seenKnown = true;
  if (!known) return;
  // Inode 10 followed by inode 22 on the same device is another card: removed is told first, then
  // added.
  const bool sameCard =
      before.present == now.present && before.device == now.device && before.inode == now.inode;
  if (sameCard) return;
  const std::string where = WideToUtf8(now.folder);
  if (before.present) {
    PlatformLog("SimulatedStorageCard: the card at %s went", where.c_str());
    ChangeNotifier::Get().NotifyDeviceEvent(kFileChangeDriveRemoved);
  }
  if (now.present) {
    PlatformLog("SimulatedStorageCard: a card is in at %s", where.c_str());
    ChangeNotifier::Get().NotifyDeviceEvent(kFileChangeDriveAdded);
  }
}

void SimulatedStorageCard::StartWatching() {
  std::lock_guard<std::mutex> lock(m_watchLock);
  if (m_watch != nullptr) return;
  // What stands there now is where the listeners start from.
  {
    std::lock_guard<std::mutex> look(m_lookLock);
    // Forgets the last look, so changes made while nobody listened are not told as new events.
    m_seenKnown = false;
  }
  Look();
  m_watch = CardWatch::Start(CardFolder(), [this]() { Look(); });
  // A change between the first look and the watch's start is looked for.
  Look();
}

void SimulatedStorageCard::StopWatching() {
  std::unique_ptr<CardWatch> watch;
  {
    std::lock_guard<std::mutex> lock(m_watchLock);
    // Taken out under the lock but stopped outside it, so m_watchLock is free while Stop runs and
    // a second caller finds nothing to stop.
    watch = std::move(m_watch);
  }
  if (watch != nullptr) watch->Stop();
}

}  // namespace plat
