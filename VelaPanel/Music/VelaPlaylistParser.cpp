#include "VelaPanel/Music/VelaPlaylistParser.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "Platform/Core/CharClass.h"
#include "Platform/Core/Paths.h"
#include "Platform/Core/TextCodec.h"
#include "Source/Media/MxpParserUtils.h"
#include "Source/Runtime/MxpLog.h"
#include "Source/Util/MxpStringUtils.h"
#include "Source/Xml/MXMLNode.h"
#include "VelaPanel/Music/ContentUtils.h"
#include "VelaPanel/Music/PlaylistDataItem.h"

namespace {

constexpr uint32_t kTypeM3u = 28;
constexpr uint32_t kTypePls = 27;
constexpr uint32_t kTypeAsx = 5;
constexpr uint32_t kTypeWpl = 26;
constexpr uint32_t kTypeUnknown = 31;

bool EndsWithNoCase(const std::wstring& text, const std::wstring& suffix) {
  return text.size() >= suffix.size() &&
         plat::EqualsNoCase(text.substr(text.size() - suffix.size()), suffix);
}

bool IsM3u8(const std::wstring& path) { return EndsWithNoCase(path, L".m3u8"); }

// "scheme://...": a URL, which names no file of the device.
bool IsUrl(const std::string& entry) {
  const size_t mark = entry.find("://");
  if (mark == std::string::npos || mark < 2) return false;
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!alpha(entry[0])) return false;
  for (size_t i = 1; i < mark; ++i) {
    const char c = entry[i];
    if (!alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// Reads at most kMaxFileBytes of the file; false when it cannot be opened.
// `cut` tells whether the file was longer.
bool ReadPlaylistBytes(const std::wstring& path, std::string* bytes, bool* cut) {
  FILE* file = std::fopen(plat::ToNativePath(path).c_str(), "rb");
  if (file == nullptr) return false;
  bytes->clear();
  *cut = false;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
    const size_t room = VelaPlaylistParser::kMaxFileBytes - bytes->size();
    if (n > room) {
      bytes->append(buffer, room);
      *cut = true;
      break;
    }
    bytes->append(buffer, n);
  }
  std::fclose(file);
  return true;
}

// Appends a resolved entry unless the list is full; false once it is.
bool Append(std::vector<std::wstring>& out, size_t& taken, std::wstring&& path, const std::wstring& playlist) {
  if (taken >= VelaPlaylistParser::kMaxEntries) {
    MXP_LOG_WARNING("Playlist %ls has more than %u entries; the rest is ignored\n", playlist.c_str(),
                    static_cast<unsigned>(VelaPlaylistParser::kMaxEntries));
    return false;
  }
  out.push_back(std::move(path));
  ++taken;
  return true;
}

// The line reader of PLS and M3U: up to 269 characters and the newline,
// like a stream's getline into a buffer of 270.
class LineReader {
 public:
  explicit LineReader(const std::string& bytes) : m_bytes(bytes) {
    // A UTF-8 byte-order mark belongs to no line.
    if (m_bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) m_position = 3;
  }
  // False at the end of the text. `taken` counts the newline when there is
  // one; a line cut at 269 characters ends the reading after it.
  bool Next(std::string* line, int* taken) {
    if (m_stopped || m_position >= m_bytes.size()) return false;
    const size_t limit = VelaPlaylistParser::kLineBufferChars - 1;
    size_t end = m_position;
    while (end < m_bytes.size() && m_bytes[end] != '\n' && end - m_position < limit) ++end;
    *line = m_bytes.substr(m_position, end - m_position);
    int count = static_cast<int>(end - m_position);
    if (end < m_bytes.size() && m_bytes[end] == '\n') {
      ++count;
      line->push_back('\n');
      ++end;
    } else if (end - m_position >= limit) {
      m_stopped = true;  // the stream would have failed here
    }
    m_position = end;
    *taken = count;
    return true;
  }

 private:
  const std::string& m_bytes;
  size_t m_position = 0;
  bool m_stopped = false;
};

// Children and attributes by name without regard to letter case.
bool IsElementNamed(const MXMLNode* node, const std::wstring& name) {
  return node != nullptr && !node->IsText() && plat::EqualsNoCase(node->GetName(), name);
}

MXMLNode* ChildNoCase(const MXMLNode* node, const std::wstring& name) {
  if (node == nullptr) return nullptr;
  const uint32_t count = node->GetChildCount();
  for (uint32_t i = 0; i < count; ++i) {
    MXMLNode* child = node->GetChildAt(i);
    if (IsElementNamed(child, name)) return child;
  }
  return nullptr;
}

HRESULT AttributeNoCase(const MXMLNode* node, const std::wstring& name, std::wstring& value) {
  std::wstring capitalised = plat::ToLower(name);
  if (!capitalised.empty()) capitalised[0] = plat::ToUpperChar(capitalised[0]);
  HRESULT hr = E_INVALIDARG;
  for (const std::wstring& spelling : {name, plat::ToLower(name), plat::ToUpper(name), capitalised}) {
    hr = node->GetAttribute(spelling, value);
    if (SUCCEEDED(hr)) break;
  }
  return hr;
}

// Reads an ASX or WPL document; the root or null (with the result in *hr).
// `shortName` and `longName` are the format's names in the two log lines.
std::unique_ptr<MXMLNode> ParseXmlPlaylist(const std::wstring& path, const char* shortName, const char* longName,
                                           HRESULT* hr) {
  std::string bytes;
  bool cut = false;
  if (!ReadPlaylistBytes(path, &bytes, &cut)) {
    *hr = E_INVALIDARG;
    return nullptr;
  }
  const std::wstring text = plat::Utf8ToWide(bytes);
  if (text.empty() || text[0] != L'<' || cut) {
    MXP_LOG_ERROR("%s playlist %ls looks corrupted.\n", shortName, path.c_str());
    *hr = E_FAIL;
    return nullptr;
  }
  MXMLNode* root = nullptr;
  *hr = MXMLNode::Parse(text, &root);
  if (FAILED(*hr) || root == nullptr) {
    delete root;
    MXP_LOG_ERROR("%s playlist parsing failed for %ls - it is probably corrupted.\n", longName, path.c_str());
    if (SUCCEEDED(*hr)) *hr = E_FAIL;
    return nullptr;
  }
  return std::unique_ptr<MXMLNode>(root);
}

// Resolves one attribute value of an XML playlist and appends it.
bool AppendXmlEntry(const std::wstring& value, const std::wstring& playlist, std::vector<std::wstring>& out,
                    size_t& taken) {
  std::string entry;
  MxpStringUtils::WStringToString(entry, value);
  if (entry.size() > VelaPlaylistParser::kMaxEntryBytes) entry.resize(VelaPlaylistParser::kMaxEntryBytes);
  std::wstring resolved;
  if (FAILED(VelaPlaylistParser::ResolveEntryPath(entry.data(), static_cast<int>(entry.size()), playlist,
                                                  resolved))) {
    return true;
  }
  return Append(out, taken, std::move(resolved), playlist);
}

// The path with its "." components dropped and each ".." taking away the
// folder before it, never going above the path's start (the device root):
// an entry such as "a\..\..\..\etc\x.mp3" stays on the device.
std::wstring WithoutDotComponents(const std::wstring& path) {
  std::vector<std::wstring> parts;
  size_t start = 0;
  for (;;) {
    const size_t end = std::min(path.find(L'\\', start), path.size());
    std::wstring part = path.substr(start, end - start);
    if (part == L"..") {
      // The first part is empty for a path that begins with '\'.
      if (parts.size() > 1 || (parts.size() == 1 && !parts[0].empty())) parts.pop_back();
    } else if (part != L".") {
      parts.push_back(std::move(part));
    }
    if (end == path.size()) break;
    start = end + 1;
  }
  std::wstring out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += L'\\';
    out += parts[i];
  }
  return out;
}

}  // namespace

