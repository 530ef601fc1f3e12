#include "Source/Strings/MxpStringTable.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "Platform/Core/Paths.h"
#include "Platform/Core/Sync.h"
#include "Platform/Core/TextCodec.h"
#include "Platform/Core/UserLocale.h"
#include "Source/Host/ModulePaths.h"
#include "Source/Runtime/MxpLog.h"

namespace {

struct BuiltInText {
  uint32_t id;
  const wchar_t* text;
};

// The English texts used where the string file does not hold an id.
constexpr BuiltInText kBuiltInTexts[] = {
    {60001, L"Auto stop"},
    {60002, L"Auto track"},
    {60003, L"Avg"},
    {60004, L"Avg. Speed"},
    {60005, L"Warning! Battery level is under %d %%"},
    {60006, L"Cancel"},
    {60007, L"Changing auto track setting will stop the current tracking. Continue?"},
    {60008, L"Close"},
    {60009, L"Delete all tracks"},
    {60010, L"Are you sure that you want to delete all tracks?"},
    {60011, L"Delete track?"},
    {60012, L"Departure"},
    {60013, L"Destination"},
    {60014, L"Determining current location"},
    {60015, L"Display units"},
    {60016, L"Distance"},
    {60017, L"Duration"},
    {60018, L"Enter phone number or type the name of the contact you are looking for."},
    {60019, L"Friday"},
    {60020, L"Home"},
    {60021, L"Legal Notice"},
    {60022, L"Map application"},
    {60023, L"<b>MAPS</b>"},
    {60024, L"maps.example.com"},  // the map service's host name
    {60025, L"Maximum number of track files has been reached. Delete tracks to continue tracking"},
    {60026, L"min"},
    {60027, L"Mobile"},
    {60028, L"Monday"},
    {60029, L"Network error. Check your connection"},
    {60030, L"Night mode"},
    {60031, L"No"},
    {60032, L"No calls"},
    {60033, L"No playlists"},
    {60034, L"No search result"},
    {60035, L"No tracks"},
    {60036, L"Not in home network. Additional charges may apply. Allow downloads in this network?"},
    {60037, L"Not possible to determine current location"},
    {60038, L"%d track"},
    {60039, L"%d tracks"},
    {60040, L"off"},
    {60041, L"OK"},
    {60042, L"on"},
    {60043, L"Play from folder"},
    {60044, L"Press play button to play all files in this folder"},
    {60045, L"Press to start recording"},
    {60046, L"Recording track"},
    {60047, L"Rename track"},
    {60048, L"Saturday"},
    {60049, L"Set email address"},
    {60050, L"Settings"},
    {60051, L"Sunday"},
    {60052, L"Thursday"},
    {60053, L"Track<br><b>HISTORY</b>"},
    {60054, L"Tuesday"},
    {60055, L"Unknown album"},
    {60056, L"Unknown artist"},
    {60057, L"Unknown title"},
    {60058, L"Waiting for movement..."},
    {60059, L"Wednesday"},
    {60060, L"Work"},
    {60061, L"Yes"},
    {60062, L"Yesterday"},
};

// Filled once and only read afterwards, so lookups need no lock. An id that
// is in neither table is answered without touching the table.
std::map<uint32_t, std::wstring> g_builtIn;
std::once_flag g_builtInFilled;

plat::CriticalSection g_instanceLock;
MxpStringTable* g_instance = nullptr;

// `<decimal id>=<text>`; false when the line has another form.
bool ParseLine(const std::wstring& line, uint32_t* id, std::wstring* text) {
  const size_t equals = line.find(L'=');
  if (equals == std::wstring::npos || equals == 0 || equals > 10) return false;
  uint64_t value = 0;
  for (size_t i = 0; i < equals; ++i) {
    if (line[i] < L'0' || line[i] > L'9') return false;
    value = value * 10 + static_cast<uint64_t>(line[i] - L'0');
  }
  if (value > 0xFFFFFFFFu) return false;
  *id = static_cast<uint32_t>(value);
  *text = line.substr(equals + 1);
  return true;
}

}  // namespace

MxpStringTable* MxpStringTable::GetInstance() {
  plat::Lock lock(g_instanceLock);
  if (g_instance == nullptr) g_instance = new MxpStringTable();
  return g_instance;
}

void MxpStringTable::Release() {
  plat::Lock lock(g_instanceLock);
  delete g_instance;
  g_instance = nullptr;
}

