#include "Platform/Media/GstHelpers.h"

#include <gst/video/videooverlay.h>

#include <sstream>
#include <string>

#include "Platform/Core/PlatformLog.h"
#include "Platform/Media/MediaRuntime.h"

namespace plat::gst {
namespace {

GstElement* CreateFakeSink() {
  GstElement* sink = gst_element_factory_make("fakesink", nullptr);
  // Synchronised, so media take their real time without a sound card.
  if (sink != nullptr) g_object_set(sink, "sync", TRUE, nullptr);
  return sink;
}

// convert ! scale ! size filter ! X11 image sink drawing into the window.
// The X server need not offer video scaling: the picture is scaled here, to
// the size the filter asks for (borders keep its aspect).
GstElement* CreateWindowVideoSink(uint64_t nativeWindow, GstElement** sizeFilter) {
  GstElement* bin = gst_bin_new("video-output");
  GstElement* convert = gst_element_factory_make("videoconvert", nullptr);
  GstElement* scale = gst_element_factory_make("videoscale", nullptr);
  GstElement* filter = gst_element_factory_make("capsfilter", nullptr);
  GstElement* sink = gst_element_factory_make("ximagesink", nullptr);
  if (bin == nullptr || convert == nullptr || scale == nullptr || filter == nullptr || sink == nullptr) {
    PlatformLog("media: no video output to a window (videoconvert, videoscale, ximagesink); the picture is not shown");
    for (GstElement* element : {bin, convert, scale, filter, sink}) {
      if (element != nullptr) gst_object_unref(gst_object_ref_sink(element));
    }
    return nullptr;
  }
  gst_video_overlay_set_window_handle(GST_VIDEO_OVERLAY(sink), static_cast<guintptr>(nativeWindow));
  gst_bin_add_many(GST_BIN(bin), convert, scale, filter, sink, nullptr);
  if (!gst_element_link_many(convert, scale, filter, sink, nullptr)) {
    PlatformLog("media: the video output cannot be linked; the picture is not shown");
    gst_object_unref(gst_object_ref_sink(bin));
    return nullptr;
  }
  GstPad* target = gst_element_get_static_pad(convert, "sink");
  gst_element_add_pad(bin, gst_ghost_pad_new("sink", target));
  gst_object_unref(target);
  *sizeFilter = filter;
  return bin;
}

}  // namespace

GstElement* CreateAudioSink() {
  // "element property=value ...": the element, then its settings.
  std::istringstream words(MediaRuntime::AudioSinkName());
  std::string name;
  words >> name;
  GstElement* sink = name == "fakesink" ? CreateFakeSink() : gst_element_factory_make(name.c_str(), nullptr);
  if (sink == nullptr) {
    PlatformLog("media: no audio sink element \"%s\"; sound goes to a fake sink", name.c_str());
    return CreateFakeSink();
  }
  for (std::string setting; words >> setting;) {
    const size_t equals = setting.find('=');
    const std::string property = setting.substr(0, equals);
    if (equals == std::string::npos || g_object_class_find_property(G_OBJECT_GET_CLASS(sink), property.c_str()) == nullptr) {
      PlatformLog("media: the audio sink \"%s\" has no setting \"%s\"", name.c_str(), setting.c_str());
      continue;
    }
    gst_util_set_object_arg(G_OBJECT(sink), property.c_str(), setting.c_str() + equals + 1);
  }
  return sink;
}

GstElement* CreateVideoSink(uint64_t nativeWindow, GstElement** sizeFilter) {
  *sizeFilter = nullptr;
  if (nativeWindow != 0) {
    if (GstElement* sink = CreateWindowVideoSink(nativeWindow, sizeFilter)) return sink;
  }
  return CreateFakeSink();
}

GstElement* CreatePlaybin(const std::string& uri, GstElement* videoSink) {
  GstElement* playbin = gst_element_factory_make("playbin", nullptr);
  if (playbin == nullptr) {
    PlatformLog("media: the playbin element is missing (gstreamer1.0-plugins-base)");
    if (videoSink != nullptr) gst_object_unref(gst_object_ref_sink(videoSink));
    return nullptr;
  }
  unsigned flags = kPlayFlagAudio | kPlayFlagSoftVolume;
  if (videoSink != nullptr) {
    flags |= kPlayFlagVideo;
    g_object_set(playbin, "video-sink", videoSink, nullptr);
  }
  g_object_set(playbin, "flags", flags, nullptr);
  if (GstElement* sink = CreateAudioSink()) g_object_set(playbin, "audio-sink", sink, nullptr);
  if (!uri.empty()) g_object_set(playbin, "uri", uri.c_str(), nullptr);
  return playbin;
}

std::string UriFromNativePath(const std::string& path) {
  GError* error = nullptr;
  gchar* uri = gst_filename_to_uri(path.c_str(), &error);
  if (uri == nullptr) {
    PlatformLog("media: no URI for \"%s\": %s", path.c_str(), error != nullptr ? error->message : "unknown error");
    g_clear_error(&error);
    return std::string();
  }
  std::string result(uri);
  g_free(uri);
  return result;
}

HRESULT ResultFromError(const GError* error, const char* debug) {
  if (error == nullptr) return E_FAIL;
  PlatformLog("media: %s (%s)", error->message, debug != nullptr ? debug : "");
  if (error->domain == ResultErrorDomain()) return FAILED(error->code) ? error->code : E_FAIL;
  if (error->domain == GST_RESOURCE_ERROR) {
    switch (error->code) {
      case GST_RESOURCE_ERROR_NOT_FOUND:
        return HResultFromSystemError(kErrorFileNotFound);
      case GST_RESOURCE_ERROR_NOT_AUTHORIZED:
      case GST_RESOURCE_ERROR_OPEN_READ:
        return HResultFromSystemError(kErrorAccessDenied);
      default:
        return E_FAIL;
    }
  }
  if (error->domain == GST_STREAM_ERROR) {
    switch (error->code) {
      case GST_STREAM_ERROR_TYPE_NOT_FOUND:
      case GST_STREAM_ERROR_WRONG_TYPE:
      case GST_STREAM_ERROR_CODEC_NOT_FOUND:
      case GST_STREAM_ERROR_DECODE:
      case GST_STREAM_ERROR_DEMUX:
      case GST_STREAM_ERROR_FORMAT:
        return kMediaErrorUnsupportedStream;
      default:
        return E_FAIL;
    }
  }
  if (error->domain == GST_CORE_ERROR && error->code == GST_CORE_ERROR_MISSING_PLUGIN) return kMediaErrorCannotRender;
  return E_FAIL;
}

HRESULT ResultFromErrorMessage(GstMessage* message) {
  GError* error = nullptr;
  gchar* debug = nullptr;
  gst_message_parse_error(message, &error, &debug);
  const HRESULT result = ResultFromError(error, debug);
  g_clear_error(&error);
  g_free(debug);
  return result;
}

std::shared_ptr<BusLink> BusLink::Connect(GstElement* pipeline, Callback callback, void* target) {
  auto link = std::make_shared<BusLink>();
  {
    std::lock_guard<std::mutex> lock(link->m_lock);
    link->m_pipeline = pipeline;
    link->m_callback = callback;
    link->m_target = target;
  }
  GstBus* bus = gst_element_get_bus(pipeline);
  gst_bus_set_sync_handler(bus, &BusLink::OnMessage, new std::shared_ptr<BusLink>(link),
                           [](gpointer data) { delete static_cast<std::shared_ptr<BusLink>*>(data); });
  gst_object_unref(bus);
  return link;
}

void BusLink::Cut() {
  std::lock_guard<std::mutex> lock(m_lock);
  m_target = nullptr;
}

GstBusSyncReply BusLink::OnMessage(GstBus*, GstMessage* message, gpointer data) {
  BusLink& link = **static_cast<std::shared_ptr<BusLink>*>(data);
  std::lock_guard<std::mutex> lock(link.m_lock);
  if (link.m_target == nullptr) return GST_BUS_DROP;
  return link.m_callback(link.m_pipeline, message, link.m_target);
}

void DestroyPipeline(GstElement** pipeline, BusLink* link) {
  if (link != nullptr) link->Cut();
  if (*pipeline == nullptr) return;
  gst_element_set_state(*pipeline, GST_STATE_NULL);
  GstBus* bus = gst_element_get_bus(*pipeline);
  if (bus != nullptr) {
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
  }
  gst_object_unref(*pipeline);
  *pipeline = nullptr;
}

GQuark ResultErrorDomain() { return g_quark_from_static_string("vela-media-result"); }

void PostResultError(GstElement* element, HRESULT result, const char* text) {
  GError* error = g_error_new_literal(ResultErrorDomain(), result, text);
  gst_element_post_message(element, gst_message_new_error(GST_OBJECT(element), error, text));
  g_error_free(error);
}

GstStateChangeReturn WaitForState(GstElement* element, GstState* state, GstState* pending, uint32_t timeoutMs) {
  return gst_element_get_state(element, state, pending, static_cast<GstClockTime>(timeoutMs) * GST_MSECOND);
}

double AppliedSoftVolume(GstElement* playbin) {
  if (playbin == nullptr || !GST_IS_BIN(playbin)) return -1.0;
  double level = -1.0;
  GstIterator* it = gst_bin_iterate_recurse(GST_BIN(playbin));
  GValue item = G_VALUE_INIT;
  bool done = false;
  while (!done) {
    switch (gst_iterator_next(it, &item)) {
      case GST_ITERATOR_OK: {
        GstElement* element = GST_ELEMENT(g_value_get_object(&item));
        GstElementFactory* factory = gst_element_get_factory(element);
        if (factory != nullptr && g_strcmp0(GST_OBJECT_NAME(factory), "volume") == 0) {
          gdouble volume = 0.0;
          gboolean mute = FALSE;
          g_object_get(element, "volume", &volume, "mute", &mute, nullptr);
          level = mute ? 0.0 : volume;
          done = true;
        }
        g_value_reset(&item);
        break;
      }
      case GST_ITERATOR_RESYNC:
        gst_iterator_resync(it);
        break;
      default:
        done = true;
        break;
    }
  }
  g_value_unset(&item);
  gst_iterator_free(it);
  return level;
}

}  // namespace plat::gst
