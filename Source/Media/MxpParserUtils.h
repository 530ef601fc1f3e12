// File classification by suffix, path helpers, the record's string fields,
// and the entry point the music library reads metadata through.
//
// Every helper that takes a path takes its length in characters; a negative
// length means "up to the terminator". Paths are device paths: both '\' and
// '/' separate folders.
#pragma once

#include <cstdint>
#include <string>

#include "Platform/Core/Result.h"
#include "Source/Media/MxpMetaData.h"

// Content types: the second column of the suffix table.
enum MxpContentType : uint32_t {
  kMxpContent3g2 = 1,
  kMxpContent3gp = 2,
  kMxpContentAac = 3,
  kMxpContentAsf = 4,
  kMxpContentAsx = 5,
  kMxpContentBmp = 6,
  kMxpContentWbm = 7,
  kMxpContentWbmp = 8,
  kMxpContentGif = 9,
  kMxpContentJpe = 12,
  kMxpContentM4v = 14,
  kMxpContentM4a = 15,
  kMxpContentM4b = 16,
  kMxpContentMp3 = 17,
  kMxpContentMp4 = 18,
  kMxpContentPng = 19,
  kMxpContentTif = 20,
  kMxpContentTiff = 21,
  kMxpContentWav = 22,
  kMxpContentWave = 23,
  kMxpContentWma = 24,
  kMxpContentWmv = 25,
  kMxpContentWpl = 26,
  kMxpContentPls = 27,
  kMxpContentM3u = 28,
  kMxpContentMp3d = 29,
  kMxpContentAmr = 30,
  kMxpContentUnknown = 31,
};

// Media classes (bit values). A table row with class 0 has its class decided
// by its callback.
enum MxpMediaClass : uint32_t {
  kMxpClassDecidedByCallback = 0,
  kMxpClassAudio = 0x1,
  kMxpClassVideo = 0x2,
  kMxpClassImage = 0x8,
  kMxpClassPlaylist = 0x20,
  kMxpClassAudioBook = 0x2000,
  kMxpClassOtherMedia = 0x10000,
  kMxpClassUnknown = 0x20000,
};

// Decides the media class of a file whose row has a callback; may parse the
// file into `record`.
using MxpMediaClassCallback = uint32_t (*)(const wchar_t* path, int length, MxpMetaData* record);

struct MxpSuffixEntry {
  wchar_t suffix[6];  // at most 5 characters
  MxpContentType contentType;
  uint32_t mediaClass;
  MxpMediaClassCallback callback;  // null for most rows
};

// The longest path the helpers copy, with its terminator.
constexpr int kMxpMaxPath = 260;

class MxpParserUtils {
 public:
  MxpParserUtils() = delete;

  // The row of `suffix` (its first `length` characters, compared without
  // case over those characters only, so "3g" finds "3g2"); the sentinel row
  // (type 31, class 0x20000, empty suffix) when none matches.
  static const MxpSuffixEntry& FindSuffixEntry(const wchar_t* suffix, int length);

  // The text after the last '.' found from the last character back to index
  // 1, and its length; null and 0 when there is none.
  static const wchar_t* GetSuffix(const wchar_t* path, int length, int* suffixLength);
  static uint32_t GetContentTypeFromSuffix(const wchar_t* suffix, int length);
  static uint32_t GetContentType(const wchar_t* path, int length);
  // The class column only: callbacks are not run.
  static uint32_t GetMediaClassFromSuffix(const wchar_t* suffix, int length);
  static uint32_t GetMediaClass(const wchar_t* path, int length);
  // Audio and audio books.
  static bool IsAudioFile(const wchar_t* path, int length);
  static bool IsAudioMediaClass(uint32_t mediaClass);
  // m3u, pls, wpl and asx.
  static bool IsPlaylistFile(const wchar_t* path, int length);

  // The text after the last folder separator; the whole path when there is
  // none.
  static const wchar_t* GetFileName(const wchar_t* path, int length);
  // The length of `text`, at most `max`; 0 for null.
  static int GetStringLength(const wchar_t* text, int max);
  // Cuts `text` at its last '.' found at index 1 or later.
  static void StripSuffix(wchar_t* text, int length);
  // djb2 over `length` characters (ASCII letters lowered unless `keepCase`).
  static uint32_t HashPath(const wchar_t* text, int length, bool keepCase);
  // The file name without its folder and, for a known suffix, without the
  // suffix, into `buffer` (at least kMxpMaxPath characters, at most 259 are
  // copied). E_FAIL for null arguments.
  static HRESULT GetTitleFromFileName(const wchar_t* path, int length, wchar_t* buffer);

  // Stores a copy of `text` in `*field`, freeing what the field held.
  // E_INVALIDARG (nothing changed) for a null text or field.
  static HRESULT CopyString(const wchar_t* text, wchar_t** field);
  // A text a tag gives for a field: stored without the blanks around it,
  // unless nothing is left, when the field keeps what it held (an empty
  // frame after a full one does not take its value away). True when stored.
  static bool SetText(const std::wstring& text, wchar_t** field);
  // Frees the field's string and nulls it.
  static void FreeString(wchar_t** field);
  // Frees and nulls every text field of the record.
  static void FreeMetaData(MxpMetaData* record);

  // Parses the file with the parser its suffix selects. E_FAIL for null
  // arguments; the parser's result otherwise.
  static HRESULT ParseMetaDataFromFileInternal(const wchar_t* path, MxpMetaData* record);
  // What the music library calls: `mediaClass` gets the file's class (the
  // table's, or the row callback's decision), `record` the metadata.
  // E_INVALIDARG for null arguments or an unknown suffix; otherwise the
  // parse result (S_OK for rows with a callback).
  static HRESULT ParseMetaDataFromFile(const wchar_t* path, int length, uint32_t* mediaClass, MxpMetaData* record);

 private:
  static uint32_t Mp4MediaClass(const wchar_t* path, int length, MxpMetaData* record);
  static uint32_t AsfMediaClass(const wchar_t* path, int length, MxpMetaData* record);
  static uint32_t PlaylistMediaClass(const wchar_t* path, int length, MxpMetaData* record);
  static const MxpSuffixEntry kSuffixTable[];
};
