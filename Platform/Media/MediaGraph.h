// A media graph: plays one source file, controlled from the caller's thread.
//
// The source is rendered (decoders and the audio output connected, the
// stream prerolled) by Render. The graph then runs, pauses, stops, seeks and
// sets its volume when asked; those calls may come from any thread, one at a
// time (they are serialised), and none waits on the media framework: the
// pipeline is made, changed and freed on the media worker (MediaWorker) in
// the order asked, and a state still on its way reads as
// kMediaStateIntermediate. What happens while it plays (the end of the
// media, an error) is queued as graph events: the owner takes them with
// GetEvent, and each queued event posts the notify message to the notify
// window, from the framework's own threads.
//
// A video stream is shown in the graph's video window (VideoWindow): a child
// of the owner it is given, placed by SetVideoPlacement; with a display the
// picture is drawn there, headless it is decoded and dropped.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "Platform/Core/Result.h"
#include "Platform/Media/MediaFileSource.h"
#include "Platform/Window/WindowManager.h"

namespace plat {

// Graph event codes.
constexpr int32_t kMediaEventComplete = 1;    // the media played to its end
constexpr int32_t kMediaEventUserAbort = 2;   // playback was ended by the user
constexpr int32_t kMediaEventErrorAbort = 3;  // playback stopped on an error; param1 = the result code

struct MediaGraphEvent {
  int32_t code = 0;
  intptr_t param1 = 0;
  intptr_t param2 = 0;
};

// States, as GetState reports them.
constexpr int32_t kMediaGraphStopped = 0;
constexpr int32_t kMediaGraphPaused = 1;
constexpr int32_t kMediaGraphRunning = 2;

class MediaGraph {
 public:
  // Longest wait of a state query, however long the caller asks to wait.
  static constexpr uint32_t kMaxStateWaitMs = 5000;
  // Longest wait for the source to preroll in Render: a few frames.
  static constexpr uint32_t kRenderTimeoutMs = 250;

  // A new empty graph; null with the reason in *result when the media
  // framework could not start (one still starting is waited for on the
  // worker).
  static std::unique_ptr<MediaGraph> Create(HRESULT* result);
  // Stops playback and frees the graph (the pipeline on the worker); no event
  // is posted after it returns.
  ~MediaGraph();
  MediaGraph(const MediaGraph&) = delete;
  MediaGraph& operator=(const MediaGraph&) = delete;

  // Adds the loaded source; E_INVALIDARG for a null or unloaded source,
  // E_UNEXPECTED when the graph has one already.
  HRESULT AddSource(std::unique_ptr<MediaFileSource> source);
  // Connects decoders and the audio output to the source and prerolls it,
  // waiting at most kRenderTimeoutMs for the preroll: the error's result
  // when nothing of the source can be played (kMediaErrorUnsupportedStream,
  // kMediaErrorCannotRender, a system error) and that is known by then; else
  // S_OK, and a failure found later comes as a kMediaEventErrorAbort event.
  HRESULT Render();

  // S_FALSE: the change is made in the background (a failure comes as a
  // kMediaEventErrorAbort event); E_FAIL without a rendered pipeline. After
  // an error the graph is rebuilt from its source first.
  HRESULT Run();
  HRESULT Pause();
  HRESULT Stop();
  // The state (kMediaGraphStopped, ...) after waiting at most `timeoutMs`
  // (capped at kMaxStateWaitMs) for a change asked for to complete: S_OK,
  // or kMediaStateIntermediate with the state being moved to (0 never
  // waits); E_FAIL when the change failed. A graph stopped by an error
  // reports kMediaGraphStopped.
  HRESULT GetState(uint32_t timeoutMs, int32_t* state);

  // Positions and durations in units of 100 ns. Until a seek has settled,
  // its target is the position read.
  HRESULT SetPosition(int64_t position);
  HRESULT GetCurrentPosition(int64_t* position);
  HRESULT GetDuration(int64_t* duration);
  // Volume in hundredths of a decibel, -10000 (silent) to 0 (full);
  // E_INVALIDARG outside that range.
  HRESULT SetVolume(int32_t volume);
  HRESULT GetVolume(int32_t* volume);

  // The video's size (from the decoded stream), or kMediaErrorNoVideo (also
  // before Render, and while a preroll that outlasted Render's wait goes on:
  // the size is taken as soon as it ends).
  HRESULT GetVideoSize(int32_t* width, int32_t* height);
  // The window that owns the video window. The video window is made for
  // media with video, here or at the first placement (top-level when no
  // owner was given). S_OK.
  HRESULT SetVideoOwner(WindowHandle owner);
  // Where the video is shown, in screen coordinates; kMediaErrorNoVideo
  // without video, E_INVALIDARG for an empty rectangle.
  HRESULT SetVideoPlacement(int32_t left, int32_t top, int32_t width, int32_t height);
  // The video window; null without video.
  WindowHandle GetVideoWindow();

  // Every event queued from now on posts `message` (wParam 0, lParam
  // `parameter`) to `window`; a null window posts nothing.
  HRESULT SetNotifyWindow(WindowHandle window, uint32_t message, LPARAM parameter);
  // Takes the oldest queued event without waiting: S_OK, or E_ABORT when
  // none is queued.
  HRESULT GetEvent(MediaGraphEvent* event);

  // Test hook: the graph's pipeline reports an error with this result, as
  // a failing decoder would.
  void InjectErrorForTests(HRESULT result);
  // Test hook: how long Render waits for the preroll (kRenderTimeoutMs
  // unless set).
  void SetRenderWaitForTests(uint32_t waitMs);
  // Test hook: the linear level the pipeline's volume element applies; -1
  // before the audio output is built.
  double AppliedVolumeForTests();
  // Test hook: how many of the objects the pipeline is made of now (the
  // pipeline, its bus, its elements) are still alive when the function
  // returned is called, also once the graph is gone; 0 without a pipeline.
  std::function<int()> WatchPipelineForTests();

  struct Impl;

 private:
  MediaGraph();
  // Shared with the worker's tasks, which may run after the graph is gone.
  std::shared_ptr<Impl> m_impl;
};

}  // namespace plat
