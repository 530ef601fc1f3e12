#include "Platform/Media/MediaGraph.h"

#include <gst/audio/streamvolume.h>
#include <gst/gst.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cmath>
#include <deque>
#include <limits>
#include <mutex>

#include "Platform/Core/PlatformLog.h"
#include "Platform/Media/GstHelpers.h"
#include "Platform/Media/MediaRuntime.h"
#include "Platform/Media/VideoWindow.h"

namespace plat {
namespace {
// How long a failed preroll waits for the error that explains it.
constexpr uint32_t kRenderErrorWaitMs = 1000;
}  // namespace

struct MediaGraph::Impl {
  // Serialises the control calls; the framework's threads never take it.
  std::recursive_mutex controlLock;
  std::unique_ptr<MediaFileSource> source;
  GstElement* pipeline = nullptr;
  // The state last asked for: the pipeline stays prerolled while stopped.
  int32_t target = kMediaGraphStopped;
  int32_t volume = 0;
  uint32_t renderWaitMs = kRenderTimeoutMs;

  // Errors while Render prerolls are Render's result, not events.
  std::mutex renderLock;
  std::condition_variable renderErrorArrived;
  bool rendering = false;      // under renderLock
  HRESULT renderError = S_OK;  // under renderLock
  // Set by an error while playing, until the pipeline is restarted.
  std::atomic<bool> errored{false};
  // Set when the pipeline has prerolled: the streams' formats are known.
  std::atomic<bool> prerolled{false};

  // The picture: where it is shown, the filter that sizes it for a window
  // (owned by the pipeline; null headless) and the stream's size.
  std::unique_ptr<VideoWindow> video;
  GstElement* sizeFilter = nullptr;
  WindowHandle videoOwner = nullptr;
  bool hasVideo = false;
  bool videoSizeRead = false;
  int32_t videoWidth = 0;
  int32_t videoHeight = 0;

  std::mutex eventLock;  // guards the queue and the notify target
  std::deque<MediaGraphEvent> events;
  WindowHandle notifyWindow = nullptr;
  uint32_t notifyMessage = 0;
  LPARAM notifyParameter = 0;
  std::shared_ptr<gst::BusLink> busLink;

  void Queue(const MediaGraphEvent& event) {
    WindowHandle window = nullptr;
    uint32_t message = 0;
    LPARAM parameter = 0;
    {
      std::lock_guard<std::mutex> lock(eventLock);
      events.push_back(event);
      window = notifyWindow;
      message = notifyMessage;
      parameter = notifyParameter;
    }
    if (window != nullptr) WindowManager::Get().PostMessage(window, message, 0, parameter);
  }

  // Runs on whichever thread posts the message (mostly the framework's
  // streaming threads); takes only the event lock.
  static GstBusSyncReply OnBusMessage(GstElement* pipeline, GstMessage* message, void* data) {
    Impl* self = static_cast<Impl*>(data);
    switch (GST_MESSAGE_TYPE(message)) {
      case GST_MESSAGE_ASYNC_DONE:
        if (GST_MESSAGE_SRC(message) == GST_OBJECT_CAST(pipeline)) self->prerolled = true;
        break;
      case GST_MESSAGE_EOS:
        self->Queue({kMediaEventComplete, 0, 0});
        break;
      case GST_MESSAGE_ERROR: {
        const HRESULT result = gst::ResultFromErrorMessage(message);
        bool forRender = false;
        {
          std::lock_guard<std::mutex> lock(self->renderLock);
          forRender = self->rendering;
          if (forRender && SUCCEEDED(self->renderError)) self->renderError = result;
        }
        if (forRender) {
          self->renderErrorArrived.notify_all();
        } else if (!self->errored.exchange(true)) {
          self->Queue({kMediaEventErrorAbort, static_cast<intptr_t>(result), 0});
        }
        break;
      }
      default:
        break;
    }
    return GST_BUS_DROP;
  }

