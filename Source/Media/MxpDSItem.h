// A media item played through a media graph (plat::MediaGraph): the source
// that the media manager created for the file's extension, rendered by the
// graph. Graph events reach the manager as kMxpMediaEventMessage on the event
// window; the item itself listens to the concurrence-manager message and
// WM_MXP_RESUME_PLAYBACK.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "Platform/Media/MediaFileSource.h"
#include "Platform/Media/MediaGraph.h"
#include "Source/Media/IMxpMediaItem.h"
#include "Source/Media/IMxpMediaNotifyCallback.h"
#include "Source/Runtime/IMxpEventWindowListener.h"

class MxpDSItem final : public IMxpMediaItem, public IMxpEventWindowListener {
 public:
  // Longest wait, in 150 ms steps, for a state change while tearing down.
  static constexpr int kTeardownStateWaits = 20;

  explicit MxpDSItem(IMxpMediaNotifyCallback* callback);

  // Builds the graph over `source` (which it takes over). S_OK; a failure
  // leaves no graph behind.
  HRESULT Initialize(const std::wstring& path, std::unique_ptr<plat::MediaFileSource> source);

  HRESULT Pause() override;
  HRESULT Play() override;
  HRESULT SetPosition(int64_t position) override;
  // A position or duration the graph cannot tell is logged and reported as
  // 0 with S_OK.
  HRESULT GetPosition(int64_t* position) override;
  HRESULT SetVolume(int32_t volume) override;
  HRESULT GetVolume(int32_t* volume) override;
  HRESULT GetDuration(int64_t* duration) override;
  HRESULT SetVideoSize(int32_t mode) override;
  HRESULT GetState(int32_t* state) override;
  int32_t GetType() override { return kMxpMediaItemDirectShow; }
  HRESULT RegisterMessage() override;
  HRESULT ReleaseItem() override;

  void OnEvent(uint32_t message, uint32_t parameter) override;

  // The graph's event queue, read by the media manager.
  plat::MediaGraph* GetGraph() { return m_graph.get(); }
  bool HasVideo() const { return m_hasVideo; }
  int32_t VideoWidth() const { return m_videoWidth; }
  int32_t VideoHeight() const { return m_videoHeight; }

 private:
  ~MxpDSItem();
  void Teardown();

  std::wstring m_path;
  // Read by OnEvent on the event window's thread.
  std::atomic<IMxpMediaNotifyCallback*> m_callback;
  std::unique_ptr<plat::MediaGraph> m_graph;
  uint32_t m_message = 0;
  int32_t m_videoWidth = 0;
  int32_t m_videoHeight = 0;
  bool m_hasVideo = false;
};
