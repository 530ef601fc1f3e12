/*
 * Keeps the table of window registrations and turns file and card changes into posted messages.
 * Register starts a folder watch, whose callback posts straight to the window without touching the
 * table, and the first registration for card events starts the card's watch; Unregister undoes
 * both, the last such registration stopping the card's watch. NotifyDeviceEvent has the folder
 * watches rebuilt before it posts the event, so that a window hearing of a card normally finds its
 * folders already watched.
 */
#include "Platform/Storage/ChangeNotifier.h"

#include <utility>
#include <vector>

#include "Platform/Core/PlatformLog.h"
#include "Platform/Core/TextCodec.h"
#include "Platform/Storage/FolderWatch.h"
#include "Platform/Storage/SimulatedStorageCard.h"

namespace plat {

ChangeNotifier& ChangeNotifier::Get() {
  static ChangeNotifier instance;
  return instance;
}

void ChangeNotifier::Post(WindowHandle window, uint32_t changes) {
  if (!WindowManager::Get().PostMessage(window, WM_FILECHANGEINFO, 0, static_cast<LPARAM>(changes))) {
    PlatformLog("ChangeNotifier: cannot post change 0x%x to its window", changes);
  }
}

ChangeNotifier::RegistrationId ChangeNotifier::Register(WindowHandle window, const ChangeNotifyRequest& request) {
  if (window == nullptr || request.eventMask == 0) {
    PlatformLog("ChangeNotifier: a registration needs a window and an event mask");
    return 0;
  }
  Registration registration;
  registration.window = window;
  registration.mask = request.eventMask;
  // A mask of 0x102 gives the folder part 0x2 (create) and still counts as a card listener; a
  // folder named with card kinds alone gets no watch.
  const uint32_t folderMask = request.eventMask & kFileChangeFolderEvents;
  if (!request.folder.empty() && folderMask != 0) {
    std::unique_ptr<FolderWatch> watch =
        FolderWatch::Start(request.folder, request.recursive, [window, folderMask](uint32_t changes) {
          const uint32_t wanted = changes & folderMask;
          if (wanted != 0) Post(window, wanted);
        });
    if (watch == nullptr) {
      PlatformLog("ChangeNotifier: cannot watch %s", WideToUtf8(request.folder).c_str());
      return 0;
    }
    registration.watch = std::move(watch);
  }
  const bool cards = (request.eventMask & kFileChangeCardEvents) != 0;
  // Held until StartWatching has returned, so that an Unregister on another thread cannot stop the
  // card's watch before it is started.
  std::lock_guard<std::mutex> cardLock(m_cardLock);
  RegistrationId id = 0;
  bool first = false;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    id = m_nextId++;
    m_registrations.emplace(id, std::move(registration));
    first = cards && ++m_cardListeners == 1;
  }
  if (first) SimulatedStorageCard::Instance().StartWatching();
  return id;
}

bool ChangeNotifier::Unregister(RegistrationId id) {
  std::shared_ptr<FolderWatch> watch;
  std::lock_guard<std::mutex> cardLock(m_cardLock);
  bool last = false;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    const auto found = m_registrations.find(id);
    if (found == m_registrations.end()) return false;
    watch = std::move(found->second.watch);
    last = (found->second.mask & kFileChangeCardEvents) != 0 && --m_cardListeners == 0;
    m_registrations.erase(found);
  }
  // Stopped outside the lock (each waits for its thread), and stopped here
  // even when a card change still holds a reference to it.
  if (watch) watch->Stop();
  if (last) SimulatedStorageCard::Instance().StopWatching();
  return true;
}

// The watches are copied out so that m_lock is not held while Rescan waits for their threads.
// Posting under m_lock keeps a post from following an Unregister that has erased the entry.
// m_cardLock is not taken here: Unregister holds it while stopping the card's watch, whose thread
// may be in this call.
void ChangeNotifier::NotifyDeviceEvent(uint32_t event) {
  std::vector<std::shared_ptr<FolderWatch>> watches;
  std::vector<WindowHandle> windows;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    for (const auto& [id, registration] : m_registrations) {
      if (registration.watch) watches.push_back(registration.watch);
    }
  }
  for (const std::shared_ptr<FolderWatch>& watch : watches) watch->Rescan();
  std::lock_guard<std::mutex> lock(m_lock);
  for (const auto& [id, registration] : m_registrations) {
    if ((registration.mask & event) != 0) Post(registration.window, event);
  }
}

size_t ChangeNotifier::RegistrationCount() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_registrations.size();
}

}  // namespace plat
