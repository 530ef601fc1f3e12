#include "Platform/Media/MediaRuntime.h"

#include <gst/gst.h>

#include <cstdlib>
#include <mutex>

#include "Platform/Core/PlatformLog.h"

namespace plat {
namespace {
std::once_flag g_initOnce;
bool g_initialized = false;

std::mutex g_sinkLock;
std::string g_sinkName;
}  // namespace

bool MediaRuntime::Initialize() {
  std::call_once(g_initOnce, []() {
    GError* error = nullptr;
    g_initialized = gst_init_check(nullptr, nullptr, &error) != FALSE;
    if (!g_initialized) {
      PlatformLog("media: the media framework cannot start: %s", error != nullptr ? error->message : "unknown error");
      g_clear_error(&error);
    }
  });
  return g_initialized;
}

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
  if (fromEnvironment != nullptr && *fromEnvironment != '\0') return fromEnvironment;
  return "autoaudiosink";
}

bool MediaRuntime::IsElementAvailable(const char* factoryName) {
  if (factoryName == nullptr || !Initialize()) return false;
  GstElementFactory* factory = gst_element_factory_find(factoryName);
  if (factory == nullptr) return false;
  gst_object_unref(factory);
  return true;
}

}  // namespace plat
