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
#include "Platform/Media/MediaWorker.h"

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
  PlayerControlEvents* sink = nullptr;
  int32_t playState = kPlayStateUndefined;
  Target target = Target::kNone;
  bool open = false;
  bool seekPending = false;
  double pendingSeconds = 0.0;
  // A seek asked for and not settled yet: the position still read from the
  // pipeline is the old one (or 0), so its target is reported instead.
  bool seekSettling = false;
  double seekTarget = 0.0;

  // Made by the worker's first task and freed by its last; the owner only
  // reads the pipeline (state, position, length) once it is there.
  std::atomic<GstElement*> pipeline{nullptr};
  // Held by the worker while it changes the pipeline: a position or length
  // query waits for a state change or a seek under way (seconds, when an
  // audio output opens slowly), so the owner queries only when it can take
  // the lock at once, and else answers with what it read last.
  std::mutex pipelineLock;
  double lastPosition = 0.0;  // owner only, for the current generation
  double lastDuration = 0.0;  // owner only, for the current generation
  std::atomic<bool> cannotBuild{false};
  std::shared_ptr<gst::BusLink> busLink;  // worker only
  std::atomic<int32_t> volume{100};

  // Each stop, close or new URL asks for a new generation (owner). The
  // worker skips work of an older one, and once it has brought the
  // pipeline down for a generation, what the pipeline reports carries it
  // (live): reports of another generation than the one asked for last are
  // dropped, so nothing the previous media did reaches the new one.
  std::atomic<uint64_t> generation{1};
  std::atomic<uint64_t> live{1};
  // Work posted to the worker and not done yet.
  std::atomic<int> stateChanges{0};
  std::atomic<int> seeks{0};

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

  void PushError(HRESULT error, uint64_t forGeneration) {
    {
      // One error per generation: the framework's own explains it better.
      std::lock_guard<std::mutex> lock(queueLock);
      for (const Report& r : queue) {
        if (r.kind == Report::kError && r.generation == forGeneration) return;
      }
    }
    Report report;
    report.kind = Report::kError;
    report.error = error;
    report.generation = forGeneration;
    Push(report);
  }

  static GstBusSyncReply OnBusMessage(GstElement* busPipeline, GstMessage* message, void* data) {
    Impl* self = static_cast<Impl*>(data);
    Report report;
    report.generation = self->live.load();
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

  // ---- on the worker ----

  static void Build(const std::shared_ptr<Impl>& self) {
    GstElement* made = MediaRuntime::HasFailed() ? nullptr : gst::CreatePlaybin(std::string());
    if (made == nullptr) {
      self->cannotBuild = true;
      return;
    }
    gst_object_ref_sink(made);
    self->busLink = gst::BusLink::Connect(made, &Impl::OnBusMessage, self.get());
    ApplyVolume(made, self->volume.load());
    self->pipeline = made;
  }

  static void Destroy(const std::shared_ptr<Impl>& self) {
    std::lock_guard<std::mutex> lock(self->pipelineLock);
    GstElement* made = self->pipeline.exchange(nullptr);
    gst::DestroyPipeline(&made, self->busLink.get());
    self->busLink.reset();
  }

  // The pipeline brought down to `state` for `forGeneration` (skipped when a
  // newer generation was asked for meanwhile), then the URI set and the
  // media started when there is one.
  static void Reset(const std::shared_ptr<Impl>& self, uint64_t forGeneration, GstState state,
                    const std::string& uri) {
    GstElement* p = self->pipeline.load();
    if (self->generation.load() == forGeneration) {
      if (p == nullptr) {
        if (!uri.empty()) self->PushError(kMediaErrorCannotRender, forGeneration);
      } else {
        std::lock_guard<std::mutex> lock(self->pipelineLock);
        gst_element_set_state(p, state);
        self->live = forGeneration;
        if (!uri.empty()) {
          g_object_set(p, "uri", uri.c_str(), nullptr);
          ApplyVolume(p, self->volume.load());
          if (self->generation.load() == forGeneration &&
              gst::ChangeState(p, GST_STATE_PLAYING, self->busLink.get()) == GST_STATE_CHANGE_FAILURE) {
            self->PushError(kMediaErrorCannotRender, forGeneration);
          }
        }
      }
    }
    self->stateChanges.fetch_sub(1);
  }

  static void ChangeState(const std::shared_ptr<Impl>& self, uint64_t forGeneration, GstState state) {
    GstElement* p = self->pipeline.load();
    if (p != nullptr && self->generation.load() == forGeneration) {
      std::lock_guard<std::mutex> lock(self->pipelineLock);
      if (gst::ChangeState(p, state, self->busLink.get()) == GST_STATE_CHANGE_FAILURE) {
        self->PushError(E_FAIL, forGeneration);
      }
    }
    self->stateChanges.fetch_sub(1);
  }

  static void Seek(const std::shared_ptr<Impl>& self, uint64_t forGeneration, double seconds) {
    GstElement* p = self->pipeline.load();
    if (p != nullptr && self->generation.load() == forGeneration) {
      std::lock_guard<std::mutex> lock(self->pipelineLock);
      const auto flags = static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE);
      if (!gst_element_seek_simple(p, GST_FORMAT_TIME, flags, static_cast<gint64>(std::llround(seconds * GST_SECOND)))) {
        PlatformLog("media: the player could not seek to %.3f s", seconds);
      }
    }
    self->seeks.fetch_sub(1);
  }

  static void ApplyVolume(GstElement* p, int32_t level) {
    if (p != nullptr) {
      gst_stream_volume_set_volume(GST_STREAM_VOLUME(p), GST_STREAM_VOLUME_FORMAT_CUBIC, level / 100.0);
    }
  }

  // ---- on the owner ----

  // A new generation, brought down to `state` by the worker (with the URI
  // set and started when there is one).
  void RequestReset(const std::shared_ptr<Impl>& self, GstState state, const std::string& uri) {
    const uint64_t next = generation.fetch_add(1) + 1;
    lastPosition = 0.0;
    lastDuration = 0.0;
    seekPending = false;
    seekSettling = false;
    target = Target::kNone;
    stateChanges.fetch_add(1);
    MediaWorker::Post([self, next, state, uri]() { Reset(self, next, state, uri); });
  }

  void RequestState(const std::shared_ptr<Impl>& self, GstState state) {
    const uint64_t current = generation.load();
    stateChanges.fetch_add(1);
    MediaWorker::Post([self, current, state]() { ChangeState(self, current, state); });
  }

  void RequestSeek(const std::shared_ptr<Impl>& self, double seconds) {
    const uint64_t current = generation.load();
    seeks.fetch_add(1);
    seekSettling = true;
    seekTarget = seconds;
    MediaWorker::Post([self, current, seconds]() { Seek(self, current, seconds); });
  }

  // The pipeline as the current generation left it, once the worker has
  // brought it there; null before.
  GstElement* CurrentPipeline() {
    GstElement* p = pipeline.load();
    return p != nullptr && live.load() == generation.load() ? p : nullptr;
  }

  // A position or length query of the current media, unless the worker is
  // changing the pipeline: false then, or when the query fails.
  bool Query(bool position, double* seconds) {
    GstElement* p = CurrentPipeline();
    std::unique_lock<std::mutex> lock(pipelineLock, std::try_to_lock);
    if (p == nullptr || !lock.owns_lock()) return false;
    gint64 nanoseconds = 0;
    const gboolean done = position ? gst_element_query_position(p, GST_FORMAT_TIME, &nanoseconds)
                                   : gst_element_query_duration(p, GST_FORMAT_TIME, &nanoseconds);
    if (!done || nanoseconds < 0) return false;
    *seconds = static_cast<double>(nanoseconds) / GST_SECOND;
    return true;
  }

  // True when the pipeline is prerolled for the current media with no state
  // change asked for or under way.
  bool IsSettled() {
    GstElement* p = CurrentPipeline();
    if (p == nullptr || stateChanges.load() != 0) return false;
    GstState current = GST_STATE_VOID_PENDING;
    GstState pending = GST_STATE_VOID_PENDING;
    const GstStateChangeReturn result = gst_element_get_state(p, &current, &pending, 0);
    return result == GST_STATE_CHANGE_SUCCESS && current >= GST_STATE_PAUSED;
  }

  void Fire(int32_t state) {
    playState = state;
    if (sink != nullptr) sink->OnPlayStateChange(state);
  }

  void Handle(const std::shared_ptr<Impl>& self, const Report& report) {
    switch (report.kind) {
      case Report::kStateReached:
        if (report.state >= GST_STATE_PAUSED && seekPending) {
          seekPending = false;
          RequestSeek(self, pendingSeconds);
        }
        if (report.state == GST_STATE_PLAYING && target == Target::kPlaying && playState != kPlayStatePlaying) {
          Fire(kPlayStatePlaying);
        } else if (report.state == GST_STATE_PAUSED && report.pending == GST_STATE_VOID_PENDING &&
                   target == Target::kPaused && playState != kPlayStatePaused) {
          Fire(kPlayStatePaused);
        }
        break;
      case Report::kEndOfStream:
        RequestReset(self, GST_STATE_READY, std::string());
        Fire(kPlayStateMediaEnded);
        Fire(kPlayStateStopped);
        break;
      case Report::kError:
        RequestReset(self, GST_STATE_NULL, std::string());
        if (sink != nullptr) sink->OnMediaError(report.error);
        Fire(kPlayStateStopped);
        break;
      case Report::kPlayState:
        Fire(report.playState);
        break;
    }
  }
};

