// Playlist files turned into the list of file paths they name: PLS, M3U
// (and M3U8), ASX and WPL, chosen by the playlist's suffix.
//
// Entries are 8-bit text in the system code page (UTF-8; bytes that are not
// UTF-8 read as Windows-1252). An entry beginning with '\' is a device path
// and is placed under the device root; "..\" groups and ".\" are resolved
// against the playlist's own folder, and "." and ".." folders inside an
// entry in place, never above the device root; '/' is taken as '\'. A
// "file:" URI names a local file by its Linux path (percent-escapes
// decoded); other URLs ("scheme://...") name no file and are skipped, as is
// any entry that cannot be resolved.
//
// PLS and M3U files are read as every text file the user brings
// (plat::DecodeTextFile): 8-bit text, or UTF-8 or UTF-16 after a byte-order
// mark; their lines end at LF, CR LF or a lone CR. ASX and WPL files go to
// libxml2 as bytes, which reads their encoding (a byte-order mark, UTF-16,
// a declaration); blanks before the first element are allowed.
//
// Bounds, in characters: a line of kCorruptLineChars or more (its end
// counted) is skipped and the reading goes on, an XML entry is cut to
// kMaxEntryChars, and a resolved path (below the device root) has at most
// kMaxPathChars. A playlist is read up to kMaxFileBytes, and at most
// kMaxEntries entries are taken.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Platform/Core/Result.h"

class PlaylistDataItem;

class VelaPlaylistParser {
 public:
  VelaPlaylistParser() = delete;

  static constexpr int kLineBufferChars = 270;
  static constexpr int kCorruptLineChars = 269;
  static constexpr size_t kMaxPathChars = 259;
  static constexpr size_t kMaxEntryChars = 260;
  static constexpr size_t kMaxFileBytes = 4u * 1024u * 1024u;
  static constexpr size_t kMaxEntries = 65536;

  // Appends the paths the item's playlist file names to `out`, in file
  // order, duplicates kept. E_INVALIDARG for a null item or a file that is
  // no playlist; else the reader's result. `limit` is the caller's to apply.
  static HRESULT ParsePlaylist(const PlaylistDataItem* item, std::vector<std::wstring>& out, int limit);

  // The content type that selects the reader: 28 M3U (also for .m3u8), 27
  // PLS, 5 ASX, 26 WPL; 31 for an empty path; the suffix table's type else.
  static uint32_t GetPlaylistContentType(const std::wstring& path);
  // A file the playlist search lists: m3u, m3u8, pls, wpl, asx.
  static bool IsPlaylistPath(const std::wstring& path);

  // Widens and resolves one entry of `length` bytes. S_OK and the full path
  // in `out`; E_FAIL when the entry names no file (`out` is then empty).
  static HRESULT ResolveEntryPath(const char* entry, int length, const std::wstring& playlistPath,
                                  std::wstring& out);

  // PLS and M3U never fail: a file that cannot be read adds nothing.
  static HRESULT ParsePls(const std::wstring& playlistPath, std::vector<std::wstring>& out);
  static HRESULT ParseM3u(const std::wstring& playlistPath, std::vector<std::wstring>& out);
  // ASX and WPL: E_INVALIDARG when the file cannot be opened, E_FAIL when it
  // is not XML text, the XML layer's failure when it cannot be parsed; else
  // S_OK (entries without a reference are skipped). Element and attribute names are
  // matched without regard to letter case (ASX files are often upper case).
  static HRESULT ParseAsx(const std::wstring& playlistPath, std::vector<std::wstring>& out);
  static HRESULT ParseWpl(const std::wstring& playlistPath, std::vector<std::wstring>& out);
};
