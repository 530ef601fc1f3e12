/*
 * Turns a text file of frame descriptions into named templates and builds textures from them on
 * request. AddDataFromFile reads and decodes the whole file, cuts it into lines and hands each
 * three-field line to AddTemplate, which puts a template into the map once its grid has passed
 * every check. Only the layout is read here; a template opens its image when GetTemplate first
 * asks it for a texture of a valid size. One lock guards the map, and AddTemplate relies on its
 * caller to hold it.
 */
#include "Source/Textures/UITextureStretchManager.h"

#include <cwctype>
#include <new>

#include "Platform/Core/TextCodec.h"
#include "Source/Host/ModulePaths.h"
#include "Source/Media/MxpStreamFactory.h"
#include "Source/Runtime/MxpLog.h"
#include "Source/Textures/UITextureStretchTemplate.h"

namespace {

// Splits at every separator; an empty text has no parts.
std::vector<std::wstring> Split(const std::wstring& text, wchar_t separator) {
  std::vector<std::wstring> parts;
  // Inside a non-empty text empty parts are kept: "a||b" gives three parts and "5:no," gives
  // "5:no" and an empty one, which ParseEntries then refuses as a size of 0.
  if (text.empty()) return parts;
  size_t start = 0;
  for (;;) {
    const size_t at = text.find(separator, start);
    if (at == std::wstring::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, at - start));
    start = at + 1;
  }
}

// The number the text starts with, after blanks and an optional sign, as
// _wtol reads it; 0 without digits. Saturates far beyond any valid size.
int64_t LeadingNumber(const std::wstring& text) {
  // The limit is tested before each multiplication, so the value stays below about 10 * 2^40 and
  // cannot overflow; further digits are dropped, and the result is still far above kMaxSide.
  constexpr int64_t kLimit = int64_t{1} << 40;
  size_t i = 0;
  while (i < text.size() && std::iswspace(static_cast<wint_t>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
  int64_t value = 0;
  // Stops at the first other character, so "12px" reads as 12.
  for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
    if (value < kLimit) value = value * 10 + (text[i] - L'0');
  }
  return negative ? -value : value;
}

// The wording that differs between the two axes, so that ParseEntries can serve both.
struct Axis {
  const char* invalidSize;  // log line for a bad size
  const wchar_t* tag;       // "col" or "row"
};

// Reads one column or row list into the template. A bad entry is skipped
// and makes the result E_FAIL.
template <typename Add>
HRESULT ParseEntries(const std::wstring& list, const Axis& axis, int32_t natural, Add add) {
  HRESULT hr = S_OK;
  int added = 0;
  for (const std::wstring& item : Split(list, L',')) {
    const std::vector<std::wstring> fields = Split(item, L':');
    const int64_t size = fields.empty() ? 0 : LeadingNumber(fields[0]);
    // natural is the sum of the entries accepted so far, and the sum is taken in 64 bits. With
    // 4000 pixels used, 96 more are accepted and 97 are refused. This also makes the casts to
    // int32_t below lossless.
    if (size < 1 || natural + size > UITextureStretchTemplate::kMaxSide) {
      MXP_LOG_ERROR("%s\n", axis.invalidSize);
      hr = E_FAIL;
      continue;
    }
    // The match is exact: a blank or a capital letter in the word makes the entry bad.
    if (fields.size() != 2 || (fields[1] != L"no" && fields[1] != L"repeat")) {
      MXP_LOG_ERROR("Invalid scale parameter.\n");
      hr = E_FAIL;
      continue;
    }
    add(static_cast<int32_t>(size), fields[1] == L"repeat");
    natural += static_cast<int32_t>(size);
    ++added;
  }
  // Reached without an earlier error only for an empty list; a list of nothing but bad entries has
  // already logged its reasons.
  if (added == 0 && SUCCEEDED(hr)) {
    MXP_LOG_ERROR("Did not find any %ls tag.\n", axis.tag);
    hr = E_FAIL;
  }
  return hr;
}

}  // namespace

UITextureStretchManager::UITextureStretchManager(MxpUIEngine* engine) : m_engine(engine) {}

UITextureStretchManager::~UITextureStretchManager() {
  plat::Lock lock(m_lock);
  for (auto& entry : m_templates) delete entry.second;
  m_templates.clear();
}

HRESULT UITextureStretchManager::AddDataFromResources(const std::wstring& subFolder, bool qvga) {
  const std::wstring folder = ModulePaths::Join(ModulePaths::GetInstance()->GetModuleFile(L"\\Resources"), subFolder);
  return AddDataFromFile(ModulePaths::Join(folder, qvga ? L"q_StretchTemplates.txt" : L"StretchTemplates.txt"), folder);
}

