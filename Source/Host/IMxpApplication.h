// What the frame loop drives: the application object.
#pragma once

#include <cstdint>

class IMxpApplication {
 public:
  virtual void InitializeComponents() = 0;
  // First step of shutdown, while the background workers still run.
  virtual void PreRelease() = 0;
  // After the background workers have stopped.
  virtual void Release() = 0;
  virtual void SetActive(bool active) = 0;
  virtual bool IsActive() = 0;
  // Fades the screen to black, holds it, and fades back (milliseconds).
  virtual void FadeThroughBlack(int32_t fadeInMs, int32_t holdMs, int32_t fadeOutMs) = 0;

 protected:
  virtual ~IMxpApplication() = default;
};
