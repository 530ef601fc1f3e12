/*
 * Starts GStreamer once per process on the media worker and reports how that went. The first Start
 * moves g_state out of kNotBegun and posts the work; Initialize then waits on g_started and reads
 * the outcome from g_state. The audio sink name is separate from this: it has its own lock and can
 * be set or read without a start.
 */
#include "Platform/Media/MediaRuntime.h"

#include <gst/gst.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "Platform/Core/PlatformLog.h"
#include "Platform/Core/Sync.h"
#include "Platform/Media/GstHelpers.h"
#include "Platform/Media/MediaWorker.h"

namespace plat {
namespace {
enum class StartState { kNotBegun, kStarting, kRunning, kFailed };
std::atomic<StartState> g_state{StartState::kNotBegun};
// Set once the start is over, however it ended.
Event g_started{true, false};

std::mutex g_sinkLock;
std::string g_sinkName;
}  // namespace

void MediaRuntime::Start() {
  StartState expected = StartState::kNotBegun;
  // Of several threads calling at once, one wins this exchange; the rest return without posting a
  // second start.
  if (!g_state.compare_exchange_strong(expected, StartState::kStarting)) return;
  // The worker's first task: every pipeline's work is queued behind it.
  MediaWorker::Post([]() {
    GError* error = nullptr;
    const bool running = gst_init_check(nullptr, nullptr, &error) != FALSE;
    if (!running) {
      PlatformLog("media: the media framework cannot start: %s", error != nullptr ? error->message : "unknown error");
      g_clear_error(&error);
    }
    // Stored before the event is set, so a thread woken in Initialize reads the outcome and not
    // kStarting.
    g_state = running ? StartState::kRunning : StartState::kFailed;
    g_started.Set();
  });
}

bool MediaRuntime::Initialize() {
  Start();
  // On the worker the start has run: it is the worker's first task.
  if (!MediaWorker::IsCurrentThread()) g_started.Wait();
  return g_state.load() == StartState::kRunning;
}

uint64_t MediaRuntime::PlaybackStarts() { return gst::PlaybackStarts(); }

bool MediaRuntime::HasFailed() { return g_state.load() == StartState::kFailed; }

void MediaRuntime::SetAudioSinkName(const std::string& name) {
  std::lock_guard<std::mutex> lock(g_sinkLock);
  g_sinkName = name;
}

std::string MediaRuntime::AudioSinkName() {
  {
    std::lock_guard<std::mutex> lock(g_sinkLock);
    if (!g_sinkName.empty()) return g_sinkName;
  }
  const char* fromEnvironment = std::getenv("VELA_AUDIO_SINK");
  // A variable that is set but empty counts as unset.
  if (fromEnvironment != nullptr && *fromEnvironment != '\0') return fromEnvironment;
  return "autoaudiosink";
}

bool MediaRuntime::IsElementAvailable(const char* factoryName) {
  if (factoryName == nullptr || !Initialize()) return false;
  GstElementFactory* factory = gst_element_factory_find(factoryName);
  if (factory == nullptr) return false;
  // The find returned a reference that belongs to this caller.
  gst_object_unref(factory);
  return true;
}

}  // namespace plat
