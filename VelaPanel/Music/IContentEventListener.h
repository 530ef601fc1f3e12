// Hears content events: what changed in the music library.
#pragma once

#include <cstdint>

// Event codes and their data.
enum ContentEvent : int32_t {
  // A folder scan finished; data: the scan's std::vector<RefPtr<PlaylistDataItem>>,
  // sorted by name, valid only during the call.
  kContentEventScanFinished = 0,
  // The playlist cache's list is ready; no data.
  kContentEventPlaylistsReady = 1,
  // An item's track count changed; data: the PlaylistDataItem.
  kContentEventTrackCountChanged = 2,
  // A storage card came or went, or a file change was reported; no data.
  kContentEventContentChanged = 4,
  // The music state took the playlist SetPlaylist was given: its first
  // tracks are in place and its first track is current; data: the
  // PlaylistDataItem.
  kContentEventPlaylistSet = 5,
  // The music state refused the playlist SetPlaylist was given (no playable
  // tracks); nothing changed. Data: the PlaylistDataItem.
  kContentEventPlaylistRefused = 6,
};

class IContentEventListener {
 public:
  virtual ~IContentEventListener() = default;
  // Called on the thread that raises the event, with the dispatcher's lock
  // held.
  virtual void OnContentEvent(int32_t event, void* data) = 0;
};