  // The sink lets go of the video window before the window goes.
  void DestroyPipeline() {
    gst::DestroyPipeline(&pipeline, busLink.get());
    busLink.reset();
    sizeFilter = nullptr;
    hasVideo = false;
    videoSizeRead = false;
    prerolled = false;
    video.reset();
  }

  // Once the pipeline has prerolled (within Render's wait or any time
  // after it): whether a video stream was decoded, and its size. Read once;
  // until then the graph has no video.
  void UpdateVideoSize() {
    if (videoSizeRead || pipeline == nullptr || !prerolled.load()) return;
    videoSizeRead = true;
    ReadVideoSize();
    // An owner given meanwhile had no video to make the window for.
    if (videoOwner != nullptr) EnsureVideoWindow();
  }

  void ReadVideoSize() {
    gint streams = 0;
    g_object_get(pipeline, "n-video", &streams, nullptr);
    if (streams <= 0) return;
    GstPad* pad = nullptr;
    g_signal_emit_by_name(pipeline, "get-video-pad", 0, &pad);
    if (pad == nullptr) return;
    GstCaps* caps = gst_pad_get_current_caps(pad);
    gst_object_unref(pad);
    if (caps == nullptr) return;
    const GstStructure* format = gst_caps_get_structure(caps, 0);
    gint width = 0;
    gint height = 0;
    if (format != nullptr && gst_structure_get_int(format, "width", &width) &&
        gst_structure_get_int(format, "height", &height) && width > 0 && height > 0) {
      hasVideo = true;
      videoWidth = width;
      videoHeight = height;
    }
    gst_caps_unref(caps);
  }

  void EnsureVideoWindow() {
    if (hasVideo && video != nullptr) video->CreateWindow(videoOwner);
  }

  // Sizes the picture for the window. A paused pipeline is prerolled again
  // where it stands, so the picture shown takes the new size at once.
  void ResizePicture(int32_t width, int32_t height) {
    if (sizeFilter == nullptr) return;
    GstCaps* caps = gst_caps_new_simple("video/x-raw", "width", G_TYPE_INT, width, "height", G_TYPE_INT, height,
                                        "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr);
    g_object_set(sizeFilter, "caps", caps, nullptr);
    gst_caps_unref(caps);
    if (target == kMediaGraphRunning || errored.load()) return;
    gint64 position = 0;
    if (!gst_element_query_position(pipeline, GST_FORMAT_TIME, &position) || position < 0) position = 0;
    const auto flags = static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE);
    if (gst_element_seek_simple(pipeline, GST_FORMAT_TIME, flags, position)) {
      gst::WaitForState(pipeline, nullptr, nullptr, kSeekSettleMs);
    }
  }

  void ApplyVolume() {
    if (pipeline == nullptr) return;
    GstStreamVolume* stream = GST_STREAM_VOLUME(pipeline);
    if (volume <= -10000) {
      gst_stream_volume_set_volume(stream, GST_STREAM_VOLUME_FORMAT_LINEAR, 0.0);
    } else {
      gst_stream_volume_set_volume(stream, GST_STREAM_VOLUME_FORMAT_DB, volume / 100.0);
    }
  }

