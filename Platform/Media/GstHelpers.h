// GStreamer helpers shared by the playback objects of this folder. Not part
// of the platform's interface: only Platform/Media includes it.
#pragma once

#include <gst/gst.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "Platform/Core/Result.h"

namespace plat::gst {

// playbin's flags: decode video and audio, with volume applied by the
// pipeline.
constexpr unsigned kPlayFlagVideo = 0x1;
constexpr unsigned kPlayFlagAudio = 0x2;
constexpr unsigned kPlayFlagSoftVolume = 0x10;

// A new audio sink as MediaRuntime configures it; null when not even the
// fake sink can be made.
GstElement* CreateAudioSink();

// A new video sink: with an X11 window, one that scales the picture to the
// caps `*sizeFilter` is given (video/x-raw with a width and a height; none:
// the stream's own size) and draws it into that window; with none (0), a
// synchronised fake sink that draws nothing, and *sizeFilter is null.
GstElement* CreateVideoSink(uint64_t nativeWindow, GstElement** sizeFilter);

// A playbin for the URI that decodes audio into a new audio sink (behind a
// volume element of its own, which the playbin's volume sets), and video
// into `videoSink` when one is given (taken over); audio only without. Null
// (logged) when the element is missing.
GstElement* CreatePlaybin(const std::string& uri, GstElement* videoSink = nullptr);

// The file URI of a Linux path (made absolute against the working folder).
std::string UriFromNativePath(const std::string& path);

// The result code for an error message's error, logged with its text.
HRESULT ResultFromError(const GError* error, const char* debug);
// The same for a GST_MESSAGE_ERROR message.
HRESULT ResultFromErrorMessage(GstMessage* message);
// Error domain whose codes are result codes (errors the playback objects
// raise themselves).
GQuark ResultErrorDomain();
// Posts an error message with that result on the element's bus.
void PostResultError(GstElement* element, HRESULT result, const char* text);

// A pipeline's bus sync handler that can be cut off. The framework may still
// call a handler it was told to drop (a message posted from one of its pool
// threads while the pipeline is torn down): once Cut returns, no call is
// under way and none reaches the target again, so the target may go.
// A message the callback drops (GST_BUS_DROP), and every message after the
// cut, is freed by the link: the bus leaves a dropped message to its sync
// handler, and each message holds its source (the pipeline, an element of
// it) alive. The link also counts playback starts
// (MediaRuntime::PlaybackStarts): the pipeline's first arrival in the
// playing state after each ChangeState that asked for it (the framework may
// report the playing state again without being asked, as a sink regains its
// preroll).
class BusLink {
 public:
  using Callback = GstBusSyncReply (*)(GstElement* pipeline, GstMessage* message, void* target);
  // Installs the handler on the pipeline's bus; the bus keeps the link alive
  // for as long as it may call it.
  static std::shared_ptr<BusLink> Connect(GstElement* pipeline, Callback callback, void* target);
  void Cut();
  // The owner asks the pipeline to play: its next arrival in the playing
  // state is a start. Nothing when it plays already.
  void AskedToPlay();

 private:
  static GstBusSyncReply OnMessage(GstBus* bus, GstMessage* message, gpointer data);

  std::mutex m_lock;  // held across each call of the callback
  GstElement* m_pipeline = nullptr;
  Callback m_callback = nullptr;
  void* m_target = nullptr;  // null once cut
  std::atomic<bool> m_startAsked{false};
};

// How many starts the links have counted.
uint64_t PlaybackStarts();

// gst_element_set_state, telling the pipeline's link (when there is one)
// first when the state asked for is the playing state.
GstStateChangeReturn ChangeState(GstElement* pipeline, GstState state, BusLink* link);

// Cuts the link, sets the pipeline to NULL, detaches its bus handler, frees
// it and clears the pointer; nothing for a null pipeline.
void DestroyPipeline(GstElement** pipeline, BusLink* link);

// The linear level of the `volume` element a playbin with soft volume has
// built into its audio output (0 when muted); -1 while there is none.
double AppliedSoftVolume(GstElement* playbin);

// For tests: how many of the objects a pipeline is made of now (itself, its
// bus, each element in it at any depth) are still alive when the function
// returned is called, at any time after (the pipeline may be gone).
std::function<int()> WatchObjects(GstElement* pipeline);

// Waits at most `timeoutMs` for the element's state change to complete.
GstStateChangeReturn WaitForState(GstElement* element, GstState* state, GstState* pending, uint32_t timeoutMs);

}  // namespace plat::gst
