// The ring drawn at the finger during a long press: eight frames that fill
// up over the hold, so that the user sees when the long press will fire.
// The application owns one (on the engine's root) and lends it to the rows
// that react to a long press: they Start it when a press begins and Hide it
// when the press ends.
//
// Timing for a hold time T: a frame period of (T - 200) / 8 ms; nothing is
// seen for 200 ms plus one period, then frames 2 to 8 follow one period
// apart; the last frame stays until Hide.
//
// Render thread only.
#pragma once

#include <cstdint>

#include "Source/Components/MxpUIComponent.h"
#include "VelaPanel/Layout/ScreenSet.h"

class MxpUIEffect;
class MxpUINodeSprite;
class MxpUITexture;

class LongpressIndicator : public MxpUIComponent {
 public:
  static constexpr int kFrameCount = 8;
  static constexpr int32_t kStartDelayMs = 200;
  static constexpr int32_t kFrameSize = 200;
  static constexpr int32_t kQvgaFrameSize = 100;

  // The frames are loaded (through the UI logic's component factory) on the
  // first pass after the panel's first frame, or at the first Start if that
  // comes sooner: decoding them is no part of the start-up.
  explicit LongpressIndicator(MxpUIEngine* engine);

  // Loads the frames once (a failed load is not tried again); true when
  // they are loaded.
  bool LoadFrames();
  // Loads the frames once a frame was presented; stops the timer when the
  // last frame was shown, then the base.
  void CollectDrawList(MxpUINode** heads) override;
  // Gives the frames back to the texture cache.
  void Release() override;
  // The frame sprite's layer.
  void SetLayer(int layer) override;

  virtual void Show();
  // Hides the ring and stops its frame timer.
  virtual void Hide();
  // Runs the frames for a hold of holdMs, centred on the window pixel point.
  virtual void Start(int32_t holdMs, const MxpPoint& point);
  // Start at the point of the previous Start.
  virtual void Restart(int32_t holdMs);
  // The frame timer's notifications.
  virtual void OnTimerTick(int event, MxpUIEffect* effect);

  bool HasTextures() const { return m_texturesLoaded; }
  MxpUINodeSprite* GetSprite() const { return m_sprite; }
  MxpUITexture* GetFrameTexture(int index) const;
  uint32_t GetFrameCounter() const { return m_frameCounter; }
  bool IsRunning() const { return m_timer != nullptr; }

 protected:
  ~LongpressIndicator() override;

 private:
  bool InitializeTextures();
  void StopTimer();

  MxpUITexture* m_textures[kFrameCount] = {};
  MxpUINodeSprite* m_sprite = nullptr;
  int32_t m_holdTimeMs = 0;
  uint32_t m_frameCounter = 0;
  MxpUIEffect* m_timer = nullptr;
  uint32_t m_startTick = 0;
  int32_t m_x = 0;
  int32_t m_y = 0;
  ScreenSet m_screenSet;
  MxpFixed m_frameSize = MxpIntToFixed(kFrameSize);
  bool m_texturesLoaded = false;
  bool m_loadTried = false;
};
