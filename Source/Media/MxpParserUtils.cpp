/*
 * Classifies files by suffix, derives names, titles and hashes from paths, and manages the text
 * fields of metadata records. Classification runs from GetSuffix through FindSuffixEntry to a row
 * of one constant table, whose columns give content type, media class and an optional callback.
 * ParseMetaDataFromFile uses that row to choose between a callback, which settles the class
 * itself, and a plain parse, which takes the class from the table. Both parsing routes reach
 * ParseMetaDataFromFileInternal, which gets a parser from MxpParserFactory. Record strings are
 * allocated with mxp_malloc and must be released with mxp_free.
 */
#include "Source/Media/MxpParserUtils.h"

#include <cstring>
#include <cwchar>
#include <memory>
#include <vector>

#include "Platform/Core/CharClass.h"
#include "Source/Media/MxpParserFactory.h"
#include "Source/Runtime/MxpLog.h"
#include "Source/Runtime/MxpMemory.h"
#include "Source/Util/MxpStringUtils.h"

// Row order matters because the search takes the first row that agrees over the given characters.
// A short suffix must precede a longer one that begins with it: with mp3d above mp3, looking up
// "mp3" would return the mp3d row. New rows go before the sentinel, which has to stay last.
const MxpSuffixEntry MxpParserUtils::kSuffixTable[] = {
    {L"3g2", kMxpContent3g2, kMxpClassDecidedByCallback, &MxpParserUtils::Mp4MediaClass},
    {L"3gp", kMxpContent3gp, kMxpClassDecidedByCallback, &MxpParserUtils::Mp4MediaClass},
    {L"aac", kMxpContentAac, kMxpClassAudio, nullptr},
    {L"amr", kMxpContentAmr, kMxpClassAudio, nullptr},
    {L"asf", kMxpContentAsf, kMxpClassDecidedByCallback, &MxpParserUtils::AsfMediaClass},
    {L"asx", kMxpContentAsx, kMxpClassPlaylist, nullptr},
    {L"bmp", kMxpContentBmp, kMxpClassImage, nullptr},
    {L"gif", kMxpContentGif, kMxpClassImage, nullptr},
    {L"jpe", kMxpContentJpe, kMxpClassImage, nullptr},
    {L"m3u", kMxpContentM3u, kMxpClassPlaylist, nullptr},
    {L"m4a", kMxpContentM4a, kMxpClassAudio, nullptr},
    {L"m4b", kMxpContentM4b, kMxpClassAudioBook, nullptr},
    {L"m4v", kMxpContentM4v, kMxpClassVideo, nullptr},
    {L"mp3", kMxpContentMp3, kMxpClassAudio, nullptr},
    {L"mp3d", kMxpContentMp3d, kMxpClassOtherMedia, nullptr},
    {L"mp4", kMxpContentMp4, kMxpClassOtherMedia, &MxpParserUtils::Mp4MediaClass},
    {L"pls", kMxpContentPls, kMxpClassPlaylist, &MxpParserUtils::PlaylistMediaClass},
    {L"png", kMxpContentPng, kMxpClassImage, nullptr},
    {L"tif", kMxpContentTif, kMxpClassImage, nullptr},
    {L"tiff", kMxpContentTiff, kMxpClassImage, nullptr},
    {L"wav", kMxpContentWav, kMxpClassOtherMedia, nullptr},
    {L"wave", kMxpContentWave, kMxpClassOtherMedia, nullptr},
    {L"wbm", kMxpContentWbm, kMxpClassImage, nullptr},
    {L"wbmp", kMxpContentWbmp, kMxpClassImage, nullptr},
    {L"wma", kMxpContentWma, kMxpClassAudio, nullptr},
    {L"wmv", kMxpContentWmv, kMxpClassVideo, nullptr},
    {L"wpl", kMxpContentWpl, kMxpClassPlaylist, nullptr},
    {L"", kMxpContentUnknown, kMxpClassUnknown, nullptr},  // sentinel
};

