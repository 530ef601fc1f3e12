// The process's media manager: creates and owns the one media item that
// plays, choosing its backend by the file's extension (the player control
// for ".wma", ".mp3" and ".mp3d", a media graph over the extension's
// registered source for the rest), and routes the backends' end-of-media
// signals to the item's owner.
//
// Created lazily by the UI logic on the UI/render thread and polled there
// once per frame (ProcessEvents), so kMxpMediaNotifyEnded and
// kMxpMediaNotifyError reach the owner on that thread. The sources come from
// the registry (plat::MediaSourceRegistry): extension keys under the classes
// root's media extensions, then under the panel's own key; the first to name
// an extension wins, and extensions compare without case.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "Platform/Core/Result.h"
#include "Platform/Core/Sync.h"
#include "Platform/Media/MediaFileSource.h"
#include "Source/Media/IMxpMediaItem.h"
#include "Source/Media/IMxpMediaNotifyCallback.h"
#include "Source/Media/IStream.h"
#include "Source/Runtime/IMxpEventWindowListener.h"

class MxpAXPlayer;

class MxpMediaManager final : public IMxpEventWindowListener {
 public:
  // S_OK with *manager set; E_INVALIDARG for a null out pointer;
  // E_OUTOFMEMORY when it cannot be allocated; any other failure to set up
  // (the event window, the player thread) with *manager null.
  static HRESULT CreateInstance(MxpMediaManager** manager);
  // Begins the media framework's start on its worker and returns at once:
  // the panel calls it as it starts, so that the framework (seconds to
  // start with a new plugin registry) is up by the first track.
  static void StartMediaFramework();

  // Loads the file into a new item, which becomes the current item and
  // replaces the previous one (whose callback hears kMxpMediaNotifyReplaced
  // first); `callback` hears the new item's notifications. A path without
  // '.' pauses and forgets the current item and gives S_OK with a null item.
  // On failure no item is current and *item is not written; E_NOINTERFACE
  // when no source is registered for the extension.
  HRESULT CreateItem(IMxpMediaNotifyCallback* callback, const std::wstring& path, IMxpMediaItem** item);
  IMxpMediaItem* GetCurrentItem();
  // Releases *item and sets it to null: S_OK, S_FALSE when it was null
  // already, E_POINTER for a null pointer. Releasing the current item also
  // forgets its callback.
  HRESULT ReleaseItem(IMxpMediaItem** item);
  // Releases the current item and the player and deletes the manager; the
  // pipelines they leave to the media worker are freed before it returns
  // (bounded by MxpAXPlayer::kStopTimeoutMs).
  HRESULT Release();
  // Per-frame poll on the UI/render thread: delivers what ended the current
  // item's media since the last poll, calling the owner after the manager's
  // lock is left (the owner calls the manager under locks of its own). S_OK.
  HRESULT ProcessEvents();

  // A media event arrived on the event window: noted for ProcessEvents.
  void OnEvent(uint32_t message, uint32_t parameter) override;

  // The class id of the source registered for the extension (".wav").
  bool GetSourceFilter(const std::wstring& extension, GUID* classId) const;
  size_t SourceFilterCount() const { return m_sourceFilters.size(); }
  MxpAXPlayer* GetPlayer() const { return m_player; }
  // Number of ProcessEvents calls.
  unsigned PollCount() const { return m_polls.load(); }

  // Test hook: the next CreateInstance fails with this code.
  static void FailNextCreate(HRESULT hr);

 private:
  struct NoCaseLess {
    bool operator()(const std::wstring& a, const std::wstring& b) const;
  };

  MxpMediaManager() = default;
  ~MxpMediaManager() = default;
  void ReadSourceFilters(const wchar_t* keyPath);
  void AddExtensionAliases();
  HRESULT ExtractFilter(const std::wstring& extension, std::unique_ptr<plat::MediaFileSource>* filter);
  HRESULT LoadItem(IMxpMediaItem* item, const std::wstring& path, const std::wstring& extension);

  plat::CriticalSection m_lock;  // guards the current item and the callback
  IMxpMediaItem* m_currentItem = nullptr;
  IMxpMediaNotifyCallback* m_callback = nullptr;
  MxpAXPlayer* m_player = nullptr;
  std::map<std::wstring, GUID, NoCaseLess> m_sourceFilters;
  std::atomic<bool> m_pending{false};
  std::atomic<unsigned> m_polls{0};
};