  HRESULT ChangeState(GstState state, int32_t newTarget) {
    if (pipeline == nullptr) return E_FAIL;
    if (errored.load()) {
      // A pipeline that failed starts again from its source.
      gst_element_set_state(pipeline, GST_STATE_NULL);
      errored = false;
    }
    target = newTarget;
    switch (gst_element_set_state(pipeline, state)) {
      case GST_STATE_CHANGE_FAILURE:
        return E_FAIL;
      case GST_STATE_CHANGE_ASYNC:
        return S_FALSE;
      default:
        return S_OK;
    }
  }
};

MediaGraph::MediaGraph() : m_impl(std::make_unique<Impl>()) {}

MediaGraph::~MediaGraph() {
  std::lock_guard<std::recursive_mutex> lock(m_impl->controlLock);
  m_impl->DestroyPipeline();
}

std::unique_ptr<MediaGraph> MediaGraph::Create(HRESULT* result) {
  if (!MediaRuntime::Initialize()) {
    if (result != nullptr) *result = E_FAIL;
    return nullptr;
  }
  if (result != nullptr) *result = S_OK;
  return std::unique_ptr<MediaGraph>(new MediaGraph());
}

HRESULT MediaGraph::AddSource(std::unique_ptr<MediaFileSource> source) {
  if (source == nullptr || !source->IsLoaded()) return E_INVALIDARG;
  std::lock_guard<std::recursive_mutex> lock(m_impl->controlLock);
  if (m_impl->source != nullptr) return E_UNEXPECTED;
  m_impl->source = std::move(source);
  return S_OK;
}

HRESULT MediaGraph::Render() {
  Impl& impl = *m_impl;
  std::lock_guard<std::recursive_mutex> lock(impl.controlLock);
  if (impl.source == nullptr) return E_UNEXPECTED;
  if (impl.pipeline != nullptr) return S_OK;
  impl.video = std::make_unique<VideoWindow>();
  GstElement* videoSink = gst::CreateVideoSink(impl.video->CreateNative(), &impl.sizeFilter);
  impl.pipeline = gst::CreatePlaybin(impl.source->Uri(), videoSink);
  if (impl.pipeline == nullptr) {
    impl.DestroyPipeline();
    return kMediaErrorCannotRender;
  }
  gst_object_ref_sink(impl.pipeline);
  impl.busLink = gst::BusLink::Connect(impl.pipeline, &Impl::OnBusMessage, &impl);
  impl.ApplyVolume();

  {
    std::lock_guard<std::mutex> errorLock(impl.renderLock);
    impl.renderError = S_OK;
    impl.rendering = true;
  }
  gst_element_set_state(impl.pipeline, GST_STATE_PAUSED);
  GstState state = GST_STATE_VOID_PENDING;
  const GstStateChangeReturn prerolled = gst::WaitForState(impl.pipeline, &state, nullptr, impl.renderWaitMs);
  HRESULT result = S_OK;
  {
    // A failed preroll is reported before the error that caused it reaches
    // the bus: give the error a moment to arrive.
    std::unique_lock<std::mutex> errorLock(impl.renderLock);
    if (prerolled == GST_STATE_CHANGE_FAILURE) {
      impl.renderErrorArrived.wait_for(errorLock, std::chrono::milliseconds(kRenderErrorWaitMs),
                                       [&impl] { return FAILED(impl.renderError); });
    }
    impl.rendering = false;
    result = impl.renderError;
  }
  if (prerolled == GST_STATE_CHANGE_FAILURE || FAILED(result)) {
    if (SUCCEEDED(result)) result = kMediaErrorCannotRender;
    PlatformLog("media: \"%s\" cannot be played (0x%X)", impl.source->NativePath().c_str(),
                static_cast<unsigned>(result));
    impl.DestroyPipeline();
    return result;
  }
  if (prerolled == GST_STATE_CHANGE_ASYNC) {
    PlatformLog("media: \"%s\" is still being prepared after %u ms", impl.source->NativePath().c_str(),
                impl.renderWaitMs);
  }
  impl.target = kMediaGraphStopped;
  // Past the wait the preroll goes on; its end (ASYNC_DONE) tells the rest.
  if (prerolled != GST_STATE_CHANGE_ASYNC) impl.prerolled = true;
  impl.UpdateVideoSize();
  return S_OK;
}

HRESULT MediaGraph::Run() {
  std::lock_guard<std::recursive_mutex> lock(m_impl->controlLock);
  return m_impl->ChangeState(GST_STATE_PLAYING, kMediaGraphRunning);
}

HRESULT MediaGraph::Pause() {
  std::lock_guard<std::recursive_mutex> lock(m_impl->controlLock);
  return m_impl->ChangeState(GST_STATE_PAUSED, kMediaGraphPaused);
}

HRESULT MediaGraph::Stop() {
  std::lock_guard<std::recursive_mutex> lock(m_impl->controlLock);
  // Stopped keeps the stream prerolled, so positions and seeks still work.
  return m_impl->ChangeState(GST_STATE_PAUSED, kMediaGraphStopped);
}

HRESULT MediaGraph::GetState(uint32_t timeoutMs, int32_t* state) {
  if (state == nullptr) return E_POINTER;
  Impl& impl = *m_impl;
  std::lock_guard<std::recursive_mutex> lock(impl.controlLock);
  if (impl.pipeline == nullptr || impl.errored.load()) {
    *state = kMediaGraphStopped;
    return S_OK;
  }
  GstState current = GST_STATE_VOID_PENDING;
  GstState pending = GST_STATE_VOID_PENDING;
  switch (gst::WaitForState(impl.pipeline, &current, &pending, std::min(timeoutMs, kMaxStateWaitMs))) {
    case GST_STATE_CHANGE_FAILURE:
      return E_FAIL;
    case GST_STATE_CHANGE_ASYNC:
      *state = impl.target;
      return kMediaStateIntermediate;
    default:
      break;
  }
  if (current == GST_STATE_PLAYING) {
    *state = kMediaGraphRunning;
  } else if (current == GST_STATE_PAUSED) {
    *state = impl.target == kMediaGraphStopped ? kMediaGraphStopped : kMediaGraphPaused;
  } else {
    *state = kMediaGraphStopped;
  }
  return S_OK;
}

HRESULT MediaGraph::SetPosition(int64_t position) {
  if (position < 0 || position > std::numeric_limits<int64_t>::max() / 100) return E_INVALIDARG;
  Impl& impl = *m_impl;
  std::lock_guard<std::recursive_mutex> lock(impl.controlLock);
  if (impl.pipeline == nullptr || impl.errored.load()) return E_FAIL;
  const auto flags = static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE);
  if (!gst_element_seek_simple(impl.pipeline, GST_FORMAT_TIME, flags, position * 100)) return E_FAIL;
  // Let the seek settle, so the position read next is the new one.
  gst::WaitForState(impl.pipeline, nullptr, nullptr, kSeekSettleMs);
  return S_OK;
}

