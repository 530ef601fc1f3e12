#include "Platform/Storage/SimulatedStorageCard.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "Platform/Core/Paths.h"
#include "Platform/Core/PlatformLog.h"
#include "Platform/Core/TextCodec.h"
#include "Platform/Registry/RegistryStore.h"
#include "Platform/Storage/ChangeNotifier.h"

namespace plat {

SimulatedStorageCard& SimulatedStorageCard::Instance() {
  static SimulatedStorageCard instance;
  return instance;
}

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
  if (name.empty()) name = kDefaultFolderName;

  std::wstring root = Environment::DeviceRoot();
  for (wchar_t& c : root) {
    if (c == L'/') c = L'\\';
  }
  while (!root.empty() && root.back() == L'\\') root.pop_back();
  return root + L"\\" + name;
}

bool SimulatedStorageCard::Insert(const std::string& contents) {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_inserted) {
      PlatformLog("SimulatedStorageCard: a card is in already");
      return false;
    }
    char resolved[PATH_MAX];
    struct stat st{};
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
    m_link = link;
  }
  ChangeNotifier::Get().NotifyDeviceEvent(kFileChangeDriveAdded);
  return true;
}

bool SimulatedStorageCard::Remove() {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_inserted) {
      PlatformLog("SimulatedStorageCard: no card is in");
      return false;
    }
    if (::unlink(m_link.c_str()) != 0 && errno != ENOENT) {
      PlatformLog("SimulatedStorageCard: cannot remove %s (errno %d)", m_link.c_str(), errno);
      return false;
    }
    m_inserted = false;
    m_link.clear();
  }
  ChangeNotifier::Get().NotifyDeviceEvent(kFileChangeDriveRemoved);
  return true;
}

bool SimulatedStorageCard::IsInserted() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_inserted;
}

}  // namespace plat
