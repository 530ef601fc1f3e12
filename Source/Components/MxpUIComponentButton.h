// The toolkit's push, radio and toggle button: a focusable component that
// shows one of fourteen textures for its state, focus, enabled flag and the
// screen orientation, optionally an icon that moves by the press offset
// while the button is down, cross-fades between textures, and reports
// touches and the action key to one listener. A button is enabled exactly
// when it is focusable.
//
// Texture slots (each holds one texture-cache reference):
//   0 up, 1 down, 2 up focused, 3 down focused, 4 disabled (background);
//   5 icon up, 6 icon down; 7-11 as 0-4 and 12, 13 as 5, 6 for landscape.
// A landscape screen falls back on the portrait slots.
//
// Everything runs on the render thread except construction and the loading
// of textures by the component factory, which may run on a page-building
// thread before the button is shown.
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "Source/Components/IMxpUIComponentButtonListener.h"
#include "Source/Components/UIFocusableComponent.h"

class MxpUIEffect;
class MxpUIEffectManager;
class MxpUIInputManager;
class MxpUINodeSprite;
class MxpUITexture;
class TextureLoader;

class MxpUIComponentButton : public UIFocusableComponent {
 public:
  static constexpr uint32_t kModePush = 0;
  static constexpr uint32_t kModeRadio = 1;
  static constexpr uint32_t kModeToggle = 2;
  static constexpr uint32_t kStateUp = 0;
  static constexpr uint32_t kStateDown = 1;
  static constexpr uint32_t kTriggerPress = 0;
  static constexpr uint32_t kTriggerRelease = 1;
  static constexpr uint32_t kTriggerLongPress = 2;  // on release, and long presses reported

  static constexpr int kTextureCount = 14;
  static constexpr int kSlotUp = 0;
  static constexpr int kSlotDown = 1;
  static constexpr int kSlotUpFocused = 2;
  static constexpr int kSlotDownFocused = 3;
  static constexpr int kSlotDisabled = 4;
  static constexpr int kSlotIconUp = 5;
  static constexpr int kSlotIconDown = 6;
  static constexpr int kSlotLandscapeUp = 7;
  static constexpr int kSlotLandscapeDown = 8;
  static constexpr int kSlotLandscapeUpFocused = 9;
  static constexpr int kSlotLandscapeDownFocused = 10;
  static constexpr int kSlotLandscapeDisabled = 11;
  static constexpr int kSlotLandscapeIconUp = 12;
  static constexpr int kSlotLandscapeIconDown = 13;

  // Layer the component factory puts the icon on.
  static constexpr int kIconLayer = 5;
  // Share of the alpha a disabled button's background keeps (0.45).
  static constexpr MxpFixed kDisabledAlpha = 29491;

  // Registers with the input manager for keys and pointer events (mask 3).
  // input may be null (no input); without an effect manager the button
  // never cross-fades.
  MxpUIComponentButton(MxpUIEngine* engine, MxpUIInputManager* input, MxpUIEffectManager* effects = nullptr)
      : MxpUIComponentButton(engine, input, effects, true) {}

  // The press offset that buttons constructed from now on start with.
  static void SetDefaultPressOffset(MxpFixed x, MxpFixed y);

  // Takes the four sprites (owned from then on; any may be null) and adds
  // them as children in drawing order: icon fade, icon (the button's
  // alignment, layer kIconLayer), background fade, background (the
  // button's alignment). The fade sprites stay hidden until a cross-fade
  // runs. Sprites without a texture draw nothing. Call once, before the
  // button is shown.
  void SetSprites(MxpUINodeSprite* background, MxpUINodeSprite* icon, MxpUINodeSprite* backgroundFade,
                  MxpUINodeSprite* iconFade);
  MxpUINodeSprite* GetBackgroundSprite() const { return m_background; }
  MxpUINodeSprite* GetIconSprite() const { return m_icon; }
  MxpUINodeSprite* GetBackgroundFadeSprite() const { return m_backgroundFade; }
  MxpUINodeSprite* GetIconFadeSprite() const { return m_iconFade; }

  // Puts a texture into a slot; the caller hands over one cache reference
  // with it. The slot's previous texture is taken off the sprites that show
  // it and given back to the cache. The sprites are not updated: call
  // UpdateAppearance (the factory places textures 0 and 5 itself).
  void SetSlotTexture(int slot, MxpUITexture* texture);
  // Null for an empty slot or a slot outside 0-13.
  MxpUITexture* GetSlotTexture(int slot) const;
  // Where SetIconTexture loads from (not owned; null: loading fails).
  void SetTextureLoader(TextureLoader* loader) { m_loader = loader; }

  void SetMode(uint32_t mode) { m_mode = mode; }
  uint32_t GetMode() const { return m_mode; }
  void SetTrigger(uint32_t trigger) { m_trigger = trigger; }
  uint32_t GetTrigger() const { return m_trigger; }
  // 0: no cross-fade.
  void SetFadeDuration(uint32_t ms) { m_fadeDuration = ms; }
  uint32_t GetFadeDuration() const { return m_fadeDuration; }
  // Not owned; null: nobody is told.
  void SetListener(IMxpUIComponentButtonListener* listener) { m_listener = listener; }
  IMxpUIComponentButtonListener* GetListener() const { return m_listener; }

