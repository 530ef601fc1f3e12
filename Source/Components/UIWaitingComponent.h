// The busy indicator: an image that turns at a constant speed while it is at
// least partly visible and fades in and out. Its only child is the image;
// its fade effect is a kept interpolation effect whose value is the image's
// alpha.
//
// Threads: built on any thread; Show, Hide, the fade callback and the
// turning run on the render thread.
#pragma once

#include <cstdint>

#include "Platform/Core/Result.h"
#include "Source/Components/MxpUIComponent.h"

class MxpUIEffect;
class MxpUIEffectManager;
class MxpUIInterpolationEffect;

class UIWaitingComponent : public MxpUIComponent {
 public:
  static constexpr uint32_t kDefaultSpeed = 360;  // degrees per second
  static constexpr int32_t kFadeMs = 250;

  UIWaitingComponent(MxpUIEngine* engine, MxpUIEffectManager* effectManager);

  // Makes the fade effect: a callback bound to OnFadeEffect and an
  // interpolation from 0 to 0 over 0 ms, kept after it ends, set up before
  // it is handed to the effect manager (so any thread may call this).
  // E_UNEXPECTED without an effect manager, E_OUTOFMEMORY when allocation
  // fails; an effect made before is stopped and replaced.
  HRESULT CreateFadeEffect();
  // Takes a fade effect made by the caller (kept, calling OnFadeEffect).
  void SetFadeEffect(MxpUIInterpolationEffect* effect);
  MxpUIInterpolationEffect* GetFadeEffect() const { return m_fadeEffect; }

  // The image becomes the only child (a previous one is released) and takes
  // the present fade alpha.
  void SetImage(MxpUIComponent* image);
  MxpUIComponent* GetImage() const { return m_image; }

  // Fades to 1.0 (Show) or 0 (Hide) from the present value over 250 ms, or
  // at the next effect step when immediately is true. Nothing without a
  // fade effect.
  void Show(bool immediately);
  void Hide(bool immediately);
  bool IsShown() const { return m_shown; }

  // The fade effect's callback: the effect value becomes the image's alpha.
  void OnFadeEffect(int event, MxpUIEffect* effect);

  void CollectDrawList(MxpUINode** heads) override;
  void SetLayer(int layer) override;
  void Release() override;

  void SetSpeed(uint32_t degreesPerSecond) { m_speed = degreesPerSecond; }
  uint32_t GetSpeed() const { return m_speed; }
  // 16.16 degrees, always within [0, 360).
  MxpFixed GetAngle() const { return m_angle; }
  MxpFixed GetFadeAlpha() const { return m_fadeAlpha; }

 protected:
  ~UIWaitingComponent() override = default;

 private:
  void StartFade(MxpFixed target, bool immediately);
  void StopFadeEffect();

  uint32_t m_speed = kDefaultSpeed;
  MxpFixed m_angle = 0;
  MxpUIComponent* m_image = nullptr;
  MxpUIEffectManager* m_effectManager;
  MxpUIInterpolationEffect* m_fadeEffect = nullptr;
  bool m_shown = false;
  uint32_t m_lastTick;
  MxpFixed m_fadeAlpha = 0;
};