HRESULT MediaGraph::GetCurrentPosition(int64_t* position) {
  if (position == nullptr) return E_POINTER;
  Impl& impl = *m_impl;
  std::lock_guard<std::recursive_mutex> lock(impl.controlLock);
  gint64 nanoseconds = 0;
  if (impl.pipeline == nullptr || !gst_element_query_position(impl.pipeline, GST_FORMAT_TIME, &nanoseconds) ||
      nanoseconds < 0) {
    return E_FAIL;
  }
  *position = nanoseconds / 100;
  return S_OK;
}

HRESULT MediaGraph::GetDuration(int64_t* duration) {
  if (duration == nullptr) return E_POINTER;
  Impl& impl = *m_impl;
  std::lock_guard<std::recursive_mutex> lock(impl.controlLock);
  gint64 nanoseconds = 0;
  if (impl.pipeline == nullptr || !gst_element_query_duration(impl.pipeline, GST_FORMAT_TIME, &nanoseconds) ||
      nanoseconds < 0) {
    return E_FAIL;
  }
  *duration = nanoseconds / 100;
  return S_OK;
}

HRESULT MediaGraph::SetVolume(int32_t volume) {
  if (volume < -10000 || volume > 0) return E_INVALIDARG;
  std::lock_guard<std::recursive_mutex> lock(m_impl->controlLock);
  m_impl->volume = volume;
  m_impl->ApplyVolume();
  return S_OK;
}

