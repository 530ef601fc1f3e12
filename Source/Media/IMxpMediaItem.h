// One playing media file, whichever backend plays it. Created and released
// through MxpMediaManager.
//
// Units: positions and durations in 100 ns; volume in hundredths of a
// decibel, -10000 (silent) to 0 (full); states 0 stopped, 1 paused,
// 2 running.
#pragma once

#include <cstdint>

#include "Platform/Core/Result.h"

// The event-window message that media events arrive as (graph events and the
// player control's end of media).
constexpr uint32_t kMxpMediaEventMessage = 32770;
// Asks the owner to resume playback.
constexpr uint32_t WM_MXP_RESUME_PLAYBACK = 1144;
// The message that tells an item another component took the audio.
constexpr uint32_t kMxpConcurrenceManagerMessage = 1;

enum MxpMediaItemType : int32_t {
  kMxpMediaItemDirectShow = 0,
  kMxpMediaItemPlayerControl = 1,
};

enum MxpMediaState : int32_t {
  kMxpMediaStopped = 0,
  kMxpMediaPaused = 1,
  kMxpMediaRunning = 2,
};

class IMxpMediaItem {
 public:
  virtual HRESULT Pause() = 0;
  virtual HRESULT Play() = 0;
  virtual HRESULT SetPosition(int64_t position) = 0;
  virtual HRESULT GetPosition(int64_t* position) = 0;
  virtual HRESULT SetVolume(int32_t volume) = 0;
  virtual HRESULT GetVolume(int32_t* volume) = 0;
  virtual HRESULT GetDuration(int64_t* duration) = 0;
  // 0 full screen, 1 native size centred, 2 375 x 375 centred.
  virtual HRESULT SetVideoSize(int32_t mode) = 0;
  virtual HRESULT GetState(int32_t* state) = 0;
  virtual int32_t GetType() = 0;
  // Subscribes the item to its window messages.
  virtual HRESULT RegisterMessage() = 0;
  // Destroys the item and frees it.
  virtual HRESULT ReleaseItem() = 0;

 protected:
  ~IMxpMediaItem() = default;
};
