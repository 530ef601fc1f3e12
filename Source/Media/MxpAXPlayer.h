// The media player control on a thread of its own, and the one-slot job
// queue through which media items drive it.
//
// The control (plat::PlayerControl) is created, called and destroyed on the
// player thread only. A poster stores its job, signals the thread and waits
// until the thread has run the job (or the thread ends, or the job
// time-out passes); one poster at a time. Between jobs the thread pumps the
// control's events: the end of the media (and an error the media cannot be
// played past) is noted for the media manager and posted to the event window
// as kMxpMediaEventMessage.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "Platform/Core/Result.h"
#include "Platform/Core/Sync.h"
#include "Platform/Media/PlayerControl.h"

namespace plat {
class SystemThread;
}

// Job types.
enum AXJobType : uint32_t {
  AXJob_PushFileToPlayer = 0,
  AXJob_Pause = 1,
  AXJob_Play = 2,
  AXJob_SetPosition = 3,
  AXJob_GetPosition = 4,
  AXJob_SetVolume = 5,
  AXJob_GetVolume = 6,
  AXJob_GetDuration = 7,
  AXJob_SetVideoSize = 8,
  AXJob_GetState = 9,
  AXJob_ReleaseItem = 10,
};

// One job, on the poster's stack: the value goes in or comes out by type
// (position in 100 ns, volume, state, duration); the result is the
// handler's.
struct AXJob {
  uint32_t type = 0;
  int64_t value = 0;
  HRESULT result = S_OK;
  const std::wstring* path = nullptr;  // AXJob_PushFileToPlayer
};

class MxpAXPlayer final : public plat::PlayerControlEvents, public std::enable_shared_from_this<MxpAXPlayer> {
 public:
  // How long Release waits for the thread before leaving it to end on its own.
  static constexpr uint32_t kStopTimeoutMs = 5000;
  // How long a poster waits for its job.
  static constexpr uint32_t kJobTimeoutMs = 10000;
  // The thread looks at its flags at least this often.
  static constexpr uint32_t kPumpIntervalMs = 1000;

  // What the media manager learns when the media message arrives.
  enum class Outcome { kNone, kEnded, kError };

  // A new player without its thread: E_OUTOFMEMORY when it cannot be made.
  static HRESULT Create(MxpAXPlayer** player);

  // Starts the thread, which creates the control: S_OK, or the failure of
  // the thread's start.
  HRESULT StartThread();
  // Runs the job on the player thread and returns its result: E_POINTER for
  // a null job; E_FAIL ("Failed to process job!") when the player is
  // stopping, its thread has ended, or the job did not finish in time.
  HRESULT PostJob(AXJob* job);
  // Stops the thread (waiting up to kStopTimeoutMs) and frees the player. A
  // thread that does not end in time is left to finish on its own and the
  // player stays alive for it.
  void Release();

  // A state, position or length read (AXJob_GetState, AXJob_GetPosition,
  // AXJob_GetDuration) without a hand-off to the player thread: that thread
  // publishes all three after every job, every event and every pump, and a
  // position read while playing is carried forward by the time since. The
  // value and result are the matching job's; before the first publication,
  // and once the player stops, the job itself is posted.
  HRESULT ReadPublished(uint32_t type, int64_t* value);

  // Takes what ended the media since the last call (kNone when nothing did,
  // or when a new file was pushed or the item released since); *error gets
  // the error's result for kError.
  Outcome TakeOutcome(HRESULT* error);

  // Number of player threads running in the process.
  static int RunningThreads();
  // Test hooks: the next job sets `holding` and waits for `release` before
  // it runs; Release waits this long for the thread (0 restores
  // kStopTimeoutMs).
  static void HoldNextJobForTests(plat::Event* holding, plat::Event* release);
  static void SetStopTimeoutForTests(uint32_t timeoutMs);

  // The control's events, on the player thread.
  void OnPlayStateChange(int32_t state) override;
  void OnMediaError(HRESULT error) override;

  ~MxpAXPlayer();

 private:
  MxpAXPlayer() = default;
  uint32_t ThreadProc();
  void RunCurrentJob();
  HRESULT ProcessJob(AXJob* job, const std::wstring& path);
  void SetOutcome(Outcome outcome, HRESULT error);
  // Player thread: reads the state, position and length into m_published;
  // a new state wakes the frame loop.
  void Publish();
  // Seeks the control to the cached position; a refused seek stays pending
  // for the next playing state.
  HRESULT SeekToCachedPosition();
  // Tells the media manager through the event window that the media ended.
  static void PostMediaMessage();
  static HRESULT SecondsToPosition(double seconds, int64_t* position);

  std::shared_ptr<MxpAXPlayer> m_self;  // released by Release
  std::shared_ptr<plat::SystemThread> m_thread;
  std::atomic<bool> m_running{false};
  std::atomic<bool> m_controlReady{false};
  std::atomic<bool> m_stopping{false};
  plat::Event m_jobSignal{false, false};  // one-slot semaphore
  plat::Event m_done{true, false};
  plat::Event m_threadEnded{true, false};

  // Player thread only.
  std::unique_ptr<plat::PlayerControl> m_control;
  std::wstring m_url;
  int32_t m_lastPlayState = 1;
  bool m_positionCached = false;
  bool m_seekPending = false;
  int64_t m_cachedPosition = 0;

  plat::CriticalSection m_controlLock;  // around the pump and the volume calls
  plat::CriticalSection m_jobLock;      // one poster at a time
  std::mutex m_slotLock;                // the job slot between poster and thread
  AXJob* m_currentJob = nullptr;
  uint64_t m_jobSequence = 0;

  struct Published {
    bool valid = false;
    HRESULT stateResult = E_FAIL;
    int64_t state = 0;
    HRESULT positionResult = E_FAIL;
    int64_t position = 0;
    // While playing, the position moves on from this tick.
    bool moving = false;
    uint64_t positionTick = 0;  // steady-clock milliseconds
    HRESULT durationResult = E_FAIL;
    int64_t duration = 0;
  };
  // The position a publication gives at `now`.
  static int64_t CarriedPosition(const Published& published, uint64_t now);
  std::mutex m_publishedLock;
  Published m_published;  // guarded by m_publishedLock

  std::atomic<Outcome> m_outcome{Outcome::kNone};
  std::atomic<HRESULT> m_outcomeError{S_OK};
};
