/*
 * Runs a media player control on one dedicated thread and lets other threads drive it by posting a
 * job and waiting for the answer. PostJob puts a pointer to the caller's job in a slot and signals
 * ThreadProc, which copies the job, runs it through ProcessJob and writes the answer back only if
 * that caller is still waiting. After jobs and event pumps the thread publishes state, position
 * and length, so that ReadPublished can often answer without a hand-off. Create, StartThread, the
 * jobs and Release belong in that order, and shared ownership keeps the player alive while its
 * thread or a poster uses it.
 */
#include "Source/Media/MxpAXPlayer.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <new>

#include "Platform/Core/Com.h"
#include "Platform/Core/SystemThread.h"
#include "Platform/Window/WindowManager.h"
#include "Source/Media/IMxpMediaItem.h"
#include "Source/Media/IStream.h"
#include "Source/Runtime/MxpEventWindow.h"
#include "Source/Runtime/MxpFrameScheduler.h"
#include "Source/Runtime/MxpLog.h"

namespace {
constexpr double kUnitsPerSecond = 10000000.0;
constexpr int64_t kUnitsPerWholeSecond = 10000000;
// A playing position read again is not taken back by less than this (the
// time carried forward ran ahead of the media by a few milliseconds).
constexpr int64_t kCarryBackUnits = 2000000;
// The media plays in real time whatever clock the panel runs on: a position
// is carried forward on the steady clock.
uint64_t SteadyMs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}
// A held job (test hook) waits at most this long for its release.
constexpr uint32_t kHoldLimitMs = 60000;

std::atomic<int> g_runningThreads{0};
std::mutex g_holdLock;
plat::Event* g_holding = nullptr;
plat::Event* g_holdRelease = nullptr;
std::atomic<uint32_t> g_stopTimeoutMs{0};
}  // namespace

HRESULT MxpAXPlayer::Create(MxpAXPlayer** player) {
  if (player == nullptr) return E_POINTER;
  *player = nullptr;
  MxpAXPlayer* created = new (std::nothrow) MxpAXPlayer();
  if (created == nullptr) return E_OUTOFMEMORY;
  // The player owns itself through m_self until Release, so the caller gets a plain pointer that
  // it must not delete. This first shared_ptr is also what makes shared_from_this in StartThread
  // and weak_from_this in PostJob work.
  created->m_self.reset(created);
  *player = created;
  return S_OK;
}

MxpAXPlayer::~MxpAXPlayer() = default;

int MxpAXPlayer::RunningThreads() { return g_runningThreads.load(); }

// RunCurrentJob swaps both pointers out under the same lock, so a pair serves one job; the events
// must outlive that job's use of them.
void MxpAXPlayer::HoldNextJobForTests(plat::Event* holding, plat::Event* release) {
  std::lock_guard<std::mutex> lock(g_holdLock);
  g_holding = holding;
  g_holdRelease = release;
}

void MxpAXPlayer::SetStopTimeoutForTests(uint32_t timeoutMs) { g_stopTimeoutMs = timeoutMs; }

HRESULT MxpAXPlayer::StartThread() {
  if (m_thread != nullptr) return S_OK;
  // The events and m_running are set up before the thread starts, because ThreadProc would leave
  // its loop at once if it found m_running still false.
  m_jobSignal.Reset();
  m_done.Reset();
  m_threadEnded.Reset();
  m_running = true;
  // The thread keeps the player alive until it ends.
  std::shared_ptr<MxpAXPlayer> self = shared_from_this();
  uint32_t error = 0;
  // Counted before the start, since the thread takes itself off the count when it ends and could
  // do so before Start returns. A failed start takes the count back below.
  g_runningThreads.fetch_add(1);
  m_thread = plat::SystemThread::Start([self]() { return self->ThreadProc(); }, &error);
  if (m_thread == nullptr) {
    g_runningThreads.fetch_sub(1);
    m_running = false;
    m_threadEnded.Set();
    MXP_LOG_ERROR("Failed to start the media player thread (error %u)\n", error);
    return error != 0 ? HResultFromSystemError(error) : E_FAIL;
  }
  return S_OK;
}

