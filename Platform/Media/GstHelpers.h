// GStreamer helpers shared by the playback objects of this folder. Not part
// of the platform's interface: only Platform/Media includes it.
#pragma once

#include <gst/gst.h>

#include <string>

#include "Platform/Core/Result.h"

namespace plat::gst {

// playbin's flags: decode audio, with volume applied by the pipeline.
constexpr unsigned kPlayFlagAudio = 0x2;
constexpr unsigned kPlayFlagSoftVolume = 0x10;

// A new audio sink as MediaRuntime configures it; null when not even the
// fake sink can be made.
GstElement* CreateAudioSink();

// A playbin for the URI that decodes audio only, into a new audio sink.
// Null (logged) when the element is missing.
GstElement* CreatePlaybin(const std::string& uri);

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

// Sets the pipeline to NULL, detaches its bus handler, frees it and clears
// the pointer; nothing for a null pipeline.
void DestroyPipeline(GstElement** pipeline);

// Waits at most `timeoutMs` for the element's state change to complete.
GstStateChangeReturn WaitForState(GstElement* element, GstState* state, GstState* pending, uint32_t timeoutMs);

}  // namespace plat::gst