HRESULT UITextureStretchManager::AddDataFromFile(const std::wstring& path, const std::wstring& imageFolder) {
  // Held from reading to the last line, since AddTemplate looks up and changes the map without
  // locking.
  plat::Lock lock(m_lock);
  IStream* stream = nullptr;
  if (FAILED(MxpStreamFactory::CreateFileStream(path, 0, &stream)) || stream == nullptr) {
    MXP_LOG_WARNING("No stretch templates read: cannot open %ls\n", path.c_str());
    return S_OK;
  }
  std::string bytes;
  HRESULT hr = S_OK;
  char chunk[4096];
  for (;;) {
    uint32_t got = 0;
    const HRESULT read = stream->Read(chunk, sizeof chunk, &got);
    // A count above the chunk size would make the append below read past the buffer.
    if (FAILED(read) || got > sizeof chunk) {
      MXP_LOG_ERROR("Error 0x%X reading template file %ls\n", static_cast<unsigned>(read), path.c_str());
      hr = E_FAIL;
      break;
    }
    // Tested before appending, so the text never outgrows the limit; a file of exactly
    // kMaxFileBytes still passes.
    if (bytes.size() + got > kMaxFileBytes) {
      MXP_LOG_ERROR("Template file %ls is larger than %u bytes\n", path.c_str(), kMaxFileBytes);
      hr = E_FAIL;
      break;
    }
    bytes.append(chunk, got);
    // A success code other than S_OK also ends the file, after the bytes that came with it are
    // kept.
    if (got == 0 || read != S_OK) break;
  }
  // Read errors leave the loop by break, not return, so that the stream is released on every path.
  stream->Release();
  if (FAILED(hr)) return hr;

  // Editors on Windows may start the file with a byte-order mark, and save
  // CRLF line ends: both read like a plain file with LF.
  const std::wstring all = plat::DecodeTextFile(bytes);
  bool failed = false;
  int lineNumber = 0;
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find(L'\n', start);
    if (end == std::wstring::npos) end = all.size();
    std::wstring text = all.substr(start, end - start);
    start = end + 1;
    // Counted before short lines and comments are skipped, so that the logged number is the line's
    // place in the file.
    ++lineNumber;
    if (!text.empty() && text.back() == L'\r') text.pop_back();
    if (text.size() < 3 || text[0] == L';') continue;
    const std::vector<std::wstring> fields = Split(text, L'|');
    HRESULT lineResult;
    // Still checked after a bad line, whereas names, sizes and scale words of later lines no
    // longer are.
    if (fields.size() != 3) {
      MXP_LOG_ERROR("A template needs three fields separated by '|': %ls\n", text.c_str());
      lineResult = E_FAIL;
    } else if (!failed) {
      lineResult = AddTemplate(fields[0], fields[1], fields[2], imageFolder);
    } else {
      continue;
    }
    if (FAILED(lineResult)) {
      MXP_LOG_ERROR("Line %d of template file %ls is bad; no further templates are added\n", lineNumber,
                    path.c_str());
      failed = true;
    }
    hr = lineResult;
  }
  // Every failure, even lack of memory, is reported as E_FAIL; templates added before the bad line
  // stay usable.
  return failed ? E_FAIL : hr;
}

HRESULT UITextureStretchManager::AddTemplate(const std::wstring& nameAndImage, const std::wstring& columns,
                                             const std::wstring& rows, const std::wstring& imageFolder) {
  // The first colon divides, so "a:b:c" is the template "a" with the image "b:c".
  const size_t colon = nameAndImage.find(L':');
  if (colon == std::wstring::npos || colon == 0 || colon + 1 == nameAndImage.size()) {
    MXP_LOG_ERROR("A template needs a name and an image: %ls\n", nameAndImage.c_str());
    return E_FAIL;
  }
  const std::wstring name = nameAndImage.substr(0, colon);
  const std::wstring image = nameAndImage.substr(colon + 1);
  // Overwriting the entry would leak the old template, which only the destructor deletes.
  if (m_templates.count(name) != 0) {
    MXP_LOG_ERROR("Template name used more than once: %ls\n", name.c_str());
    return E_FAIL;
  }
  const std::wstring imagePath = ModulePaths::Join(imageFolder, image);
  auto* stretch = new (std::nothrow) UITextureStretchTemplate(m_engine, imagePath);
  if (stretch == nullptr) return E_OUTOFMEMORY;
  HRESULT hr = ParseEntries(columns, Axis{"Invalid width.", L"col"}, 0,
                            [&](int32_t size, bool repeat) { stretch->AddColumn(size, repeat); });
  if (SUCCEEDED(hr)) {
    hr = ParseEntries(rows, Axis{"Invalid height.", L"row"}, 0,
                      [&](int32_t size, bool repeat) { stretch->AddRow(size, repeat); });
  }
  // Each axis is at most kMaxSide entries, so the product cannot overflow.
  const size_t columnCount = stretch->GetColumns().size();
  const size_t rowCount = stretch->GetRows().size();
  // For example, 32 x 32 cells make 1024 and pass; 32 x 33 make 1056 and fail.
  if (SUCCEEDED(hr) && columnCount * rowCount > UITextureStretchTemplate::kMaxCells) {
    MXP_LOG_ERROR("Template %ls has %zu x %zu cells; at most %zu are allowed\n", name.c_str(), columnCount, rowCount,
                  UITextureStretchTemplate::kMaxCells);
    hr = E_FAIL;
  }
  if (FAILED(hr)) {
    delete stretch;
    return hr;
  }
  // From here the map owns the template; until now a failure had to delete it.
  m_templates[name] = stretch;
  return S_OK;
}

HRESULT UITextureStretchManager::GetTemplate(const std::wstring& name, int width, int height, MxpUITexture** out) {
  if (out == nullptr) return E_INVALIDARG;
  plat::Lock lock(m_lock);
  const auto found = m_templates.find(name);
  if (found == m_templates.end()) {
    MXP_LOG_ERROR("Unknown template: %ls\n", name.c_str());
    return E_FAIL;
  }
  // Runs under the manager's lock, with the template's own lock taken inside it, so a first
  // request that reads an image holds up other calls to this manager.
  return found->second->CreateTexture(width, height, out);
}

std::vector<std::wstring> UITextureStretchManager::GetTemplateNames() {
  plat::Lock lock(m_lock);
  std::vector<std::wstring> names;
  for (const auto& entry : m_templates) names.push_back(entry.first);
  return names;
}

// The pointer can be used after the lock is gone because templates are neither replaced nor
// removed before the destructor.
UITextureStretchTemplate* UITextureStretchManager::FindTemplate(const std::wstring& name) {
  plat::Lock lock(m_lock);
  const auto found = m_templates.find(name);
  return found == m_templates.end() ? nullptr : found->second;
}
