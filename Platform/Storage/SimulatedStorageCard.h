// The storage card of the simulated device. The host and tests insert a card
// (a folder of the Linux file system that holds the card's contents) and
// remove it; the card then appears or disappears at its folder on the device
// and windows registered with the change notifier are told "drive added" or
// "drive removed".
//
// The card's folder is the device root followed by the storage profile's
// folder name (HKEY_LOCAL_MACHINE "System\StorageManager\Profiles\SDMemory\",
// value "Folder"; "Storage Card" when the value is missing). An inserted card
// is a symbolic link there to its contents, so removing it never touches the
// card's files.
#pragma once

#include <mutex>
#include <string>

namespace plat {

class SimulatedStorageCard {
 public:
  static constexpr const wchar_t* kProfileKey = L"System\\StorageManager\\Profiles\\SDMemory\\";
  static constexpr const wchar_t* kProfileValue = L"Folder";
  static constexpr const wchar_t* kDefaultFolderName = L"Storage Card";

  static SimulatedStorageCard& Instance();

  // The card's folder in device form (no trailing backslash).
  std::wstring CardFolder() const;

  // Inserts a card holding the native folder `contents`. False (and nothing
  // changed) when a card is in, `contents` is not a folder, or a file or
  // folder other than a card's link stands at the card's folder.
  bool Insert(const std::string& contents);
  // Removes the card. False when no card is in.
  bool Remove();
  bool IsInserted() const;

 private:
  mutable std::mutex m_lock;
  bool m_inserted = false;
  std::string m_link;  // native path of the link while a card is in
};

}  // namespace plat
