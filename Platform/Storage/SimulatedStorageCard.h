// The storage card of the simulated device: whatever folder stands at the
// card's folder is the card. The panel hears it come and go as the system
// tells it, "drive added" and "drive removed" posted to the windows
// registered with the change notifier, however it came or went: a card's
// link made or removed by a test, the folder moved away and back by the
// host's "card out" and "card in", a folder made or deleted there, a card
// mounted on it or unmounted. While a window listens for card events the
// folder is watched (CardWatch), and each change seen is looked at.
//
// The card's folder is the device root followed by the storage profile's
// folder name (HKEY_LOCAL_MACHINE "System\StorageManager\Profiles\SDMemory\",
// value "Folder"; "Storage Card" when the value is missing). A card inserted
// by a test is a symbolic link there to its contents, so removing it never
// touches the card's files; a card taken out is kept beside its folder, as
// ".<name>.out", until it is put back.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace plat {

class CardWatch;

class SimulatedStorageCard {
 public:
  static constexpr const wchar_t* kProfileKey = L"System\\StorageManager\\Profiles\\SDMemory\\";
  static constexpr const wchar_t* kProfileValue = L"Folder";
  static constexpr const wchar_t* kDefaultFolderName = L"Storage Card";

  static SimulatedStorageCard& Instance();
  SimulatedStorageCard();
  ~SimulatedStorageCard();
  SimulatedStorageCard(const SimulatedStorageCard&) = delete;
  SimulatedStorageCard& operator=(const SimulatedStorageCard&) = delete;

  // The card's folder in device form (no trailing backslash).
  std::wstring CardFolder() const;

  // Inserts a card holding the native folder `contents`. False (and nothing
  // changed) when a card is in, `contents` is not a folder, or a file or
  // folder other than a card's link stands at the card's folder.
  bool Insert(const std::string& contents);
  // Removes the card. False when no card is in.
  bool Remove();
  // Whether a card's link made by Insert is in.
  bool IsInserted() const;

  // The host's card actions: "out" moves the card's folder away (as a card
  // pulled out), "in" puts a card taken out back. False, with the reason in
  // *error, when there is no card to take out, none was taken out, a card
  // stands in the way, or the system refuses the move (a mount point is
  // unmounted by the system, not moved).
  bool Control(const std::string& line, std::string* error);
  bool TakeOut(std::string* error);
  bool PutBack(std::string* error);
  // Whether a card taken out is kept beside the card's folder.
  bool IsTakenOut() const;

  // Looks at the card's folder and tells the change notifier what changed
  // since the last look: "drive removed" when the card went, "drive added"
  // when one came, both when another card stands there now. The first look
  // at a folder only notes what stands there.
  void Look();
  // Watches the card's folder and looks at each change seen, while
  // someone listens for card events (the change notifier starts and stops
  // it); starting notes what stands there now.
  void StartWatching();
  void StopWatching();

 private:
  // What stood at the card's folder at the last look.
  struct Seen {
    std::wstring folder;
    bool present = false;
    uint64_t device = 0;
    uint64_t inode = 0;
  };
  static Seen SeenAt(const std::wstring& folder);
  // Moves the card's folder to the place a card taken out is kept (`out`),
  // or back.
  bool MoveCard(bool out, std::string* error);
  // The native paths of the card's folder and of the place a card taken
  // out is kept.
  void CardPaths(std::string* card, std::string* kept) const;

  mutable std::mutex m_lock;
  bool m_inserted = false;
  std::string m_link;  // native path of the link while a card is in

  // Held through a look and what it tells, so that changes are told in the
  // order they were seen.
  std::mutex m_lookLock;
  bool m_seenKnown = false;
  Seen m_seen;

  std::mutex m_watchLock;
  std::unique_ptr<CardWatch> m_watch;
};

}  // namespace plat
