// An input listener that records what reaches it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Source/Engine/IMxpUIInputListener.h"

// Turns each key, pointer and char event into one text line in the log, stored before any hook
// runs, so a hook finds its own event already there.
struct RecordingListener : IMxpUIInputListener {
  // Without a shared vector, log points into this very object, so a copy would still write to the
  // original's own.
  explicit RecordingListener(std::string name = "", std::vector<std::string>* shared = nullptr)
      : name(std::move(name)), log(shared != nullptr ? shared : &own) {}
  void OnKeyEvent(uint32_t key, uint32_t type, bool* handled) override {
    // Any type but 1 reads as up; name "a:" with key 13 and type 1 gives "a:key 13 down".
    log->push_back(name + "key " + std::to_string(key) + (type == 1 ? " down" : " up"));
    if (handles) *handled = true;
    if (onKey) onKey();
  }
  void OnPointerEvent(uint32_t type, const MxpPoint* p, uint32_t, bool* handled) override {
    log->push_back(name + "pointer " + std::to_string(type) + " " + std::to_string(p->x) + "," + std::to_string(p->y));
    if (handles) *handled = true;
    if (onPointer) onPointer(type);
  }
  void OnCharEvent(uint16_t c, bool* handled) override {
    log->push_back(name + "char " + std::to_string(c));
    if (handles) *handled = true;
  }
  bool IsActive() override { return active; }

  std::string name;
  std::vector<std::string> own;
  std::vector<std::string>* log;
  bool active = true;
  // While false, *handled keeps the caller's value rather than being cleared.
  bool handles = false;
  // Run after each key or pointer event is recorded.
  std::function<void()> onKey;
  std::function<void(uint32_t type)> onPointer;
};