// The loop wakes for a job, for a control event or after kPumpIntervalMs, and then pumps and
// publishes whichever it was. If the control cannot be created the thread still runs, so jobs that
// need it are answered with E_NOINTERFACE instead of leaving their posters to time out.
uint32_t MxpAXPlayer::ThreadProc() {
  plat::SystemThread::SetCurrentName("vela-axplayer");
  if (FAILED(plat::ComInitialize(plat::kComMultithreaded))) MXP_LOG_ERROR("CoInitializeEx failed\n");
  HRESULT hr = S_OK;
  m_control = plat::PlayerControl::Create(&hr);
  if (m_control != nullptr) {
    m_control->Advise(this);
    m_controlReady = true;
  }

  while (m_running.load()) {
    std::vector<plat::Event*> waits{&m_jobSignal};
    if (m_control != nullptr) waits.push_back(&m_control->EventsReady());
    // Index 0 is m_jobSignal, which both PostJob and Release set; m_stopping tells the two apart.
    // A job not yet picked up when the player stops is left unrun, and its poster is woken by
    // m_threadEnded.
    if (plat::Event::WaitForAny(waits, kPumpIntervalMs) == 0) {
      if (m_stopping.load()) {
        m_running = false;
      } else {
        RunCurrentJob();
      }
    }
    if (!m_stopping.load() && m_control != nullptr) {
      plat::Lock lock(m_controlLock);
      m_control->DispatchEvents();
    }
    if (!m_stopping.load()) Publish();
  }

  if (m_control != nullptr) {
    // The control is stopped, closed, detached from this object and destroyed on the thread that
    // created it, before COM is shut down there.
    plat::Lock lock(m_controlLock);
    hr = m_control->Stop();
    if (FAILED(hr)) {
      MXP_LOG_ERROR("Failed to stop player controls on MxpAXItem::Release (0x%x)\n", static_cast<unsigned>(hr));
    }
    hr = m_control->Close();
    if (FAILED(hr)) MXP_LOG_ERROR("Failed to close MediaPlayer with error 0x%x\n", static_cast<unsigned>(hr));
    m_control->Unadvise();
    m_control.reset();
  } else {
    MXP_LOG_INFO("Critical error! WMP ActiveX control failed to initialize!\n");
  }
  m_controlReady = false;
  plat::ComUninitialize();
  g_runningThreads.fetch_sub(1);
  // Set only after the control is gone; a poster waiting in PostJob takes it as the sign that its
  // job will not be run any more.
  m_threadEnded.Set();
  return 0;
}

// m_slotLock is held only to copy the job in and to write the answer back, not while the control
// works, so a poster whose wait ran out can empty the slot and return.
void MxpAXPlayer::RunCurrentJob() {
  AXJob job;
  std::wstring path;
  uint64_t sequence = 0;
  {
    std::lock_guard<std::mutex> slot(m_slotLock);
    if (m_currentJob == nullptr) return;
    // The job is copied in: a poster that gave up may leave at any time.
    job = *m_currentJob;
    // The path string is the poster's as well, so its text is copied under the lock and the
    // pointer is dropped from the copy.
    if (job.path != nullptr) path = *job.path;
    job.path = nullptr;
    sequence = m_jobSequence;
  }
  plat::Event* holding = nullptr;
  plat::Event* release = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_holdLock);
    std::swap(holding, g_holding);
    std::swap(release, g_holdRelease);
  }
  if (holding != nullptr) holding->Set();
  if (release != nullptr) release->Wait(kHoldLimitMs);
  ProcessJob(&job, path);
  // Readers after the poster see what the job did.
  Publish();
  std::lock_guard<std::mutex> slot(m_slotLock);
  // The sequence number tells a job from its successor. If job 7 timed out and job 8 took the slot
  // while 7 was still running, the slot is not null but holds 8, so the answer of 7 is dropped and
  // 8 is run on its own signal.
  if (m_currentJob != nullptr && m_jobSequence == sequence) {
    m_currentJob->value = job.value;
    m_currentJob->result = job.result;
    m_done.Set();
  }
}