uint32_t VelaPlaylistParser::GetPlaylistContentType(const std::wstring& path) {
  if (path.empty()) return kTypeUnknown;
  if (IsM3u8(path)) return kTypeM3u;
  return MxpParserUtils::GetContentType(path.c_str(), static_cast<int>(path.size()));
}

bool VelaPlaylistParser::IsPlaylistPath(const std::wstring& path) {
  if (!ContentUtils::HasSuffix(path)) return false;
  return IsM3u8(path) || MxpParserUtils::IsPlaylistFile(path.c_str(), static_cast<int>(path.size()));
}

HRESULT VelaPlaylistParser::ParsePlaylist(const PlaylistDataItem* item, std::vector<std::wstring>& out, int limit) {
  if (item == nullptr) return E_INVALIDARG;
  const std::wstring path = item->GetPath();
  switch (GetPlaylistContentType(path)) {
    case kTypeM3u:
      return ParseM3u(path, out);
    case kTypePls:
      return ParsePls(path, out);
    case kTypeAsx:
      return ParseAsx(path, out);
    case kTypeWpl:
      return ParseWpl(path, out);
    default:
      return E_INVALIDARG;
  }
}

HRESULT VelaPlaylistParser::ResolveEntryPath(const char* entry, int length, const std::wstring& playlistPath,
                                             std::wstring& out) {
  out.clear();
  if (entry == nullptr || length < 2) return E_FAIL;

  // The text ends at a NUL; line ends and blanks at its end go. An entry
  // with nothing else names no file.
  std::string text(entry, static_cast<size_t>(length));
  const size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) text.pop_back();
  if (text.empty() || IsUrl(text)) return E_FAIL;
  for (char& c : text) {
    if (c == '/') c = '\\';
  }

  bool absolute = false;
  size_t groups = 0;
  size_t start = 0;
  if (text[0] == '\\') {
    absolute = true;
  } else if (text[0] == '.') {
    if (text.size() > 1 && text[1] == '.') {
      // "..\" groups, each one folder up; one broken off half-way fails.
      while (start < text.size() && text[start] == '.') {
        if (start + 2 >= text.size() || text[start + 1] != '.' || text[start + 2] != '\\' ||
            start + 2 > VelaPlaylistParser::kMaxEntryBytes) {
          return E_FAIL;
        }
        ++groups;
        start += 3;
      }
    } else if (text.size() > 1 && text[1] == '\\') {
      start = 2;
    } else {
      return E_FAIL;
    }
  }

  const std::wstring rest = plat::Utf8ToWide(text.data() + start, text.size() - start);
  if (rest.empty()) return E_FAIL;

  const std::wstring root = ContentUtils::GetDeviceRoot();
  auto underRoot = [&root](const std::wstring& path) {
    return !root.empty() && path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
           path[root.size()] == L'\\';
  };

  std::wstring base;      // the device root, when the path lies below it
  std::wstring relative;  // the path below the device root
  if (absolute) {
    // A device path; one written with the device root already in front
    // keeps it once.
    base = root;
    relative = underRoot(rest) ? rest.substr(root.size()) : rest;
  } else {
    std::wstring playlist = playlistPath;
    if (underRoot(playlist)) {
      base = root;
      playlist = playlist.substr(root.size());
    }
    // Walk back over the playlist's path: its folder for no group, one
    // folder up per group, never above its first character (the root).
    std::wstring prefix;
    if (playlist.find(L'\\') != std::wstring::npos) {
      size_t seen = 0;
      prefix = playlist.substr(0, 1);
      for (size_t i = playlist.size(); i-- > 0;) {
        if (playlist[i] == L'\\' && ++seen > groups) {
          prefix = playlist.substr(0, i + 1);
          break;
        }
      }
    }
    relative = prefix + rest;
  }
  relative = WithoutDotComponents(relative);
  if (relative.empty() || relative.size() > VelaPlaylistParser::kMaxPathChars) return E_FAIL;
  out = base + relative;
  return S_OK;
}

