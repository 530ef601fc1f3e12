// A media item played by the media player control (MxpAXPlayer): each
// operation is a job run on the player's thread. The file is handed to the
// control on the first Play and again after another component took the
// audio, restoring the volume and position saved meanwhile. While it is not
// handed over, positions are the saved one: a seek is kept for the next Play.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "Source/Media/IMxpMediaItem.h"
#include "Source/Media/IMxpMediaNotifyCallback.h"
#include "Source/Media/MxpAXPlayer.h"
#include "Source/Runtime/IMxpEventWindowListener.h"

class MxpAXItem final : public IMxpMediaItem, public IMxpEventWindowListener {
 public:
  explicit MxpAXItem(IMxpMediaNotifyCallback* callback);

  // Keeps the path and the player; E_POINTER for a null player.
  HRESULT Initialize(const std::wstring& path, MxpAXPlayer* player);

  HRESULT Pause() override;
  HRESULT Play() override;
  HRESULT SetPosition(int64_t position) override;
  HRESULT GetPosition(int64_t* position) override;
  HRESULT SetVolume(int32_t volume) override;
  HRESULT GetVolume(int32_t* volume) override;
  HRESULT GetDuration(int64_t* duration) override;
  HRESULT SetVideoSize(int32_t mode) override { return E_NOTIMPL; }
  HRESULT GetState(int32_t* state) override;
  int32_t GetType() override { return kMxpMediaItemPlayerControl; }
  HRESULT RegisterMessage() override;
  HRESULT ReleaseItem() override;

  void OnEvent(uint32_t message, uint32_t parameter) override;

  bool IsPushed() const { return m_pushed.load(); }

 private:
  ~MxpAXItem();
  // Posts a job of `type` with `value`; E_NOINTERFACE without a player.
  HRESULT Post(uint32_t type, int64_t value, int64_t* out);

  // Operations may come from the UI thread and from the event window's
  // thread (OnEvent), so what they share is atomic.
  std::atomic<IMxpMediaNotifyCallback*> m_callback;
  std::atomic<uint32_t> m_message{0};
  MxpAXPlayer* m_player = nullptr;
  std::wstring m_path;
  std::atomic<bool> m_pushed{false};
  std::atomic<int32_t> m_savedVolume{0};
  std::atomic<int64_t> m_savedPosition{0};
};
