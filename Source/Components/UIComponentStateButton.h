// A box with a mark and a label that is either checked or not: the base of
// the check box (a tap flips it) and the radio button (a tap only checks
// it; its group or page unchecks it). The box shows one of four textures
// for the press and the focus look, the mark one of two for the press; the
// mark is shown only while the button is checked.
//
// Texture slots (each holds one texture-cache reference):
//   0 box, 1 box pressed, 2 box focused, 3 box pressed and focused,
//   4 mark, 5 mark pressed.
//
// The component factory makes the parts and loads the textures, possibly on
// the UI task thread before the button is shown; everything else runs on
// the render thread.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "Source/Components/IUIComponentStateButtonListener.h"
#include "Source/Components/UIFocusableComponent.h"

class MxpUIInputManager;
class MxpUINodeSprite;
class MxpUITexture;
class UIComponentText;

class UIComponentStateButton : public UIFocusableComponent {
 public:
  static constexpr uint32_t kChecked = 0;
  static constexpr uint32_t kUnchecked = 1;
  static constexpr uint32_t kTriggerPress = 0;
  static constexpr uint32_t kTriggerRelease = 1;

  static constexpr int kTextureCount = 6;
  static constexpr int kSlotBox = 0;
  static constexpr int kSlotBoxPressed = 1;
  static constexpr int kSlotBoxFocused = 2;
  static constexpr int kSlotBoxPressedFocused = 3;
  static constexpr int kSlotMark = 4;
  static constexpr int kSlotMarkPressed = 5;

  // Space between the box and the label.
  static constexpr MxpFixed kLabelGap = 15 * kMxpFixedOne;
  // Layers the component factory puts the parts on.
  static constexpr int kBoxLayer = 4;
  static constexpr int kMarkLayer = 5;
  static constexpr int kLabelLayer = 5;

  // Takes the label, the box and the mark sprite (owned from then on; any
  // may be null) and adds them as children in that order. Sprites without a
  // texture draw nothing; the mark is shown only while checked. Call once,
  // before the button is shown.
  void SetParts(UIComponentText* label, MxpUINodeSprite* box, MxpUINodeSprite* mark);
  UIComponentText* GetLabel() const { return m_label; }
  MxpUINodeSprite* GetBoxSprite() const { return m_box; }
  MxpUINodeSprite* GetMarkSprite() const { return m_mark; }

  // Puts a texture into a slot; the caller hands over one cache reference
  // with it. The slot's previous texture is taken off the sprites that show
  // it and given back to the cache. Call UpdateAppearance to show it.
  void SetSlotTexture(int slot, MxpUITexture* texture);
  // Null for an empty slot or a slot outside 0-5.
  MxpUITexture* GetSlotTexture(int slot) const;
  // Picks the box and mark textures for the press and the focus look.
  void UpdateAppearance();
  // The layout made once the textures are there: the width is the box width
  // plus, when the label has a width, the gap and the label width; the
  // height the larger of minimumHeight and the label height. Box and mark
  // stand at the left edge, the label at the right edge, all vertically
  // centred.
  void LayOutParts(MxpFixed minimumHeight);

  // Changes the value as a tap does and tells the listener when it changed.
  virtual void Toggle();
  // Sets the value without telling the listener (a radio group's owner
  // unchecks its other buttons with it).
  void SetValue(uint32_t value);
  uint32_t GetValue() const { return m_value; }
  bool IsChecked() const { return m_value == kChecked; }

  void SetRadio(uint32_t radio) { m_radio = radio; }
  uint32_t GetRadio() const { return m_radio; }
  void SetTrigger(uint32_t trigger) { m_trigger = trigger; }
  uint32_t GetTrigger() const { return m_trigger; }
  // Not owned; null: nobody is told.
  void SetListener(IUIComponentStateButtonListener* listener) { m_listener = listener; }
  IUIComponentStateButtonListener* GetListener() const { return m_listener; }
  bool IsPressed() const { return m_up == 0; }
  bool IsHeld() const { return m_held; }
  bool HasFocusedLook() const { return m_focusedLook; }

  void OnKeyEvent(uint32_t key, uint32_t type, bool* handled) override;
  void OnPointerEvent(uint32_t type, const MxpPoint* point, uint32_t time, bool* handled) override;
  void Release() override;
  // Box and label on the layer, the mark one above.
  void SetLayer(int layer) override;
  // Stores the size and gives the label the width that is left beside the
  // box and the gap, at its present height.
  void SetSize(MxpFixed width, MxpFixed height) override;
  // The node, both sprites and the label.
  void SetAlignment(uint32_t flags) override;
  void SetAlpha(MxpFixed alpha) override;
  void Focus() override;
  // A press the action key holds ends here (up look, the up reported, no
  // change of value): the key's release goes elsewhere once the focus has.
  void Unfocus() override;

 protected:
  // radio: 1 for a radio button, 0 for a check box. input may be null (no
  // input). The subclass calls JoinInput at the end of its constructor,
  // once it is whole: the render thread dispatches to every registered
  // listener, and buttons are built on page-loading threads.
  UIComponentStateButton(MxpUIEngine* engine, MxpUIInputManager* input, uint32_t radio);
  ~UIComponentStateButton() override = default;
  // Registers with the input manager for keys and pointer events (mask 3).
  void JoinInput();

  MxpUITexture* FirstTexture(std::initializer_list<int> slots) const;
  void SetPressed(bool pressed);
  void ShowMark();
  // Puts the parts at their places in the component's rectangle.
  void PlaceParts();

  MxpUIInputManager* m_input;
  IUIComponentStateButtonListener* m_listener = nullptr;
  UIComponentText* m_label = nullptr;
  MxpUINodeSprite* m_box = nullptr;
  MxpUINodeSprite* m_mark = nullptr;
  MxpUITexture* m_textures[kTextureCount] = {};

  uint32_t m_radio;
  uint32_t m_value = kUnchecked;
  uint32_t m_up = 1;
  uint32_t m_trigger = kTriggerRelease;
  bool m_held = false;      // a touch holds the button
  bool m_keyHeld = false;   // the action key holds it
  bool m_focusedLook = false;
};
