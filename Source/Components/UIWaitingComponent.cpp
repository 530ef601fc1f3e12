/*
 * Fades an image in and out and turns it while it is not fully transparent. One interpolation
 * effect serves all fades: Show and Hide restart it, its callback copies the value to the image's
 * alpha, and the draw-list pass advances the angle by the time elapsed. An effect must be set or
 * created first, since Show and Hide do nothing without one.
 */
#include "Source/Components/UIWaitingComponent.h"

#include <new>

#include "Platform/Core/Clock.h"
#include "Source/UI/Effects/MxpUIEffectCallback.h"
#include "Source/UI/Effects/MxpUIEffectManager.h"
#include "Source/UI/Effects/MxpUIInterpolationEffect.h"

namespace {
constexpr int64_t kFullTurn = 360LL * kMxpFixedOne;
}  // namespace

UIWaitingComponent::UIWaitingComponent(MxpUIEngine* engine, MxpUIEffectManager* effectManager)
    : MxpUIComponent(engine), m_effectManager(effectManager), m_lastTick(plat::Clock::Get().TickCount()) {}

HRESULT UIWaitingComponent::CreateFadeEffect() {
  if (m_effectManager == nullptr) return E_UNEXPECTED;
  auto* callback = new (std::nothrow) MxpUIEffectCallback<UIWaitingComponent>(this, &UIWaitingComponent::OnFadeEffect);
  if (callback == nullptr) return E_OUTOFMEMORY;
  auto* effect = new (std::nothrow) MxpUIInterpolationEffect(callback, m_effectManager->GetTime());
  if (effect == nullptr) {
    // No effect exists to take the callback over, so it is deleted here.
    delete callback;
    return E_OUTOFMEMORY;
  }
  effect->Setup(0, 0, 0, 0, MxpUIEffect::kCurveLinear, MxpUIEffect::kEasingLinear);
  // StartFade restarts this same effect for later fades, so it has to outlast the end of one.
  effect->SetKeep(true);
  const HRESULT hr = m_effectManager->AddEffect(effect, nullptr);
  if (FAILED(hr)) return hr;
  SetFadeEffect(effect);
  return S_OK;
}

void UIWaitingComponent::SetFadeEffect(MxpUIInterpolationEffect* effect) {
  // Without this test, setting the present effect again would stop it while it stays in use.
  if (effect == m_fadeEffect) return;
  StopFadeEffect();
  m_fadeEffect = effect;
}

void UIWaitingComponent::StopFadeEffect() {
  // The manager deletes a stopped effect (and its callback, which points
  // here) at its next tick without calling it again.
  if (m_fadeEffect != nullptr) m_fadeEffect->Stop();
  m_fadeEffect = nullptr;
}

void UIWaitingComponent::SetImage(MxpUIComponent* image) {
  if (image == m_image) return;
  if (m_image != nullptr) RemoveChild(m_image, true);
  m_image = image;
  if (image != nullptr) {
    // A new image joins at the present fade level, so one set in mid-fade does not appear at a
    // different strength.
    image->SetAlpha(m_fadeAlpha);
    AddChild(image);
  }
}

void UIWaitingComponent::Show(bool immediately) { StartFade(kMxpFixedOne, immediately); }

void UIWaitingComponent::Hide(bool immediately) { StartFade(0, immediately); }

void UIWaitingComponent::StartFade(MxpFixed target, bool immediately) {
  if (m_fadeEffect == nullptr) return;
  const uint32_t now = m_effectManager != nullptr ? m_effectManager->GetTime() : m_fadeEffect->GetStartTime();
  m_fadeEffect->Restart(now);
  // The fade sets out from the effect's own value, not from a fixed end. A fade that is not
  // immediate takes the full kFadeMs, however short the way left.
  m_fadeEffect->Setup(m_fadeEffect->GetValue(), target, immediately ? 0 : kFadeMs, 0, MxpUIEffect::kCurveLinear,
                      MxpUIEffect::kEasingLinear);
  // Changes with the request, not when the fade has finished.
  m_shown = target != 0;
}

void UIWaitingComponent::OnFadeEffect(int event, MxpUIEffect* effect) {
  if (effect == nullptr) return;
  m_fadeAlpha = effect->GetValue();
  if (m_image != nullptr) m_image->SetAlpha(m_fadeAlpha);
}

void UIWaitingComponent::CollectDrawList(MxpUINode** heads) {
  const uint32_t now = plat::Clock::Get().TickCount();
  // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 is 32.
  const uint32_t elapsed = now - m_lastTick;
  // Updated while the image is hidden too, so the hidden time is not added to the angle in one
  // jump.
  m_lastTick = now;
  if (m_image != nullptr && m_fadeAlpha != 0) {
    // Elapsed time in 16.16 seconds times the speed gives 16.16 degrees; the
    // angle is kept within one turn so that it never overflows.
    const int64_t seconds = (static_cast<int64_t>(elapsed) * kMxpFixedOne) / 1000;
    // 500 ms is 32768; at speed 90 that gives 2949120, which is 45 degrees. Dropping multiples of
    // 360 seconds first keeps the product small and loses only whole turns.
    const int64_t turn = (seconds % (kFullTurn)) * m_speed;
    m_angle = static_cast<MxpFixed>((m_angle + turn % kFullTurn) % kFullTurn);
    m_image->SetRotation(m_angle);
  }
  MxpUINode::CollectDrawList(heads);
}

void UIWaitingComponent::SetLayer(int layer) {
  MxpUINode::SetLayer(layer);
  if (m_image != nullptr) m_image->SetLayer(layer);
}

void UIWaitingComponent::Release() {
  if (DeferRelease()) return;
  // The effect's callback points to this object, so it is stopped before the base class releases
  // the node.
  StopFadeEffect();
  m_image = nullptr;
  MxpUIComponent::Release();
}
