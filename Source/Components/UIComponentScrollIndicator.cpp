/*
 * Turns scroll reports into a thumb position and a timed fade. OnListMoved hands its span to
 * UpdateThumb, which drops repeats and lets LayOut place the sprites; LayOut starts the fade-in
 * through Show. The effect manager then drives OnFadeEffect, which writes the alpha and, at full
 * value, calls Show(false) for the held fade-out. Initialize has to succeed first: until then the
 * sprite and effect pointers are null and are skipped. m_last keeps the last report so that
 * SetSize can lay it out again.
 */
#include "Source/Components/UIComponentScrollIndicator.h"

#include <algorithm>
#include <new>

#include "Source/Engine/MxpUINodeSprite.h"
#include "Source/UI/Effects/MxpUIEffectCallback.h"
#include "Source/UI/Effects/MxpUIEffectManager.h"
#include "Source/UI/Effects/MxpUIInterpolationEffect.h"

namespace {
// value * numerator / denominator without overflow, truncated.
int64_t Scale(int64_t value, int64_t numerator, int64_t denominator) {
  if (denominator == 0) return 0;
  // The product of two 64-bit values fits in 128 bits, so only the quotient can leave the int64_t
  // range, and it is clamped.
  const __int128 result = static_cast<__int128>(value) * numerator / denominator;
  if (result > INT64_MAX) return INT64_MAX;
  if (result < INT64_MIN) return INT64_MIN;
  return static_cast<int64_t>(result);
}
}  // namespace

UIComponentScrollIndicator::UIComponentScrollIndicator(MxpUIEngine* engine, MxpUIEffectManager* effectManager)
    : MxpUIComponent(engine), m_effectManager(effectManager) {}

// Sprites and effect are each made only when still missing, so a call after a failure makes just
// what is left.
HRESULT UIComponentScrollIndicator::Initialize() {
  if (m_frame == nullptr) {
    MxpUINodeSprite* sprites[4] = {};
    for (MxpUINodeSprite*& sprite : sprites) {
      sprite = new (std::nothrow) MxpUINodeSprite(m_engine, nullptr);
      if (sprite == nullptr) {
        // None of the sprites is a child yet, so those already made are released by hand; the
        // unmade entries are still null.
        for (MxpUINodeSprite* made : sprites) {
          if (made != nullptr) made->Release();
        }
        return E_OUTOFMEMORY;
      }
      sprite->SetAlignment(kAlignLeft | kAlignTop);
      sprite->SetLayer(kLayer);
    }
    m_frame = sprites[0];
    m_track = sprites[1];
    m_thumbFrame = sprites[2];
    m_thumb = sprites[3];
    // Within a layer the child added first is drawn last: the thumb goes on
    // top of its frame, both on top of the track and the outer frame.
    AddChild(m_thumb);
    AddChild(m_thumbFrame);
    AddChild(m_track);
    AddChild(m_frame);
  }
  if (m_fadeEffect == nullptr && m_effectManager != nullptr) {
    auto* callback = new (std::nothrow)
        MxpUIEffectCallback<UIComponentScrollIndicator>(this, &UIComponentScrollIndicator::OnFadeEffect);
    if (callback == nullptr) return E_OUTOFMEMORY;
    auto* effect = new (std::nothrow) MxpUIInterpolationEffect(callback, m_effectManager->GetTime());
    if (effect == nullptr) {
      delete callback;
      return E_OUTOFMEMORY;
    }
    // Set up and kept before the manager sees it: Initialize may run on a
    // page loader's thread while the render thread steps effects.
    effect->Setup(kMxpFixedOne, 0, kFadeMs, kHoldMs, MxpUIEffect::kCurveLinear, MxpUIEffect::kEasingLinear);
    effect->SetKeep(true);
    const HRESULT hr = m_effectManager->AddEffect(effect, nullptr);
    if (FAILED(hr)) return hr;
    // Stored only after the manager has accepted it, so Show does nothing with an effect that was
    // not added.
    m_fadeEffect = effect;
  }
  SetFrameColor(kFrameColor[0], kFrameColor[1], kFrameColor[2]);
  SetTrackColor(kTrackColor[0], kTrackColor[1], kTrackColor[2]);
  SetThumbColor(kThumbColor[0], kThumbColor[1], kThumbColor[2]);
  return S_OK;
}

void UIComponentScrollIndicator::OnListMoved(MxpFixed viewHeight, int64_t contentHeight, int64_t position) {
  UpdateThumb(0, contentHeight, position, position + viewHeight);
}

void UIComponentScrollIndicator::UpdateThumb(int64_t rangeStart, int64_t rangeEnd, int64_t visibleStart,
                                             int64_t visibleEnd) {
  if (rangeEnd <= rangeStart || visibleEnd <= visibleStart) return;
  // The list reports on each frame. Without this test a resting list would restart the fade-in
  // again and again and the bar would not fade out.
  if (m_last[0] == rangeStart && m_last[1] == rangeEnd && m_last[2] == visibleStart && m_last[3] == visibleEnd) {
    return;
  }
  m_last[0] = rangeStart;
  m_last[1] = rangeEnd;
  m_last[2] = visibleStart;
  m_last[3] = visibleEnd;
  LayOut(rangeStart, rangeEnd, visibleStart, visibleEnd);
}

