#include "Platform/Media/PlayerControl.h"

#include <fcntl.h>
#include <gst/audio/streamvolume.h>
#include <gst/gst.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <deque>
#include <mutex>
#include <vector>

#include "Platform/Core/Paths.h"
#include "Platform/Core/PlatformLog.h"
#include "Platform/Core/RegularFile.h"
#include "Platform/Media/GstHelpers.h"
#include "Platform/Media/MediaRuntime.h"

namespace plat {

struct PlayerControl::Impl {
  // What the framework reported, queued for the owner thread.
  struct Report {
    enum Kind { kStateReached, kEndOfStream, kError, kPlayState } kind = kPlayState;
    GstState state = GST_STATE_VOID_PENDING;
    GstState pending = GST_STATE_VOID_PENDING;
    HRESULT error = S_OK;
    int32_t playState = kPlayStateUndefined;
    uint64_t generation = 0;
  };
  enum class Target { kNone, kPaused, kPlaying };

  // Owner thread only.
  GstElement* pipeline = nullptr;
  PlayerControlEvents* sink = nullptr;
  int32_t playState = kPlayStateUndefined;
  Target target = Target::kNone;
  bool open = false;
  bool seekPending = false;
  double pendingSeconds = 0.0;
  // A seek made and not settled yet: the position still read from the
  // pipeline is the old one (or 0), so its target is reported instead.
  bool seekSettling = false;
  double seekTarget = 0.0;
  int32_t volume = 100;

  // Reports of an older generation (before the last stop, close or new
  // URL) are dropped. Written by the owner thread only.
  std::atomic<uint64_t> generation{1};

  std::shared_ptr<gst::BusLink> busLink;

  std::mutex queueLock;
  std::deque<Report> queue;
  Event ready{true, false};

  void Push(Report report) {
    std::lock_guard<std::mutex> lock(queueLock);
    queue.push_back(report);
    ready.Set();
  }

  void PushPlayState(int32_t state) {
    Report report;
    report.kind = Report::kPlayState;
    report.playState = state;
    report.generation = generation.load();
    Push(report);
  }

  bool HasErrorQueued() {
    std::lock_guard<std::mutex> lock(queueLock);
    const uint64_t current = generation.load();
    return std::any_of(queue.begin(), queue.end(),
                       [current](const Report& r) { return r.kind == Report::kError && r.generation == current; });
  }

  static GstBusSyncReply OnBusMessage(GstElement* busPipeline, GstMessage* message, void* data) {
    Impl* self = static_cast<Impl*>(data);
    Report report;
    report.generation = self->generation.load();
    switch (GST_MESSAGE_TYPE(message)) {
      case GST_MESSAGE_STATE_CHANGED: {
        if (GST_MESSAGE_SRC(message) != GST_OBJECT(busPipeline)) return GST_BUS_DROP;
        GstState old = GST_STATE_VOID_PENDING;
        gst_message_parse_state_changed(message, &old, &report.state, &report.pending);
        report.kind = Report::kStateReached;
        break;
      }
      case GST_MESSAGE_EOS:
        report.kind = Report::kEndOfStream;
        break;
      case GST_MESSAGE_ERROR:
        report.kind = Report::kError;
        report.error = gst::ResultFromErrorMessage(message);
        break;
      default:
        return GST_BUS_DROP;
    }
    self->Push(report);
    return GST_BUS_DROP;
  }

  bool EnsurePipeline() {
    if (pipeline != nullptr) return true;
    pipeline = gst::CreatePlaybin(std::string());
    if (pipeline == nullptr) return false;
    gst_object_ref_sink(pipeline);
    busLink = gst::BusLink::Connect(pipeline, &Impl::OnBusMessage, this);
    ApplyVolume();
    return true;
  }

  void DestroyPipeline() {
    gst::DestroyPipeline(&pipeline, busLink.get());
    busLink.reset();
  }

  // Brings the pipeline down to `state`; what it reported before is dropped.
  void Reset(GstState state) {
    if (pipeline != nullptr) gst_element_set_state(pipeline, state);
    generation.fetch_add(1);
    seekPending = false;
    seekSettling = false;
    target = Target::kNone;
  }

  void ApplyVolume() {
    if (pipeline == nullptr) return;
    gst_stream_volume_set_volume(GST_STREAM_VOLUME(pipeline), GST_STREAM_VOLUME_FORMAT_CUBIC, volume / 100.0);
  }

