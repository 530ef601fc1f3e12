/*
 * Builds playbin pipelines with their audio and video outputs, follows their bus messages and
 * tears them down. An owner makes a video sink, hands it to CreatePlaybin, connects a BusLink and
 * starts playback through ChangeState, which marks the requested start on the link. OnMessage runs
 * on whichever thread posts, counts that start and passes the message to the owner's callback
 * under the link's lock. Pipeline errors, and those raised with PostResultError, come back as
 * result codes through ResultFromErrorMessage. DestroyPipeline relies on its order: cut, NULL
 * state, handler removal, unref.
 */
#include "Platform/Media/GstHelpers.h"

#include <gst/video/videooverlay.h>

#include <algorithm>
#include <atomic>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/Core/HeapPolicy.h"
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

// A bin of the elements linked in this order, whose sink pad is the first
// one's; null when an element is missing (null) or they do not link, the
// elements then freed.
GstElement* LinkedBin(const char* name, std::initializer_list<GstElement*> elements) {
  GstElement* bin = gst_bin_new(name);
  const bool all = std::none_of(elements.begin(), elements.end(), [](GstElement* e) { return e == nullptr; });
  if (bin == nullptr || !all) {
    for (GstElement* element : elements) {
      // A new element has only a floating reference: ref_sink makes it a real one, so that the
      // unref frees the element.
      if (element != nullptr) gst_object_unref(gst_object_ref_sink(element));
    }
    if (bin != nullptr) gst_object_unref(gst_object_ref_sink(bin));
    return nullptr;
  }
  bool linked = true;
  GstElement* previous = nullptr;
  for (GstElement* element : elements) {
    // The bin takes each element over here. The loop goes on adding after a failed link, so that
    // freeing the bin below frees them all.
    gst_bin_add(GST_BIN(bin), element);
    if (previous != nullptr && linked) linked = gst_element_link(previous, element) != FALSE;
    previous = element;
  }
  if (!linked) {
    gst_object_unref(gst_object_ref_sink(bin));
    return nullptr;
  }
  GstPad* target = gst_element_get_static_pad(*elements.begin(), "sink");
  gst_element_add_pad(bin, gst_ghost_pad_new("sink", target));
  // The ghost pad holds its own reference to the target, so the one fetched above is dropped.
  gst_object_unref(target);
  return bin;
}

// convert ! scale ! size filter ! X11 image sink drawing into the window.
// The X server need not offer video scaling: the picture is scaled here, to
// the size the filter asks for (borders keep its aspect).
GstElement* CreateWindowVideoSink(uint64_t nativeWindow, GstElement** sizeFilter) {
  GstElement* filter = gst_element_factory_make("capsfilter", nullptr);
  GstElement* sink = gst_element_factory_make("ximagesink", nullptr);
  // Set before the sink starts: without a handle ximagesink opens a window of its own.
  if (sink != nullptr) gst_video_overlay_set_window_handle(GST_VIDEO_OVERLAY(sink), static_cast<guintptr>(nativeWindow));
  GstElement* bin = LinkedBin("video-output", {gst_element_factory_make("videoconvert", nullptr),
                                               gst_element_factory_make("videoscale", nullptr), filter, sink});
  // LinkedBin has freed the filter with the rest by now, so *sizeFilter keeps the null that
  // CreateVideoSink stored.
  if (bin == nullptr) {
    PlatformLog("media: no video output to a window (videoconvert, videoscale, ximagesink); the picture is not shown");
    return nullptr;
  }
  *sizeFilter = filter;
  return bin;
}

// volume ! audio sink. The pipeline applies its volume to the first element
// of its audio output that has one; without one it makes its own, and that
// element outlives the pipeline (a few kilobytes kept for every pipeline
// made). The sink alone when the volume element cannot be put before it.
GstElement* CreateAudioOutput() {
  GstElement* output = LinkedBin("audio-output", {gst_element_factory_make("volume", nullptr), CreateAudioSink()});
  if (output != nullptr) return output;
  PlatformLog("media: no volume element before the audio sink; the pipeline makes its own");
  // The failed LinkedBin freed the sink it was given, so a new one is made.
  return CreateAudioSink();
}

// Calls `visit` for each element in the bin, at any depth, until it answers
// false; nothing for an element that is not a bin.
void ForEachElement(GstElement* bin, const std::function<bool(GstElement*)>& visit) {
  if (bin == nullptr || !GST_IS_BIN(bin)) return;
  GstIterator* it = gst_bin_iterate_recurse(GST_BIN(bin));
  GValue item = G_VALUE_INIT;
  for (bool done = false; !done;) {
    switch (gst_iterator_next(it, &item)) {
      case GST_ITERATOR_OK:
        done = !visit(GST_ELEMENT(g_value_get_object(&item)));
        // Drops the reference that came with the item. A visitor that keeps the element needs one
        // of its own, or a weak one as WatchObjects takes.
        g_value_reset(&item);
        break;
      case GST_ITERATOR_RESYNC:
        // The bin changed during the walk, which starts over, so an element may be visited twice.
        gst_iterator_resync(it);
        break;
      default:
        done = true;
        break;
    }
  }
  g_value_unset(&item);
  gst_iterator_free(it);
}

