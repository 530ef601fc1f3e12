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
#include "Platform/Media/MediaWorker.h"
#include "Platform/Media/VideoWindow.h"

namespace plat {
namespace {
// How long a failed preroll waits for the error that explains it (on the
// worker).
constexpr uint32_t kRenderErrorWaitMs = 1000;
// How long the worker lets a paused picture preroll again at its new size.
constexpr uint32_t kResizeSettleMs = 2000;
}  // namespace

// The control calls (any thread, one at a time: the control lock) only ask:
// the media worker builds the pipeline, changes its state, seeks and sets
// its volume in the order asked, and frees it once the graph is gone. The
// caller reads the pipeline (state, position, length, the video's caps) once
// it is there. Render alone waits, and only a little, for the preroll.
struct MediaGraph::Impl {
  std::recursive_mutex controlLock;
  // Set by AddSource, then only read (on the worker too).
  std::unique_ptr<MediaFileSource> source;
  // Made by the worker and freed by it once the graph is gone.
  std::atomic<GstElement*> pipeline{nullptr};
  // Held by the worker while it changes the pipeline: a query (position,
  // length, the streams) waits for a state change or a seek under way
  // (seconds, when an audio output opens slowly), so the caller queries
  // only when it can take the lock at once, and else answers with what it
  // read last.
  std::mutex pipelineLock;
  bool positionRead = false;  // under the control lock
  int64_t lastPosition = 0;   // under the control lock
  bool durationRead = false;  // under the control lock
  int64_t lastDuration = 0;   // under the control lock
  // Render was asked for; the pipeline could not be made.
  bool renderAsked = false;  // under the control lock
  std::atomic<bool> cannotBuild{false};
  // The state last asked for: the pipeline stays prerolled while stopped.
  int32_t target = kMediaGraphStopped;  // under the control lock
  std::atomic<int32_t> volume{0};
  uint32_t renderWaitMs = kRenderTimeoutMs;

  // Work posted to the worker and not done yet, and its end; the caller
  // waits for it only when asked to (a state read with a time-out).
  std::mutex workLock;
  std::condition_variable workDone;
  int builds = 0;        // under workLock
  int stateChanges = 0;  // under workLock
  std::atomic<int> seeks{0};
  // A seek asked for and not settled yet: its target is the position.
  bool seekSettling = false;  // under the control lock
  int64_t seekTarget = 0;     // under the control lock

  // Errors while Render waits are Render's result, not events.
  std::mutex renderLock;
  std::condition_variable renderChanged;
  bool rendering = false;      // under renderLock
  HRESULT renderError = S_OK;  // under renderLock
  bool renderFailed = false;   // under renderLock: the preroll could not start
  // Set by an error while playing, until the pipeline is restarted.
  std::atomic<bool> errored{false};
  // Set when the pipeline has prerolled: the streams' formats are known.
  std::atomic<bool> prerolled{false};

  bool StartFailed() {
    std::lock_guard<std::mutex> lock(renderLock);
    return FAILED(renderError) || renderFailed;
  }

  // The picture: where it is shown (made by the caller, freed by the worker
  // after the pipeline), the filter that sizes it for a window (owned by
  // the pipeline, worker only; null headless) and the stream's size.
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
  // The bus link, made by the worker; cut by the graph's end, after which
  // no pipeline is made for it.
  std::mutex linkLock;
  std::shared_ptr<gst::BusLink> busLink;  // under linkLock
  bool closed = false;                    // under linkLock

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

  // An error of the pipeline: Render's result while it waits, else one
  // event until the pipeline is restarted.
  void ReportError(HRESULT result) {
    bool forRender = false;
    {
      std::lock_guard<std::mutex> lock(renderLock);
      forRender = rendering;
      if (forRender && SUCCEEDED(renderError)) renderError = result;
    }
    if (forRender) {
      renderChanged.notify_all();
    } else if (!errored.exchange(true)) {
      Queue({kMediaEventErrorAbort, static_cast<intptr_t>(result), 0});
    }
  }

  // Runs on whichever thread posts the message (mostly the framework's
  // streaming threads); takes only the event and render locks.
  static GstBusSyncReply OnBusMessage(GstElement* pipeline, GstMessage* message, void* data) {
    Impl* self = static_cast<Impl*>(data);
    switch (GST_MESSAGE_TYPE(message)) {
      case GST_MESSAGE_ASYNC_DONE:
        if (GST_MESSAGE_SRC(message) == GST_OBJECT_CAST(pipeline)) self->Prerolled();
        break;
      case GST_MESSAGE_EOS:
        self->Queue({kMediaEventComplete, 0, 0});
        break;
      case GST_MESSAGE_ERROR:
        self->ReportError(gst::ResultFromErrorMessage(message));
        break;
      default:
        break;
    }
    return GST_BUS_DROP;
  }

