/*
 * Plays a ring animation at a press point by swapping textures on one sprite, paced by a timer
 * effect. Start resets the counter, replaces the timer and places the node; OnTimerTick advances
 * the counter and changes the texture; the draw pass stops the timer once the counter reaches the
 * frame count. m_timer names the run that counts, so a tick from a replaced timer changes nothing.
 * The textures are references counted by the texture cache, and Release has to hand them back
 * before the base release.
 */
#include "VelaPanel/Lists/LongpressIndicator.h"

#include <GLES/gl.h>

#include <new>
#include <string>

#include "Platform/Core/Clock.h"
#include "Platform/Gfx/FrameStats.h"
#include "Source/Engine/MxpUIEngine.h"
#include "Source/Engine/MxpUINodeSprite.h"
#include "Source/Factory/MxpUIComponentFactory.h"
#include "Source/Runtime/MxpLog.h"
#include "Source/Textures/TextureCache.h"
#include "Source/UI/Effects/MxpUIEffectCallback.h"
#include "Source/UI/Effects/MxpUIEffectManager.h"
#include "Source/UI/Effects/MxpUITimerEffect.h"
#include "Source/UI/MxpUILogic.h"

LongpressIndicator::LongpressIndicator(MxpUIEngine* engine) : MxpUIComponent(engine) {
  // Comes before the sprite is made, because the sprite takes its size from m_frameSize.
  if (m_screenSet.ApplyScreen()) m_frameSize = MxpIntToFixed(kQvgaFrameSize);
  m_sprite = new (std::nothrow) MxpUINodeSprite(engine, nullptr);
  if (m_sprite != nullptr) {
    m_sprite->SetAlignment(kAlignCenter);
    m_sprite->SetSize(m_frameSize, m_frameSize);
    // A frame that could not be loaded draws nothing, not a white square.
    m_sprite->SetDrawUntextured(false);
    AddChild(m_sprite);
  }
  Hide();
}

bool LongpressIndicator::LoadFrames() {
  if (m_loadTried) return m_texturesLoaded;
  // Set before the attempt: CollectDrawList calls here for as long as the flag is unset, and would
  // otherwise repeat a failing load on every pass.
  m_loadTried = true;
  m_texturesLoaded = InitializeTextures();
  if (!m_texturesLoaded) MXP_LOG_ERROR("Failed to initialize textures for longpress indicator");
  return m_texturesLoaded;
}

LongpressIndicator::~LongpressIndicator() { StopTimer(); }

bool LongpressIndicator::InitializeTextures() {
  MxpUILogic* logic = MxpUILogic::getInstance();
  MxpUIComponentFactory* factory = logic != nullptr ? logic->GetComponentFactory() : nullptr;
  for (int i = 0; i < kFrameCount; ++i) {
    // File numbers start at 1, so index 0 holds lp1.png and index 7 holds lp8.png.
    const std::wstring name = L"\\longpress\\lp" + std::to_wstring(i + 1) + L".png";
    MxpUITexture* texture = nullptr;
    if (factory == nullptr || FAILED(factory->LoadTexture(m_screenSet.GetImagePath(name), 0, &texture, false, 0, 0, 0))) {
      MXP_LOG_ERROR("LongpressIndicator::InitializeTextures - Error creating texture %d\n", i + 1);
      // Textures loaded before the failure stay in m_textures, where Release finds and returns
      // them.
      return false;
    }
    m_textures[i] = texture;
  }
  return true;
}

MxpUITexture* LongpressIndicator::GetFrameTexture(int index) const {
  return index >= 0 && index < kFrameCount ? m_textures[index] : nullptr;
}

void LongpressIndicator::StopTimer() {
  // The effect manager deletes a stopped effect at its next tick without
  // telling this indicator.
  if (m_timer != nullptr) m_timer->Stop();
  m_timer = nullptr;
}

void LongpressIndicator::Release() {
  // A deferred release must leave the timer and textures alone, as the indicator is still in use
  // until the real one.
  if (DeferRelease()) return;
  StopTimer();
  // The sprite would release the texture it shows itself; cache references
  // go back to the cache instead.
  if (m_sprite != nullptr) m_sprite->SetTexture(nullptr);
  for (MxpUITexture*& texture : m_textures) {
    if (texture != nullptr) TextureCache::GetInstance()->DecreaseRefCountInCache(texture);
    texture = nullptr;
  }
  MxpUIComponent::Release();
}

void LongpressIndicator::SetLayer(int layer) {
  if (m_sprite != nullptr) m_sprite->SetLayer(layer);
}

void LongpressIndicator::Show() {
  if (m_sprite != nullptr) m_sprite->SetFlags(kFlagVisible, false);
}