  // True when the pipeline is prerolled with no state change under way.
  bool IsSettled() {
    if (pipeline == nullptr) return false;
    GstState current = GST_STATE_VOID_PENDING;
    GstState pending = GST_STATE_VOID_PENDING;
    const GstStateChangeReturn result = gst_element_get_state(pipeline, &current, &pending, 0);
    return result == GST_STATE_CHANGE_SUCCESS && current >= GST_STATE_PAUSED;
  }

  bool Seek(double seconds) {
    const auto flags = static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE);
    if (!gst_element_seek_simple(pipeline, GST_FORMAT_TIME, flags,
                                 static_cast<gint64>(std::llround(seconds * GST_SECOND)))) {
      return false;
    }
    seekSettling = true;
    seekTarget = seconds;
    return true;
  }

  void Fire(int32_t state) {
    playState = state;
    if (sink != nullptr) sink->OnPlayStateChange(state);
  }

  void Handle(const Report& report) {
    switch (report.kind) {
      case Report::kStateReached:
        if (report.state >= GST_STATE_PAUSED && seekPending) {
          seekPending = false;
          if (!Seek(pendingSeconds)) PlatformLog("media: the player could not seek to %.3f s", pendingSeconds);
        }
        if (report.state == GST_STATE_PLAYING && target == Target::kPlaying && playState != kPlayStatePlaying) {
          Fire(kPlayStatePlaying);
        } else if (report.state == GST_STATE_PAUSED && report.pending == GST_STATE_VOID_PENDING &&
                   target == Target::kPaused && playState != kPlayStatePaused) {
          Fire(kPlayStatePaused);
        }
        break;
      case Report::kEndOfStream:
        Reset(GST_STATE_READY);
        Fire(kPlayStateMediaEnded);
        Fire(kPlayStateStopped);
        break;
      case Report::kError:
        Reset(GST_STATE_NULL);
        if (sink != nullptr) sink->OnMediaError(report.error);
        Fire(kPlayStateStopped);
        break;
      case Report::kPlayState:
        Fire(report.playState);
        break;
    }
  }
};

PlayerControl::PlayerControl() : m_impl(std::make_unique<Impl>()) {}

PlayerControl::~PlayerControl() {
  m_impl->sink = nullptr;
  m_impl->DestroyPipeline();
}

std::unique_ptr<PlayerControl> PlayerControl::Create(HRESULT* result) {
  if (!MediaRuntime::Initialize()) {
    if (result != nullptr) *result = E_FAIL;
    return nullptr;
  }
  std::unique_ptr<PlayerControl> control(new PlayerControl());
  if (!control->m_impl->EnsurePipeline()) {
    if (result != nullptr) *result = kMediaErrorCannotRender;
    return nullptr;
  }
  if (result != nullptr) *result = S_OK;
  return control;
}

void PlayerControl::Advise(PlayerControlEvents* sink) { m_impl->sink = sink; }

void PlayerControl::Unadvise() { m_impl->sink = nullptr; }