// Weak references to objects, each kept where it was made (as GLib needs).
class WeakRefs {
 public:
  WeakRefs() = default;
  WeakRefs(const WeakRefs&) = delete;
  WeakRefs& operator=(const WeakRefs&) = delete;
  ~WeakRefs() {
    for (const auto& ref : m_refs) g_weak_ref_clear(ref.get());
  }
  void Add(gpointer object) {
    m_refs.push_back(std::make_unique<GWeakRef>());
    g_weak_ref_init(m_refs.back().get(), object);
  }
  // How many of the objects are still alive.
  int Alive() const {
    int alive = 0;
    for (const auto& ref : m_refs) {
      if (gpointer object = g_weak_ref_get(ref.get())) {
        ++alive;
        // g_weak_ref_get returned a strong reference; keeping it would hold alive the very object
        // being counted.
        g_object_unref(object);
      }
    }
    return alive;
  }

 private:
  std::vector<std::unique_ptr<GWeakRef>> m_refs;
};

}  // namespace

// Splits the configured text at white space, so a value cannot contain a space. "fakesink
// sync=false" gives the name "fakesink", then the property "sync" with the value "false", which
// overrides the TRUE set by CreateFakeSink. When the named element cannot be made, its settings
// are dropped with it.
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
    // gst_util_set_object_arg reports no result, so an unknown property is caught and logged here.
    // A word without "=" is refused as well; the other settings still apply.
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
    // If the window output cannot be built, the fake sink below takes its place with a null
    // *sizeFilter, so callers must expect null even when they passed a window.
    if (GstElement* sink = CreateWindowVideoSink(nativeWindow, sizeFilter)) return sink;
  }
  return CreateFakeSink();
}

// The playbin is returned with a floating reference. The owner sinks it, as MediaGraph does with
// gst_object_ref_sink, and DestroyPipeline later drops that one reference. The video sink is taken
// over even on failure.
GstElement* CreatePlaybin(const std::string& uri, GstElement* videoSink) {
  GstElement* playbin = gst_element_factory_make("playbin", nullptr);
  if (playbin == nullptr) {
    PlatformLog("media: the playbin element is missing (gstreamer1.0-plugins-base)");
    if (videoSink != nullptr) gst_object_unref(gst_object_ref_sink(videoSink));
    return nullptr;
  }
  // These replace playbin's default flags, so extras such as subtitles stay off: 0x2 | 0x10 = 0x12
  // for audio only, 0x13 with video.
  unsigned flags = kPlayFlagAudio | kPlayFlagSoftVolume;
  if (videoSink != nullptr) {
    flags |= kPlayFlagVideo;
    g_object_set(playbin, "video-sink", videoSink, nullptr);
  }
  g_object_set(playbin, "flags", flags, nullptr);
  if (GstElement* sink = CreateAudioOutput()) g_object_set(playbin, "audio-sink", sink, nullptr);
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
  // PostResultError put the result code itself in the error, so it is returned unchanged. A
  // success code would make the error look like success and becomes E_FAIL.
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
  // The parse call handed over copies, which are freed only after ResultFromError has logged them.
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
  // The bus owns this heap copy of the pointer, and the notify deletes it when the handler is
  // removed, as DestroyPipeline does. The link itself holds no reference to the pipeline.
  gst_bus_set_sync_handler(bus, &BusLink::OnMessage, new std::shared_ptr<BusLink>(link),
                           [](gpointer data) { delete static_cast<std::shared_ptr<BusLink>*>(data); });
  gst_object_unref(bus);
  return link;
}

void BusLink::AskedToPlay() {
  // The object lock makes the two states one consistent pair. A pipeline that is PLAYING but on
  // its way to PAUSED counts as not playing, so asking again is a new start. Marking one that
  // simply plays would leave the flag set for a later, unasked PLAYING report.
  GST_OBJECT_LOCK(m_pipeline);
  const bool playing = GST_STATE(m_pipeline) == GST_STATE_PLAYING && GST_STATE_PENDING(m_pipeline) == GST_STATE_VOID_PENDING;
  GST_OBJECT_UNLOCK(m_pipeline);
  if (!playing) m_startAsked = true;
}