namespace {

// Null gives 0, so callers may resolve the length before they test the pointer.
int ResolveLength(const wchar_t* text, int length) {
  if (text == nullptr) return 0;
  return length < 0 ? static_cast<int>(std::wcslen(text)) : length;
}

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// The table row of a path, with the log lines of a path that has none.
const MxpSuffixEntry* RowOfPath(const wchar_t* path, int length) {
  if (path == nullptr) {
    MXP_LOG_ERROR("pPathName is NULL!\n");
    MXP_LOG_ERROR("pSuffix is NULL!\n");
    return nullptr;
  }
  int suffixLength = 0;
  const wchar_t* suffix = MxpParserUtils::GetSuffix(path, length, &suffixLength);
  if (suffix == nullptr) {
    MXP_LOG_ERROR("pSuffix is NULL!\n");
    return nullptr;
  }
  // A path ending in a dot, such as "song.", has a suffix pointer but no characters in it.
  if (suffixLength == 0) {
    MXP_LOG_ERROR("suffixLen is NULL and pSuffix is %ls\n", suffix);
    return nullptr;
  }
  // A suffix not in the table yields the sentinel, not null, so callers must test for
  // kMxpContentUnknown as well as for null.
  return &MxpParserUtils::FindSuffixEntry(suffix, suffixLength);
}

}  // namespace

const MxpSuffixEntry& MxpParserUtils::FindSuffixEntry(const wchar_t* suffix, int length) {
  constexpr size_t kRows = sizeof(kSuffixTable) / sizeof(kSuffixTable[0]);
  const MxpSuffixEntry& sentinel = kSuffixTable[kRows - 1];
  // An empty suffix names no row (it would equal every row over 0 characters).
  if (suffix == nullptr || length <= 0) return sentinel;
  // The sentinel is left out of the loop and returned only when no row matches.
  for (size_t row = 0; row + 1 < kRows; ++row) {
    const wchar_t* name = kSuffixTable[row].suffix;
    bool equal = true;
    // Compared as the runtime's counted case-insensitive compare does: over
    // `length` characters, stopping where both end.
    for (int i = 0; i < length; ++i) {
      const wchar_t a = plat::ToLowerChar(suffix[i]);
      const wchar_t b = plat::ToLowerChar(name[i]);
      // This also ends the comparison at the end of a longer or shorter name: "tiff" against "tif"
      // differs at index 3, 'f' against the terminator, and moves on to the tiff row. The row's
      // name is therefore never read past its terminator.
      if (a != b) {
        equal = false;
        break;
      }
      if (a == L'\0') break;
    }
    if (equal) return kSuffixTable[row];
  }
  return sentinel;
}

const wchar_t* MxpParserUtils::GetSuffix(const wchar_t* path, int length, int* suffixLength) {
  if (suffixLength != nullptr) *suffixLength = 0;
  length = ResolveLength(path, length);
  if (path == nullptr) return nullptr;
  // Stopping at index 1 means ".mp3" has no suffix. Folder separators do not stop the search:
  // "a.b\c" gives "b\c", which matches no row.
  for (int i = length - 1; i >= 1; --i) {
    if (path[i] == L'.') {
      if (suffixLength != nullptr) *suffixLength = length - i - 1;
      return path + i + 1;
    }
  }
  return nullptr;
}

uint32_t MxpParserUtils::GetContentTypeFromSuffix(const wchar_t* suffix, int length) {
  if (suffix == nullptr) {
    MXP_LOG_ERROR("pSuffix is NULL\n");
    return kMxpContentUnknown;
  }
  // The suffix comes without its dot: "mp3" is found, ".mp3" is not.
  return FindSuffixEntry(suffix, length).contentType;
}

uint32_t MxpParserUtils::GetContentType(const wchar_t* path, int length) {
  const MxpSuffixEntry* row = RowOfPath(path, length);
  return row != nullptr ? row->contentType : kMxpContentUnknown;
}

uint32_t MxpParserUtils::GetMediaClassFromSuffix(const wchar_t* suffix, int length) {
  if (suffix == nullptr) {
    MXP_LOG_ERROR("pSuffix is NULL\n");
    return kMxpClassUnknown;
  }
  return FindSuffixEntry(suffix, length).mediaClass;
}

uint32_t MxpParserUtils::GetMediaClass(const wchar_t* path, int length) {
  const MxpSuffixEntry* row = RowOfPath(path, length);
  // Rows such as 3gp and asf give 0 here, because their class is known only once
  // ParseMetaDataFromFile has run the callback.
  return row != nullptr ? row->mediaClass : kMxpClassUnknown;
}

bool MxpParserUtils::IsAudioMediaClass(uint32_t mediaClass) {
  return mediaClass == kMxpClassAudio || mediaClass == kMxpClassAudioBook;
}

bool MxpParserUtils::IsAudioFile(const wchar_t* path, int length) {
  // Works from the table alone, without opening the file, so a 3gp or mp4 file gives false even if
  // it holds only audio.
  return IsAudioMediaClass(GetMediaClass(path, length));
}