// Must not be called on the player thread, which would then wait for itself until kJobTimeoutMs
// passed. m_jobLock is held during the whole wait, so a second poster may sit out the first one's
// time before its own begins.
HRESULT MxpAXPlayer::PostJob(AXJob* job) {
  if (job == nullptr) return E_POINTER;
  // A poster keeps the player alive while it waits, whatever Release does.
  const std::shared_ptr<MxpAXPlayer> keep = weak_from_this().lock();
  if (keep == nullptr) return E_FAIL;
  // Declared after keep and so released before it: the player cannot be destroyed while its own
  // lock is still held here.
  plat::Lock jobLock(m_jobLock);
  if (m_stopping.load() || m_thread == nullptr || m_threadEnded.IsSet()) {
    MXP_LOG_ERROR("Failed to process job!\n");
    return E_FAIL;
  }
  {
    std::lock_guard<std::mutex> slot(m_slotLock);
    m_currentJob = job;
    ++m_jobSequence;
    // m_done stays set after an earlier job that finished, so it is cleared before the thread is
    // signalled; otherwise the wait below could return before this job had run.
    m_done.Reset();
  }
  m_jobSignal.Set();
  plat::Event::WaitForAny({&m_done, &m_threadEnded}, kJobTimeoutMs);
  HRESULT hr = E_FAIL;
  {
    // m_done decides, not what the wait returned, so a job finished just after the time-out still
    // counts. Emptying the slot under the same lock keeps the thread from writing to the job once
    // the poster's stack frame is gone.
    std::lock_guard<std::mutex> slot(m_slotLock);
    if (m_done.IsSet()) {
      hr = job->result;
    } else {
      MXP_LOG_ERROR("Failed to process job!\n");
    }
    m_currentJob = nullptr;
  }
  return hr;
}

// Runs the three read jobs directly, without the slot, and asks the control before taking
// m_publishedLock, so readers do not wait for the control.
void MxpAXPlayer::Publish() {
  const std::wstring none;
  AXJob state;
  state.type = AXJob_GetState;
  ProcessJob(&state, none);
  AXJob position;
  position.type = AXJob_GetPosition;
  ProcessJob(&position, none);
  AXJob duration;
  duration.type = AXJob_GetDuration;
  ProcessJob(&duration, none);
  const uint64_t now = SteadyMs();
  // A cached seek position stands still until the control reports playing, so it is not carried
  // forward.
  const bool moving = SUCCEEDED(state.result) && state.value == kMxpMediaRunning && !m_positionCached &&
                      SUCCEEDED(position.result);
  bool stateChanged = false;
  {
    std::lock_guard<std::mutex> lock(m_publishedLock);
    Published& published = m_published;
    stateChanged = published.valid && (published.stateResult != state.result || published.state != state.value);
    if (moving && published.valid && published.moving) {
      const int64_t carried = CarriedPosition(published, now);
      // Say 30000000 was published and 250 ms have passed, so the carried position is 32500000. A
      // reading of 32400000 is only 100000 behind and is replaced by 32500000, so readers see no
      // step back; a reading of 30000000 is 2500000 behind and is accepted as a real move.
      if (position.value < carried && carried - position.value < kCarryBackUnits) position.value = carried;
    }
    published.valid = true;
    published.stateResult = state.result;
    published.state = state.value;
    published.positionResult = position.result;
    published.position = position.value;
    published.moving = moving;
    published.positionTick = now;
    published.durationResult = duration.result;
    published.duration = duration.value;
  }
  // The item runs, or no longer does, some time after it was told to: the
  // frame loop, which may sleep until woken, looks again (a page starts or
  // stops its time passes by that state).
  if (stateChanged) MxpFrameScheduler::Wake();
}

// One millisecond is 10000 units: 30000000 published at tick 1000 gives 32500000 at tick 1250, or
// 32000000 if that is the known length.
int64_t MxpAXPlayer::CarriedPosition(const Published& published, uint64_t now) {
  if (!published.moving) return published.position;
  const int64_t carried =
      published.position + static_cast<int64_t>(now - published.positionTick) * (kUnitsPerWholeSecond / 1000);
  // Not past the end of a media of known length.
  return SUCCEEDED(published.durationResult) && published.duration > 0 ? std::min(carried, published.duration)
                                                                        : carried;
}

// *value is written only on success; after a failure it keeps what the caller put there.
HRESULT MxpAXPlayer::ReadPublished(uint32_t type, int64_t* value) {
  if (value == nullptr) return E_POINTER;
  if (!m_stopping.load() && !m_threadEnded.IsSet()) {
    std::lock_guard<std::mutex> lock(m_publishedLock);
    if (m_published.valid) {
      switch (type) {
        case AXJob_GetState:
          // Asked of the thread: a decision to play or not taken on a state
          // published before a new media's open finished would be wrong.
          break;
        case AXJob_GetPosition:
          if (SUCCEEDED(m_published.positionResult)) {
            *value = CarriedPosition(m_published, SteadyMs());
          }
          return m_published.positionResult;
        case AXJob_GetDuration:
          // A length still unknown may be known by now: asked for below.
          if (SUCCEEDED(m_published.durationResult) && m_published.duration <= 0) break;
          if (SUCCEEDED(m_published.durationResult)) *value = m_published.duration;
          return m_published.durationResult;
        default:
          break;
      }
    }
  }
  // The publication lock has been left by now. Holding it across PostJob would block the player
  // thread in Publish while the caller waits for that same thread.
  AXJob job;
  job.type = type;
  const HRESULT hr = PostJob(&job);
  if (SUCCEEDED(hr)) *value = job.value;
  return hr;
}