PlayerControl::PlayerControl() : m_impl(std::make_shared<Impl>()) {}

PlayerControl::~PlayerControl() {
  m_impl->sink = nullptr;
  // The pipeline goes on the worker, after the work asked for before; it
  // reports nothing more to this control's owner.
  std::shared_ptr<Impl> impl = m_impl;
  MediaWorker::Post([impl]() { Impl::Destroy(impl); });
}

std::unique_ptr<PlayerControl> PlayerControl::Create(HRESULT* result) {
  MediaRuntime::Start();
  if (MediaRuntime::HasFailed()) {
    if (result != nullptr) *result = E_FAIL;
    return nullptr;
  }
  std::unique_ptr<PlayerControl> control(new PlayerControl());
  std::shared_ptr<Impl> impl = control->m_impl;
  MediaWorker::Post([impl]() { Impl::Build(impl); });
  if (result != nullptr) *result = S_OK;
  return control;
}

void PlayerControl::Advise(PlayerControlEvents* sink) { m_impl->sink = sink; }

void PlayerControl::Unadvise() { m_impl->sink = nullptr; }

HRESULT PlayerControl::SetUrl(const std::wstring& path) {
  if (path.empty()) return E_INVALIDARG;
  Impl& impl = *m_impl;
  if (impl.cannotBuild.load()) return kMediaErrorCannotRender;
  const std::string native = ToNativePath(path);
  // The pipeline's file source would wait in open() for a FIFO's writer;
  // anything but a regular file is refused here. A missing file still goes
  // on to report its error as the media's.
  const int fd = OpenRegularFile(native, O_RDONLY);
  if (fd >= 0) {
    ::close(fd);
  } else if (errno == EISDIR || errno == EINVAL) {
    PlatformLog("player: \"%s\" is not a file", native.c_str());
    impl.RequestReset(m_impl, GST_STATE_NULL, std::string());
    return E_ACCESSDENIED;
  }
  const std::string uri = gst::UriFromNativePath(native);
  if (uri.empty()) {
    impl.RequestReset(m_impl, GST_STATE_NULL, std::string());
    return E_INVALIDARG;
  }
  impl.RequestReset(m_impl, GST_STATE_NULL, uri);
  m_url = path;
  impl.open = true;
  impl.target = Impl::Target::kPlaying;
  impl.PushPlayState(kPlayStateTransitioning);
  return S_OK;
}