bool MxpParserUtils::IsPlaylistFile(const wchar_t* path, int length) {
  const uint32_t type = GetContentType(path, length);
  return type == kMxpContentM3u || type == kMxpContentPls || type == kMxpContentWpl || type == kMxpContentAsx;
}

const wchar_t* MxpParserUtils::GetFileName(const wchar_t* path, int length) {
  length = ResolveLength(path, length);
  if (path == nullptr) return nullptr;
  for (int i = length - 1; i >= 0; --i) {
    // For a path that ends in a separator this points just past it, so the name is empty.
    if (IsSeparator(path[i])) return path + i + 1;
  }
  return path;
}

// The limit is tested before the character is read, so `text` needs no terminator if it has at
// least `max` characters.
int MxpParserUtils::GetStringLength(const wchar_t* text, int max) {
  if (text == nullptr || max <= 0) return 0;
  int n = 0;
  while (n < max && text[n] != L'\0') ++n;
  return n;
}

void MxpParserUtils::StripSuffix(wchar_t* text, int length) {
  length = ResolveLength(text, length);
  if (text == nullptr) return;
  // Same lower bound as GetSuffix, so a name like ".mp3" is kept whole.
  for (int i = length - 1; i >= 1; --i) {
    if (text[i] == L'.') {
      text[i] = L'\0';
      return;
    }
  }
}

