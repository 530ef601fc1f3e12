// A media item played through a media graph (plat::MediaGraph): the source
// that the media manager created for the file's extension, rendered by the
// graph. Graph events reach the manager as kMxpMediaEventMessage on the event
// window; the item itself listens to the concurrence-manager message and
// WM_MXP_RESUME_PLAYBACK.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "Platform/Media/MediaFileSource.h"
#include "Platform/Media/MediaGraph.h"
#include "Source/Media/IMxpMediaItem.h"
#include "Source/Media/IMxpMediaNotifyCallback.h"
#include "Source/Runtime/IMxpEventWindowListener.h"

//
// Nothing here waits for the graph: a state is read as it stands (a change
// still under way reports the state it goes to, kMediaStateIntermediate),
// and the graph changes state and goes away on the media worker.
class MxpDSItem final : public IMxpMediaItem, public IMxpEventWindowListener {
 public:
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
  // The video's size; 800 x 480 without video. A video whose preroll
  // outlasted the graph's Render has its size (and its full-screen
  // placement) from the first call after the preroll ended.
  bool HasVideo();
  int32_t VideoWidth();
  int32_t VideoHeight();

 private:
  ~MxpDSItem();
  void Teardown();
  // Takes the video's size from the graph once it knows it and places the
  // picture full screen; nothing before that or after the first time.
  void TakeVideoSize();

  std::wstring m_path;
  // Read by OnEvent on the event window's thread.
  std::atomic<IMxpMediaNotifyCallback*> m_callback;
  std::unique_ptr<plat::MediaGraph> m_graph;
  uint32_t m_message = 0;
  // Guards the video's size: taken by whichever call comes first after the
  // preroll (re-entered by the placement that follows).
  std::recursive_mutex m_videoLock;
  int32_t m_videoWidth = 800;
  int32_t m_videoHeight = 480;
  bool m_hasVideo = false;
};
