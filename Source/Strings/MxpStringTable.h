// The system's user-visible texts by id (60001-60062). A text comes from the
// string file beside the panel library ("Strings.txt"), so that a translated
// file changes the language; where the file does not hold an id, from the
// built-in English table. Texts may carry the text component's markup
// ("<b>", "<br>") and printf-style placeholders that the caller fills.
//
// The string file is UTF-8 (a UTF-8 or UTF-16LE byte-order mark is honoured);
// each line is `<id>=<text>`, the text running to the end of the line as it
// stands; empty lines and lines starting with '#' are ignored. It is read
// once, when the table is made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

class MxpStringTable {
 public:
  // The table, made on first use (the UI logic makes it at start-up, before
  // other threads ask).
  static MxpStringTable* GetInstance();
  // Deletes the table; the built-in table stays. The next GetInstance reads
  // the string file again.
  static void Release();

  // The text of `id`: the string file's text (cut to kMaxLength characters),
  // else the built-in text; empty for an id in neither. Safe from any thread.
  void GetString(std::wstring& out, uint32_t id) const;

  static constexpr uint32_t kFirstId = 60001;
  static constexpr uint32_t kLastId = 60062;
  static constexpr size_t kMaxLength = 255;
  // A string file larger than this is not read (the whole table in UTF-16
  // with comments is a small fraction of it).
  static constexpr size_t kMaxFileBytes = 256u * 1024u;
  static constexpr const wchar_t* kFileName = L"Strings.txt";

 private:
  MxpStringTable();
  ~MxpStringTable() = default;
  MxpStringTable(const MxpStringTable&) = delete;
  MxpStringTable& operator=(const MxpStringTable&) = delete;

  // Fills the built-in English table (once per process).
  static void Fill();
  void LoadFile(const std::wstring& path);

  std::map<uint32_t, std::wstring> m_resources;
};