HRESULT MxpAXPlayer::SecondsToPosition(double seconds, int64_t* position) {
  const double units = seconds * kUnitsPerSecond;
  // Written as a negated comparison so that NaN is caught along with negative values. These and
  // values too large for int64_t become position 0 with S_OK, while 2.5 seconds becomes 25000000.
  if (!(units >= 0.0) || units >= static_cast<double>(std::numeric_limits<int64_t>::max())) {
    *position = 0;
    return S_OK;
  }
  *position = static_cast<int64_t>(units);
  return S_OK;
}

// Runs on the player thread, for posted jobs and for the reads of Publish. A failed read leaves
// job->value as it came in.
HRESULT MxpAXPlayer::ProcessJob(AXJob* job, const std::wstring& path) {
  plat::PlayerControl* control = m_control.get();
  HRESULT hr = S_OK;
  switch (job->type) {
    case AXJob_PushFileToPlayer:
      m_url = path;
      // What ended the previous media is no news for this one.
      SetOutcome(Outcome::kNone, S_OK);
      hr = control != nullptr ? control->SetUrl(m_url) : E_NOINTERFACE;
      break;
    case AXJob_Pause:
      hr = control != nullptr ? control->Pause() : E_NOINTERFACE;
      break;
    case AXJob_Play:
      hr = control != nullptr ? control->Play() : E_NOINTERFACE;
      break;
    case AXJob_SetPosition:
      if (control == nullptr) {
        hr = E_NOINTERFACE;
        break;
      }
      m_cachedPosition = job->value;
      hr = SeekToCachedPosition();
      break;
    case AXJob_GetPosition:
      if (control == nullptr) {
        hr = E_NOINTERFACE;
      } else if (m_positionCached) {
        job->value = m_cachedPosition;
      } else {
        double seconds = 0.0;
        hr = control->GetCurrentPosition(&seconds);
        if (SUCCEEDED(hr)) SecondsToPosition(seconds, &job->value);
      }
      break;
    case AXJob_SetVolume:
      if (control == nullptr || !m_controlReady.load()) {
        hr = E_NOINTERFACE;
      } else {
        plat::Lock lock(m_controlLock);
        // Item volumes are in hundredths below full, the control's go up to 100: -2500 becomes 75,
        // and GetVolume turns 75 back into -2500. The division drops the remainder, so -2550 also
        // becomes 75 and reads back as -2500.
        hr = control->SetVolume(static_cast<int32_t>(job->value / 100 + 100));
      }
      break;
    case AXJob_GetVolume:
      if (control == nullptr || !m_controlReady.load()) {
        hr = E_NOINTERFACE;
      } else {
        plat::Lock lock(m_controlLock);
        int32_t volume = 0;
        hr = control->GetVolume(&volume);
        if (SUCCEEDED(hr)) job->value = (static_cast<int64_t>(volume) - 100) * 100;
      }
      break;
    case AXJob_GetDuration:
      if (control == nullptr) {
        hr = E_NOINTERFACE;
      } else {
        double seconds = 0.0;
        hr = control->GetDuration(&seconds);
        if (SUCCEEDED(hr)) SecondsToPosition(seconds, &job->value);
      }
      break;
    case AXJob_SetVideoSize:
      hr = E_NOTIMPL;
      break;
    case AXJob_GetState:
      if (control == nullptr) {
        hr = E_NOINTERFACE;
      } else {
        int32_t state = 0;
        hr = control->GetPlayState(&state);
        if (SUCCEEDED(hr)) {
          switch (state) {
            case plat::kPlayStateUndefined:
            case plat::kPlayStateStopped:
              job->value = kMxpMediaStopped;
              break;
            case plat::kPlayStatePaused:
              job->value = kMxpMediaPaused;
              break;
            case plat::kPlayStatePlaying:
              job->value = kMxpMediaRunning;
              break;
            // A control state outside these four has no item state. Publish compares the result as
            // well as the value, so entering such a state also wakes the frame loop.
            default:
              hr = E_UNEXPECTED;
              break;
          }
        }
      }
      break;
    case AXJob_ReleaseItem:
      if (control == nullptr || !m_controlReady.load()) {
        hr = E_NOINTERFACE;
        break;
      }
      SetOutcome(Outcome::kNone, S_OK);
      // A failed stop does not keep the media from being closed; the job's result is that of
      // Close.
      if (FAILED(control->Stop())) MXP_LOG_WARNING("Failed to stop media item before release\n");
      hr = control->Close();
      break;
    default:
      MXP_LOG_ERROR("Invalid job type %d!\n", static_cast<int>(job->type));
      hr = S_OK;
      break;
  }
  job->result = hr;
  return hr;
}

