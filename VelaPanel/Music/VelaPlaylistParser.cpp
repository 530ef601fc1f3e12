#include "VelaPanel/Music/VelaPlaylistParser.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "Platform/Core/CharClass.h"
#include "Platform/Core/Paths.h"
#include "Platform/Core/RegularFile.h"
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

bool StartsWithNoCaseAscii(const std::string& text, const char* prefix) {
  for (size_t i = 0; prefix[i] != '\0'; ++i) {
    if (i >= text.size()) return false;
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The local path a "file:" URI names, as several players write M3U:
// "file:///path", "file://localhost/path" or "file:/path", with its
// percent-escapes decoded. False for another host's file or a path that
// holds a NUL.
bool FileUriPath(const std::string& uri, std::string* path) {
  std::string rest = uri.substr(5);
  if (rest.compare(0, 2, "//") == 0) {
    const size_t slash = rest.find('/', 2);
    if (slash == std::string::npos) return false;
    const std::string host = rest.substr(2, slash - 2);
    if (!host.empty() && !(host.size() == 9 && StartsWithNoCaseAscii(host, "localhost"))) return false;
    rest.erase(0, slash);
  }
  if (rest.empty() || rest[0] != '/') return false;
  path->clear();
  for (size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == '%' && i + 2 < rest.size() && HexDigit(rest[i + 1]) >= 0 && HexDigit(rest[i + 2]) >= 0) {
      path->push_back(static_cast<char>(HexDigit(rest[i + 1]) * 16 + HexDigit(rest[i + 2])));
      i += 2;
    } else {
      path->push_back(rest[i]);
    }
  }
  return path->find('\0') == std::string::npos;
}

// Reads at most kMaxFileBytes of the file; false when it cannot be opened.
// `cut` tells whether the file was longer.
bool ReadPlaylistBytes(const std::wstring& path, std::string* bytes, bool* cut) {
  FILE* file = plat::OpenRegularFileForReading(plat::ToNativePath(path));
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

// The line reader of PLS and M3U. Lines end at LF, CR LF or a lone CR (old
// Mac players), and are measured in characters of the system code page, so
// the length rule means the same for UTF-8 text as for one byte a letter.
class LineReader {
 public:
  // `text`: the file's text as 8-bit text (plat::TextFileAs8Bit).
  explicit LineReader(std::string_view text) : m_bytes(text) {}
  // False at the end of the text. `line` is the line without its end;
  // `taken` counts its characters and one for the line end when there is
  // one, as a stream's getline would.
  bool Next(std::string* line, int* taken) {
    if (m_position >= m_bytes.size()) return false;
    size_t end = m_position;
    while (end < m_bytes.size() && m_bytes[end] != '\n' && m_bytes[end] != '\r') ++end;
    line->assign(m_bytes.substr(m_position, end - m_position));
    size_t count = LineCharacters(*line);
    if (end < m_bytes.size()) {
      ++count;
      if (m_bytes[end] == '\r' && end + 1 < m_bytes.size() && m_bytes[end + 1] == '\n') ++end;
      ++end;
    }
    m_position = end;
    ++m_number;
    *taken = static_cast<int>(std::min<size_t>(count, INT32_MAX));
    return true;
  }
  int LineNumber() const { return m_number; }

 private:
  // Characters as the system code page decodes them; a line far beyond the
  // limit is not decoded to be counted.
  static size_t LineCharacters(const std::string& line) {
    if (line.size() >= 4 * static_cast<size_t>(VelaPlaylistParser::kLineBufferChars)) return line.size();
    return plat::Utf8ToWide(line).size();
  }

  const std::string_view m_bytes;
  size_t m_position = 0;
  int m_number = 0;
};

// Whether a line of PLS or M3U is too long for an entry; such a line is
// skipped and the reading goes on.
bool IsOverlongLine(int taken, const LineReader& reader, const std::wstring& playlist) {
  if (taken < VelaPlaylistParser::kCorruptLineChars) return false;
  MXP_LOG_WARNING("Found corrupted playlist %ls: line %d has %d characters or more; skipped\n", playlist.c_str(),
                  reader.LineNumber(), VelaPlaylistParser::kCorruptLineChars);
  return true;
}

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
  // The name as written first; else any spelling of it.
  if (SUCCEEDED(node->GetAttribute(name, value))) return S_OK;
  for (const auto& attribute : node->GetAttributes()) {
    if (!plat::EqualsNoCase(attribute.first, name)) continue;
    value = attribute.second;
    return S_OK;
  }
  return E_INVALIDARG;
}

// An XML playlist's bytes with the blanks before its first element or
// declaration taken away (a declaration must come first), the byte-order
// mark kept or, for UTF-16 without one, added, so that libxml2 detects the
// encoding. False when the text does not begin with '<'.
bool TrimXmlStart(const std::string& bytes, std::string* out) {
  const plat::TextFileEncoding encoding = plat::DetectTextFileEncoding(bytes);
  std::string bom;
  size_t at = plat::TextFileMarkSize(encoding);
  int unit = 1;        // bytes a character
  bool little = true;  // for UTF-16
  if (encoding == plat::TextFileEncoding::kUtf16Le || encoding == plat::TextFileEncoding::kUtf16Be) {
    bom = bytes.substr(0, at);
    unit = 2;
    little = encoding == plat::TextFileEncoding::kUtf16Le;
  } else if (encoding == plat::TextFileEncoding::kNoMark && bytes.size() >= 2 &&
             (bytes[0] == '\0') != (bytes[1] == '\0')) {
    unit = 2;
    little = bytes[1] == '\0';
    bom = little ? std::string{'\xFF', '\xFE'} : std::string{'\xFE', '\xFF'};
  }
  auto character = [&](size_t i) -> int {
    if (unit == 1) return static_cast<unsigned char>(bytes[i]);
    const int high = static_cast<unsigned char>(bytes[little ? i + 1 : i]);
    return high != 0 ? 0x100 : static_cast<unsigned char>(bytes[little ? i : i + 1]);
  };
  while (at + unit <= bytes.size()) {
    const int c = character(at);
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') break;
    at += unit;
  }
  if (at + unit > bytes.size() || character(at) != '<') return false;
  *out = bom + bytes.substr(at);
  return true;
}

// Reads an ASX or WPL document; the root or null (with the result in *hr).
// `shortName` and `longName` are the format's names in the two log lines.
// libxml2 gets the file's bytes and reads their encoding from the
// byte-order mark or the declaration (UTF-8 else), as Windows programs
// write UTF-16 playlists.
std::unique_ptr<MXMLNode> ParseXmlPlaylist(const std::wstring& path, const char* shortName, const char* longName,
                                           HRESULT* hr) {
  std::string bytes;
  bool cut = false;
  if (!ReadPlaylistBytes(path, &bytes, &cut)) {
    *hr = E_INVALIDARG;
    return nullptr;
  }
  std::string document;
  if (cut || !TrimXmlStart(bytes, &document)) {
    MXP_LOG_ERROR("%s playlist %ls looks corrupted.\n", shortName, path.c_str());
    *hr = E_FAIL;
    return nullptr;
  }
  MXMLNode* root = nullptr;
  *hr = MXMLNode::ParseBytes(document.data(), document.size(), &root);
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
  // The entry's limit counts characters: a path in Greek or Cyrillic that
  // fits is kept whole, and no character is ever cut in two.
  std::string entry;
  MxpStringUtils::WStringToString(entry, value.substr(0, VelaPlaylistParser::kMaxEntryChars));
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

// A file URI's path as a full path (a Linux path in device form), "." and
// ".." taken out; its length below the device root (or whole, when it lies
// elsewhere) within kMaxPathChars.
HRESULT ResolveFileUri(const std::string& uri, std::wstring& out) {
  std::string path;
  if (!FileUriPath(uri, &path)) return E_FAIL;
  std::wstring full = plat::Utf8ToWide(path);
  for (wchar_t& c : full) {
    if (c == L'/') c = L'\\';
  }
  full = WithoutDotComponents(full);
  const std::wstring root = ContentUtils::GetDeviceRoot();
  size_t below = full.size();
  if (!root.empty() && full.size() > root.size() && full.compare(0, root.size(), root) == 0 &&
      full[root.size()] == L'\\') {
    below -= root.size();
  }
  if (full.size() < 2 || below > VelaPlaylistParser::kMaxPathChars) return E_FAIL;
  out = full;
  return S_OK;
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
  if (StartsWithNoCaseAscii(text, "file:")) return ResolveFileUri(text, out);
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
            start + 2 > VelaPlaylistParser::kMaxEntryChars) {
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
  std::string converted;
  LineReader reader(plat::TextFileAs8Bit(bytes, &converted));
  std::string line;
  int taken = 0;
  size_t entries = 0;
  while (reader.Next(&line, &taken)) {
    if (IsOverlongLine(taken, reader, playlistPath)) continue;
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
  std::string converted;
  LineReader reader(plat::TextFileAs8Bit(bytes, &converted));
  std::string line;
  int taken = 0;
  size_t entries = 0;
  while (reader.Next(&line, &taken)) {
    if (IsOverlongLine(taken, reader, playlistPath)) continue;
    if (taken >= 2 && !line.empty() && line[0] != '#') {
      std::wstring resolved;
      if (SUCCEEDED(ResolveEntryPath(line.data(), static_cast<int>(line.size()), playlistPath, resolved)) &&
          !Append(out, entries, std::move(resolved), playlistPath)) {
        break;
      }
    }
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
    if (FAILED(AttributeNoCase(ref, L"href", href))) continue;
    if (!AppendXmlEntry(href, playlistPath, out, entries)) break;
  }
  return S_OK;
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
    if (FAILED(AttributeNoCase(media, L"src", src))) continue;
    if (!AppendXmlEntry(src, playlistPath, out, entries)) break;
  }
  return S_OK;
}
