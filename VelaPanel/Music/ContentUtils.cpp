/*
 * Resolves the music folders of the device and collects playlist and audio files from them. The
 * folder getters build full backslash paths on GetDeviceRoot, and the playlist search walks
 * folders with FileFind, using file identities to avoid repeats. GetTrackFiles lists a folder
 * directly or reads a playlist, and hands entries that do not exist to LocateTrackFile, which
 * tries the same music folders by file name.
 */
#include "VelaPanel/Music/ContentUtils.h"

#include <filesystem>
#include <set>
#include <system_error>
#include <utility>

#include "Platform/Core/Paths.h"
#include "Platform/Core/SpecialFolders.h"
#include "Source/Media/MxpParserUtils.h"
#include "Source/Runtime/MxpLog.h"
#include "Source/Util/MxpRegistryUtils.h"
#include "VelaPanel/Music/FileFind.h"
#include "VelaPanel/Music/VelaPlaylistParser.h"

namespace {

constexpr uint32_t kRegistryTextChars = 260;

// A file or folder as the file system knows it (device, inode): the same
// one reached through two paths has one identity.
using FileId = std::pair<uint64_t, uint64_t>;

// Callers join with their own backslash, so "\MUSIC\" becomes "\MUSIC" and a lone "\" becomes
// empty.
std::wstring WithoutTrailingSeparators(std::wstring path) {
  while (!path.empty() && path.back() == L'\\') path.pop_back();
  return path;
}

// What one playlist search has reached so far.
struct PlaylistSearch {
  std::set<FileId> folders;
  std::set<FileId> files;
  std::vector<std::wstring>* out = nullptr;
};

// Depth 0 takes only the files directly in `folder`; depth 1 adds those of its immediate
// sub-folders. A folder that cannot be opened is passed over without an error.
void SearchPlaylists(const std::wstring& folder, int depth, PlaylistSearch& search) {
  FileFind find;
  if (!find.Open(folder)) return;
  const std::wstring base = WithoutTrailingSeparators(folder);
  FileFindEntry entry;
  while (find.Next(&entry)) {
    const std::wstring full = base + L"\\" + entry.name;
    // The depth is tested before the insert, so a folder too deep to enter is not marked as
    // searched and a later starting folder can still reach it.
    if (entry.IsDirectory()) {
      // A folder reached again through a link is not searched twice, so a
      // link loop ends.
      if (depth > 0 && search.folders.insert({entry.device, entry.inode}).second) {
        SearchPlaylists(full, depth - 1, search);
      }
    } else if (search.out != nullptr && VelaPlaylistParser::IsPlaylistPath(full) &&
               search.files.insert({entry.device, entry.inode}).second) {
      search.out->push_back(full);
    }
  }
}

// Unlike FileExistsW, this turns down folders.
bool IsExistingFile(const std::wstring& path) {
  FileFindEntry entry;
  return FileFind::GetAttributes(path, &entry) && !entry.IsDirectory();
}

}  // namespace

bool ContentUtils::HasSuffix(const std::wstring& path) {
  const size_t dot = path.rfind(L'.');
  // "a.mp3" passes, while ".mp3" (dot at index 0) and "a." (nothing after the dot) do not.
  return dot != std::wstring::npos && dot >= 1 && dot + 1 < path.size();
}

bool ContentUtils::IsAudioPath(const std::wstring& path) {
  return HasSuffix(path) && MxpParserUtils::IsAudioFile(path.c_str(), static_cast<int>(path.size()));
}

std::wstring ContentUtils::GetDeviceRoot() {
  std::wstring root = plat::Environment::DeviceRoot();
  // A root of "/home/x/" becomes "\home\x", and "/" ends up empty.
  for (wchar_t& c : root) {
    if (c == L'/') c = L'\\';
  }
  return WithoutTrailingSeparators(root);
}

std::wstring ContentUtils::OnDevice(const std::wstring& devicePath) { return GetDeviceRoot() + devicePath; }

std::wstring ContentUtils::GetStorageCardFolder() {
  wchar_t buffer[kRegistryTextChars] = {};
  uint32_t size = kRegistryTextChars;
  if (MxpRegistryUtils::QueryValue(kStorageCardKey, kStorageCardValue, buffer, &size) != 0) {
    MXP_LOG_ERROR("RegistryGetString failed while reading %ls\n", kStorageCardKey);
    return std::wstring();
  }
  buffer[kRegistryTextChars - 1] = L'\0';
  std::wstring folder(buffer);
  for (wchar_t& c : folder) {
    if (c == L'/') c = L'\\';
  }
  folder = WithoutTrailingSeparators(folder);
  // An empty value names no card (a lone '\' would make the whole device
  // the card).
  if (folder.empty()) return std::wstring();
  // OnDevice only concatenates, so the leading backslash must be there: "SD/" has become "SD" by
  // now and turns into "\SD".
  if (folder[0] != L'\\') folder.insert(folder.begin(), L'\\');
  return OnDevice(folder);
}

