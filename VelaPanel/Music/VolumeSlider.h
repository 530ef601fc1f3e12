// The player's volume bar: fourteen segments between a minus and a plus
// button. The level runs from 0 to 14 and lights the first `level`
// segments. It changes by holding a button (one step at once, then one
// every 200 ms), by tapping or dragging on the bar (the share of the bar's
// length from the end where segment 0 stands, times 15), or by SetLevel;
// every change, clamped, is reported to the listener. At 0 the minus button
// and at 14 the plus button are dimmed and let go of, which ends a hold.
//
// In portrait the bar is horizontal (segment 0 on the left); in landscape it
// stands upright (segment 0 at the bottom), each segment turned by 90
// degrees. On a 320 x 240 screen it takes the QVGA images and sizes.
//
// Threads: construction on the page-building thread;
// everything else on the render thread.
#pragma once

#include <cstdint>

#include "Source/Components/IMxpUIComponentButtonListener.h"
#include "Source/Components/UIFocusableComponent.h"
#include "VelaPanel/Layout/ScreenSet.h"

class MxpUIComponentButton;
class MxpUIComponentFactory;
class MxpUIEffect;
class MxpUIEffectManager;
class MxpUIInputManager;
class MxpUINodeSprite;
class MxpUITexture;
class VolumeSliderListener;

class VolumeSlider : public UIFocusableComponent, public IMxpUIComponentButtonListener {
 public:
  static constexpr int32_t kMaxLevel = 14;
  static constexpr int kSegmentCount = 14;
  static constexpr int32_t kRepeatMs = 200;
  // Alpha of the button that cannot go further (0.4).
  static constexpr MxpFixed kDimmedAlpha = 26214;

  // Layout constants of one screen set (16.16).
  struct Layout {
    MxpFixed portraitWidth;
    MxpFixed landscapeHeight;
    MxpFixed plusPortraitX;
    MxpFixed plusLandscapeY;
    MxpFixed minusPortraitX;
    MxpFixed minusLandscapeY;
    MxpFixed segmentRowY;            // portrait
    MxpFixed segmentColumnX;         // landscape
    MxpFixed landscapeSegmentShift;  // added to every segment's y in landscape
  };
  static const Layout kWvgaLayout;
  static const Layout kQvgaLayout;

  // Builds the buttons, the textures and the segments, registers for input
  // (keys, pointer, characters) and lays itself out for the engine's
  // orientation. A step that fails is logged and ends the construction; the
  // slider then works with what it has. The managers come from the UI
  // logic, or are given (none is owned).
  explicit VolumeSlider(MxpUIEngine* engine);
  VolumeSlider(MxpUIEngine* engine, MxpUIInputManager* input, MxpUIEffectManager* effects,
               MxpUIComponentFactory* factory);

  virtual void SetLevel(int32_t level);
  virtual int32_t GetLevel() { return m_level; }
  // Not owned; null: nobody is told.
  virtual void SetListener(VolumeSliderListener* listener) { m_listener = listener; }
  virtual void Increase();
  virtual void Decrease();

  // Input.
  void OnPointerEvent(uint32_t type, const MxpPoint* point, uint32_t time, bool* handled) override;
  void OnButtonDown(MxpUIComponent* button) override;
  void OnButtonUp(MxpUIComponent* button) override;

  // Node.
  void Release() override;
  // The buttons and the segments; the slider node keeps its own layer.
  void SetLayer(int layer) override;
  void OnOrientationChanged(bool landscape) override;

  MxpUIComponentButton* GetPlusButton() const { return m_plus; }
  MxpUIComponentButton* GetMinusButton() const { return m_minus; }
  MxpUINodeSprite* GetSegment(int index) const;
  MxpUITexture* GetLitTexture() const { return m_lit; }
  MxpUITexture* GetUnlitTexture() const { return m_unlit; }
  const Layout& GetLayout() const { return *m_layout; }
  bool IsRepeating() const { return m_repeat != nullptr; }

 protected:
  ~VolumeSlider() override = default;

  void Build();
  // Clamps the level, dims the button at an end, lights the segments and
  // tells the listener.
  void Update();
  // The level a pointer at a window pixel inside the bar asks for (before
  // clamping).
  int32_t LevelAt(const MxpPoint& point);
  MxpUIComponentButton* CreateButton(const wchar_t* icon);
  // The repeat timer's callback: one step on its start and on every firing.
  void OnRepeat(int event, MxpUIEffect* effect);
  void StopRepeat();
  void Step();

  const Layout* m_layout = &kWvgaLayout;
  ScreenSet m_screenSet;
  MxpUIInputManager* m_input = nullptr;
  MxpUIEffectManager* m_effects = nullptr;
  MxpUIComponentFactory* m_factory = nullptr;

  int32_t m_level = 0;
  bool m_landscape = false;
  MxpUIComponentButton* m_plus = nullptr;
  MxpUIComponentButton* m_minus = nullptr;
  MxpUINodeSprite* m_segments[kSegmentCount] = {};
  MxpUITexture* m_lit = nullptr;    // one texture-cache reference
  MxpUITexture* m_unlit = nullptr;  // one texture-cache reference
  MxpUIEffect* m_repeat = nullptr;
  int32_t m_repeatStep = 0;
  // The hold of m_repeat has taken its first step.
  bool m_repeatStepped = false;
  VolumeSliderListener* m_listener = nullptr;
  // The touch under way began on the bar: only then do its moves and its
  // end set the level.
  bool m_barTouched = false;
};
