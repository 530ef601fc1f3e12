// A list of items kept in one binary file under the settings folder
// ("settings\" in the data folder), safe against an interrupted write.
//
// File: version (u32), number of records (u32), then the records that each
// item writes for itself; little endian, no padding. A save writes the
// working file (name + ".wrk") and syncs it, copies the current file to the
// backup (name + ".tmp"), then renames the working file over the current one
// in one step and deletes the backup; so at any moment the current file is
// either the old or the new contents, complete. A load that finds no current
// file but a backup (a save that stopped half-way on an older system) moves
// the backup back first.
//
// Not thread-safe: the owner runs one load or save at a time. The busy flag
// only refuses overlapping calls.
#pragma once

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "Source/Runtime/RefPtr.h"
#include "VelaSettings/ISerializable.h"

class SerializerBase {
 public:
  explicit SerializerBase(const std::wstring& fileName);
  virtual ~SerializerBase();
  SerializerBase(const SerializerBase&) = delete;
  SerializerBase& operator=(const SerializerBase&) = delete;

  // The data folder (ModulePaths) plus "settings\".
  static std::wstring GetSettingsFolder();
  // Creates the settings folder when it does not exist.
  static bool CreateSettingsFolder();
  static bool FileExists(const std::wstring& path);

  bool StartSave();
  bool SaveComplete();
  bool StartLoad();
  bool LoadComplete();
  // The file's version word; 0 when it cannot be read.
  uint32_t GetVersion();

  const std::wstring& GetMainPath() const { return m_mainPath; }
  const std::wstring& GetBackupPath() const { return m_backupPath; }
  const std::wstring& GetWorkingPath() const { return m_workingPath; }

 protected:
  // Writes the header and the items (none of them null) and commits.
  bool SaveItems(uint32_t version, const std::vector<ISerializable*>& items);
  // Reads the header, then calls `readOne` once per record the header
  // announces, until it returns false (a record that could not be read
  // whole, which ends the load).
  void LoadItems(const std::function<bool(std::istream&)>& readOne);

 private:
  bool CopyMainToBackup();

  std::fstream m_stream;
  std::wstring m_mainPath;
  std::wstring m_backupPath;
  std::wstring m_workingPath;
  bool m_busy = false;
};

template <class T>
class Serializer : public SerializerBase {
 public:
  explicit Serializer(const std::wstring& fileName) : SerializerBase(fileName) {}

  // Writes the non-null items of `list`; the header counts only those.
  bool SaveObjects(uint32_t version, const std::vector<RefPtr<T>>& list) {
    std::vector<ISerializable*> items;
    items.reserve(list.size());
    for (const RefPtr<T>& item : list) {
      if (item) items.push_back(item.Get());
    }
    return SaveItems(version, items);
  }

  // The records of the file, each read into a new default-made T; the
  // records before a damaged one when the file is damaged; empty when there
  // is no file.
  std::vector<RefPtr<T>> LoadObjects() {
    std::vector<RefPtr<T>> list;
    LoadItems([&list](std::istream& in) {
      RefPtr<T> item(new T());
      if (!item->Deserialize(in)) return false;
      list.push_back(item);
      return true;
    });
    return list;
  }
};