  void Prerolled() {
    {
      std::lock_guard<std::mutex> lock(renderLock);
      prerolled = true;
    }
    renderChanged.notify_all();
  }

  void WorkDone(int* counter) {
    {
      std::lock_guard<std::mutex> lock(workLock);
      --*counter;
    }
    workDone.notify_all();
  }

  // ---- on the worker ----

  // Builds the pipeline and starts its preroll.
  static void Build(const std::shared_ptr<Impl>& self, uint64_t nativeWindow) {
    GstElement* made = nullptr;
    if (!MediaRuntime::HasFailed()) {
      GstElement* videoSink = gst::CreateVideoSink(nativeWindow, &self->sizeFilter);
      made = gst::CreatePlaybin(self->source->Uri(), videoSink);
      if (made != nullptr) gst_object_ref_sink(made);
    }
    {
      std::lock_guard<std::mutex> lock(self->linkLock);
      if (self->closed) {
        // The graph went meanwhile: nothing is started for it.
        gst::DestroyPipeline(&made, nullptr);
        self->sizeFilter = nullptr;
        self->WorkDone(&self->builds);
        return;
      }
      if (made != nullptr) self->busLink = gst::BusLink::Connect(made, &Impl::OnBusMessage, self.get());
    }
    if (made == nullptr) {
      self->sizeFilter = nullptr;
      self->cannotBuild = true;
      self->PrerollFailed();
      self->WorkDone(&self->builds);
      return;
    }
    ApplyVolume(made, self->volume.load());
    GstStateChangeReturn result = GST_STATE_CHANGE_FAILURE;
    {
      std::lock_guard<std::mutex> lock(self->pipelineLock);
      self->pipeline = made;
      result = gst_element_set_state(made, GST_STATE_PAUSED);
    }
    self->WorkDone(&self->builds);
    if (result == GST_STATE_CHANGE_FAILURE) {
      // The failure is reported before the error that caused it reaches
      // the bus: give the error a moment to arrive.
      std::unique_lock<std::mutex> lock(self->renderLock);
      self->renderChanged.wait_for(lock, std::chrono::milliseconds(kRenderErrorWaitMs),
                                   [&self] { return FAILED(self->renderError) || !self->rendering; });
      lock.unlock();
      self->PrerollFailed();
    } else if (result != GST_STATE_CHANGE_ASYNC) {
      self->Prerolled();
    }
  }

  // The preroll could not start: Render's result while it waits, an error
  // event after.
  void PrerollFailed() {
    bool forRender = false;
    {
      std::lock_guard<std::mutex> lock(renderLock);
      forRender = rendering;
      if (forRender) renderFailed = true;
    }
    if (forRender) {
      renderChanged.notify_all();
    } else if (!errored.exchange(true)) {
      Queue({kMediaEventErrorAbort, static_cast<intptr_t>(kMediaErrorCannotRender), 0});
    }
  }

  static void ChangeState(const std::shared_ptr<Impl>& self, GstState state) {
    GstElement* p = self->pipeline.load();
    if (p != nullptr) {
      std::lock_guard<std::mutex> lock(self->pipelineLock);
      if (self->errored.load()) {
        // A pipeline that failed starts again from its source.
        gst_element_set_state(p, GST_STATE_NULL);
        self->errored = false;
      }
      std::shared_ptr<gst::BusLink> link;
      {
        std::lock_guard<std::mutex> guard(self->linkLock);
        link = self->busLink;
      }
      if (gst::ChangeState(p, state, link.get()) == GST_STATE_CHANGE_FAILURE) self->ReportError(E_FAIL);
    }
    self->WorkDone(&self->stateChanges);
  }

  static void Seek(const std::shared_ptr<Impl>& self, int64_t position) {
    GstElement* p = self->pipeline.load();
    if (p != nullptr && !self->errored.load()) {
      std::lock_guard<std::mutex> lock(self->pipelineLock);
      // A stream still prerolling cannot seek yet: its preroll is waited for.
      gst::WaitForState(p, nullptr, nullptr, kMaxStateWaitMs);
      const auto flags = static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE);
      if (!gst_element_seek_simple(p, GST_FORMAT_TIME, flags, position * 100)) {
        PlatformLog("media: the graph could not seek to %lld", static_cast<long long>(position));
      }
    }
    self->seeks.fetch_sub(1);
  }