void UIComponentScrollIndicator::LayOut(int64_t rangeStart, int64_t rangeEnd, int64_t visibleStart,
                                        int64_t visibleEnd) {
  // An overscrolled list reports a span past its range. With a bar and view of 100 and content of
  // 400, position 100 gives a thumb 25 high at 25; position -20 is cut to the span 0 to 80, a
  // thumb 20 high at 0.
  visibleStart = std::clamp(visibleStart, rangeStart, rangeEnd);
  visibleEnd = std::clamp(visibleEnd, rangeStart, rangeEnd);
  const int64_t range = rangeEnd - rangeStart;
  const int64_t width = m_width;
  const int64_t height = m_height;
  int64_t thumbHeight = Scale(visibleEnd - visibleStart, height, range);
  int64_t thumbTop = Scale(visibleStart - rangeStart, height, range);
  if (thumbHeight < kMinThumbHeight) {
    thumbHeight = kMinThumbHeight;
    const int64_t end = Scale(visibleEnd - rangeStart, height, range);
    // The enlarged thumb keeps its lower edge at the end of the span. For a bar of 100 pixels and
    // the span 9900 to 10000 of 10000, height 1 at 99 becomes height 8 at 92; near the top the
    // result would be negative and becomes 0.
    if (thumbTop + thumbHeight > end) thumbTop = end - thumbHeight;
    if (thumbTop < 0) thumbTop = 0;
  }
  const MxpFixed one = kMxpFixedOne;
  const MxpFixed top = MxpFixedSaturate(thumbTop);
  const MxpFixed thumbH = MxpFixedSaturate(thumbHeight);
  const MxpFixed innerW = MxpFixedSaturate(std::max<int64_t>(0, width - 2 * one));
  if (m_frame != nullptr) {
    m_frame->SetPosition(0, 0, 0);
    m_frame->SetSize(m_width, m_height);
  }
  if (m_track != nullptr) {
    m_track->SetPosition(one, one, 0);
    m_track->SetSize(innerW, MxpFixedSaturate(std::max<int64_t>(0, height - 2 * one)));
  }
  if (m_thumbFrame != nullptr) {
    m_thumbFrame->SetPosition(0, top, 0);
    m_thumbFrame->SetSize(m_width, thumbH);
  }
  if (m_thumb != nullptr) {
    m_thumb->SetPosition(one, MxpFixedSaturate(thumbTop + one), 0);
    m_thumb->SetSize(innerW, MxpFixedSaturate(std::max<int64_t>(0, thumbHeight - 2 * one)));
  }
  // Everything in view: nothing to show.
  if (visibleStart == rangeStart && visibleEnd == rangeEnd) return;
  Show(true);
}

void UIComponentScrollIndicator::SetLayer(int layer) {
  for (MxpUINodeSprite* sprite : {m_frame, m_track, m_thumbFrame, m_thumb}) {
    if (sprite != nullptr) sprite->SetLayer(layer);
  }
}

void UIComponentScrollIndicator::SetSize(MxpFixed width, MxpFixed height) {
  // Stored first, since LayOut reads m_width and m_height.
  MxpUINode::SetSize(width, height);
  // The last report is laid out again for the new size; UpdateThumb would
  // skip it as a repeat.
  if (m_last[1] > m_last[0] && m_last[3] > m_last[2]) LayOut(m_last[0], m_last[1], m_last[2], m_last[3]);
}

void UIComponentScrollIndicator::SetFrameColor(MxpFixed r, MxpFixed g, MxpFixed b) {
  for (MxpUINodeSprite* sprite : {m_frame, m_thumbFrame}) {
    if (sprite != nullptr) sprite->SetColor(r, g, b, kMxpFixedOne);
  }
}

void UIComponentScrollIndicator::SetTrackColor(MxpFixed r, MxpFixed g, MxpFixed b) {
  if (m_track != nullptr) m_track->SetColor(r, g, b, kMxpFixedOne);
}

void UIComponentScrollIndicator::SetThumbColor(MxpFixed r, MxpFixed g, MxpFixed b) {
  if (m_thumb != nullptr) m_thumb->SetColor(r, g, b, kMxpFixedOne);
}

void UIComponentScrollIndicator::Show(bool on) {
  if (m_fadeEffect == nullptr || m_effectManager == nullptr) return;
  m_fadeEffect->Restart(m_effectManager->GetTime());
  if (on) {
    // Starting at the present value lets a movement during the fade-out brighten the bar again
    // without a jump.
    m_fadeEffect->Setup(m_fadeEffect->GetValue(), kMxpFixedOne, kFadeMs, 0, MxpUIEffect::kCurveLinear,
                        MxpUIEffect::kEasingLinear);
  } else {
    m_fadeEffect->Setup(kMxpFixedOne, 0, kFadeMs, kHoldMs, MxpUIEffect::kCurveLinear, MxpUIEffect::kEasingLinear);
  }
  m_shown = on;
}

void UIComponentScrollIndicator::OnFadeEffect(int event, MxpUIEffect* effect) {
  if (effect == nullptr) return;
  // The value stays at 1.0 during the hold. m_shown, cleared by Show(false), keeps later steps
  // from restarting the hold each time.
  if (effect->GetValue() >= kMxpFixedOne && m_shown) Show(false);
  // Read again, because Show may just have set up the effect anew.
  const MxpFixed alpha = effect->GetValue();
  for (MxpUINodeSprite* sprite : {m_frame, m_track, m_thumbFrame, m_thumb}) {
    if (sprite != nullptr) sprite->SetAlpha(alpha);
  }
}

void UIComponentScrollIndicator::Release() {
  if (DeferRelease()) return;
  // The effect calls back into the indicator: stopped, the manager deletes
  // it at its next tick without calling it again.
  if (m_fadeEffect != nullptr) m_fadeEffect->Stop();
  m_fadeEffect = nullptr;
  m_frame = m_track = m_thumbFrame = m_thumb = nullptr;
  MxpUIComponent::Release();
}