HRESULT PlayerControl::Play() {
  Impl& impl = *m_impl;
  if (!impl.open) return S_FALSE;
  if (impl.target == Impl::Target::kPlaying) return S_OK;
  impl.target = Impl::Target::kPlaying;
  impl.RequestState(m_impl, GST_STATE_PLAYING);
  return S_OK;
}

HRESULT PlayerControl::Pause() {
  Impl& impl = *m_impl;
  if (!impl.open) return S_OK;
  impl.target = Impl::Target::kPaused;
  impl.RequestState(m_impl, GST_STATE_PAUSED);
  return S_OK;
}

HRESULT PlayerControl::Stop() {
  Impl& impl = *m_impl;
  if (!impl.open) return S_OK;
  impl.RequestReset(m_impl, GST_STATE_READY, std::string());
  impl.PushPlayState(kPlayStateStopped);
  return S_OK;
}

HRESULT PlayerControl::Close() {
  Impl& impl = *m_impl;
  if (!impl.open) return S_OK;
  impl.RequestReset(m_impl, GST_STATE_NULL, std::string());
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
  impl.RequestSeek(m_impl, seconds);
  return S_OK;
}

HRESULT PlayerControl::GetCurrentPosition(double* seconds) {
  if (seconds == nullptr) return E_POINTER;
  Impl& impl = *m_impl;
  if (impl.seekPending) {
    *seconds = impl.pendingSeconds;
    return S_OK;
  }
  if (impl.seekSettling) {
    if (impl.seeks.load() != 0 || !impl.IsSettled()) {
      *seconds = impl.seekTarget;
      return S_OK;
    }
    impl.seekSettling = false;
  }
  if (!impl.open) {
    *seconds = 0.0;
    return S_OK;
  }
  impl.Query(true, &impl.lastPosition);
  *seconds = impl.lastPosition;
  return S_OK;
}

HRESULT PlayerControl::GetDuration(double* seconds) {
  if (seconds == nullptr) return E_POINTER;
  Impl& impl = *m_impl;
  if (!impl.open) return E_FAIL;
  impl.Query(false, &impl.lastDuration);
  *seconds = impl.lastDuration;
  return S_OK;
}

HRESULT PlayerControl::SetVolume(int32_t volume) {
  if (volume < 0 || volume > 100) return E_INVALIDARG;
  m_impl->volume = volume;
  std::shared_ptr<Impl> impl = m_impl;
  MediaWorker::Post([impl]() { Impl::ApplyVolume(impl->pipeline.load(), impl->volume.load()); });
  return S_OK;
}

HRESULT PlayerControl::GetVolume(int32_t* volume) {
  if (volume == nullptr) return E_POINTER;
  // The level set: the worker applies it to the pipeline.
  *volume = m_impl->volume.load();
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
    impl.Handle(m_impl, report);
  }
}

}  // namespace plat