  // Sizes the picture for the window. A paused pipeline is prerolled again
  // where it stands, so the picture shown takes the new size at once.
  static void ResizePicture(const std::shared_ptr<Impl>& self, int32_t width, int32_t height, bool running) {
    GstElement* p = self->pipeline.load();
    if (p == nullptr || self->sizeFilter == nullptr) return;
    std::lock_guard<std::mutex> lock(self->pipelineLock);
    GstCaps* caps = gst_caps_new_simple("video/x-raw", "width", G_TYPE_INT, width, "height", G_TYPE_INT, height,
                                        "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr);
    g_object_set(self->sizeFilter, "caps", caps, nullptr);
    gst_caps_unref(caps);
    if (running || self->errored.load()) return;
    gint64 position = 0;
    if (!gst_element_query_position(p, GST_FORMAT_TIME, &position) || position < 0) position = 0;
    const auto flags = static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE);
    if (gst_element_seek_simple(p, GST_FORMAT_TIME, flags, position)) {
      gst::WaitForState(p, nullptr, nullptr, kResizeSettleMs);
    }
  }

  // The sink lets go of the video window before the window goes.
  static void Destroy(const std::shared_ptr<Impl>& self) {
    std::lock_guard<std::mutex> pipelineHeld(self->pipelineLock);
    GstElement* p = self->pipeline.exchange(nullptr);
    std::shared_ptr<gst::BusLink> link;
    {
      std::lock_guard<std::mutex> lock(self->linkLock);
      link = std::move(self->busLink);
    }
    gst::DestroyPipeline(&p, link.get());
    self->sizeFilter = nullptr;
    self->video.reset();
  }

  static void ApplyVolume(GstElement* p, int32_t level) {
    if (p == nullptr) return;
    GstStreamVolume* stream = GST_STREAM_VOLUME(p);
    if (level <= -10000) {
      gst_stream_volume_set_volume(stream, GST_STREAM_VOLUME_FORMAT_LINEAR, 0.0);
    } else {
      gst_stream_volume_set_volume(stream, GST_STREAM_VOLUME_FORMAT_DB, level / 100.0);
    }
  }

  // ---- on the caller, under the control lock ----

  HRESULT RequestState(const std::shared_ptr<Impl>& self, GstState state, int32_t newTarget) {
    if (!renderAsked || cannotBuild.load()) return E_FAIL;
    target = newTarget;
    {
      std::lock_guard<std::mutex> lock(workLock);
      ++stateChanges;
    }
    MediaWorker::Post([self, state]() { ChangeState(self, state); });
    return S_FALSE;
  }

  // A position or length query, unless the worker is changing the
  // pipeline: false then, or when the query fails.
  bool Query(GstElement* p, GstQueryType type, gint64* nanoseconds) {
    std::unique_lock<std::mutex> lock(pipelineLock, std::try_to_lock);
    if (p == nullptr || !lock.owns_lock()) return false;
    const gboolean done = type == GST_QUERY_POSITION ? gst_element_query_position(p, GST_FORMAT_TIME, nanoseconds)
                                                     : gst_element_query_duration(p, GST_FORMAT_TIME, nanoseconds);
    return done && *nanoseconds >= 0;
  }

  // Waits at most `timeoutMs` for the work asked for to be done; false when
  // some is still to do.
  bool WaitForWork(uint32_t timeoutMs) {
    std::unique_lock<std::mutex> lock(workLock);
    return workDone.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [this] { return builds == 0 && stateChanges == 0; });
  }

  // Once the pipeline has prerolled (within Render's wait or any time
  // after it): whether a video stream was decoded, and its size. Read once;
  // until then the graph has no video.
  void UpdateVideoSize() {
    GstElement* p = pipeline.load();
    if (videoSizeRead || p == nullptr || !prerolled.load()) return;
    std::unique_lock<std::mutex> lock(pipelineLock, std::try_to_lock);
    if (!lock.owns_lock()) return;  // read at a later call
    videoSizeRead = true;
    ReadVideoSize(p);
    lock.unlock();
    // An owner given meanwhile had no video to make the window for.
    if (videoOwner != nullptr) EnsureVideoWindow();
  }

  void ReadVideoSize(GstElement* p) {
    gint streams = 0;
    g_object_get(p, "n-video", &streams, nullptr);
    if (streams <= 0) return;
    GstPad* pad = nullptr;
    g_signal_emit_by_name(p, "get-video-pad", 0, &pad);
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
};

MediaGraph::MediaGraph() : m_impl(std::make_shared<Impl>()) {}