// The hash wraps modulo 2^32. Starting from 5381, "A" gives 5381 * 33 + 97 = 177670 when lowered
// and 177638 with keepCase, so hashes to be compared must use the same setting. Separators are not
// unified: '\' and '/' hash differently.
uint32_t MxpParserUtils::HashPath(const wchar_t* text, int length, bool keepCase) {
  uint32_t hash = 5381;
  if (text == nullptr) return hash;
  length = ResolveLength(text, length);
  for (int i = 0; i < length; ++i) {
    wchar_t c = text[i];
    // The C runtime's tolower: ASCII letters only, whatever the locale.
    if (!keepCase && c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    hash = hash * 33u + static_cast<uint32_t>(c);
  }
  return hash;
}

HRESULT MxpParserUtils::GetTitleFromFileName(const wchar_t* path, int length, wchar_t* buffer) {
  if (path == nullptr || buffer == nullptr) return E_FAIL;
  length = ResolveLength(path, length);
  const wchar_t* name = GetFileName(path, length);
  // For "C:\m\song.mp3", 13 characters long, the name starts at index 5 and 8 characters remain.
  int count = length - static_cast<int>(name - path);
  // Leaves the last of the kMxpMaxPath characters for the terminator.
  if (count > kMxpMaxPath - 1) count = kMxpMaxPath - 1;
  // Stop at a terminator inside the given length.
  count = GetStringLength(name, count);
  std::wmemcpy(buffer, name, static_cast<size_t>(count));
  buffer[count] = L'\0';
  // Only a suffix from the table is cut: "song.mp3" becomes "song", while "Mr. Blue" keeps its dot
  // because " Blue" is no known suffix.
  if (GetContentType(path, length) != kMxpContentUnknown) StripSuffix(buffer, count);
  return S_OK;
}

// `*field` must be null or a string from mxp_malloc, since it is handed to mxp_free. The copy is
// complete before the old string is freed, so `text` may be the field's own string.
HRESULT MxpParserUtils::CopyString(const wchar_t* text, wchar_t** field) {
  if (text == nullptr || field == nullptr) return E_INVALIDARG;
  const size_t length = std::wcslen(text);
  auto* copy = static_cast<wchar_t*>(mxp_malloc((length + 1) * sizeof(wchar_t)));
  std::wmemcpy(copy, text, length + 1);
  // The old text may be shorter than the new one: it is replaced, never
  // overwritten in place.
  mxp_free(*field);
  *field = copy;
  return S_OK;
}

bool MxpParserUtils::SetText(const std::wstring& text, wchar_t** field) {
  if (field == nullptr) return false;
  // The trimming works in place on a terminated string, so it gets a writable copy. A null
  // character inside `text` ends the stored value there.
  std::vector<wchar_t> trimmed(text.begin(), text.end());
  trimmed.push_back(L'\0');
  MxpStringUtils::TrimWhitespace(trimmed.data());
  if (trimmed[0] == L'\0') return false;
  return SUCCEEDED(CopyString(trimmed.data(), field));
}

void MxpParserUtils::FreeString(wchar_t** field) {
  if (field == nullptr) return;
  mxp_free(*field);
  *field = nullptr;
}

// Frees the strings only: the record itself stays the caller's, and its other members, such as
// kind, keep their values. A text field added to the record needs a line here or its string leaks.
void MxpParserUtils::FreeMetaData(MxpMetaData* record) {
  if (record == nullptr) return;
  FreeString(&record->title);
  FreeString(&record->album);
  FreeString(&record->artist);
  FreeString(&record->comment);
  FreeString(&record->composer);
  FreeString(&record->year);
  FreeString(&record->extraText[0]);
  FreeString(&record->extraText[1]);
}

HRESULT MxpParserUtils::ParseMetaDataFromFileInternal(const wchar_t* path, MxpMetaData* record) {
  if (path == nullptr || record == nullptr) return E_FAIL;
  std::unique_ptr<IMxpParser> parser;
  // Kind 0 lets the factory decide from the suffix. No length is passed on, so `path` must be
  // terminated.
  const HRESULT created = MxpParserFactory::CreateParser(&parser, path, 0);
  if (FAILED(created) || parser == nullptr) {
    MXP_LOG_WARNING("failed to create parser for %ls\n", path);
    return FAILED(created) ? created : E_FAIL;
  }
  // The parser lives only for this call and is destroyed on return.
  return parser->Parse(record);
}

HRESULT MxpParserUtils::ParseMetaDataFromFile(const wchar_t* path, int length, uint32_t* mediaClass,
                                              MxpMetaData* record) {
  if (path == nullptr || mediaClass == nullptr || record == nullptr) return E_INVALIDARG;
  *mediaClass = 0;
  const MxpSuffixEntry* row = RowOfPath(path, length);
  // Both cases are refused: a path without a suffix (null row) and one with a suffix the table
  // lacks (sentinel row).
  if (row == nullptr || row->contentType == kMxpContentUnknown) return E_INVALIDARG;
  // The callback's class replaces the table's, so an mp4 file ends up as audio or video and not as
  // kMxpClassOtherMedia. A failed parse is not reported to the caller on this route; it shows only
  // in the log and in the fallback class.
  if (row->callback != nullptr) {
    *mediaClass = row->callback(path, ResolveLength(path, length), record);
    return S_OK;
  }
  // The class is set below even when this fails. An m3u or png file has no parser, so the caller
  // gets its class together with E_INVALIDARG.
  const HRESULT hr = ParseMetaDataFromFileInternal(path, record);
  *mediaClass = row->mediaClass;
  if (FAILED(hr)) {
    MXP_LOG_WARNING("ParseMetaDataFromFileInternal() returned error 0x%x for file %.260ls\n", static_cast<unsigned>(hr),
                    path);
  }
  return hr;
}

uint32_t MxpParserUtils::Mp4MediaClass(const wchar_t* path, int length, MxpMetaData* record) {
  // The kind must come from this parse, not from what the record held.
  record->kind = kMxpMetaKindFailed;
  const HRESULT hr = ParseMetaDataFromFileInternal(path, record);
  // The kind decides, not the result code: a parse that fails after setting the kind still
  // classifies the file.
  if (record->kind == kMxpMetaKindAudio) return kMxpClassAudio;
  if (record->kind == kMxpMetaKindVideo) return kMxpClassVideo;
  MXP_LOG_ERROR("Error returned from ParseMetaDataFromFileInternal: 0x%x\n", static_cast<unsigned>(hr));
  // With no kind found the file counts as video, and the record is set to match the returned
  // class.
  record->kind = kMxpMetaKindVideo;
  return kMxpClassVideo;
}

uint32_t MxpParserUtils::AsfMediaClass(const wchar_t* path, int length, MxpMetaData* record) {
  // Cleared as in Mp4MediaClass, so that a kind left from an earlier file cannot pass for this
  // one's.
  record->kind = kMxpMetaKindFailed;
  const HRESULT hr = ParseMetaDataFromFileInternal(path, record);
  if (record->kind == kMxpMetaKindAudio) return kMxpClassAudio;
  if (record->kind == kMxpMetaKindVideo) return kMxpClassVideo;
  MXP_LOG_ERROR("Error returned from ParseMetaDataFromFileInternal: 0x%x\n", static_cast<unsigned>(hr));
  // The fallback is the opposite of Mp4MediaClass: an asf file whose kind stays unknown counts as
  // audio.
  record->kind = kMxpMetaKindAudio;
  return kMxpClassAudio;
}

// Neither opens the file nor touches the record. Having a callback makes ParseMetaDataFromFile
// return S_OK for pls, where the other playlist suffixes fail for want of a parser.
uint32_t MxpParserUtils::PlaylistMediaClass(const wchar_t* path, int length, MxpMetaData* record) {
  return kMxpClassPlaylist;
}
