// A thin bar beside a scrollable list that shows which part of the content
// is in view: a frame, a track inside it, and a thumb with its own frame, all
// plain coloured quads. Every movement of the list fades the bar in over
// 250 ms; one second after it is fully shown it fades out over 250 ms.
//
// Threads: Initialize may run on any thread; everything else runs on the
// render thread (the list reports from its frame pass, the fade from the
// effect manager).
#pragma once

#include <cstdint>

#include "Platform/Core/Result.h"
#include "Source/Components/IUIListMovementListener.h"
#include "Source/Components/MxpUIComponent.h"

class MxpUIEffect;
class MxpUIEffectManager;
class MxpUIInterpolationEffect;
class MxpUINodeSprite;

class UIComponentScrollIndicator : public MxpUIComponent, public IUIListMovementListener {
 public:
  static constexpr int kLayer = 6;
  static constexpr int32_t kFadeMs = 250;
  static constexpr int32_t kHoldMs = 1000;
  static constexpr MxpFixed kMinThumbHeight = 8 * kMxpFixedOne;
  // Default colours in 16.16: about RGB (104, 118, 134), (138, 151, 165) and
  // (220, 224, 228).
  static constexpr MxpFixed kFrameColor[3] = {26728, 30326, 34438};
  static constexpr MxpFixed kTrackColor[3] = {35466, 38807, 42405};
  static constexpr MxpFixed kThumbColor[3] = {56540, 57568, 58596};

  UIComponentScrollIndicator(MxpUIEngine* engine, MxpUIEffectManager* effectManager);

  // Makes the four sprites (alignment left-top, layer 6) and the fade effect
  // (from 1.0 to 0 over 250 ms after 1000 ms, kept) and gives the sprites
  // the default colours. E_OUTOFMEMORY when a part cannot be made.
  HRESULT Initialize();

  void OnListMoved(MxpFixed viewHeight, int64_t contentHeight, int64_t position) override;
  // Places the thumb for the span [visibleStart, visibleEnd] of the range
  // [rangeStart, rangeEnd] (16.16) and fades the bar in unless everything is
  // in view. A report equal to the last one changes nothing.
  void UpdateThumb(int64_t rangeStart, int64_t rangeEnd, int64_t visibleStart, int64_t visibleEnd);

  void SetLayer(int layer) override;
  // Re-places the thumb from the last report.
  void SetSize(MxpFixed width, MxpFixed height) override;
  void SetFrameColor(MxpFixed r, MxpFixed g, MxpFixed b);
  void SetTrackColor(MxpFixed r, MxpFixed g, MxpFixed b);
  void SetThumbColor(MxpFixed r, MxpFixed g, MxpFixed b);
  // On: fade in from the present value; off: fade out after the hold.
  void Show(bool on);
  // The fade effect's callback: the value becomes every sprite's alpha, and
  // a fully shown bar starts its fade-out.
  void OnFadeEffect(int event, MxpUIEffect* effect);
  void Release() override;

  MxpUINodeSprite* GetFrameSprite() const { return m_frame; }
  MxpUINodeSprite* GetTrackSprite() const { return m_track; }
  MxpUINodeSprite* GetThumbFrameSprite() const { return m_thumbFrame; }
  MxpUINodeSprite* GetThumbSprite() const { return m_thumb; }
  MxpUIInterpolationEffect* GetFadeEffect() const { return m_fadeEffect; }
  bool IsShown() const { return m_shown; }

 protected:
  ~UIComponentScrollIndicator() override = default;

 private:
  void LayOut(int64_t rangeStart, int64_t rangeEnd, int64_t visibleStart, int64_t visibleEnd);

  MxpUIEffectManager* m_effectManager;
  MxpUIInterpolationEffect* m_fadeEffect = nullptr;
  bool m_shown = false;
  MxpUINodeSprite* m_frame = nullptr;
  MxpUINodeSprite* m_track = nullptr;
  MxpUINodeSprite* m_thumbFrame = nullptr;
  MxpUINodeSprite* m_thumb = nullptr;
  // Range start and end, visible start and end of the last report.
  int64_t m_last[4] = {-1, -1, -1, -1};
};