HRESULT VelaPlaylistParser::ParsePls(const std::wstring& playlistPath, std::vector<std::wstring>& out) {
  std::string bytes;
  bool cut = false;
  if (!ReadPlaylistBytes(playlistPath, &bytes, &cut)) return S_OK;
  LineReader reader(bytes);
  std::string line;
  int taken = 0;
  size_t entries = 0;
  while (reader.Next(&line, &taken)) {
    if (taken >= kCorruptLineChars) {
      MXP_LOG_WARNING("Found corrupted playlist %ls. Aborting parsing\n", playlistPath.c_str());
      break;
    }
    if (taken < 11 || line.compare(0, 4, "File") != 0) continue;
    const size_t equals = line.find('=', 4);
    if (equals == std::string::npos) continue;
    std::wstring resolved;
    if (FAILED(ResolveEntryPath(line.data() + equals + 1, static_cast<int>(line.size() - equals - 1), playlistPath,
                                resolved))) {
      continue;
    }
    if (!Append(out, entries, std::move(resolved), playlistPath)) break;
  }
  if (cut) MXP_LOG_WARNING("Playlist %ls is longer than %u bytes; the rest is ignored\n", playlistPath.c_str(),
                           static_cast<unsigned>(kMaxFileBytes));
  return S_OK;
}