void MxpAXPlayer::SetOutcome(Outcome outcome, HRESULT error) {
  // The error is stored before the outcome, so that a TakeOutcome on another thread that sees
  // kError finds its error already in place.
  m_outcomeError = error;
  m_outcome = outcome;
}

MxpAXPlayer::Outcome MxpAXPlayer::TakeOutcome(HRESULT* error) {
  // The exchange empties the outcome as it reads it, so one end or error is handed out once.
  const Outcome outcome = m_outcome.exchange(Outcome::kNone);
  if (error != nullptr) *error = outcome == Outcome::kError ? m_outcomeError.load() : S_OK;
  return outcome;
}

// A seek to 25000000 asks the control for second 2, while reads keep giving 25000000 until
// playback is reported.
HRESULT MxpAXPlayer::SeekToCachedPosition() {
  // The control seeks to whole seconds; position reads give the cached
  // position until the control reports playing.
  const HRESULT hr = m_control->SetCurrentPosition(static_cast<double>(m_cachedPosition / kUnitsPerWholeSecond));
  m_positionCached = SUCCEEDED(hr);
  m_seekPending = FAILED(hr);
  if (FAILED(hr)) MXP_LOG_ERROR("Set position failed with 0x%x\n", static_cast<unsigned>(hr));
  return hr;
}

void MxpAXPlayer::PostMediaMessage() {
  if (MxpEventWindow* events = MxpEventWindow::GetInstance()) {
    plat::WindowManager::Get().PostMessage(events->GetWindow(), kMxpMediaEventMessage, 0, 0);
  }
}

void MxpAXPlayer::OnPlayStateChange(int32_t state) {
  if (state == plat::kPlayStatePlaying) {
    // A seek the control refused before playback is retried now.
    if (m_seekPending && m_control != nullptr) SeekToCachedPosition();
    // Cleared after the retry, because a successful SeekToCachedPosition sets it again; from here
    // on positions come from the control.
    m_positionCached = false;
  } else if (state == plat::kPlayStateMediaEnded) {
    SetOutcome(Outcome::kEnded, S_OK);
    PostMediaMessage();
  }
  m_lastPlayState = state;
}

void MxpAXPlayer::OnMediaError(HRESULT error) {
  MXP_LOG_ERROR("The media player cannot play \"%ls\" (0x%x)\n", m_url.c_str(), static_cast<unsigned>(error));
  // A success code passed in as the error is turned into E_FAIL, so a kError outcome always
  // carries a failure.
  SetOutcome(Outcome::kError, FAILED(error) ? error : E_FAIL);
  PostMediaMessage();
}

// The flags are set before the signal, so the woken thread finds them and leaves its loop without
// waiting for the next pump interval.
void MxpAXPlayer::Release() {
  m_running = false;
  m_stopping = true;
  m_jobSignal.Set();
  if (m_thread != nullptr) {
    const uint32_t configured = g_stopTimeoutMs.load();
    const uint32_t timeoutMs = configured != 0 ? configured : kStopTimeoutMs;
    if (m_thread->Wait(timeoutMs) != plat::SystemThread::WaitResult::Ended) {
      MXP_LOG_ERROR("AXPlayer failed to shutdown thread in time!\n");
      // Never killed: the thread finishes on its own and holds the player
      // until then.
      m_thread->Detach();
    }
  }
  // Moved to a local so that m_self is already empty when the destructor runs. A poster still
  // inside PostJob can also be the last owner; callers must not use their pointer after this.
  std::shared_ptr<MxpAXPlayer> self = std::move(m_self);
  // The player is freed here, or by its thread when that ends later.
}
