// A media player control: plays one URL at a time, starting it as soon as it
// is opened, and reports its play state to an event sink.
//
// The control belongs to the thread that creates it: every call, and the
// delivery of its events, happens there. No call waits on the media
// framework: its start, the control's pipeline and every state change and
// seek are made by the media worker (MediaWorker), in the order asked, and
// the calls answer from what was asked (a media being opened is
// transitioning). The framework's threads only queue what happened and set
// EventsReady; the owner thread waits for that event together with its own
// work and calls DispatchEvents, which turns the queue into play-state
// changes and errors for the sink.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Platform/Core/Result.h"
#include "Platform/Core/Sync.h"

namespace plat {

// Play states, numbered as media player controls number them.
constexpr int32_t kPlayStateUndefined = 0;
constexpr int32_t kPlayStateStopped = 1;
constexpr int32_t kPlayStatePaused = 2;
constexpr int32_t kPlayStatePlaying = 3;
constexpr int32_t kPlayStateMediaEnded = 8;
constexpr int32_t kPlayStateTransitioning = 9;
constexpr int32_t kPlayStateReady = 10;

class PlayerControlEvents {
 public:
  // The play state changed. The end of the media is reported as
  // kPlayStateMediaEnded, followed by kPlayStateStopped.
  virtual void OnPlayStateChange(int32_t state) = 0;
  // The media could not be played on; kPlayStateStopped follows.
  virtual void OnMediaError(HRESULT error) = 0;

 protected:
  ~PlayerControlEvents() = default;
};

class PlayerControl {
 public:
  // A control owned by the calling thread; null with the reason in *result
  // when the media framework could not start. A framework still starting is
  // waited for on the worker.
  static std::unique_ptr<PlayerControl> Create(HRESULT* result);
  ~PlayerControl();
  PlayerControl(const PlayerControl&) = delete;
  PlayerControl& operator=(const PlayerControl&) = delete;

  // The sink told by DispatchEvents; one at a time.
  void Advise(PlayerControlEvents* sink);
  void Unadvise();

  // Opens the device path and starts playing it (the state goes through
  // kPlayStateTransitioning to kPlayStatePlaying, however long that takes).
  // A file that cannot be played is reported through OnMediaError.
  // E_INVALIDARG for an empty path, E_ACCESSDENIED for what is no file.
  HRESULT SetUrl(const std::wstring& path);
  // The current URL's device path; empty when none is open.
  const std::wstring& Url() const { return m_url; }
  // S_FALSE when no URL is open.
  HRESULT Play();
  HRESULT Pause();
  // Stops and goes back to the start of the media.
  HRESULT Stop();
  // Closes the URL.
  HRESULT Close();

  // Positions in seconds. A position set before the media is ready is
  // applied when it is; until a seek has settled, its target is read back.
  HRESULT SetCurrentPosition(double seconds);
  HRESULT GetCurrentPosition(double* seconds);
  // Length of the open media in seconds, 0 while unknown; E_FAIL when no URL
  // is open.
  HRESULT GetDuration(double* seconds);
  // Volume 0 (silent) to 100 (full) on the control's perceptual scale;
  // E_INVALIDARG outside.
  HRESULT SetVolume(int32_t volume);
  HRESULT GetVolume(int32_t* volume);
  HRESULT GetPlayState(int32_t* state);

  // Set while events wait for DispatchEvents (manual reset).
  Event& EventsReady();
  // Delivers what happened since the last call to the sink, on the calling
  // (owner) thread.
  void DispatchEvents();

  struct Impl;

 private:
  PlayerControl();
  // Shared with the worker's tasks, which may run after the control is gone.
  std::shared_ptr<Impl> m_impl;
  std::wstring m_url;
};

}  // namespace plat