MxpStringTable::MxpStringTable() {
  Fill();
  const std::wstring module = ModulePaths::GetInstance()->GetModuleFolder();
  if (module.empty()) return;
  const std::wstring folder = ModulePaths::Join(module, kFolder);
  const std::vector<std::wstring> names = FileNamesFor(plat::UserLocale::MessagesName());
  std::wstring tried;
  bool read = false;
  for (const std::wstring& name : names) {
    const std::wstring path = ModulePaths::Join(folder, name);
    if (LoadFile(path)) {
      read = true;
    } else {
      tried += (tried.empty() ? L"" : L", ") + path;
    }
  }
  // Any file of the chain gives the texts it holds; only without one do all
  // texts come from the built-in table.
  if (!read) MXP_LOG_INFO("No string file (%ls); the built-in texts are used\n", tried.c_str());
}

std::vector<std::wstring> MxpStringTable::FileNamesFor(const std::string& locale) {
  std::vector<std::wstring> names;
  auto add = [&names](const std::string& name) {
    const std::wstring file = plat::Utf8ToWide(name) + kFileSuffix;
    if (std::find(names.begin(), names.end(), file) == names.end()) names.push_back(file);
  };
  // language[_territory][.codeset][@modifier]; only plain names become file
  // names, so the environment cannot point the table elsewhere.
  const std::string name = locale.substr(0, locale.find_first_of(".@"));
  const bool plain = !name.empty() && name.size() <= 32 && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
  if (plain && name != "C" && name != "POSIX") {
    add(name);
    const size_t territory = name.find('_');
    if (territory != std::string::npos && territory > 0) add(name.substr(0, territory));
  }
  add(plat::WideToUtf8(kEnglishLocale));
  return names;
}

void MxpStringTable::Fill() {
  std::call_once(g_builtInFilled, [] {
    for (const BuiltInText& entry : kBuiltInTexts) g_builtIn.emplace(entry.id, entry.text);
  });
}

bool MxpStringTable::LoadFile(const std::wstring& path) {
  // Only a regular file is read, and only up to its size limit: anything
  // else (a folder, a device that never ends) would not be a string file.
  const std::string native = plat::ToNativePath(path);
  std::error_code error;
  const uintmax_t size = std::filesystem::file_size(native, error);
  if (!error && size > kMaxFileBytes) {
    MXP_LOG_WARNING("String file %ls is larger than %u bytes; it is not read\n", path.c_str(),
                    static_cast<unsigned>(kMaxFileBytes));
    return false;
  }
  std::string bytes;
  if (error || !plat::ReadWholeFile(native, &bytes)) return false;
  const std::wstring text = plat::DecodeTextFile(bytes);
  std::map<uint32_t, std::wstring> texts;
  size_t start = 0;
  uint32_t lineNumber = 0;
  while (start < text.size()) {
    // A line ends at LF, CRLF or a lone CR.
    size_t end = text.find_first_of(L"\r\n", start);
    if (end == std::wstring::npos) end = text.size();
    std::wstring line = text.substr(start, end - start);
    start = end + 1;
    if (end < text.size() && text[end] == L'\r' && start < text.size() && text[start] == L'\n') ++start;
    ++lineNumber;
    if (line.empty() || line[0] == L'#') continue;

    uint32_t id = 0;
    std::wstring value;
    if (!ParseLine(line, &id, &value)) {
      MXP_LOG_WARNING("%ls line %u is not <id>=<text>; skipped\n", path.c_str(), lineNumber);
      continue;
    }
    if (value.empty()) continue;  // an empty text falls back like a missing one
    if (value.size() > kMaxLength) {
      MXP_LOG_WARNING("%ls line %u: text of %u is longer than %u characters; cut\n", path.c_str(), lineNumber, id,
                      static_cast<unsigned>(kMaxLength));
      value.resize(kMaxLength);
    }
    if (!texts.emplace(id, std::move(value)).second) {
      MXP_LOG_WARNING("%ls line %u: %u is given twice; the first text is kept\n", path.c_str(), lineNumber, id);
    }
  }
  // A file read earlier (the user's own language) keeps its texts.
  m_resources.merge(texts);
  return true;
}

void MxpStringTable::GetString(std::wstring& out, uint32_t id) const {
  const auto resource = m_resources.find(id);
  if (resource != m_resources.end()) {
    out = resource->second;
    return;
  }
  const auto builtIn = g_builtIn.find(id);
  out = builtIn != g_builtIn.end() ? builtIn->second : std::wstring();
}
