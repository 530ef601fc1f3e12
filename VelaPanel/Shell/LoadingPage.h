// The page "loading": a turning rim in the content area beside the tab bar,
// shown while the page of a pressed tab is still being built. It fades in
// and out and blanks the soft keys while it is shown.
#pragma once

#include <cstdint>

#include "VelaPanel/Layout/ScreenSet.h"
#include "VelaPanel/Shell/Page.h"

class MxpUIComponentImage;

class LoadingPage : public Page {
 public:
  // Degrees the rim turns in a second.
  static constexpr int32_t kDegreesPerSecond = 250;

  explicit LoadingPage(MxpUIEngine* engine);

  void Activate(PageParameters& parameters) override;
  void Deactivate() override;
  // Turns the rim by the time since the previous pass.
  void Update() override;
  void OnFadeInStep(int phase, MxpUIEffect* effect) override;
  void OnFadeOutStep(int phase, MxpUIEffect* effect) override;
  // A fade in when entering this page, a fade out otherwise.
  int GetTransitionType(std::wstring fromId, std::wstring toId) override;
  void OnOrientationChanged(bool landscape) override;

  MxpUIComponentImage* GetRim() const { return m_rim; }

 protected:
  ~LoadingPage() override = default;

 private:
  void LayOut(bool landscape);

  ScreenSet m_screenSet;
  MxpUIComponentImage* m_rim = nullptr;
  uint32_t m_lastTick = 0;
};