HRESULT VelaPlaylistParser::ParseM3u(const std::wstring& playlistPath, std::vector<std::wstring>& out) {
  std::string bytes;
  bool cut = false;
  if (!ReadPlaylistBytes(playlistPath, &bytes, &cut)) return S_OK;
  LineReader reader(bytes);
  std::string line;
  int taken = 0;
  size_t entries = 0;
  while (reader.Next(&line, &taken)) {
    const bool corrupted = taken >= kCorruptLineChars;
    if (corrupted) MXP_LOG_WARNING("Found corrupted playlist %ls. Aborting parsing\n", playlistPath.c_str());
    if (taken >= 2 && line[0] != '#') {
      std::wstring resolved;
      if (SUCCEEDED(ResolveEntryPath(line.data(), static_cast<int>(line.size()), playlistPath, resolved)) &&
          !Append(out, entries, std::move(resolved), playlistPath)) {
        break;
      }
    }
    if (corrupted) break;
  }
  if (cut) MXP_LOG_WARNING("Playlist %ls is longer than %u bytes; the rest is ignored\n", playlistPath.c_str(),
                           static_cast<unsigned>(kMaxFileBytes));
  return S_OK;
}

HRESULT VelaPlaylistParser::ParseAsx(const std::wstring& playlistPath, std::vector<std::wstring>& out) {
  HRESULT hr = S_OK;
  const std::unique_ptr<MXMLNode> root = ParseXmlPlaylist(playlistPath, "ASX", "ASX", &hr);
  if (!root) return hr;
  size_t entries = 0;
  // One pass over the root's children: a file may hold hundreds of
  // thousands of elements.
  const uint32_t count = root->GetChildCount();
  for (uint32_t i = 0; i < count; ++i) {
    const MXMLNode* entry = root->GetChildAt(i);
    if (!IsElementNamed(entry, L"entry")) continue;
    const MXMLNode* ref = ChildNoCase(entry, L"ref");
    if (ref == nullptr) continue;
    std::wstring href;
    hr = AttributeNoCase(ref, L"href", href);
    if (FAILED(hr)) continue;
    if (!AppendXmlEntry(href, playlistPath, out, entries)) break;
  }
  return hr;
}

HRESULT VelaPlaylistParser::ParseWpl(const std::wstring& playlistPath, std::vector<std::wstring>& out) {
  HRESULT hr = S_OK;
  const std::unique_ptr<MXMLNode> root = ParseXmlPlaylist(playlistPath, "Wpl", "WPL", &hr);
  if (!root) return hr;
  const MXMLNode* seq = ChildNoCase(ChildNoCase(root.get(), L"body"), L"seq");
  size_t entries = 0;
  const uint32_t count = seq != nullptr ? seq->GetChildCount() : 0;
  for (uint32_t i = 0; i < count; ++i) {
    const MXMLNode* media = seq->GetChildAt(i);
    if (!IsElementNamed(media, L"media")) continue;
    std::wstring src;
    hr = AttributeNoCase(media, L"src", src);
    if (FAILED(hr)) continue;
    if (!AppendXmlEntry(src, playlistPath, out, entries)) break;
  }
  return hr;
}
