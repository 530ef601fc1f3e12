// A light push button drawn by one sprite that combines an image texture
// with a shape texture (two texture layers). It has no look of its own for
// the pressed state; it reports touches on its rectangle to one button
// listener: down, up, clicked, and leave and enter while a touch is dragged
// off and back on.
#pragma once

#include <cstdint>

#include "Source/Components/IMxpUIComponentButtonListener.h"
#include "Source/Components/MxpUIComponent.h"

class MxpUIInputManager;
class MxpUINodeSprite;
class MxpUITexture;

class UIComponentShapeButton : public MxpUIComponent {
 public:
  // With an input manager the button registers for pointer events (mask 2);
  // without one it never receives input.
  UIComponentShapeButton(MxpUIEngine* engine, MxpUIInputManager* input);

  // The caller hands over one cache reference with each texture (either may
  // be null); the previous ones go back to the cache. A button without a
  // size takes the image's.
  void SetTextures(MxpUITexture* image, MxpUITexture* shape);
  MxpUITexture* GetImageTexture() const { return m_image; }
  MxpUITexture* GetShapeTexture() const { return m_shape; }
  MxpUINodeSprite* GetSprite() const { return m_sprite; }

  // Not owned; null: nobody is told.
  void SetListener(IMxpUIComponentButtonListener* listener) { m_listener = listener; }
  void SetEnabled(bool enabled) { m_enabled = enabled; }
  bool IsEnabled() const { return m_enabled; }
  // A touch is on the button.
  bool IsPressed() const { return m_pressed != 0; }

  void OnPointerEvent(uint32_t type, const MxpPoint* point, uint32_t time, bool* handled) override;
  void Release() override;
  void SetLayer(int layer) override;
  // Both non-zero: that size; otherwise the image's size.
  void SetSize(MxpFixed width, MxpFixed height) override;
  void SetAlignment(uint32_t flags) override;
  // The sprite's alpha only.
  void SetAlpha(MxpFixed alpha) override;

 protected:
  ~UIComponentShapeButton() override = default;

  void DropTextures();

  MxpUIInputManager* m_input;
  MxpUINodeSprite* m_sprite;
  MxpUITexture* m_image = nullptr;
  MxpUITexture* m_shape = nullptr;
  IMxpUIComponentButtonListener* m_listener = nullptr;
  uint32_t m_pressed = 0;
  bool m_tracking = false;
  bool m_enabled = true;
};
