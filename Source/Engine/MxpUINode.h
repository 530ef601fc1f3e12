// Scene-graph node. The scene-changed flag asks the frame loop for a frame;
// any thread may set it.
#pragma once

#include <atomic>

class MxpUINode {
 public:
  static bool IsSceneChanged() { return s_sceneChanged.load(); }
  static void SetSceneChanged(bool changed) { s_sceneChanged.store(changed); }
  // Reads and clears the flag in one step, so a change made by another
  // thread meanwhile is never lost.
  static bool TakeSceneChanged() { return s_sceneChanged.exchange(false); }

 private:
  static inline std::atomic<bool> s_sceneChanged{false};
};