MediaGraph::~MediaGraph() {
  std::shared_ptr<Impl> impl = m_impl;
  {
    std::lock_guard<std::recursive_mutex> lock(impl->controlLock);
    // No event is posted from here on: a bus call under way is waited for.
    std::lock_guard<std::mutex> link(impl->linkLock);
    impl->closed = true;
    if (impl->busLink != nullptr) impl->busLink->Cut();
    // The window-manager window goes here, on its thread; the X11 window the
    // sink draws into goes on the worker, once the sink has let go of it.
    if (impl->video != nullptr) impl->video->DestroyWindow();
  }
  {
    std::lock_guard<std::mutex> lock(impl->eventLock);
    impl->notifyWindow = nullptr;
  }
  // The pipeline is set to NULL and freed on the worker, after the work
  // asked for before; the caller does not wait for it.
  MediaWorker::Post([impl]() { Impl::Destroy(impl); });
}

std::unique_ptr<MediaGraph> MediaGraph::Create(HRESULT* result) {
  MediaRuntime::Start();
  if (MediaRuntime::HasFailed()) {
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
  if (impl.renderAsked) return impl.cannotBuild.load() ? kMediaErrorCannotRender : S_OK;
  impl.renderAsked = true;
  impl.target = kMediaGraphStopped;
  impl.video = std::make_unique<VideoWindow>();
  const uint64_t nativeWindow = impl.video->CreateNative();
  {
    std::lock_guard<std::mutex> errorLock(impl.renderLock);
    impl.renderError = S_OK;
    impl.renderFailed = false;
    impl.rendering = true;
  }
  {
    std::lock_guard<std::mutex> work(impl.workLock);
    ++impl.builds;
  }
  std::shared_ptr<Impl> self = m_impl;
  MediaWorker::Post([self, nativeWindow]() { Impl::Build(self, nativeWindow); });

  HRESULT result = S_OK;
  bool failed = false;
  bool prerolled = false;
  {
    // A little while for the preroll, which finds out most files that
    // cannot be played; past it the preroll goes on (on a busy machine, or
    // while the framework starts) and its failure comes as an event.
    std::unique_lock<std::mutex> errorLock(impl.renderLock);
    impl.renderChanged.wait_for(errorLock, std::chrono::milliseconds(impl.renderWaitMs), [&impl] {
      return impl.prerolled.load() || FAILED(impl.renderError) || impl.renderFailed;
    });
    impl.rendering = false;
    result = impl.renderError;
    failed = impl.renderFailed;
    prerolled = impl.prerolled.load();
  }
  impl.renderChanged.notify_all();
  if (failed || FAILED(result)) {
    if (SUCCEEDED(result)) result = kMediaErrorCannotRender;
    PlatformLog("media: \"%s\" cannot be played (0x%X)", impl.source->NativePath().c_str(),
                static_cast<unsigned>(result));
    return result;
  }
  if (!prerolled) {
    PlatformLog("media: \"%s\" is still being prepared after %u ms", impl.source->NativePath().c_str(),
                impl.renderWaitMs);
  }
  impl.UpdateVideoSize();
  return S_OK;
}

HRESULT MediaGraph::Run() {
  std::lock_guard<std::recursive_mutex> lock(m_impl->controlLock);
  return m_impl->RequestState(m_impl, GST_STATE_PLAYING, kMediaGraphRunning);
}

HRESULT MediaGraph::Pause() {
  std::lock_guard<std::recursive_mutex> lock(m_impl->controlLock);
  return m_impl->RequestState(m_impl, GST_STATE_PAUSED, kMediaGraphPaused);
}

HRESULT MediaGraph::Stop() {
  std::lock_guard<std::recursive_mutex> lock(m_impl->controlLock);
  // Stopped keeps the stream prerolled, so positions and seeks still work.
  return m_impl->RequestState(m_impl, GST_STATE_PAUSED, kMediaGraphStopped);
}

HRESULT MediaGraph::GetState(uint32_t timeoutMs, int32_t* state) {
  if (state == nullptr) return E_POINTER;
  Impl& impl = *m_impl;
  std::lock_guard<std::recursive_mutex> lock(impl.controlLock);
  if (!impl.renderAsked || impl.cannotBuild.load()) {
    *state = kMediaGraphStopped;
    return S_OK;
  }
  const uint32_t waitMs = std::min(timeoutMs, kMaxStateWaitMs);
  const auto start = std::chrono::steady_clock::now();
  if (!impl.WaitForWork(waitMs)) {
    // Asked for and not made yet: on its way to the state asked for.
    *state = impl.target;
    return kMediaStateIntermediate;
  }
  GstElement* p = impl.pipeline.load();
  if (p == nullptr || impl.errored.load()) {
    *state = kMediaGraphStopped;
    return S_OK;
  }
  const auto spent =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  const uint32_t left = spent >= waitMs ? 0 : waitMs - static_cast<uint32_t>(spent);
  GstState current = GST_STATE_VOID_PENDING;
  GstState pending = GST_STATE_VOID_PENDING;
  switch (gst::WaitForState(p, &current, &pending, left)) {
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
  if (!impl.renderAsked || impl.cannotBuild.load() || impl.errored.load()) return E_FAIL;
  // Until the seek has settled, the position read is where it goes.
  impl.seeks.fetch_add(1);
  impl.seekSettling = true;
  impl.seekTarget = position;
  std::shared_ptr<Impl> self = m_impl;
  MediaWorker::Post([self, position]() { Impl::Seek(self, position); });
  return S_OK;
}

HRESULT MediaGraph::GetCurrentPosition(int64_t* position) {
  if (position == nullptr) return E_POINTER;
  Impl& impl = *m_impl;
  std::lock_guard<std::recursive_mutex> lock(impl.controlLock);
  GstElement* p = impl.pipeline.load();
  if (impl.seekSettling) {
    GstState current = GST_STATE_VOID_PENDING;
    if (impl.seeks.load() != 0 || p == nullptr ||
        gst::WaitForState(p, &current, nullptr, 0) == GST_STATE_CHANGE_ASYNC) {
      *position = impl.seekTarget;
      return S_OK;
    }
    impl.seekSettling = false;
  }
  gint64 nanoseconds = 0;
  if (impl.Query(p, GST_QUERY_POSITION, &nanoseconds)) {
    impl.lastPosition = nanoseconds / 100;
    impl.positionRead = true;
  } else if (!impl.positionRead) {
    // A track still starting (the preroll not over, or the worker changing
    // the pipeline's state as it is asked) is at its start; only one that
    // failed or errored has no position.
    if (impl.errored.load() || impl.StartFailed()) return E_FAIL;
    *position = 0;
    return S_FALSE;
  }
  *position = impl.lastPosition;
  return S_OK;
}

HRESULT MediaGraph::GetDuration(int64_t* duration) {
  if (duration == nullptr) return E_POINTER;
  Impl& impl = *m_impl;
  std::lock_guard<std::recursive_mutex> lock(impl.controlLock);
  gint64 nanoseconds = 0;
  if (impl.Query(impl.pipeline.load(), GST_QUERY_DURATION, &nanoseconds)) {
    impl.lastDuration = nanoseconds / 100;
    impl.durationRead = true;
  } else if (!impl.durationRead) {
    // Not known yet while the track starts: no failure.
    if (impl.errored.load() || impl.StartFailed()) return E_FAIL;
    *duration = 0;
    return S_FALSE;
  }
  *duration = impl.lastDuration;
  return S_OK;
}

HRESULT MediaGraph::SetVolume(int32_t volume) {
  if (volume < -10000 || volume > 0) return E_INVALIDARG;
  std::lock_guard<std::recursive_mutex> lock(m_impl->controlLock);
  m_impl->volume = volume;
  std::shared_ptr<Impl> self = m_impl;
  MediaWorker::Post([self]() { Impl::ApplyVolume(self->pipeline.load(), self->volume.load()); });
  return S_OK;
}

HRESULT MediaGraph::GetVolume(int32_t* volume) {
  if (volume == nullptr) return E_POINTER;
  // The level set: the worker applies it to the pipeline.
  *volume = m_impl->volume.load();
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
  const bool running = impl.target == kMediaGraphRunning;
  std::shared_ptr<Impl> self = m_impl;
  MediaWorker::Post([self, width, height, running]() { Impl::ResizePicture(self, width, height, running); });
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
  // After the work asked for before, as a decoder's error would come.
  std::shared_ptr<Impl> self = m_impl;
  MediaWorker::Post([self, result]() {
    if (GstElement* p = self->pipeline.load()) gst::PostResultError(p, result, "injected error");
  });
}

void MediaGraph::SetRenderWaitForTests(uint32_t waitMs) {
  std::lock_guard<std::recursive_mutex> lock(m_impl->controlLock);
  m_impl->renderWaitMs = waitMs;
}

double MediaGraph::AppliedVolumeForTests() {
  // What the worker was asked to do before is done first.
  MediaWorker::WaitForPosted(kMaxStateWaitMs);
  return gst::AppliedSoftVolume(m_impl->pipeline.load());
}

std::function<int()> MediaGraph::WatchPipelineForTests() {
  std::lock_guard<std::recursive_mutex> lock(m_impl->controlLock);
  return gst::WatchObjects(m_impl->pipeline);
}

}  // namespace plat