GstStateChangeReturn ChangeState(GstElement* pipeline, GstState state, BusLink* link) {
  // Marked first, because the PLAYING message can arrive on another thread before
  // gst_element_set_state returns.
  if (link != nullptr && state == GST_STATE_PLAYING) link->AskedToPlay();
  return gst_element_set_state(pipeline, state);
}

void BusLink::Cut() {
  // Waits for a callback under way. The mutex is not recursive, so the callback must not call Cut,
  // and the caller must hold no lock the callback needs.
  std::lock_guard<std::mutex> lock(m_lock);
  m_target = nullptr;
}

namespace {
std::atomic<uint64_t> g_playbackStarts{0};
}  // namespace

uint64_t PlaybackStarts() { return g_playbackStarts.load(); }

GstBusSyncReply BusLink::OnMessage(GstBus*, GstMessage* message, gpointer data) {
  BusLink& link = **static_cast<std::shared_ptr<BusLink>*>(data);
  GstBusSyncReply reply = GST_BUS_DROP;
  {
    std::lock_guard<std::mutex> lock(link.m_lock);
    if (link.m_target != nullptr) {
      // Elements inside the pipeline report their own state changes too; only the pipeline's
      // count. After the cut nothing is counted.
      if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_STATE_CHANGED &&
          GST_MESSAGE_SRC(message) == GST_OBJECT_CAST(link.m_pipeline)) {
        GstState now = GST_STATE_VOID_PENDING;
        gst_message_parse_state_changed(message, nullptr, &now, nullptr);
        // Counted before the owner hears of it, so that whoever waits for a
        // start and then asks the owner finds it started.
        if (now == GST_STATE_PLAYING && link.m_startAsked.exchange(false)) g_playbackStarts.fetch_add(1);
      }
      reply = link.m_callback(link.m_pipeline, message, link.m_target);
    }
  }
  // The callback must not unref a message it answers with GST_BUS_DROP, as that is done here.
  if (reply == GST_BUS_DROP) gst_message_unref(message);
  return reply;
}

void DestroyPipeline(GstElement** pipeline, BusLink* link) {
  // Comes first, even for a null pipeline, so that messages posted during the shutdown no longer
  // reach the owner.
  if (link != nullptr) link->Cut();
  if (*pipeline == nullptr) return;
  // GStreamer requires an element to be in the NULL state before its last reference goes.
  gst_element_set_state(*pipeline, GST_STATE_NULL);
  GstBus* bus = gst_element_get_bus(*pipeline);
  if (bus != nullptr) {
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
  }
  gst_object_unref(*pipeline);
  *pipeline = nullptr;
  HeapPolicy::GiveBackFreedMemory();
}

GQuark ResultErrorDomain() { return g_quark_from_static_string("vela-media-result"); }

// The callback of a connected link runs inside this call, on the calling thread. The result should
// be a failure code, since ResultFromError turns others into E_FAIL.
void PostResultError(GstElement* element, HRESULT result, const char* text) {
  GError* error = g_error_new_literal(ResultErrorDomain(), result, text);
  gst_element_post_message(element, gst_message_new_error(GST_OBJECT(element), error, text));
  g_error_free(error);
}

GstStateChangeReturn WaitForState(GstElement* element, GstState* state, GstState* pending, uint32_t timeoutMs) {
  // Milliseconds become nanoseconds: 2000 gives 2,000,000,000. A time-out of 0 only polls, and
  // either state pointer may be null.
  return gst_element_get_state(element, state, pending, static_cast<GstClockTime>(timeoutMs) * GST_MSECOND);
}

// The references are shared because std::function needs a copyable target and WeakRefs cannot be
// copied. A pipeline holding three elements gives 5 (itself, its bus, the three) while all live; a
// null one gives 0.
std::function<int()> WatchObjects(GstElement* pipeline) {
  auto refs = std::make_shared<WeakRefs>();
  if (pipeline != nullptr) {
    refs->Add(pipeline);
    if (GstBus* bus = gst_element_get_bus(pipeline)) {
      refs->Add(bus);
      gst_object_unref(bus);
    }
    ForEachElement(pipeline, [&refs](GstElement* element) {
      refs->Add(element);
      return true;
    });
  }
  return [refs] { return refs->Alive(); };
}

double AppliedSoftVolume(GstElement* playbin) {
  double level = -1.0;
  ForEachElement(playbin, [&level](GstElement* element) {
    GstElementFactory* factory = gst_element_get_factory(element);
    // Matches the factory, not the element's own name, and goes on to the next element until one
    // fits.
    if (factory == nullptr || g_strcmp0(GST_OBJECT_NAME(factory), "volume") != 0) return true;
    gdouble volume = 0.0;
    gboolean mute = FALSE;
    g_object_get(element, "volume", &volume, "mute", &mute, nullptr);
    level = mute ? 0.0 : volume;
    return false;
  });
  return level;
}

}  // namespace plat::gst