HRESULT MediaGraph::GetVolume(int32_t* volume) {
  if (volume == nullptr) return E_POINTER;
  Impl& impl = *m_impl;
  std::lock_guard<std::recursive_mutex> lock(impl.controlLock);
  if (impl.pipeline == nullptr) {
    *volume = impl.volume;
    return S_OK;
  }
  GstStreamVolume* stream = GST_STREAM_VOLUME(impl.pipeline);
  const double linear = gst_stream_volume_get_volume(stream, GST_STREAM_VOLUME_FORMAT_LINEAR);
  if (linear <= 0.00001) {
    *volume = -10000;
    return S_OK;
  }
  const double decibels = gst_stream_volume_get_volume(stream, GST_STREAM_VOLUME_FORMAT_DB);
  *volume = static_cast<int32_t>(std::clamp(std::lround(decibels * 100.0), -10000L, 0L));
  return S_OK;
}

HRESULT MediaGraph::GetVideoSize(int32_t* width, int32_t* height) {
  if (width == nullptr || height == nullptr) return E_POINTER;
  std::lock_guard<std::recursive_mutex> lock(m_impl->controlLock);
  m_impl->UpdateVideoSize();
  if (!m_impl->hasVideo) return kMediaErrorNoVideo;
  *width = m_impl->videoWidth;
  *height = m_impl->videoHeight;
  return S_OK;
}

HRESULT MediaGraph::SetVideoOwner(WindowHandle owner) {
  std::lock_guard<std::recursive_mutex> lock(m_impl->controlLock);
  m_impl->videoOwner = owner;
  m_impl->EnsureVideoWindow();
  return S_OK;
}

HRESULT MediaGraph::SetVideoPlacement(int32_t left, int32_t top, int32_t width, int32_t height) {
  Impl& impl = *m_impl;
  std::lock_guard<std::recursive_mutex> lock(impl.controlLock);
  impl.UpdateVideoSize();
  if (!impl.hasVideo || impl.video == nullptr) return kMediaErrorNoVideo;
  if (width <= 0 || height <= 0) return E_INVALIDARG;
  impl.EnsureVideoWindow();
  impl.video->Place(left, top, width, height);
  impl.ResizePicture(width, height);
  return S_OK;
}

WindowHandle MediaGraph::GetVideoWindow() {
  std::lock_guard<std::recursive_mutex> lock(m_impl->controlLock);
  m_impl->UpdateVideoSize();
  return m_impl->hasVideo && m_impl->video != nullptr ? m_impl->video->Handle() : nullptr;
}

HRESULT MediaGraph::SetNotifyWindow(WindowHandle window, uint32_t message, LPARAM parameter) {
  std::lock_guard<std::mutex> lock(m_impl->eventLock);
  m_impl->notifyWindow = window;
  m_impl->notifyMessage = message;
  m_impl->notifyParameter = parameter;
  return S_OK;
}

HRESULT MediaGraph::GetEvent(MediaGraphEvent* event) {
  if (event == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> lock(m_impl->eventLock);
  if (m_impl->events.empty()) return E_ABORT;
  *event = m_impl->events.front();
  m_impl->events.pop_front();
  return S_OK;
}

void MediaGraph::InjectErrorForTests(HRESULT result) {
  std::lock_guard<std::recursive_mutex> lock(m_impl->controlLock);
  if (m_impl->pipeline != nullptr) gst::PostResultError(m_impl->pipeline, result, "injected error");
}

void MediaGraph::SetRenderWaitForTests(uint32_t waitMs) {
  std::lock_guard<std::recursive_mutex> lock(m_impl->controlLock);
  m_impl->renderWaitMs = waitMs;
}

double MediaGraph::AppliedVolumeForTests() {
  std::lock_guard<std::recursive_mutex> lock(m_impl->controlLock);
  return gst::AppliedSoftVolume(m_impl->pipeline);
}

std::function<int()> MediaGraph::WatchPipelineForTests() {
  std::lock_guard<std::recursive_mutex> lock(m_impl->controlLock);
  return gst::WatchObjects(m_impl->pipeline);
}

}  // namespace plat
