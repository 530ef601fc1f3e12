// What the frame loop drives: the application object.
#pragma once

class IMxpApplication {
 public:
  virtual void InitializeComponents() = 0;
  // First step of shutdown, while the background workers still run.
  virtual void PreRelease() = 0;
  // After the background workers have stopped.
  virtual void Release() = 0;
  virtual void SetActive(bool active) = 0;
  virtual bool IsActive() = 0;
  // Fades the screen through black.
  virtual void FadeThroughBlack() = 0;

 protected:
  virtual ~IMxpApplication() = default;
};