HRESULT PlayerControl::SetUrl(const std::wstring& path) {
  if (path.empty()) return E_INVALIDARG;
  Impl& impl = *m_impl;
  if (!impl.EnsurePipeline()) return kMediaErrorCannotRender;
  impl.Reset(GST_STATE_NULL);
  const std::string native = ToNativePath(path);
  // The pipeline's file source would wait in open() for a FIFO's writer on
  // this thread; anything but a regular file is refused here. A missing
  // file still goes on to report its error as the media's.
  const int fd = OpenRegularFile(native, O_RDONLY);
  if (fd >= 0) {
    ::close(fd);
  } else if (errno == EISDIR || errno == EINVAL) {
    PlatformLog("player: \"%s\" is not a file", native.c_str());
    return E_ACCESSDENIED;
  }
  const std::string uri = gst::UriFromNativePath(native);
  if (uri.empty()) return E_INVALIDARG;
  g_object_set(impl.pipeline, "uri", uri.c_str(), nullptr);
  impl.ApplyVolume();
  m_url = path;
  impl.open = true;
  impl.target = Impl::Target::kPlaying;
  impl.PushPlayState(kPlayStateTransitioning);
  if (gst_element_set_state(impl.pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE && !impl.HasErrorQueued()) {
    Impl::Report report;
    report.kind = Impl::Report::kError;
    report.error = kMediaErrorCannotRender;
    report.generation = impl.generation.load();
    impl.Push(report);
  }
  return S_OK;
}

HRESULT PlayerControl::Play() {
  Impl& impl = *m_impl;
  if (!impl.open) return S_FALSE;
  if (impl.target == Impl::Target::kPlaying) return S_OK;
  impl.target = Impl::Target::kPlaying;
  return gst_element_set_state(impl.pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE ? E_FAIL : S_OK;
}

HRESULT PlayerControl::Pause() {
  Impl& impl = *m_impl;
  if (!impl.open) return S_OK;
  impl.target = Impl::Target::kPaused;
  return gst_element_set_state(impl.pipeline, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE ? E_FAIL : S_OK;
}

HRESULT PlayerControl::Stop() {
  Impl& impl = *m_impl;
  if (!impl.open) return S_OK;
  impl.Reset(GST_STATE_READY);
  impl.PushPlayState(kPlayStateStopped);
  return S_OK;
}

HRESULT PlayerControl::Close() {
  Impl& impl = *m_impl;
  if (!impl.open) return S_OK;
  impl.Reset(GST_STATE_NULL);
  impl.open = false;
  m_url.clear();
  impl.PushPlayState(kPlayStateUndefined);
  return S_OK;
}

HRESULT PlayerControl::SetCurrentPosition(double seconds) {
  Impl& impl = *m_impl;
  if (!impl.open) return E_FAIL;
  if (!(seconds >= 0.0) || seconds > 1e9) return E_INVALIDARG;
  if (!impl.IsSettled()) {
    impl.seekPending = true;
    impl.pendingSeconds = seconds;
    return S_OK;
  }
  // A seek while playing passes through the transitioning state.
  if (impl.target == Impl::Target::kPlaying) impl.PushPlayState(kPlayStateTransitioning);
  return impl.Seek(seconds) ? S_OK : E_FAIL;
}

HRESULT PlayerControl::GetCurrentPosition(double* seconds) {
  if (seconds == nullptr) return E_POINTER;
  Impl& impl = *m_impl;
  if (impl.seekPending) {
    *seconds = impl.pendingSeconds;
    return S_OK;
  }
  if (impl.seekSettling) {
    if (!impl.IsSettled()) {
      *seconds = impl.seekTarget;
      return S_OK;
    }
    impl.seekSettling = false;
  }
  gint64 nanoseconds = 0;
  if (!impl.open || !gst_element_query_position(impl.pipeline, GST_FORMAT_TIME, &nanoseconds) || nanoseconds < 0) {
    nanoseconds = 0;
  }
  *seconds = static_cast<double>(nanoseconds) / GST_SECOND;
  return S_OK;
}

HRESULT PlayerControl::GetDuration(double* seconds) {
  if (seconds == nullptr) return E_POINTER;
  Impl& impl = *m_impl;
  if (!impl.open) return E_FAIL;
  gint64 nanoseconds = 0;
  if (!gst_element_query_duration(impl.pipeline, GST_FORMAT_TIME, &nanoseconds) || nanoseconds < 0) nanoseconds = 0;
  *seconds = static_cast<double>(nanoseconds) / GST_SECOND;
  return S_OK;
}

HRESULT PlayerControl::SetVolume(int32_t volume) {
  if (volume < 0 || volume > 100) return E_INVALIDARG;
  m_impl->volume = volume;
  m_impl->ApplyVolume();
  return S_OK;
}

HRESULT PlayerControl::GetVolume(int32_t* volume) {
  if (volume == nullptr) return E_POINTER;
  Impl& impl = *m_impl;
  if (impl.pipeline == nullptr) {
    *volume = impl.volume;
    return S_OK;
  }
  const double cubic = gst_stream_volume_get_volume(GST_STREAM_VOLUME(impl.pipeline), GST_STREAM_VOLUME_FORMAT_CUBIC);
  *volume = static_cast<int32_t>(std::clamp(std::lround(cubic * 100.0), 0L, 100L));
  return S_OK;
}

HRESULT PlayerControl::GetPlayState(int32_t* state) {
  if (state == nullptr) return E_POINTER;
  *state = m_impl->playState;
  return S_OK;
}

Event& PlayerControl::EventsReady() { return m_impl->ready; }

void PlayerControl::DispatchEvents() {
  Impl& impl = *m_impl;
  std::deque<Impl::Report> reports;
  {
    std::lock_guard<std::mutex> lock(impl.queueLock);
    reports.swap(impl.queue);
    impl.ready.Reset();
  }
  for (const Impl::Report& report : reports) {
    if (report.generation != impl.generation.load()) continue;
    impl.Handle(report);
  }
}

}  // namespace plat