std::wstring ContentUtils::GetMyMusicFolder() {
  const std::wstring folder = plat::SpecialFolders::MyMusic();
  if (folder.empty()) return std::wstring();
  if (FileExistsW(folder)) return folder;
  std::error_code error;
  // The error_code form reports a file system failure without throwing. The lookup that follows
  // decides the outcome, so a folder that something else made in the meantime counts as success.
  std::filesystem::create_directories(plat::ToNativePath(folder), error);
  if (!FileExistsW(folder)) {
    MXP_LOG_ERROR("Could not create %ls\n", folder.c_str());
    return std::wstring();
  }
  return folder;
}

std::wstring ContentUtils::GetMusicSubfolder() { return OnDevice(L"\\MUSIC"); }

std::wstring ContentUtils::GetPlaylistsSubfolder() { return OnDevice(L"\\PLAYLISTS"); }

void ContentUtils::FindPlaylistFiles(const std::wstring& folder, int depth, std::vector<std::wstring>* out) {
  FindPlaylistFiles(std::vector<std::wstring>{folder}, depth, out);
}

void ContentUtils::FindPlaylistFiles(const std::vector<std::wstring>& folders, int depth,
                                     std::vector<std::wstring>* out) {
  PlaylistSearch search;
  search.out = out;
  for (const std::wstring& folder : folders) {
    // A folder searched already (under another spelling, through a link, or
    // inside a folder searched before) is not searched again.
    FileFindEntry self;
    // SearchPlaylists marks only the sub-folders it enters, so each starting folder is marked
    // here. One that does not exist is skipped.
    if (!FileFind::GetAttributes(folder, &self) || !search.folders.insert({self.device, self.inode}).second) continue;
    SearchPlaylists(folder, depth, search);
  }
}

HRESULT ContentUtils::GetTrackFiles(RefPtr<PlaylistDataItem> item, std::vector<std::wstring>& out, int limit) {
  if (!item) return E_INVALIDARG;
  size_t appended = 0;
  // Counts what this call appended, not what `out` already held. A limit of 0 or less means no
  // limit.
  auto full = [limit, &appended]() { return limit >= 1 && appended >= static_cast<size_t>(limit); };

  if (item->GetKind() != PlaylistDataItem::kKindPlaylist) {
    std::wstring folder = item->GetPath();
    if (folder.empty() || folder.back() != L'\\') folder.push_back(L'\\');
    FileFind find;
    if (find.Open(folder)) {
      FileFindEntry entry;
      while (!full() && find.Next(&entry)) {
        if (entry.IsDirectory() || entry.IsHidden()) continue;
        const std::wstring path = folder + entry.name;
        if (!ContentUtils::IsAudioPath(path)) continue;
        out.push_back(path);
        ++appended;
      }
    }
    return appended > 0 ? S_OK : E_INVALIDARG;
  }

  std::vector<std::wstring> entries;
  // The result is returned as it is, but does not stop the loop: entries delivered alongside a
  // failure are still checked and appended.
  const HRESULT hr = VelaPlaylistParser::ParsePlaylist(item.Get(), entries, limit);
  const std::wstring playlist = item->GetPath();
  for (std::wstring& entry : entries) {
    if (full()) break;
    // The return value can be ignored, because a failed search leaves the entry unchanged and the
    // file test below then drops it.
    if (entry.empty() || !FileExistsW(entry)) LocateTrackFile(entry, playlist);
    if (IsExistingFile(entry) && ContentUtils::IsAudioPath(entry)) {
      out.push_back(entry);
      ++appended;
    }
  }
  return hr;
}

bool ContentUtils::LocateTrackFile(std::wstring& path, const std::wstring& playlistPath) {
  const size_t separator = path.find_last_of(L'\\');
  const std::wstring name = separator == std::wstring::npos ? path : path.substr(separator + 1);
  // A path that is empty or ends in a backslash names no file to look for.
  if (name.empty()) return false;

  const size_t playlistSeparator = playlistPath.find_last_of(L'\\');
  // Folders are asked for only when the ones before them failed (the
  // storage card's is a registry read that logs when it is missing).
  std::wstring card;
  for (int index = 0; index < 6; ++index) {
    std::wstring folder;
    switch (index) {
      case 0:
        if (playlistSeparator != std::wstring::npos) folder = playlistPath.substr(0, playlistSeparator + 1);
        break;
      case 1:
        folder = GetDeviceRoot() + L"\\";
        break;
      case 2:
        // This lookup can create the My Music folder as a side effect.
        folder = GetMyMusicFolder();
        if (!folder.empty()) folder += L"\\";
        break;
      case 3:
        folder = GetMusicSubfolder() + L"\\";
        break;
      case 4:
        // `card` outlives this pass because the last case builds on it, so this case has to come
        // first.
        card = GetStorageCardFolder();
        if (!card.empty()) folder = card + L"\\";
        break;
      default:
        if (!card.empty()) folder = card + L"\\MUSIC\\";
        break;
    }
    // An empty folder marks a place that is not available; joining it would test the bare name
    // instead.
    if (folder.empty()) continue;
    const std::wstring candidate = folder + name;
    if (IsExistingFile(candidate)) {
      path = candidate;
      return true;
    }
  }
  return false;
}
