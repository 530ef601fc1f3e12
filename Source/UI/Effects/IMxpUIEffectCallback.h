// Told by an effect when it starts, on every step and when it finishes.
// The effect owns its callback and deletes it with itself.
#pragma once

class MxpUIEffect;

class IMxpUIEffectCallback {
 public:
  static constexpr int kEventUpdate = 0;
  static constexpr int kEventStarted = 1;
  static constexpr int kEventFinished = 2;

  virtual ~IMxpUIEffectCallback() = default;
  virtual void OnEffectEvent(int event, MxpUIEffect* effect) = 0;
};