void LongpressIndicator::Hide() {
  // A hidden ring steps no further: the next Start begins it again.
  StopTimer();
  if (m_sprite != nullptr) m_sprite->ClearFlags(kFlagVisible, false);
}

void LongpressIndicator::Start(int32_t holdMs, const MxpPoint& point) {
  m_frameCounter = 0;
  m_holdTimeMs = holdMs;
  m_startTick = plat::Clock::Get().TickCount();
  // A hold of 1000 ms gives (1000 - 200) / 8 = 100 ms. The division drops the remainder, so a hold
  // below 208 ms gives 0 or less and is refused.
  const int32_t period = (holdMs - kStartDelayMs) / kFrameCount;
  if (period <= 0) {
    MXP_LOG_ERROR("period <= 0\n");
    return;
  }
  LoadFrames();
  StopTimer();
  Show();
  // Visible but transparent: the sprite may still carry the last frame of an earlier run, which
  // must not show during the start delay. The first tick makes it opaque.
  if (m_sprite != nullptr) m_sprite->SetAlpha(0);
  MxpUILogic* logic = MxpUILogic::getInstance();
  MxpUIEffectManager* effects = logic != nullptr ? logic->GetEffectManager() : nullptr;
  auto* callback = new (std::nothrow) MxpUIEffectCallback<LongpressIndicator>(this, &LongpressIndicator::OnTimerTick);
  MxpUITimerEffect* timer = nullptr;
  if (effects == nullptr || callback == nullptr ||
      FAILED(effects->CreateTimerEffect(callback, period, kStartDelayMs, &timer))) {
    // Without an effect manager nobody has been handed the callback, so it is deleted here.
    if (effects == nullptr) delete callback;
    MXP_LOG_ERROR("Couldn't create the long-press timer\n");
  } else {
    m_timer = timer;
  }
  // The point is in window pixels; the view's origin is its centre.
  int32_t parentX = 0;
  int32_t parentY = 0;
  if (MxpUINode* parent = GetParent()) {
    // A dirty parent has not yet worked its latest move into its world matrix. Elements 12 and 13
    // of that matrix are the x and y translation.
    if (parent->HasFlag(kFlagDirty)) parent->ApplyTransform();
    parentX = MxpFixedToInt(parent->GetWorldMatrix()[12]);
    parentY = MxpFixedToInt(parent->GetWorldMatrix()[13]);
  }
  const int32_t halfWidth = m_engine != nullptr ? m_engine->GetViewWidth() / 2 : 0;
  const int32_t halfHeight = m_engine != nullptr ? m_engine->GetViewHeight() / 2 : 0;
  if (GetParent() != nullptr) {
    // In a view 480 wide with the parent at 0, x = 300 becomes 300 - 0 - 240 = 60. The subtraction
    // is done in 64 bits, so it cannot overflow.
    SetPosition(MxpIntToFixed(static_cast<int64_t>(point.x) - parentX - halfWidth),
                MxpIntToFixed(static_cast<int64_t>(point.y) - parentY - halfHeight), 0);
  } else {
    SetPosition(MxpIntToFixed(point.x), MxpIntToFixed(point.y), 0);
  }
  // Kept for Restart, which passes the same window point again.
  m_x = point.x;
  m_y = point.y;
}

void LongpressIndicator::Restart(int32_t holdMs) { Start(holdMs, MxpPoint{m_x, m_y}); }

void LongpressIndicator::OnTimerTick(int event, MxpUIEffect* effect) {
  if (event != IMxpUIEffectCallback::kEventUpdate || effect == nullptr || effect != m_timer) return;
  // Counted up before use, so the first tick shows index 1. With a period of 100 ms that is 300 ms
  // after Start; the seventh tick, at 900 ms, shows index 7, and the eighth changes no texture.
  ++m_frameCounter;
  if (m_sprite == nullptr) return;
  m_sprite->SetAlpha(kMxpFixedOne);
  if (m_frameCounter < static_cast<uint32_t>(kFrameCount)) {
    MxpUITexture* frame = m_textures[m_frameCounter];
    if (frame != nullptr) m_sprite->SetTexture(frame, GL_MODULATE);
    m_sprite->SetSize(m_frameSize, m_frameSize);
  }
}

void LongpressIndicator::CollectDrawList(MxpUINode** heads) {
  if (!m_loadTried && plat::FrameStats::Presented() > 0) LoadFrames();
  // Only the timer ends here; the sprite stays visible with its last frame. Start resets the
  // counter before it creates a timer, so a new run is not cut off by this test.
  if (m_frameCounter >= static_cast<uint32_t>(kFrameCount) && m_timer != nullptr) StopTimer();
  MxpUIComponent::CollectDrawList(heads);
}
