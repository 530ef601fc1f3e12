// The folders the music library looks in, the playlist search, the audio
// files of a folder or playlist item, and the search for a playlist entry
// that is not where the playlist says.
//
// Device folders ("\MUSIC", "\PLAYLISTS", "\My Documents\My Music", the
// storage card) live under the device root (plat::Environment::DeviceRoot);
// every folder returned here is a full device path. Folder texts have no
// trailing backslash.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Platform/Core/Result.h"
#include "Source/Runtime/RefPtr.h"
#include "VelaPanel/Music/PlaylistDataItem.h"

class ContentUtils {
 public:
  ContentUtils() = delete;

  // The registry value that names the storage card's folder.
  static constexpr const wchar_t* kStorageCardKey = L"System\\StorageManager\\Profiles\\SDMemory\\";
  static constexpr const wchar_t* kStorageCardValue = L"Folder";
  // The playlist cache searches this deep.
  static constexpr int kSearchDepth = 65535;

  // The device root in device form (backslashes, no trailing one); empty
  // when the device is the file system's root.
  static std::wstring GetDeviceRoot();
  // The device root followed by `devicePath` (which begins with '\').
  static std::wstring OnDevice(const std::wstring& devicePath);

  // Whether a file name or path is an audio file (audio or audio book by
  // its suffix). A name without a suffix is answered here, without the
  // suffix table's error line.
  static bool IsAudioPath(const std::wstring& path);
  // Whether the path has a suffix the suffix table can look up: a '.' after
  // its first character that is not its last.
  static bool HasSuffix(const std::wstring& path);

  // The storage card folder from the registry ("Storage Card" gives
  // <root>\Storage Card); empty, with an error line, when the value cannot
  // be read, and empty when it is empty.
  static std::wstring GetStorageCardFolder();
  // The My Music folder of the special-folder lookup, made when missing:
  // <root>\My Documents\My Music, or the desktop's music folder when the
  // device root is the user's home. Empty when there is no device root or
  // it cannot be made.
  static std::wstring GetMyMusicFolder();
  // <root>\MUSIC and <root>\PLAYLISTS.
  static std::wstring GetMusicSubfolder();
  static std::wstring GetPlaylistsSubfolder();

  // Appends the playlist files below `folder` to `out` (when given),
  // descending `depth` folder levels. A folder reached twice (through a
  // link) is searched once, and a file reached twice is listed once.
  static void FindPlaylistFiles(const std::wstring& folder, int depth, std::vector<std::wstring>* out);
  // The same over several folders in turn, as one search: a folder or file
  // reached through more than one of them (another spelling of the same
  // folder, a link, one folder inside another) is listed once, by the path
  // that reached it first. The file system decides what is the same.
  static void FindPlaylistFiles(const std::vector<std::wstring>& folders, int depth, std::vector<std::wstring>* out);

  // Appends the audio files of the item to `out`, at most `limit` when it
  // is 1 or more. A folder item: its files that are neither folders nor
  // hidden and are audio files; S_OK when at least one was appended, else
  // E_INVALIDARG. A playlist item: its entries that exist (or are found by
  // LocateTrackFile) and are audio files; the playlist reader's result.
  static HRESULT GetTrackFiles(RefPtr<PlaylistDataItem> item, std::vector<std::wstring>& out, int limit);

  // Looks for the file named by `path`'s last component in, in this order:
  // the playlist's folder, the device root, My Music, \MUSIC, the storage
  // card and its MUSIC folder. True (and `path` rewritten) when found.
  static bool LocateTrackFile(std::wstring& path, const std::wstring& playlistPath);
};
