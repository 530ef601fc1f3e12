// The system's user-visible texts by id (60001-60062). A text comes from the
// string files in "Resources\Strings" beside the panel library, so that a
// translated file changes the language: the file of the user's locale
// ("de_DE.txt"), then its language's ("de.txt"), then the US English file
// ("en_US.txt"); an id none of them holds comes from the built-in English
// table. Missing files are logged only when none of them could be read. Texts may carry the text component's markup ("<b>", "<br>") and
// printf-style placeholders that the caller fills.
//
// A string file is UTF-8 (a UTF-8 or UTF-16LE byte-order mark is honoured);
// each line, ended by LF, CRLF or CR, is `<id>=<text>`, the text running to
// the end of the line as it stands; empty lines and lines starting with '#'
// are ignored. The files are read once, when the table is made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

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
  // Below the module folder.
  static constexpr const wchar_t* kFolder = L"Resources\\Strings";
  static constexpr const wchar_t* kEnglishLocale = L"en_US";
  static constexpr const wchar_t* kFileSuffix = L".txt";

  // The string files to read for a POSIX locale name, first first, without
  // folder: "de_DE.UTF-8@euro" -> de_DE.txt, de.txt, en_US.txt; "C", "POSIX",
  // an empty name and a name that is no plain locale name -> en_US.txt.
  static std::vector<std::wstring> FileNamesFor(const std::string& locale);

 private:
  MxpStringTable();
  ~MxpStringTable() = default;
  MxpStringTable(const MxpStringTable&) = delete;
  MxpStringTable& operator=(const MxpStringTable&) = delete;

  // Fills the built-in English table (once per process).
  static void Fill();
  // Adds the texts of one file that the table does not hold yet; false when
  // the file is missing or cannot be read.
  bool LoadFile(const std::wstring& path);

  std::map<uint32_t, std::wstring> m_resources;
};
