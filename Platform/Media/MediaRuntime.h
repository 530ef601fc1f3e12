// The media framework behind playback (GStreamer): start-up, the choice of
// audio output and the result codes the playback objects report.
//
// Audio output: players send their sound to the element named by
// SetAudioSinkName, else by the environment variable VELA_AUDIO_SINK, else
// "autoaudiosink" (which itself falls back to a fake sink on a machine
// without a sound card). The name may be followed by settings of the
// element, "alsasink device=hw:1" (blank-separated property=value words). "fakesink" always runs synchronised to the clock, so
// media play in real time without a sound card (tests and CI use it). A name
// that names no element falls back to "fakesink".
#pragma once

#include <cstdint>
#include <string>

#include "Platform/Core/Result.h"

namespace plat {

// A state change that has not completed yet (the state reported is the one
// being moved to).
constexpr HRESULT kMediaStateIntermediate = 0x00040237;
// No decoder or output could be connected for the source.
constexpr HRESULT kMediaErrorCannotRender = static_cast<HRESULT>(0x80040218u);
// The stream's format is not recognised or cannot be decoded.
constexpr HRESULT kMediaErrorUnsupportedStream = static_cast<HRESULT>(0x80040265u);
// The media has no video stream.
constexpr HRESULT kMediaErrorNoVideo = static_cast<HRESULT>(0x80040209u);

class MediaRuntime {
 public:
  MediaRuntime() = delete;

  // Begins the media framework's start on its worker (MediaWorker), once for
  // the process, and returns at once. The start scans the framework's plugins
  // into its registry when that is new or out of date: seconds, on a busy
  // machine many. The panel begins it when it starts; the players and media
  // graphs made before it is over wait for it on the worker, never on their
  // owner's thread.
  static void Start();
  // Start, then waits for its end: true when the framework runs, false
  // (logged) when it cannot start. For tests and threads that may wait.
  static bool Initialize();
  // The start is over and it failed; false while it goes on.
  static bool HasFailed();

  // Audio sink element for players created from now on; empty restores the
  // default (VELA_AUDIO_SINK, else "autoaudiosink").
  static void SetAudioSinkName(const std::string& name);
  // The element name players use now.
  static std::string AudioSinkName();

  // How many times a player or media graph of this process has reached the
  // playing state: a track started, or resumed after a pause. Counted as the
  // framework reports the state, before the player's owner hears of it.
  static uint64_t PlaybackStarts();

  // True when the framework has an element of that factory name (a decoder,
  // a parser, a sink). Waits for the start, as Initialize does.
  static bool IsElementAvailable(const char* factoryName);
};

}  // namespace plat
