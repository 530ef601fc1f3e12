// The application singleton that the frame loop drives.
#pragma once

#include <atomic>

#include "Source/Host/IMxpApplication.h"

class VelaApplication : public IMxpApplication {
 public:
  static VelaApplication* GetInstance();

  void InitializeComponents() override;
  void PreRelease() override;
  void Release() override;
  void SetActive(bool active) override;
  bool IsActive() override;
  void FadeThroughBlack() override;

 private:
  VelaApplication() = default;
  ~VelaApplication() override = default;
  std::atomic<bool> m_active{false};
};
