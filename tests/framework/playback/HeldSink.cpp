/*
 * Derives an element type from GStreamer's fakesink whose step from NULL to READY blocks while a
 * hold is on. The hold flag and the number of blocked starts are shared by the whole file under
 * one mutex, and one condition variable announces changes to either. A HeldSink object must exist
 * before a player opens the sink by name, since its constructor registers the type and then sets
 * the hold.
 */
#include "framework/playback/HeldSink.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace playbacktest {
namespace {

std::mutex g_lock;
std::condition_variable g_changed;
bool g_hold = false;
int g_waiting = 0;
GstElementClass* g_parentClass = nullptr;

GstStateChangeReturn ChangeState(GstElement* element, GstStateChange transition) {
  if (transition == GST_STATE_CHANGE_NULL_TO_READY) {
    std::unique_lock<std::mutex> lock(g_lock);
    ++g_waiting;
    g_changed.notify_all();
    // Waiting gives up the mutex, so LetGo() and IsHolding() can run meanwhile. On a timeout the
    // start goes on although g_hold is still true.
    g_changed.wait_for(lock, std::chrono::milliseconds(HeldSink::kHoldLimitMs), [] { return !g_hold; });
    --g_waiting;
    g_changed.notify_all();
  }
  return g_parentClass->change_state(element, transition);
}

void ClassInit(gpointer klass, gpointer) {
  g_parentClass = GST_ELEMENT_CLASS(g_type_class_peek_parent(klass));
  GST_ELEMENT_CLASS(klass)->change_state = ChangeState;
}

// The fake sink's own type, with the start above: registered once.
void Register() {
  static const bool registered = [] {
    GstElementFactory* factory = gst_element_factory_find("fakesink");
    if (factory == nullptr) return false;
    GstPluginFeature* loaded = gst_plugin_feature_load(GST_PLUGIN_FEATURE(factory));
    gst_object_unref(factory);
    if (loaded == nullptr) return false;
    const GType parent = gst_element_factory_get_element_type(GST_ELEMENT_FACTORY(loaded));
    gst_object_unref(loaded);
    // The subclass adds no fields, so it takes over the parent's class and instance sizes, which
    // are asked for at run time.
    GTypeQuery query;
    g_type_query(parent, &query);
    const GType type = g_type_register_static_simple(parent, "VelaHeldSink", query.class_size, ClassInit,
                                                     query.instance_size, nullptr, static_cast<GTypeFlags>(0));
    return gst_element_register(nullptr, "velaheldsink", GST_RANK_NONE, type) != FALSE;
  }();
  EXPECT_TRUE(registered);
}

}  // namespace

HeldSink::HeldSink() {
  Register();
  std::lock_guard<std::mutex> lock(g_lock);
  g_hold = true;
}

HeldSink::~HeldSink() { LetGo(); }

void HeldSink::LetGo() {
  {
    std::lock_guard<std::mutex> lock(g_lock);
    g_hold = false;
  }
  g_changed.notify_all();
}

bool HeldSink::IsHolding() {
  std::lock_guard<std::mutex> lock(g_lock);
  return g_waiting > 0;
}

bool HeldSink::WaitUntilHolding() {
  std::unique_lock<std::mutex> lock(g_lock);
  return g_changed.wait_for(lock, std::chrono::milliseconds(kHoldLimitMs), [] { return g_waiting > 0; });
}

}  // namespace playbacktest
