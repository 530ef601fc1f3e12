// Change notifications for windows: a window registers for kinds of change
// (FileChange.h) and is posted WM_FILECHANGEINFO, with the kinds seen in the
// LPARAM, when a storage card comes or goes (told by the storage-card
// service, which watches the card's folder while a registration asks for
// card events) or, for a registration that names a folder, when files change
// below it (a FolderWatch).
//
// Messages are posted, never sent: the notifying thread does not wait for
// the window's listeners.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "Platform/Storage/FileChange.h"
#include "Platform/Window/WindowManager.h"

namespace plat {

class FolderWatch;

struct ChangeNotifyRequest {
  uint32_t eventMask = 0;
  // A device path whose changes are watched; empty for card events only.
  std::wstring folder;
  bool recursive = true;
};

class ChangeNotifier {
 public:
  using RegistrationId = uint64_t;  // 0 is none

  static ChangeNotifier& Get();

  // 0 (and a log line) for a null window, an empty mask, or a folder watch
  // that cannot be set up (no inotify, no thread). A folder that does not
  // exist yet is watched once it appears at a card change.
  RegistrationId Register(WindowHandle window, const ChangeNotifyRequest& request);
  // Once this returns, nothing more is posted for the registration. False
  // when the id is unknown.
  bool Unregister(RegistrationId id);

  // Called by the storage services when a card came (kFileChangeDriveAdded)
  // or went (kFileChangeDriveRemoved): every folder watch looks again for
  // its folders, then registrations that asked for the event are posted it.
  void NotifyDeviceEvent(uint32_t event);

  size_t RegistrationCount() const;

 private:
  struct Registration {
    WindowHandle window = nullptr;
    uint32_t mask = 0;
    std::shared_ptr<FolderWatch> watch;
  };

  static void Post(WindowHandle window, uint32_t changes);

  mutable std::mutex m_lock;
  std::map<RegistrationId, Registration> m_registrations;
  RegistrationId m_nextId = 1;
  // Registrations that ask for card events, under m_lock. The card's watch
  // is started and stopped under m_cardLock (taken before m_lock), never
  // under m_lock: its thread tells changes through NotifyDeviceEvent.
  size_t m_cardListeners = 0;
  std::mutex m_cardLock;
};

}  // namespace plat