  // Changes the state without telling the listener; the look cross-fades.
  void SetState(uint32_t state);
  uint32_t GetState() const { return m_state; }
  bool IsHeld() const { return m_held; }
  // When the hold began or ended last, on the clock's tick: for a touch the
  // time the input manager stamped on it as it arrived, so that a listener
  // tells a tap from a hold by the touch's own length however late a slow
  // frame handles it; for the action key and for a hold the panel ends
  // itself, the tick it was handled at.
  uint32_t GetHoldChangeTime() const { return m_holdChangeTime; }
  bool IsAnimating() const { return m_animating; }
  bool HasFocusedLook() const { return m_focusedLook; }

  // Places the icon, picks the background and icon textures and shows them,
  // through a cross-fade when `fade` is set and a fade duration is given.
  void UpdateAppearance(bool fade);

  // Input.
  void OnKeyEvent(uint32_t key, uint32_t type, bool* handled) override;
  void OnPointerEvent(uint32_t type, const MxpPoint* point, uint32_t time, bool* handled) override;

  // Node and component.
  void Release() override;
  void SetLayer(int layer) override;
  void SetSize(MxpFixed width, MxpFixed height) override;
  void SetAlignment(uint32_t flags) override;
  void OnOrientationChanged(bool landscape) override;
  void SetAlpha(MxpFixed alpha) override;
  void Focus() override;
  // A hold of the action key ends here, as a finger lifted off the button
  // does (up reported, no click): the key's release goes elsewhere once the
  // focus has.
  void Unfocus() override;
  void EnableFocus() override;
  void DisableFocus() override;

  // The cross-fade's effect callback: 1 started, 0 update, 2 finished.
  virtual void OnEffectEvent(int event, MxpUIEffect* effect);
  // Size := the background texture's size.
  virtual void FitToTexture();
  // Mirror the background and its fade sprite.
  virtual void SetFlipHorizontal(bool flip);
  virtual void SetFlipVertical(bool flip);
  // Replaces the icon texture of slot 5 or 6 with the image file `name`.
  virtual void SetIconTexture(int slot, const std::wstring& name);
  virtual void SetPressOffset(MxpFixed x, MxpFixed y);
  virtual void GetPressOffset(MxpFixed* x, MxpFixed* y);
  virtual void SetIconPositions(MxpFixed portraitX, MxpFixed portraitY, MxpFixed landscapeX, MxpFixed landscapeY);
  // The orientation's icon position, plus the press offset while down.
  virtual void UpdateIconPosition();
  // Puts the icon (left-top aligned) at (x, y) from the centred place in
  // the button's rectangle.
  virtual void SetIconPosition(MxpFixed x, MxpFixed y);

 protected:
  // joinInput false: a subclass calls JoinInput at the end of its own
  // constructor, once it is whole (the render thread dispatches to every
  // registered listener, and buttons are built on page-loading threads).
  MxpUIComponentButton(MxpUIEngine* engine, MxpUIInputManager* input, MxpUIEffectManager* effects, bool joinInput);
  ~MxpUIComponentButton() override;
  void JoinInput();

  bool IsLandscapeScreen() const;
  // The first slot of the list that holds a texture, or null.
  MxpUITexture* FirstTexture(std::initializer_list<int> slots) const;
  void ChangeState(uint32_t state);
  // A touch or the action key began or ended holding the button.
  void PressButton();
  void ReleaseButton();
  // Ends the hold without a click, as a touch lifted outside the button.
  void CancelHold();
  // Notes the time of a change of the hold, before the listener hears of it.
  void StampHoldChange();
  void ApplyAlpha();
  // Ends a running cross-fade at once with its final look.
  void CompleteFade();
  void FinishFade();
  static void ReapplyTexture(MxpUINodeSprite* sprite);

  MxpUIInputManager* m_input;
  MxpUIEffectManager* m_effects;
  TextureLoader* m_loader = nullptr;
  IMxpUIComponentButtonListener* m_listener = nullptr;
  MxpUINodeSprite* m_background = nullptr;
  MxpUINodeSprite* m_icon = nullptr;
  MxpUINodeSprite* m_backgroundFade = nullptr;
  MxpUINodeSprite* m_iconFade = nullptr;
  MxpUITexture* m_textures[kTextureCount] = {};
  MxpUIEffect* m_fadeEffect = nullptr;

  uint32_t m_mode = kModePush;
  uint32_t m_state = kStateUp;
  uint32_t m_trigger = kTriggerRelease;
  uint32_t m_fadeDuration = 0;
  bool m_animating = false;
  bool m_held = false;
  bool m_keyHeld = false;  // the hold is the action key's
  bool m_focusedLook = false;
  // The pointer event being handled and its time (see GetHoldChangeTime).
  bool m_inPointerEvent = false;
  uint32_t m_pointerTime = 0;
  uint32_t m_holdChangeTime = 0;

  MxpFixed m_pressOffsetX;
  MxpFixed m_pressOffsetY;
  MxpFixed m_portraitIconX = 0;
  MxpFixed m_portraitIconY = 0;
  MxpFixed m_landscapeIconX = 0;
  MxpFixed m_landscapeIconY = 0;

  static inline std::atomic<MxpFixed> s_defaultPressOffsetX{0};
  static inline std::atomic<MxpFixed> s_defaultPressOffsetY{0};
};
